#pragma once

// The embedded engine's database file: opened after plain checks that say
// what is wrong before SQLite reports it as some failure to open, and made
// complete beside its place, then linked into it, so that no process ever
// sees a half-made file.

#include "SqlEngine.h"

namespace velmora {

class SqliteFile {
public:
    // Opens `path` read-write, making the file (and our default folder) when
    // none is there, or in place of an empty file when `options` allow it.
    static SqlEngine::Opened open(const QString& path, const OpenOptions& options,
                                  const SqlEngine::Fill& fill);

private:
    // Makes a complete new database beside `path` and links it into place;
    // false when another process got there first (theirs is kept).
    static bool create(const QString& path, const OpenOptions& options, const SqlEngine::Fill& fill,
                       bool replaceEmpty);
};

} // namespace velmora
