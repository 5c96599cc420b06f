#pragma once

// The embedded engine: one SQLite file on the user's PC (or a folder the
// office shares), made on first opening.

#include "SqlEngine.h"

namespace velmora {

class SqliteEngine : public SqlEngine {
public:
    bool isServer() const override { return false; }
    bool hasRowSecurity() const override { return false; }
    bool managesRoles() const override { return false; }

    QString identityColumn() const override;
    QString bigIntegerType() const override { return QStringLiteral("INTEGER"); }
    QString dateTimeType() const override { return QStringLiteral("TEXT"); }
    QStringList connectionSetup() const override;
    void setUpJournal(SqlConnection& connection) const override;
    QString beginWrite() const override { return QStringLiteral("BEGIN IMMEDIATE"); }
    QString beginRead() const override { return QStringLiteral("BEGIN"); }
    QString lockRows() const override { return QString(); }
    QString tableExistsQuery() const override;
    QString tableCountQuery() const override;
    bool keepsStockSums() const override { return true; }
    QStringList stockSumKeeping() const override;
    QStringList rowVersioning(const QString& table) const override;
    QStringList bulkVersionSteps(const QString& table) const override;
    QString bulkVersionAssignments(const QString& table) const override;
    QStringList movedFromTracking() const override;
    QStringList historyKeeping(const history::Table& table) const override;
    QStringList slipShipmentKeeping() const override;
    QStringList quietSlipShipments() const override;
    void afterListRead(SqlConnection& connection) const override;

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

    // What the cache may keep after a list: SQLite's own default size.
    static constexpr int kSmallCacheBytes = 2 * 1024 * 1024;

    // Checking and copying the file (SqliteMaintenance.cpp).
    QStringList check(const QString& location, int schemaVersion) const override;
    void backup(SqlConnection& live, const QString& location, const QString& target,
                const QDateTime& began, int schemaVersion) const override;
    void checkCopy(const QString& source, int schemaVersion) const override;
    void restore(SqlConnection* live, const QString& location, const QString& source,
                 int schemaVersion) const override;
};

} // namespace velmora
