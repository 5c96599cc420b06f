#pragma once

#include "EditorDialog.h"
#include "SeenRecord.h"

#include <memory>

class QLineEdit;
class QPushButton;

namespace velmora {

// The modal editor of one product record. Created on first use (instance()),
// hidden and reused by OK and Cancel, destroyed by its close box.
// Use: instance()->NewProduct() or EditProduct(id); exec(); then read PRODUCTID.
class FormEditProduct : public EditorDialog {
    Q_OBJECT
public:
    static FormEditProduct* instance();
    ~FormEditProduct() override;

    void NewProduct();
    void EditProduct(qint32 PRODUCTID);

    // The record saved or shown; -1 when a new record was not saved.
    qint32 PRODUCTID = -1;

private:
    explicit FormEditProduct();
    void BTN_OK_Click();

    qint32 m_rights = 0;
    std::unique_ptr<SeenRecord> m_seen;

    QLineEdit* TXT_ID;
    QLineEdit* TXT_YOMIGANA;
    QLineEdit* TXT_PRODUCTNAME;
    QLineEdit* TXT_PRICE;
    QLineEdit* TXT_MEMO;
    QLineEdit* TXT_STOCK;
    QLineEdit* TXT_BACKORDER;
    QLineEdit* TXT_MADEUSER;
    QLineEdit* TXT_MADEDATE;
    QLineEdit* TXT_LASTUSER;
    QLineEdit* TXT_LASTDATE;
    QPushButton* BTN_OK;
    QPushButton* BTN_CANCEL;
    QPushButton* BTN_HISTORY;
};

} // namespace velmora
