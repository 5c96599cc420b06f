#include "FormEditStock.h"

#include <QPointer>

namespace velmora {

// Placeholder until the editor's window is built: it saves nothing.
FormEditStock* FormEditStock::instance()
{
    static QPointer<FormEditStock> dialog;
    if (!dialog)
        dialog = new FormEditStock();
    return dialog;
}

FormEditStock::FormEditStock(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormEditStock"));
}

void FormEditStock::NewStock()
{
    StockID = -1;
}

void FormEditStock::EditStock(qint32 id)
{
    StockID = id;
}

} // namespace velmora
