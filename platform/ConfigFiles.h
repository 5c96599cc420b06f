#pragma once

// Files in the user's configuration folder ($XDG_CONFIG_HOME/velmora/).

#include <QStandardPaths>
#include <QString>

namespace velmora {

inline QString configFile(const QString& name)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/velmora/") + name;
}

} // namespace velmora
