#include "BenchServer.h"

#include "PgConnection.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace velmora::bench {

namespace {
QString script(const char* name)
{
    return QStringLiteral(VELMORA_SOURCE_DIR "/scripts/") + QString::fromLatin1(name);
}
} // namespace

bool BenchServer::start(QString& why)
{
    m_folder = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                               QStringLiteral("/velmora-pg-bench-XXXXXX"));
    if (!m_folder->isValid()) {
        why = QStringLiteral("cannot create a temporary folder");
        return false;
    }
    // The server runs as another system user when we are root: it must be
    // able to reach its folder.
    QFile::setPermissions(m_folder->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadGroup | QFile::ExeGroup |
                                                QFile::ReadOther | QFile::ExeOther);
    QProcess process;
    process.start(QStringLiteral("bash"), {script("start-postgres.sh"), m_folder->path()});
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        why = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        if (why.isEmpty())
            why = QStringLiteral("scripts/start-postgres.sh failed");
        m_folder.reset();
        return false;
    }
    m_socket = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    return !m_socket.isEmpty();
}

BenchServer::~BenchServer()
{
    if (!m_folder)
        return;
    QProcess process;
    process.start(QStringLiteral("bash"), {script("stop-postgres.sh"), m_folder->path()});
    process.waitForFinished(60000);
}

QString BenchServer::uri(const QString& database, const QString& user) const
{
    return QStringLiteral("postgresql:///%1?host=%2&user=%3")
        .arg(database, QString::fromUtf8(QUrl::toPercentEncoding(m_socket)),
             QString::fromUtf8(QUrl::toPercentEncoding(user)));
}

QString BenchServer::createDatabase(const QString& database, const QString& owner)
{
    PgConnection superuser(uri(QStringLiteral("postgres"), QStringLiteral("postgres")));
    superuser.execute(
        QStringLiteral("CREATE ROLE %1 LOGIN CREATEROLE").arg(PgConnection::quoteIdentifier(owner)),
        {});
    superuser.execute(
        QStringLiteral("CREATE DATABASE %1 OWNER %2")
            .arg(PgConnection::quoteIdentifier(database), PgConnection::quoteIdentifier(owner)),
        {});
    return uri(database, owner);
}

QString psqlProgram()
{
    const QStringList installed =
        QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (auto it = installed.rbegin(); it != installed.rend(); ++it) {
        const QString candidate = QStringLiteral("/usr/lib/postgresql/%1/bin/psql").arg(*it);
        if (QFile::exists(candidate))
            return candidate;
    }
    return QStandardPaths::findExecutable(QStringLiteral("psql"));
}

} // namespace velmora::bench
