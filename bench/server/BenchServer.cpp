#include "BenchServer.h"

#include "ComponentError.h"
#include "PgConnection.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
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
    if (m_socket.isEmpty()) {
        why = QStringLiteral("scripts/start-postgres.sh named no socket");
        return false;
    }
    return makeDurable(why);
}

bool BenchServer::makeDurable(QString& why)
{
    const char* const settings[] = {"fsync", "synchronous_commit", "full_page_writes"};
    try {
        const QString superuser = uri(QStringLiteral("postgres"), QStringLiteral("postgres"));
        {
            PgConnection connection(superuser);
            // postgresql.auto.conf outranks the script's postgresql.conf;
            // all three take effect on a reload.
            for (const char* name : settings)
                connection.execute(
                    QStringLiteral("ALTER SYSTEM SET %1 = on").arg(QLatin1String(name)), {});
            connection.execute(QStringLiteral("SELECT pg_reload_conf()"), {});
        }
        // The reload reaches new sessions once the postmaster has read the
        // file; ask fresh ones until they all say so.
        for (int attempt = 0; attempt < 100; ++attempt) {
            PgConnection connection(superuser);
            QStringList values;
            bool durable = true;
            for (const char* name : settings) {
                Query query(connection.execute(
                    QStringLiteral("SELECT current_setting('%1')").arg(QLatin1String(name)), {}));
                const QString value = query.next() ? query.value(0).toString() : QString();
                durable = durable && value == QLatin1String("on");
                values << QStringLiteral("%1=%2").arg(QLatin1String(name), value);
            }
            m_durability = values.join(u' ');
            if (durable) {
                // Group commit's settings, which an office may tune, beside them.
                for (const char* name : {"commit_delay", "commit_siblings"}) {
                    Query query(connection.execute(
                        QStringLiteral("SELECT current_setting('%1')").arg(QLatin1String(name)),
                        {}));
                    m_durability += QStringLiteral(" %1=%2").arg(
                        QLatin1String(name), query.next() ? query.value(0).toString() : QString());
                }
                // What initdb left unflushed goes to disk now, not during a run.
                connection.execute(QStringLiteral("CHECKPOINT"), {});
                return true;
            }
            QThread::msleep(50);
        }
        why = QStringLiteral("the server did not become durable: ") + m_durability;
    } catch (const ComponentError& e) {
        why = QStringLiteral("cannot make the server durable: ") + e.description();
    }
    return false;
}

QString BenchServer::logPath() const
{
    return m_folder ? m_folder->filePath(QStringLiteral("postgres/server.log")) : QString();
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

QString postgresProgram(const QString& name)
{
    const QStringList installed =
        QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (auto it = installed.rbegin(); it != installed.rend(); ++it) {
        const QString candidate = QStringLiteral("/usr/lib/postgresql/%1/bin/%2").arg(*it, name);
        if (QFile::exists(candidate))
            return candidate;
    }
    return QStandardPaths::findExecutable(name);
}

} // namespace velmora::bench
