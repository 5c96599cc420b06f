#pragma once

#include "EditorDialog.h"
#include "SeenRecord.h"

#include <memory>

class QLineEdit;
class QPushButton;

namespace velmora {

class MultiLineTextBox;

// The modal editor of one customer record. Created on first use (instance()),
// hidden and reused by OK and Cancel, destroyed by its close box.
// Use: instance()->NewCustomer() or EditCustomer(id); exec(); then read CustomerID.
class FormEditCustomer : public EditorDialog {
    Q_OBJECT
public:
    static FormEditCustomer* instance();
    ~FormEditCustomer() override;

    void NewCustomer();
    void EditCustomer(qint32 CustomerID);

    // The record saved or shown; -1 when a new record was not saved.
    qint32 CustomerID = -1;

private:
    explicit FormEditCustomer();
    void BTN_OK_Click();

    qint32 m_rights = 0;
    std::unique_ptr<SeenRecord> m_seen;

    QLineEdit* TXT_ID;
    QLineEdit* TXT_YOMIGANA;
    QLineEdit* TXT_CUSTOMERNAME;
    QLineEdit* TXT_ZIP;
    MultiLineTextBox* TXT_ADDRESS;
    QLineEdit* TXT_TELEPHONE;
    QLineEdit* TXT_FAX;
    QLineEdit* TXT_MEMO;
    QLineEdit* TXT_MADEUSER;
    QLineEdit* TXT_MADEDATE;
    QLineEdit* TXT_BILLDAY;
    QLineEdit* TXT_LASTUSER;
    QLineEdit* TXT_LASTDATE;
    QPushButton* BTN_OK;
    QPushButton* BTN_CANCEL;
    QPushButton* BTN_HISTORY;
};

} // namespace velmora
