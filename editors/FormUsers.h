#pragma once

// The office's logins and their rights, for an administrator: listed with
// each right by name, added, changed bit by bit, and removed. The components
// refuse anyone else and keep the last administrator; this window shows what
// they say.

#include <QDialog>
#include <QList>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace velmora {

class FormUsers : public QDialog {
    Q_OBJECT
public:
    // Created on first use, then hidden and reused.
    static FormUsers* instance(QWidget* parent);
    // Whether the user may open the window (an administrator); asked of the
    // components, and false when they cannot say.
    static bool mayOpen();
    // Refills the window and shows it modally; returns when it is closed.
    void ShowWindow();

    // Reads the logins again; false (after saying why) when it could not.
    bool Form_Load();

private:
    explicit FormUsers(QWidget* parent);
    void DGrid_Users_SelectionChanged();
    void BTN_ADD_Click();
    void BTN_CHANGE_Click();
    void BTN_REMOVE_Click();
    qint32 checkedMask() const;
    void showMask(qint32 mask);
    QString selectedLogin() const;
    void select(const QString& login);

    QTableWidget* DGrid_Users;
    QLineEdit* TXT_LOGIN;
    QList<QCheckBox*> CHK_RIGHTS;
    QLabel* LABEL_MASK;
    QPushButton* BTN_ADD;
    QPushButton* BTN_CHANGE;
    QPushButton* BTN_REMOVE;
    QPushButton* BTN_CLOSE;
};

} // namespace velmora
