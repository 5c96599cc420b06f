#pragma once

// What an editor's user has seen of its record: the version and each
// field's text as filled. When OK meets a newer version (ConflictError),
// the fields tell apart what the other user changed, what this user
// changed and where both changed the same field, and settle it: merged
// when nothing overlaps, else the user's choice in a message box.

#include "ChangeWatch.h"
#include "Components.h"
#include "ConflictError.h"

#include <QList>
#include <QString>
#include <functional>

class QWidget;

namespace velmora {

class SeenRecord {
public:
    struct Field {
        QString column; // as the stored record names it
        QString label;  // as the message names it
        std::function<QString()> read;
        std::function<void(const QString&)> write;
        QString nullText = {}; // what the box shows for Null
        std::function<bool()> editable = [] { return true; };
    };
    enum class Outcome {
        Save,     // save again at the stored version, with the boxes as they are now
        StayOpen, // nothing saved; the editor stays open
    };

    // `recordName`: この顧客 / この製品 / この入出庫データ
    SeenRecord(QString recordName, QList<Field> fields);

    // After the editor is filled from the record at `version`.
    void seen(qint32 version);
    void forget();
    bool known() const { return m_version >= 0; }
    qint32 version() const { return m_version; }
    // After this user's own save.
    void saved(qint32 version);

    // Runs `save` (the editor's OK against the components, under `title`),
    // settling each conflict it meets, until it goes through or the user
    // stays in the editor. True when saved; the status bar is told what
    // came from the other user.
    bool save(QWidget* parent, const QString& title, const std::function<void()>& save);
    // Where the editor shows the record's last change (its LASTUSER and
    // LASTDATE boxes), when the user takes the other user's version.
    void onStamps(std::function<void(const QString&, const QDateTime&)> show)
    {
        m_showStamps = std::move(show);
    }

    // Settles a conflict met by OK. On Save, `notice` is what the status bar
    // says afterwards (empty when nothing of the other change shows).
    Outcome resolve(QWidget* parent, const QString& title, const ConflictError& conflict,
                    QString* notice);

    // While the editor is open: learns when someone else changes the
    // record and says so in the editor (`show`), without waiting for OK.
    // `stored` reads the record's version, last user and last date now.
    struct Stored {
        qint32 version;
        QString lastUser;
        QDateTime lastDate;
    };
    void watch(QWidget* editor, std::function<Stored()> stored,
               std::function<void(const QString&)> show);

    // "この顧客は 14:05 に suzuki さんが変更しました", for the editor itself.
    QString changedBy(const QString& who, const QDateTime& when) const;

private:
    QString storedText(const Field& field, const ConflictError& conflict) const;

    QString m_recordName;
    QList<Field> m_fields;
    QList<QString> m_base;
    qint32 m_version = -1;
    std::function<void(const QString&, const QDateTime&)> m_showStamps;
    std::function<void(const QString&)> m_showNotice;
    // Where the data stood when the record was last read for the notice.
    ChangeWatch m_watch;
    qint32 m_noticed = -1;
};

} // namespace velmora
