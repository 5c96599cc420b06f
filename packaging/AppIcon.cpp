#include "AppIcon.h"

#include "AppInfo.h"

namespace velmora {

QIcon applicationIcon()
{
    QIcon builtIn;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        builtIn.addFile(
            QStringLiteral(":/velmora/icons/%1-%2.png").arg(appinfo::kDesktopId).arg(size),
            QSize(size, size));
    return QIcon::fromTheme(appinfo::kDesktopId, builtIn);
}

} // namespace velmora
