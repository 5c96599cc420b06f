#pragma once

// Everything the program does at start once a QApplication exists: the
// Japanese, Japan locale for every date and number, Qt's Japanese texts for
// standard buttons, the Japanese faces in place of the designed ones, the
// server components, and the main window with the customer list loaded
// inside it. Tests call it to drive the real application.

namespace velmora {

class FormMain;

// Returns the shown main window; the caller owns it.
FormMain* startApplication();

} // namespace velmora
