#pragma once

// Where the components find their database: VELMORA_DATABASE, else the
// settings file's `database`, else velmora.sqlite in the user's data folder.
// The client never chooses; this is the component service's business.

#include <QString>

namespace velmora {

class DatabaseLocation {
public:
    // VELMORA_DATABASE, else the settings file's `database`, else
    // builtInPath(). Throws ComponentError when the path given is not UTF-8.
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
    // Throws ComponentError when `location` is the file the settings file
    // names and no file is there. That file is an office's database set up
    // by hand; not finding it (a share not mounted, a name mistyped) is
    // reported, never answered with a new, empty office. The built-in file
    // and one named for a run by VELMORA_DATABASE are made on first use.
    static void requireNamedFile(const QString& location);
    // `text` for a message, a log or a title: a location, or anything that
    // may quote one (an engine's error), with every password left out however
    // it is spelt: a URI's user information, its password parameter (also
    // with the keyword percent-encoded), a key=value password. When the
    // `location` the text is about is given, its passwords are also left out
    // wherever the text quotes them, alone or in part.
    static QString displayLocation(const QString& text, const QString& location = {});
};

} // namespace velmora
