#pragma once

// Logging categories for what goes wrong without the user being told:
// velmora.db, velmora.print, velmora.ui. They are all off by default, so a
// user's terminal stays quiet; a support case turns them on with, for
// example, QT_LOGGING_RULES="velmora.*=true" or "velmora.print.debug=true".

#include <QLoggingCategory>

namespace velmora {

Q_DECLARE_LOGGING_CATEGORY(lcDb)
Q_DECLARE_LOGGING_CATEGORY(lcPrint)
Q_DECLARE_LOGGING_CATEGORY(lcUi)

} // namespace velmora
