#pragma once

#include "EditorDialog.h"
#include "SeenRecord.h"
#include "Tax.h"

#include <QHash>
#include <memory>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace velmora {

// The modal editor of one sales slip: its customer, dates, memo and lines.
// The sums shown are the server's for a stored slip and, while lines are
// being edited, the same arithmetic (Tax.h) under the office's rounding.
// A delivered or invoiced slip opens read only. Created on first use
// (instance()), hidden and reused by OK and Cancel, destroyed by its close
// box. Use: instance()->NewSlip() or EditSlip(id); exec(); then read SlipID.
class FormEditSlip : public EditorDialog {
    Q_OBJECT
public:
    static FormEditSlip* instance();
    ~FormEditSlip() override;

    void NewSlip();
    void EditSlip(qint32 SlipID);

    // The slip saved or shown; -1 when a new slip was not saved.
    qint32 SlipID = -1;

    // The lines grid's columns.
    enum LineColumn { ColProduct, ColQuantity, ColPrice, ColRate, ColAmount, ColMemo, ColCount };

private:
    FormEditSlip();
    struct Product {
        QString name;
        qint64 price = 0;
        qint32 taxRate = 10;
    };
    // What the editor offers, from what it read on opening.
    void take(const SlipEditing& editing);
    void fillCustomers(qint32 customerId);
    void fill(const SlipRecord& slip);
    void clearLines();
    // A line at the end: the product chosen (0: none) with its price and rate
    // unless given.
    void addLine(qint32 productId, const QString& quantity, const QString& price, qint32 taxRate,
                 const QString& memo);
    void productChosen(int row);
    void BTN_REMOVELINE_Click();
    // The line amounts and the sums, from the boxes as they stand; the
    // hidden TXT_LINES follows them, so that the question before
    // discarding sees a line's change as a change.
    void recompute();
    void showTotals(const tax::Totals& totals);
    SlipInput input() const;
    void setEditable(bool editable);
    // The lines of the slip as stored now, for a merge that takes them.
    void takeStoredLines();
    void BTN_OK_Click();

    qint32 m_rights = 0;
    tax::Rounding m_rounding = tax::Rounding::Truncate;
    QHash<qint32, Product> m_products;
    QList<qint32> m_productOrder; // live products in the list's order
    QList<std::pair<qint32, QString>> m_customers;
    bool m_editable = true;
    bool m_filling = false;
    std::unique_ptr<SeenRecord> m_seen;

    QLineEdit* TXT_ID;
    QComboBox* COMBO_CUSTOMER;
    QLineEdit* TXT_SLIPDATE;
    QLineEdit* TXT_DELIVERYDATE;
    QLineEdit* TXT_STATE;
    QLineEdit* TXT_MEMO;
    QTableWidget* GRID_LINES;
    QLineEdit* TXT_LINES;
    QPushButton* BTN_ADDLINE;
    QPushButton* BTN_REMOVELINE;
    QLineEdit* TXT_SALES10;
    QLineEdit* TXT_TAX10;
    QLineEdit* TXT_SALES8;
    QLineEdit* TXT_TAX8;
    QLineEdit* TXT_TOTAL;
    QPushButton* BTN_OK;
    QPushButton* BTN_CANCEL;
    QPushButton* BTN_PRINT;
};

} // namespace velmora
