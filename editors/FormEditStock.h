#pragma once

#include <QDialog>

namespace velmora {

// The modal editor of one stock record. Created on first use (instance()),
// hidden and reused by OK and Cancel, destroyed by its close box.
// Use: instance()->NewStock() or EditStock(id); exec(); then read StockID.
class FormEditStock : public QDialog {
    Q_OBJECT
public:
    static FormEditStock* instance();

    void NewStock();
    void EditStock(qint32 StockID);

    // The record saved or shown; -1 when a new record was not saved.
    qint32 StockID = -1;

private:
    explicit FormEditStock(QWidget* parent = nullptr);
};

} // namespace velmora
