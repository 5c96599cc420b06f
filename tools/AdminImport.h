#pragma once

// velmora-admin import: customers, products or opening stock from a CSV file
// into the database the components use, as the operating system's login,
// all rows or none; --dry-run checks every row and stores nothing.

#include <QStringList>
#include <QTextStream>

namespace velmora {

// `arguments`: what follows "import". Returns the exit code (0 stored or
// checked, 1 refused, 2 wrong arguments).
int runImportCommand(const QStringList& arguments, QTextStream& out, QTextStream& err);
QString importUsage();

} // namespace velmora
