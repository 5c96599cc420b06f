#pragma once

#include <QDialog>

namespace velmora {

// The modal editor of one customer record. Created on first use (instance()),
// hidden and reused by OK and Cancel, destroyed by its close box.
// Use: instance()->NewCustomer() or EditCustomer(id); exec(); then read CustomerID.
class FormEditCustomer : public QDialog {
    Q_OBJECT
public:
    static FormEditCustomer* instance();

    void NewCustomer();
    void EditCustomer(qint32 CustomerID);

    // The record saved or shown; -1 when a new record was not saved.
    qint32 CustomerID = -1;

private:
    explicit FormEditCustomer(QWidget* parent = nullptr);
};

} // namespace velmora
