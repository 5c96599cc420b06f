#pragma once

// velmora-admin's sales commands: the closing run from the command line and
// the office's own details.

#include <QStringList>
#include <QTextStream>

namespace velmora::adminsales {

bool handles(const QString& command);
// Exit codes as AdminTool's.
int run(const QString& command, const QStringList& arguments, QTextStream& out, QTextStream& err);
QString usage();

} // namespace velmora::adminsales
