#include "SqlEngine.h"

#include "DatabaseLocation.h"
#include "PostgresEngine.h"
#include "SqliteEngine.h"

namespace velmora {

const SqlEngine& SqlEngine::forLocation(const QString& location)
{
    static const SqliteEngine file;
    static const PostgresEngine server;
    if (DatabaseLocation::isServerLocation(location))
        return server;
    return file;
}

} // namespace velmora
