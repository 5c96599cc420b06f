#include "SlowLine.h"

#include <QFile>
#include <QProcess>
#include <QUrl>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace velmora::bench::slowline {

namespace {

std::map<QString, QString> s_rig;

QString script(const char* name)
{
    return QStringLiteral(VELMORA_SOURCE_DIR "/scripts/") + QString::fromLatin1(name);
}

} // namespace

QString rig(const char* key)
{
    return s_rig[QString::fromLatin1(key)];
}

QByteArray relay(const char* command)
{
    const QByteArray path = QFile::encodeName(s_rig[QStringLiteral("VELMORA_LINK_CONTROL")]);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.constData());
    QByteArray answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const QByteArray line = QByteArray(command) + '\n';
        if (::write(fd, line.constData(), size_t(line.size())) == line.size()) {
            char buffer[128];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0)
                answer = QByteArray(buffer, int(n)).trimmed();
        }
    }
    ::close(fd);
    return answer;
}

qint64 roundTrips()
{
    return relay("count").split(' ').value(0).toLongLong();
}

QString linkUri(const QString& login, const QString& database)
{
    return QStringLiteral("postgresql://%1@%2:%3/%4?sslmode=disable&gssencmode=disable")
        .arg(QString::fromUtf8(QUrl::toPercentEncoding(login)),
             s_rig[QStringLiteral("VELMORA_LINK_HOST")], s_rig[QStringLiteral("VELMORA_LINK_PORT")],
             database);
}

QString socketUri(const QString& database, const QString& login)
{
    return QStringLiteral("postgresql:///%1?host=%2&user=%3")
        .arg(database,
             QString::fromUtf8(
                 QUrl::toPercentEncoding(s_rig[QStringLiteral("VELMORA_LINK_SOCKET")])),
             QString::fromUtf8(QUrl::toPercentEncoding(login)));
}

bool up(const QString& build, QString* why)
{
    QProcess process;
    process.start(QStringLiteral("bash"), {script("slow-link.sh"), QStringLiteral("up"), build});
    if (!process.waitForFinished(180000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        *why = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        if (why->isEmpty())
            *why = QStringLiteral("scripts/slow-link.sh up failed");
        return false;
    }
    QFile env(QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed());
    if (!env.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("scripts/slow-link.sh wrote no rig file");
        return false;
    }
    for (const QByteArray& line : env.readAll().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            s_rig[QString::fromUtf8(line.left(equals))] = QString::fromUtf8(line.mid(equals + 1));
    }
    // This thread (and whatever it starts: psql) joins the office.
    const QByteArray ns = "/run/netns/" + s_rig[QStringLiteral("VELMORA_LINK_NAMESPACE")].toUtf8();
    const int fd = ::open(ns.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
        *why = QStringLiteral("cannot enter the office's namespace ") + QString::fromUtf8(ns);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

void down(const QString& build)
{
    QProcess process;
    process.start(QStringLiteral("bash"), {script("slow-link.sh"), QStringLiteral("down"), build});
    process.waitForFinished(120000);
}

} // namespace velmora::bench::slowline
