#pragma once

// The application's own icon, built into the program: the theme's icon of
// that name when the desktop has one installed, else the built-in sizes.

#include <QIcon>

namespace velmora {

QIcon applicationIcon();

} // namespace velmora
