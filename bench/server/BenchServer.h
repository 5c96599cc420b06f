#pragma once

// A throwaway PostgreSQL cluster for the server benchmarks, started with the
// test script (scripts/start-postgres.sh) in a temporary folder and stopped
// again when this object goes. The tests' cluster skips every flush to disk;
// a benchmark on it would time writes no office server makes, so this one is
// switched to a durable configuration (fsync, synchronous commit, full page
// writes) before anything is measured, and start() fails when it is not.

#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace velmora::bench {

class BenchServer {
public:
    BenchServer() = default;
    ~BenchServer();
    BenchServer(const BenchServer&) = delete;
    BenchServer& operator=(const BenchServer&) = delete;

    // Starts the cluster; false with the script's reason in `why`.
    bool start(QString& why);

    // A URI for `database` on the cluster as `user`.
    QString uri(const QString& database, const QString& user) const;
    const QString& socket() const { return m_socket; }
    // The server's log file, and how durable the running server says it is
    // ("fsync=on synchronous_commit=on full_page_writes=on").
    QString logPath() const;
    const QString& durability() const { return m_durability; }

    // Makes an empty database `database` owned by a new login `owner` (with
    // CREATEROLE, as velmora-admin init needs) and returns the owner's URI.
    QString createDatabase(const QString& database, const QString& owner);

private:
    bool makeDurable(QString& why);

    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_socket;
    QString m_durability;
};

// A client program of the installed server (psql, pgbench), or the one on
// PATH; empty when there is none.
QString postgresProgram(const QString& name);
inline QString psqlProgram()
{
    return postgresProgram(QStringLiteral("psql"));
}

} // namespace velmora::bench
