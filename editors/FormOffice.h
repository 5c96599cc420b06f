#pragma once

// The office's own details, as its documents print them: name, address,
// telephone, invoice registration number, bank, and how the tax is rounded.
// The components check the number and the rights; this window shows what
// they say and saves only over the version it read.

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace velmora {

class FormOffice : public QDialog {
    Q_OBJECT
public:
    // Created on first use, then hidden and reused.
    static FormOffice* instance(QWidget* parent);
    // Whether the user may change the details; asked of the components, and
    // false when they cannot say.
    static bool mayOpen();
    // Refills the window and shows it modally; returns when it is closed.
    void ShowWindow();

    // Reads the details again; false (after saying why) when it could not.
    bool Form_Load();

private:
    explicit FormOffice(QWidget* parent);
    void BTN_OK_Click();

    QLineEdit* TXT_NAME;
    QLineEdit* TXT_ADDRESS;
    QLineEdit* TXT_TELEPHONE;
    QLineEdit* TXT_REGISTRATION;
    QLineEdit* TXT_BANK;
    QComboBox* COMBO_ROUNDING;
    QPushButton* BTN_OK;
    QPushButton* BTN_CANCEL;
    qint32 m_version = 0;
};

} // namespace velmora
