#pragma once

// A throwaway PostgreSQL cluster for the server benchmarks, started with the
// test script (scripts/start-postgres.sh) in a temporary folder and stopped
// again when this object goes. Nothing in it is kept.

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

    // Makes an empty database `database` owned by a new login `owner` (with
    // CREATEROLE, as velmora-admin init needs) and returns the owner's URI.
    QString createDatabase(const QString& database, const QString& owner);

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_socket;
};

// psql of the installed server, or the one on PATH; empty when there is none.
QString psqlProgram();

} // namespace velmora::bench
