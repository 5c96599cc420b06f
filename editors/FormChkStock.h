#pragma once

#include <QDialog>

namespace velmora {

// The stock availability check for one product. Created on first use.
class FormChkStock : public QDialog {
    Q_OBJECT
public:
    static FormChkStock* instance();

    // Prepares the dialog for the product and shows it modally; returns when
    // it is closed.
    void ShowWindow(qint32 PRODUCTID, const QString& ProductName);

    qint32 PRODUCTID = -1;

private:
    explicit FormChkStock(QWidget* parent = nullptr);
};

} // namespace velmora
