#include "FormEditProduct.h"

#include <QPointer>

namespace velmora {

// Placeholder until the editor's window is built: it saves nothing.
FormEditProduct* FormEditProduct::instance()
{
    static QPointer<FormEditProduct> dialog;
    if (!dialog)
        dialog = new FormEditProduct();
    return dialog;
}

FormEditProduct::FormEditProduct(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormEditProduct"));
}

void FormEditProduct::NewProduct()
{
    PRODUCTID = -1;
}

void FormEditProduct::EditProduct(qint32 id)
{
    PRODUCTID = id;
}

} // namespace velmora
