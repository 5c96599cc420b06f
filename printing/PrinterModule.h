#pragma once

#include <QtGlobal>

class QWidget;

namespace velmora {

// The number of printers installed on this machine.
int installedPrinterCount();

// The printer-setup dialog over the current printer. True when the user
// confirmed it and the settings were applied.
bool ShowPrinterSetup(qint32 dlgFlags, QWidget* hwndOwner);

} // namespace velmora
