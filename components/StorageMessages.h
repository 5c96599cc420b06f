#pragma once

// What the user reads when the database itself fails: in Japanese, saying
// what happened and what to do, with the engine's own words as the detail.

#include "SqlConnection.h"

namespace velmora {

// `location` is the file (or server) concerned; may be empty.
QString describeStorageError(SqlErrorKind kind, const QString& location,
                             const QString& databaseText);
// A failure the application has no words of its own for: the database's.
QString databaseErrorText(const QString& databaseText);

} // namespace velmora
