#pragma once

#include <QDialog>

namespace velmora {

// The modal editor of one product record. Created on first use (instance()),
// hidden and reused by OK and Cancel, destroyed by its close box.
// Use: instance()->NewProduct() or EditProduct(id); exec(); then read PRODUCTID.
class FormEditProduct : public QDialog {
    Q_OBJECT
public:
    static FormEditProduct* instance();

    void NewProduct();
    void EditProduct(qint32 PRODUCTID);

    // The record saved or shown; -1 when a new record was not saved.
    qint32 PRODUCTID = -1;

private:
    explicit FormEditProduct(QWidget* parent = nullptr);
};

} // namespace velmora
