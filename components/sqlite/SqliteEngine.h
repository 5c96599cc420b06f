#pragma once

// The embedded engine: one SQLite file on the user's PC (or a folder the
// office shares), made on first opening.

#include "SqlEngine.h"

namespace velmora {

class SqliteEngine : public SqlEngine {
public:
    bool isServer() const override { return false; }
    bool hasRowSecurity() const override { return false; }
    bool setsDeletedFlagByFunction() const override { return false; }
    bool managesRoles() const override { return false; }
    std::unique_ptr<SqlDialect> dialect() const override;
    Opened open(const QString& location, const OpenOptions& options,
                const Fill& fill) const override;
    bool createDatabase(const QString&, const SchemaDefinition&) const override { return false; }
    void removeDatabase(const QString& location) const override;
    // The rights in USERS are all a file knows of its users.
    void ensureLogin(SqlConnection&, const QString&, std::optional<int>) const override {}
    void ensureLoginWithin(SqlConnection&, const QString&) const override {}
    qint64 idCounter(SqlConnection& connection, const QString& table) const override;
    void setIdCounter(SqlConnection& connection, const QString& table,
                      qint64 counter) const override;
};

} // namespace velmora
