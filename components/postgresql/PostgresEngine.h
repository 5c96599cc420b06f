#pragma once

// The shared engine: an office's PostgreSQL server. Its schema, roles and
// policies are made by velmora-admin init; the server enforces the rights
// itself (see PgSchema.h).

#include "SqlEngine.h"

namespace velmora {

class PostgresEngine : public SqlEngine {
public:
    bool isServer() const override { return true; }
    bool hasRowSecurity() const override { return true; }
    bool managesRoles() const override { return true; }

    // Booleans are integers holding 0 and 1, so that the operations' SQL is
    // the same on both engines; dates are timestamps read back as
    // "yyyy-MM-dd HH:mm:ss".
    QString identityColumn() const override;
    QString bigIntegerType() const override { return QStringLiteral("BIGINT"); }
    QString dateTimeType() const override
    {
        return QStringLiteral("TIMESTAMP(0) WITHOUT TIME ZONE");
    }
    QStringList connectionSetup() const override;
    QString beginWrite() const override;
    QString ringsAfterCommit() const override;
    QString ring(bool unsure) const override;
    QString beginRead() const override;
    QString liftStatementLimit() const override;
    QString lockRows() const override { return QStringLiteral(" FOR UPDATE"); }
    bool recordsWrites() const override { return true; }
    SqlStatement recordWrite(const QString& token, const QVariant& newId) const override;
    std::optional<QVariant> findWrite(SqlConnection& connection,
                                      const QString& token) const override;
    // The server's function: the row may leave the user's sight, which a
    // plain UPDATE under row-level security cannot do. It stamps itself.
    SqlStatement setDeletedFlag(const QString& table, qint32 id, bool deleted, const QString& login,
                                const QVariant& now) const override;
    QString tableExistsQuery() const override;
    QString tableCountQuery() const override;
    // The list sums the movements through a covering index; kept sums would
    // need triggers of their own beside the server's guards and policies.
    bool keepsStockSums() const override { return false; }
    QStringList rowVersioning(const QString&) const override { return {}; }
    QString changeMarks() const override;
    SqlStatement changedSince(const QString& table, qint64 since) const override;
    QString sessionsQuery() const override;
    SqlStatement endSession(int session) const override;

    Opened open(const QString& location, const OpenOptions& options,
                const Fill& fill) const override;
    bool createDatabase(const QString& location, const SchemaDefinition& schema) const override;
    void removeDatabase(const QString&) const override {}
    void ensureLogin(SqlConnection& connection, const QString& login,
                     std::optional<int> connections) const override;
    void ensureLoginWithin(SqlConnection& connection, const QString& login) const override;
    qint64 idCounter(SqlConnection& connection, const QString& table) const override;
    void setIdCounter(SqlConnection& connection, const QString& table,
                      qint64 counter) const override;

    // The server's database checked (its schema, its guards, its users'
    // roles), and backed up and restored through pg_dump and pg_restore
    // (PgMaintenance.cpp).
    QStringList check(const QString& location, int schemaVersion) const override;
    void backup(SqlConnection& live, const QString& location, const QString& target,
                const QDateTime& began, int schemaVersion) const override;
    void checkCopy(const QString& source, int schemaVersion) const override;
    void restore(SqlConnection* live, const QString& location, const QString& source,
                 int schemaVersion) const override;

    // How long a login's transaction may sit idle before the server ends
    // its session (set by init for the database and by grant per login).
    static constexpr int kIdleTransactionSeconds = 60;
    // How many sessions a login may hold at once unless grant was told
    // otherwise: a few PCs and windows, never the server's every slot.
    static constexpr int kDefaultConnections = 10;

    // The history is kept by server objects (pgschema::historyObjects);
    // pruning is the server's function, by its clock.
    qint64 pruneHistory(SqlConnection& connection, qint32 days,
                        const QVariant& cutoff) const override;

private:
    static void reapplyServerObjects(SqlConnection& connection);
    static void limitIdleTransactions(SqlConnection& connection, const QString& login);
    static void limitLogin(SqlConnection& connection, const QString& login,
                           std::optional<int> connections);
    // Brings an older database of ours up to `schema` and applies the server
    // objects again; leaves any other database as it is.
    void upgrade(SqlConnection& connection, const SchemaDefinition& schema) const;
    static void ensureRole(SqlConnection& connection, const QString& role, bool login);
};

} // namespace velmora
