#include "EditorDialog.h"

#include "ComponentError.h"
#include "ComponentRegistry.h"
#include "Conversions.h"
#include "Design.h"
#include "Guarded.h"
#include "MessageBox.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <limits>

namespace velmora {

MultiLineTextBox::MultiLineTextBox(QWidget* parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
}

void MultiLineTextBox::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & Qt::ControlModifier)) {
        insertPlainText(QStringLiteral("\n"));
        event->accept();
        return;
    }
    if (enter || event->key() == Qt::Key_Escape) {
        // The dialog's default or cancel button takes it.
        event->ignore();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

EditorDialog::EditorDialog(const QString& name, const QString& caption, Frame frame,
                           int clientWidth, int clientHeight)
{
    setObjectName(name);
    setWindowTitle(caption);
    setModal(true);
    if (frame == Frame::Fixed) {
        setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                       Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
        setFixedSize(design::clientSize(this, clientWidth, clientHeight));
    } else {
        setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
        design::resizeClient(this, clientWidth, clientHeight);
    }
}

QLabel* EditorDialog::addLabel(const QString& text, int left, int top, int width, int height)
{
    auto* label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("Label%1").arg(++m_labels));
    design::place(label, left, top, width, height);
    return label;
}

QLineEdit* EditorDialog::addTextBox(const QString& name, int left, int top, int width, int height)
{
    auto* box = new QLineEdit(this);
    box->setObjectName(name);
    // No box limits its text: the server decides what it accepts.
    box->setMaxLength(std::numeric_limits<int>::max());
    design::place(box, left, top, width, height);
    return box;
}

MultiLineTextBox* EditorDialog::addMultiLineBox(const QString& name, int left, int top, int width,
                                                int height)
{
    auto* box = new MultiLineTextBox(this);
    box->setObjectName(name);
    design::place(box, left, top, width, height);
    return box;
}

QPushButton* EditorDialog::addButton(const QString& name, const QString& caption, int left, int top,
                                     int width, int height)
{
    auto* button = new QPushButton(caption, this);
    button->setObjectName(name);
    design::place(button, left, top, width, height);
    return button;
}

void EditorDialog::showNotice(const QString& text)
{
    constexpr int kNoticeHeight = 330; // twips
    if (!m_notice) {
        m_notice = new QLabel(this);
        m_notice->setObjectName(QStringLiteral("LBL_NOTICE"));
        m_notice->hide();
    }
    const bool fixed = minimumSize() == maximumSize();
    if (text.isEmpty()) {
        if (m_notice->isVisible()) {
            m_notice->hide();
            if (fixed)
                setFixedSize(m_designedSize);
        }
        return;
    }
    m_notice->setText(text);
    if (!m_notice->isVisible()) {
        m_designedSize = size();
        const int extra = design::px(this, kNoticeHeight);
        m_notice->setGeometry(design::px(this, 120), height(), width() - design::px(this, 240),
                              extra);
        if (fixed)
            setFixedSize(width(), height() + extra);
        else
            resize(width(), height() + extra);
        m_notice->show();
    }
}

void EditorDialog::setTabOrder(const QList<QWidget*>& order)
{
    m_tabOrder = order;
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void EditorDialog::focusFirstEnabled()
{
    for (QWidget* widget : std::as_const(m_tabOrder)) {
        if (widget->isEnabled() && widget->focusPolicy() != Qt::NoFocus) {
            widget->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void EditorDialog::showEvent(QShowEvent* event)
{
    // Every use starts where the first use did, whatever had the focus when
    // the dialog was last hidden.
    focusFirstEnabled();
    // The entry filled the boxes before the show; a window system's own show
    // (restoring a minimised dialog) keeps what was typed as a change.
    if (!event->spontaneous())
        m_filled = boxValues();
    QDialog::showEvent(event);
}

QStringList EditorDialog::boxValues() const
{
    QStringList values;
    for (QWidget* widget : m_tabOrder) {
        if (auto* line = qobject_cast<QLineEdit*>(widget))
            values << line->text();
        else if (auto* text = qobject_cast<QPlainTextEdit*>(widget))
            values << text->toPlainText();
        else if (auto* combo = qobject_cast<QComboBox*>(widget))
            values << QString::number(combo->currentIndex());
    }
    return values;
}

bool EditorDialog::mayDiscard()
{
    // Typing a text and taking it back again is no change.
    if (!m_asksBeforeDiscarding || boxValues() == m_filled)
        return true;
    return MessageBox::question(this, QStringLiteral("変更を破棄しますか？"),
                                QStringLiteral("変更の破棄"), MsgAnswer::No) == MsgAnswer::Yes;
}

bool EditorDialog::cancelEdit()
{
    if (!mayDiscard())
        return false;
    reject();
    return true;
}

void EditorDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Cancel)) {
        cancelEdit();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

int EditorDialog::exec()
{
    m_inExec = true;
    const int result = QDialog::exec();
    m_inExec = false;
    if (m_discarded)
        deleteLater();
    return result;
}

void EditorDialog::closeEvent(QCloseEvent* event)
{
    // The close box is a Cancel; a hidden dialog closes with the program
    // without a question.
    if (isVisible() && !mayDiscard()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
    if (event->isAccepted() && !m_discarded) {
        m_discarded = true;
        // Deleting from inside the modal loop could free the dialog before
        // exec() has returned and the caller has read its result.
        if (!m_inExec)
            deleteLater();
    }
}

namespace editor {

qint32 readRights(QWidget* parent, const QString& title)
{
    qint32 rights = 0;
    if (!guarded(parent, title, [&] {
            auto utility = CreateObject<IUtility>(kUtilityComponent);
            rights = utility->GetUserRights();
        }))
        rights = 0;
    return rights;
}

QString boxText(const QVariant& value, const QString& nullText)
{
    if (value.isNull())
        return nullText;
    return conv::plainText(value);
}

QString stampText(const QVariant& value, const QString& label)
{
    if (value.isNull())
        throw ComponentError(
            QStringLiteral("サーバーから%1が返されなかったため表示できません").arg(label));
    return conv::plainText(value);
}

} // namespace editor

} // namespace velmora
