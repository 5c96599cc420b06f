#include "DatabaseLocation.h"

#include "ConfigFiles.h"

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

namespace velmora {

QString DatabaseLocation::defaultPath()
{
    const QString fromEnvironment = qEnvironmentVariable("VELMORA_DATABASE");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QString fromSettings = settingsValue(QStringLiteral("database"));
    if (!fromSettings.isEmpty())
        return fromSettings;
    return builtInPath();
}

QString DatabaseLocation::settingsPath()
{
    return configFile(QStringLiteral("velmora.conf"));
}

QString DatabaseLocation::settingsValue(const QString& key)
{
    // "key = value" lines; '#' and ';' start a comment line. Read by hand:
    // a connection URI holds characters an ini reader would take apart.
    QFile file(settingsPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QString value;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';') ||
            line.startsWith(u'['))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0 && line.left(equals).trimmed() == key)
            value = line.mid(equals + 1).trimmed();
    }
    return value;
}

QString DatabaseLocation::displayLocation(const QString& location)
{
    if (!isServerLocation(location))
        return location;
    // A password written into the URI never reaches a message.
    QString shown = location;
    static const QRegularExpression userInfo(
        QStringLiteral("^(postgres(?:ql)?://[^:@/?]*):[^@/?]*@"));
    shown.replace(userInfo, QStringLiteral("\\1@"));
    static const QRegularExpression parameter(QStringLiteral("([?&]password=)[^&]*"),
                                              QRegularExpression::CaseInsensitiveOption);
    shown.replace(parameter, QStringLiteral("\\1***"));
    return shown;
}

QString DatabaseLocation::builtInPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/velmora/velmora.sqlite");
}

bool DatabaseLocation::isServerLocation(const QString& location)
{
    return location.startsWith(QLatin1String("postgresql://")) ||
           location.startsWith(QLatin1String("postgres://"));
}

} // namespace velmora
