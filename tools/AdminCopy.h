#pragma once

// velmora-admin copy: moves an office from one database to another (a SQLite
// file to a PostgreSQL server, or back), every record with its ID, stamps and
// rights. The target must hold no records yet; the copy is one transaction
// on it, so a failure leaves it as it was.

#include <QString>
#include <QTextStream>

namespace velmora {

struct CopyCounts {
    int users = 0;
    int customers = 0;
    int products = 0;
    int movements = 0;
    int slips = 0;
    int invoices = 0;
    int payments = 0;
};

class OfficeCopy {
public:
    // Copies the office at `from` into `to` (each a SQLite file or a
    // postgresql:// URI). SQLite files are opened as `login`; on a server the
    // login is whom the server authenticated. Throws ComponentError.
    static CopyCounts copy(const QString& from, const QString& to, const QString& login);
};

// The command: prints what was copied, or why not. Returns the exit code.
int runCopyCommand(const QString& from, const QString& to, QTextStream& out, QTextStream& err);

} // namespace velmora
