#include "FormChkStock.h"

#include <QPointer>

namespace velmora {

// Placeholder until the dialog is built.
FormChkStock* FormChkStock::instance()
{
    static QPointer<FormChkStock> dialog;
    if (!dialog)
        dialog = new FormChkStock();
    return dialog;
}

FormChkStock::FormChkStock(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormChkStock"));
}

void FormChkStock::ShowWindow(qint32 productId, const QString& productName)
{
    PRODUCTID = productId;
    setWindowTitle(productName);
    exec();
}

} // namespace velmora
