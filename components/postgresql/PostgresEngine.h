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
    bool setsDeletedFlagByFunction() const override { return true; }
    bool managesRoles() const override { return true; }
    std::unique_ptr<SqlDialect> dialect() const override;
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

    // How long a login's transaction may sit idle before the server ends
    // its session (set by init for the database and by grant per login).
    static constexpr int kIdleTransactionSeconds = 60;
    // How many sessions a login may hold at once unless grant was told
    // otherwise: a few PCs and windows, never the server's every slot.
    static constexpr int kDefaultConnections = 10;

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
