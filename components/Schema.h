#pragma once

// The schema of a VelmoraUI database and its migrations: made whole for a
// new database, brought up to date for an older file, checked on a server
// (whose schema only velmora-admin init makes).

#include "SqlEngine.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace velmora {

class SqlSession;

class Schema {
public:
    static int latestVersion();
    // Every step from version 0, in the engine's types, with the creator's
    // rights: what a new database is made of.
    static SchemaDefinition definition(const SqlEngine& engine);
    // Makes the empty server database at `location` a VelmoraUI database
    // (tables, checks, rights, policies; the connecting role becomes its
    // administrator). False when it already is one. Throws ComponentError,
    // saying so when the role may not create what is needed.
    static bool createOnServer(const QString& location);
    [[noreturn]] static void notOurs(const QString& location);

    explicit Schema(SqlSession& database) : m_database(database) {}

    // The whole schema and its creator as administrator, in one transaction.
    void create();
    // Makes an empty database ours (only when `initialize`) or migrates an
    // older one; true when it made the schema. Throws when the database is
    // someone else's or newer than this program.
    bool prepare(bool initialize);
    // A server's schema must be there and current; nothing is changed.
    // `alongside` defers what else the opener reads (SqlConnection::
    // deferRead), to go with the check in one round trip.
    void check(const std::function<void()>& alongside = {});
    int version();

private:
    // migrate(0) and the creator as administrator, inside a transaction.
    void writeNew();
    void migrate(int from);

    SqlSession& m_database;
};

} // namespace velmora
