#pragma once

// velmora-admin's sales commands: the closing run from the command line, the
// office's own details, and slips and invoices written again as PDF files.

#include <QStringList>
#include <QTextStream>

namespace velmora::adminsales {

bool handles(const QString& command);
// Exit codes as AdminTool's.
int run(const QString& command, const QStringList& arguments, QTextStream& out, QTextStream& err);
QString usage();
// Whether the command writes a PDF, which needs the fonts of a GUI application.
bool needsFonts(const QStringList& arguments);

} // namespace velmora::adminsales
