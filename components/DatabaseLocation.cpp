#include "DatabaseLocation.h"

#include "ComponentError.h"
#include "ConfigFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QUrl>
#include <algorithm>

namespace velmora {

namespace {

// A path exactly as the bytes it was given in, or a refusal: a byte that is
// not UTF-8 would become U+FFFD and name another, new file.
QString pathFromBytes(const QByteArray& bytes, const QString& where)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString path = decoder.decode(bytes);
    if (decoder.hasError())
        throw ComponentError(QStringLiteral("%1のデータベースの場所「%2」には UTF-8 として読めない"
                                            "バイトがあります。別のファイルを開かないよう、この"
                                            "場所は使いません。UTF-8 の名前で指定してください")
                                 .arg(where, path));
    return path;
}

} // namespace

QString DatabaseLocation::defaultPath()
{
    const QByteArray fromEnvironment = qgetenv("VELMORA_DATABASE");
    if (!fromEnvironment.isEmpty())
        return pathFromBytes(fromEnvironment, QStringLiteral("環境変数 VELMORA_DATABASE "));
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
        const QByteArray bytes = file.readLine().trimmed();
        const QString line = QString::fromUtf8(bytes);
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';') ||
            line.startsWith(u'['))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0 && line.left(equals).trimmed() == key)
            value = pathFromBytes(bytes.mid(bytes.indexOf('=') + 1).trimmed(),
                                  QStringLiteral("設定ファイル %1 ").arg(settingsPath()));
    }
    return value;
}

namespace {

const QString kHidden = QStringLiteral("***");

bool isPasswordKeyword(const QString& key)
{
    const QString decoded = QUrl::fromPercentEncoding(key.toUtf8()).trimmed().toLower();
    return decoded == QLatin1String("password") || decoded == QLatin1String("sslpassword");
}

// Where a URI in `text` starting at `from` ends: at white space, at a quote
// or at the bracket a message closes it with.
qsizetype uriEnd(const QString& text, qsizetype from)
{
    qsizetype end = from;
    while (end < text.size() && !text.at(end).isSpace() && text.at(end) != u'"' &&
           text.at(end) != u'」')
        ++end;
    return end;
}

// The passwords `uri` carries, as written and decoded; `scrubbed` gets the
// URI without them.
QStringList uriPasswords(const QString& uri, QString* scrubbed)
{
    QStringList secrets;
    const qsizetype schemeEnd = uri.indexOf(QLatin1String("://"));
    QString shown = uri;
    if (schemeEnd >= 0) {
        const qsizetype authority = schemeEnd + 3;
        // The user information ends at the last '@' before the path; a
        // password holding '?' or '/' is hidden too, with what follows it.
        const qsizetype slash = uri.indexOf(u'/', authority);
        qsizetype at = uri.lastIndexOf(u'@', slash < 0 ? -1 : slash);
        if (at < authority)
            at = uri.lastIndexOf(u'@');
        const qsizetype colon = uri.indexOf(u':', authority);
        if (at >= authority && colon >= 0 && colon < at) {
            const QString password = uri.mid(colon + 1, at - colon - 1);
            secrets << password << QUrl::fromPercentEncoding(password.toUtf8());
            shown = uri.left(colon) + uri.mid(at);
        }
        const qsizetype query = shown.indexOf(u'?', authority);
        if (query >= 0) {
            QStringList parameters = shown.mid(query + 1).split(u'&');
            for (QString& parameter : parameters) {
                const qsizetype equals = parameter.indexOf(u'=');
                if (equals < 0 || !isPasswordKeyword(parameter.left(equals)))
                    continue;
                const QString password = parameter.mid(equals + 1);
                secrets << password << QUrl::fromPercentEncoding(password.toUtf8());
                parameter = parameter.left(equals + 1) + kHidden;
            }
            shown = shown.left(query + 1) + parameters.join(u'&');
        }
    }
    if (scrubbed)
        *scrubbed = shown;
    return secrets;
}

// The key=value passwords in `text`, as written; `text` loses them.
QStringList keyValuePasswords(QString& text)
{
    QStringList secrets;
    QString& shown = text;
    // A key=value password, in a connection string or in a URI's options.
    static const QRegularExpression keyValue(
        QStringLiteral("\\b((?:ssl)?password\\s*=\\s*)('(?:[^'\\\\]|\\\\.)*'?|[^\\s&'\"」]*)"),
        QRegularExpression::CaseInsensitiveOption);
    for (auto match = keyValue.globalMatch(shown); match.hasNext();) {
        QString value = match.next().captured(2);
        secrets << value;
        if (value.startsWith(u'\''))
            secrets << value.mid(1,
                                 value.endsWith(u'\'') && value.size() > 1 ? value.size() - 2 : -1);
    }
    shown.replace(keyValue, QStringLiteral("\\1") + kHidden);
    return secrets;
}

// Every password `location` carries, in each spelling it could be quoted in.
QStringList passwordsOf(QString location)
{
    QStringList secrets = uriPasswords(location, &location) + keyValuePasswords(location);
    secrets.removeAll(QString());
    secrets.removeAll(kHidden);
    return secrets;
}

} // namespace

