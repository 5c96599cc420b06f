#include "PrinterModule.h"

#include <QPrinterInfo>

namespace velmora {

int installedPrinterCount()
{
    return int(QPrinterInfo::availablePrinterNames().size());
}

// Placeholder until the setup dialog is built.
bool ShowPrinterSetup(qint32, QWidget*)
{
    return false;
}

} // namespace velmora
