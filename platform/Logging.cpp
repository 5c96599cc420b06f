#include "Logging.h"

namespace velmora {

// QtFatalMsg as the threshold leaves every level off until a rule enables it.
Q_LOGGING_CATEGORY(lcDb, "velmora.db", QtFatalMsg)
Q_LOGGING_CATEGORY(lcPrint, "velmora.print", QtFatalMsg)
Q_LOGGING_CATEGORY(lcUi, "velmora.ui", QtFatalMsg)

} // namespace velmora