QString DatabaseLocation::displayLocation(const QString& text, const QString& location)
{
    // Every URI the text holds, and key=value passwords anywhere.
    QString shown;
    static const QRegularExpression scheme(QStringLiteral("postgres(?:ql)?://"),
                                           QRegularExpression::CaseInsensitiveOption);
    qsizetype done = 0;
    for (auto match = scheme.globalMatch(text); match.hasNext();) {
        const auto found = match.next();
        if (found.capturedStart() < done)
            continue;
        const qsizetype end = uriEnd(text, found.capturedStart());
        QString uri;
        uriPasswords(text.mid(found.capturedStart(), end - found.capturedStart()), &uri);
        shown += text.mid(done, found.capturedStart() - done) + uri;
        done = end;
    }
    shown += text.mid(done);
    keyValuePasswords(shown);

    if (location.isEmpty())
        return shown;
    // The engine may quote a piece of the location: a password, or a part
    // of one, never shows, whether quoted or not.
    const QStringList secrets = passwordsOf(location);
    for (const QString& secret : secrets)
        if (secret.size() >= 4)
            shown.replace(secret, kHidden);
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
    QString result;
    done = 0;
    for (auto match = quoted.globalMatch(shown); match.hasNext();) {
        const auto found = match.next();
        const QString piece = found.captured(1);
        const bool secret = std::any_of(secrets.begin(), secrets.end(), [&](const QString& s) {
            return (!piece.isEmpty() && s.contains(piece)) || piece.contains(s);
        });
        result += shown.mid(done, found.capturedStart() - done) +
                  (secret ? u'"' + kHidden + u'"' : found.captured(0));
        done = found.capturedEnd();
    }
    return result + shown.mid(done);
}

QString DatabaseLocation::builtInPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/velmora/velmora.sqlite");
}

void DatabaseLocation::requireNamedFile(const QString& location)
{
    if (isServerLocation(location) || QFileInfo::exists(location) ||
        !qEnvironmentVariableIsEmpty("VELMORA_DATABASE") || location == builtInPath() ||
        settingsValue(QStringLiteral("database")) != location)
        return;
    throw ComponentError(
        QStringLiteral("設定ファイル %1 が指すデータベース「%2」が見つかりません。"
                       "ファイルのある場所（共有フォルダなど）がつながっているか確かめてください。"
                       "新しく作る場合は velmora-admin init を実行してください")
            .arg(settingsPath(), location));
}

bool DatabaseLocation::isServerLocation(const QString& location)
{
    return location.startsWith(QLatin1String("postgresql://")) ||
           location.startsWith(QLatin1String("postgres://"));
}

} // namespace velmora
