#pragma once

// What the record editors and the availability check share: the frame, the
// controls placed in twips, the focus on the first enabled control of the tab
// order, the lifecycle (hidden and reused by OK and Cancel, destroyed by the
// close box), the question before typed changes are thrown away, and reading
// the user's rights.

#include <QDialog>
#include <QList>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

class QLabel;
class QLineEdit;
class QPushButton;

namespace velmora {

// A text box of several lines. Enter goes to the dialog (it presses the
// default button); Ctrl+Enter types a line break; Tab moves on.
class MultiLineTextBox : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit MultiLineTextBox(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class EditorDialog : public QDialog {
    Q_OBJECT
public:
    enum class Frame { Fixed, Sizable };

    // True once the close box has destroyed the dialog's use: instance()
    // then creates a new one while this one is deleted later, so that a
    // caller may still read the public ID after exec() returns.
    bool isDiscarded() const { return m_discarded; }

    // The modal show. A dialog closed by its close box meanwhile is deleted
    // only after this returns to the caller.
    int exec() override;

protected:
    EditorDialog(const QString& name, const QString& caption, Frame frame, int clientWidth,
                 int clientHeight);

    QLabel* addLabel(const QString& text, int left, int top, int width = 1215, int height = 255);
    QLineEdit* addTextBox(const QString& name, int left, int top, int width, int height);
    MultiLineTextBox* addMultiLineBox(const QString& name, int left, int top, int width,
                                      int height);
    QPushButton* addButton(const QString& name, const QString& caption, int left, int top,
                           int width, int height);
    // A line under the controls that tells of something that happened
    // meanwhile (another user changed the record); the window grows by it
    // while it shows. Empty text hides it.
    void showNotice(const QString& text);

    // Controls that take the focus, in tab order.
    void setTabOrder(const QList<QWidget*>& order);
    void focusFirstEnabled();

    // Record editors ask before typed changes are thrown away; a dialog that
    // only looks something up closes without a question.
    void askBeforeDiscarding() { m_asksBeforeDiscarding = true; }
    // Cancel as the user asks for it (BTN_CANCEL, Escape, the close box):
    // when a box differs from what the dialog showed on opening, only after
    // the user agreed to discard the changes. False when the user went back.
    bool cancelEdit();

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The text of every box in tab order (a list's choice by its index).
    QStringList boxValues() const;
    bool mayDiscard();

    QList<QWidget*> m_tabOrder;
    QStringList m_filled;
    bool m_asksBeforeDiscarding = false;
    QLabel* m_notice = nullptr;
    QSize m_designedSize;
    int m_labels = 0;
    bool m_discarded = false;
    bool m_inExec = false;
};

namespace editor {

// The user's rights, or 0 after reporting under `title` why they could not be
// read.
qint32 readRights(QWidget* parent, const QString& title);

// A server value as a box shows it; Null gives `nullText`.
QString boxText(const QVariant& value, const QString& nullText = {});
// A stamp the server always fills; Null cannot be shown and fails the fill.
QString stampText(const QVariant& value, const QString& label);

} // namespace editor

// An editor's one instance: made on first use and again after its close box
// destroyed it, its public record ID (`id`) carried over in `kept`, so that
// a caller may read it from the next instance.
template <class D, class Make>
D* reusedEditor(QPointer<D>& dialog, qint32 D::*id, qint32& kept, Make make)
{
    if (!dialog || dialog->isDiscarded()) {
        if (dialog)
            kept = (*dialog).*id;
        dialog = make();
        (*dialog).*id = kept;
    }
    return dialog;
}

} // namespace velmora
