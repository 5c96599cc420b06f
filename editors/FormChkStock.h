#pragma once

#include "EditorDialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace velmora {

class MultiLineTextBox;

// The stock availability check for one product. Created on first use,
// hidden and reused by its close button, destroyed by its close box.
class FormChkStock : public EditorDialog {
    Q_OBJECT
public:
    static FormChkStock* instance();

    // Prepares the dialog for the product and shows it modally; returns when
    // it is closed.
    void ShowWindow(qint32 PRODUCTID, const QString& ProductName);

    qint32 PRODUCTID = -1;

private:
    explicit FormChkStock();
    void BTN_CALC_Click();

    QLabel* LABEL_PRODUCT;
    QLineEdit* TXT_NUM;
    QLabel* Label2;
    QPushButton* BTN_CALC;
    MultiLineTextBox* TXT_DATE;
    QPushButton* BTN_CLOSE;
};

} // namespace velmora
