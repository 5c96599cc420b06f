#pragma once

// A payment as it comes in: the date, the customer, the amount, its kind
// (振込, 現金, 手形, 相殺, その他) and a memo. OK registers it (AddPayment);
// a refusal is shown with the server's message and the dialog stays open.

#include "EditorDialog.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace velmora {

class FormPayment : public EditorDialog {
    Q_OBJECT
public:
    // Shows the dialog with `customerId` chosen (0: none); the payment's ID,
    // or -1 when none was registered.
    static qint32 enter(QWidget* parent, qint32 customerId);

    qint32 PaymentID = -1;

private:
    FormPayment();
    void fill(qint32 customerId);
    void BTN_OK_Click();

    QLineEdit* TXT_DATE;
    QComboBox* COMBO_CUSTOMER;
    QLineEdit* TXT_AMOUNT;
    QComboBox* COMBO_KIND;
    QLineEdit* TXT_MEMO;
    QPushButton* BTN_OK;
    QPushButton* BTN_CANCEL;
};

} // namespace velmora
