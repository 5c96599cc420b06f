#pragma once

// Everything the program does at start once a QApplication exists: the
// Japanese, Japan locale for every date and number, Qt's Japanese texts for
// standard buttons, the Japanese faces in place of the designed ones, the
// server components, and the main window with the customer list loaded
// inside it. Tests call it to drive the real application.

#include <QString>
#include <optional>

namespace velmora {

class FormMain;

// The program's name, organisation and version, before any application
// object exists.
void setApplicationIdentity();

// --help, --version and unknown options are answered here, on the terminal
// and without a display; returns the exit code then, nullopt to go on
// starting the windows.
std::optional<int> handleCommandLine(int argc, char* argv[]);

// Returns the shown main window; the caller owns it.
FormMain* startApplication();

// The user guide's start page, installed beside the program (or copied into
// the build tree beside it); empty when it is not there.
QString userGuidePath();
// The same for a program in `programDir`: <prefix>/bin finds
// <prefix>/share/doc/velmora/manual, for the package, an install under any
// prefix and a build tree alike.
QString userGuideFor(const QString& programDir);
// The licence the program is published under, as an SPDX name.
QString licenseName();
// The database the components use, as the user is shown it: its location
// with any password left out.
QString databaseShown();
// The main window's title: its caption, then the database in use and the
// login it is used as (left out when not known), so that nobody takes an
// empty or another office's database for their own.
QString mainWindowTitle(const QString& login);
// The About box: the version, the licence, the database in use and the
// login (left out when not known).
QString aboutText(const QString& login = {});

} // namespace velmora
