#pragma once

#include "EditorDialog.h"
#include "SeenRecord.h"

#include <memory>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace velmora {

// The modal editor of one stock record. Created on first use (instance()),
// hidden and reused by OK and Cancel, destroyed by its close box.
// Use: instance()->NewStock() or EditStock(id); exec(); then read StockID.
class FormEditStock : public EditorDialog {
    Q_OBJECT
public:
    static FormEditStock* instance();
    ~FormEditStock() override;

    void NewStock();
    void EditStock(qint32 StockID);

    // The record saved or shown; -1 when a new record was not saved.
    qint32 StockID = -1;

private:
    explicit FormEditStock();
    // Lists the products not deleted, in the list's order, and selects the
    // one with `productId` (-1: none).
    void FillProductCombo(qint32 productId);
    void BTN_OK_Click();

    qint32 m_rights = 0;
    std::unique_ptr<SeenRecord> m_seen;

    QLineEdit* TXT_ID;
    QComboBox* COMBO_PRODUCT;
    QLineEdit* TXT_WILLDATE;
    QLineEdit* TXT_NUMBER;
    QLineEdit* TXT_MEMO;
    QLineEdit* TXT_MADEUSER;
    QLineEdit* TXT_MADEDATE;
    QLineEdit* TXT_LASTUSER;
    QLineEdit* TXT_LASTDATE;
    QPushButton* BTN_OK;
    QPushButton* BTN_CANCEL;
    QPushButton* BTN_HISTORY;
};

} // namespace velmora
