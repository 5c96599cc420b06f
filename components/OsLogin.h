#pragma once

#include <QString>

namespace velmora {

// The operating system's name for the user running this process, from the
// system's user database only. Throws ComponentError when this user has no
// entry there: nobody may act under a borrowed name.
QString osLoginName();

} // namespace velmora
