#include "FormPrintPreview.h"

#include <QPointer>

namespace velmora {

// Placeholder until the preview is built.
FormPrintPreview* FormPrintPreview::instance()
{
    static QPointer<FormPrintPreview> dialog;
    if (!dialog)
        dialog = new FormPrintPreview();
    return dialog;
}

FormPrintPreview::FormPrintPreview(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormPrintPreview"));
}

void FormPrintPreview::SetTitle(const QString& title, DataGrid* grid)
{
    g_strTitle = title;
    g_objGrid = grid;
}

} // namespace velmora
