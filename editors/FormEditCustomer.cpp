#include "FormEditCustomer.h"

#include <QPointer>

namespace velmora {

// Placeholder until the editor's window is built: it saves nothing.
FormEditCustomer* FormEditCustomer::instance()
{
    static QPointer<FormEditCustomer> dialog;
    if (!dialog)
        dialog = new FormEditCustomer();
    return dialog;
}

FormEditCustomer::FormEditCustomer(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormEditCustomer"));
}

void FormEditCustomer::NewCustomer()
{
    CustomerID = -1;
}

void FormEditCustomer::EditCustomer(qint32 id)
{
    CustomerID = id;
}

} // namespace velmora
