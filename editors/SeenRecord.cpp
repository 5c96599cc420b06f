#include "SeenRecord.h"

#include "EditorDialog.h"
#include "Guarded.h"
#include "MessageBox.h"
#include "ServerHooks.h"
#include "StatusNotice.h"

#include <QTimer>
#include <optional>

namespace velmora {

namespace {
enum Choice { TakeTheirs, SaveMine, Back };
} // namespace

SeenRecord::SeenRecord(QString recordName, QList<Field> fields)
    : m_recordName(std::move(recordName)), m_fields(std::move(fields))
{
}

void SeenRecord::seen(qint32 version)
{
    m_version = version;
    m_noticed = -1;
    if (m_showNotice)
        m_showNotice(QString());
    m_base.clear();
    for (const Field& field : std::as_const(m_fields))
        m_base << field.read();
}

void SeenRecord::forget()
{
    m_version = -1;
    if (m_showNotice)
        m_showNotice(QString());
}

void SeenRecord::saved(qint32 version)
{
    seen(version);
}

void SeenRecord::watch(QWidget* editor, std::function<Stored()> stored,
                       std::function<void(const QString&)> show)
{
    m_showNotice = std::move(show);
    auto* timer = new QTimer(editor);
    timer->setObjectName(QStringLiteral("RecordWatch"));
    QObject::connect(timer, &QTimer::timeout, editor, [this, editor, stored = std::move(stored)] {
        if (!editor->isVisible() || !known() || ServerHooks::waiting())
            return;
        try {
            // The record itself is read only when the data has moved on.
            const std::optional<ChangeMark> moved = m_watch.look();
            if (!moved)
                return;
            m_watch.moveTo(*moved);
            const Stored now = stored();
            if (now.version == m_version || now.version == m_noticed)
                return;
            m_noticed = now.version;
            m_showNotice(changedBy(now.lastUser, now.lastDate));
        } catch (const ComponentError&) {
            // Said when the user saves, if it still matters then.
        }
    });
    timer->start(1000);
}

bool SeenRecord::save(QWidget* parent, const QString& title, const std::function<void()>& save)
{
    QString notice;
    // Each round either saves, or meets a still newer version; a record
    // that others keep changing is left to the user after a few.
    for (int round = 0; round < 5; ++round) {
        std::optional<ConflictError> conflict;
        const bool ran = guarded(parent, title, [&] {
            try {
                save();
            } catch (const ConflictError& error) {
                conflict.emplace(error);
            }
        });
        if (!conflict) {
            if (ran && !notice.isEmpty())
                StatusNotice::post(notice);
            return ran;
        }
        if (resolve(parent, title, *conflict, &notice) == Outcome::StayOpen) {
            if (m_showStamps)
                m_showStamps(conflict->lastUser(), conflict->lastDate());
            return false;
        }
    }
    return false;
}

QString SeenRecord::storedText(const Field& field, const ConflictError& conflict) const
{
    return editor::boxText(conflict.stored().value(field.column), field.nullText);
}

QString SeenRecord::changedBy(const QString& who, const QDateTime& when) const
{
    return ConflictError::changedBy(m_recordName, when.toString(QStringLiteral("HH:mm")), who);
}

SeenRecord::Outcome SeenRecord::resolve(QWidget* parent, const QString& title,
                                        const ConflictError& conflict, QString* notice)
{
    QStringList theirLabels;
    QList<int> clashes;
    QList<bool> mine;
    QStringList theirs;
    for (int i = 0; i < m_fields.size(); ++i) {
        const Field& field = m_fields.at(i);
        const QString stored = storedText(field, conflict);
        const QString now = field.read();
        const bool byThem = stored != m_base.value(i);
        const bool byMe = field.editable() && now != m_base.value(i);
        theirs << stored;
        mine << byMe;
        if (byThem)
            theirLabels << field.label;
        if (byThem && byMe && now != stored)
            clashes << i;
    }
    // A record deleted or confirmed meanwhile is not merged into: the user
    // decides, knowing.
    QString what = QStringLiteral("変更しました");
    if (conflict.deleted())
        what = QStringLiteral("削除しました");
    else if (conflict.stored().value(QStringLiteral("CONFIRMEDFLAG")).toInt() != 0)
        what = QStringLiteral("入庫施行しました");
    const bool stateChanged = what != QStringLiteral("変更しました");

    // The other user's changes where this user changed nothing.
    auto takeUntouched = [&] {
        for (int i = 0; i < m_fields.size(); ++i) {
            if (!mine.at(i) && theirs.at(i) != m_fields.at(i).read())
                m_fields.at(i).write(theirs.at(i));
        }
    };

    if (clashes.isEmpty() && !stateChanged) {
        takeUntouched();
        m_version = conflict.storedVersion();
        *notice = theirLabels.isEmpty()
                      ? QString()
                      : QStringLiteral("他の利用者の変更（%1）と合わせて保存しました")
                            .arg(theirLabels.join(QStringLiteral("、")));
        return Outcome::Save;
    }

    QString text =
        ConflictError::changedBy(m_recordName,
                                 conflict.lastDate().toString(QStringLiteral("yyyy/MM/dd HH:mm")),
                                 conflict.lastUser(), what) +
        QStringLiteral("。");
    if (!clashes.isEmpty()) {
        text += QStringLiteral("\n\n両方で変更された項目:");
        for (int i : std::as_const(clashes))
            text += QStringLiteral("\n%1\n　%2さん: %3\n　あなた: %4")
                        .arg(m_fields.at(i).label, conflict.lastUser(), theirs.at(i),
                             m_fields.at(i).read());
    }
    text += QStringLiteral("\n\nどうしますか。");
    const int choice =
        MessageBox::choose(parent, text, title,
                           {QStringLiteral("相手の変更を取り込む"),
                            QStringLiteral("自分の内容で上書きする"), QStringLiteral("編集に戻る")},
                           Back, Back);
    if (choice == TakeTheirs) {
        takeUntouched();
        for (int i : std::as_const(clashes))
            m_fields.at(i).write(theirs.at(i));
        // What is shown now is what is stored, plus this user's other edits.
        m_version = conflict.storedVersion();
        m_base = theirs;
        return Outcome::StayOpen;
    }
    if (choice == SaveMine) {
        takeUntouched();
        m_version = conflict.storedVersion();
        *notice = QString();
        return Outcome::Save;
    }
    return Outcome::StayOpen;
}

} // namespace velmora
