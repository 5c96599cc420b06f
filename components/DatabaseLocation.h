#pragma once

// Where the components find their database: VELMORA_DATABASE, else the
// settings file's `database`, else velmora.sqlite in the user's data folder.
// The client never chooses; this is the component service's business.

#include <QString>

namespace velmora {

class DatabaseLocation {
public:
    // VELMORA_DATABASE, else the settings file's `database`, else
    // builtInPath().
    static QString defaultPath();
    // velmora/velmora.conf in the user's config folder.
    static QString settingsPath();
    static QString settingsValue(const QString& key);
    // velmora.sqlite in the user's data folder, the one place whose folder
    // is created on first use.
    static QString builtInPath();
    // A postgresql:// (postgres://) URI of a shared server; anything else is
    // a SQLite file.
    static bool isServerLocation(const QString& location);
    // `location` for a message: a password in a URI is left out.
    static QString displayLocation(const QString& location);
};

} // namespace velmora
