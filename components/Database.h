#pragma once

// One open VelmoraUI database on behalf of one login: the connection, the
// schema (created and migrated on open), the users and their rights, and the
// helpers every operation uses (transactions, bound queries, rights checks).
//
// Production opens it through ComponentHost with the operating system's
// login; tests and tools may open it with any login to act as that user.

#include "Rights.h"
#include "RowSet.h"
#include "SqlConnection.h"
#include "SqlDialect.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <memory>
#include <type_traits>

namespace velmora {

// How a database file is opened.
struct OpenOptions {
    // Also make a database of an existing empty file (velmora-admin init);
    // otherwise only a path where no file exists becomes a new database.
    bool initialize = false;
    // A new file for the members of this group (read-write for them too);
    // otherwise readable by its owner only. -1 for none.
    long long sharedGroup = -1;
};

class Database;

// One operation's transaction: rolled back unless commit() was reached.
class Transaction {
public:
    enum Kind { Read, Write };
    Transaction(Database& database, Kind kind);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Database& m_database;
    bool m_open = false;
};

struct UserEntry {
    QString login;
    qint32 rights = 0;
};

class Database {
public:
    // VELMORA_DATABASE, else the settings file's `database`, else
    // velmora.sqlite in the user's data folder.
    static QString defaultPath();
    // velmora/velmora.conf in the user's config folder.
    static QString settingsPath();
    static QString settingsValue(const QString& key);
    // `location` for a message: a password in a URI is left out.
    static QString displayLocation(const QString& location);
    // Makes the empty server database at `location` a VelmoraUI database
    // (tables, checks, rights, policies; the connecting role becomes its
    // administrator). False when it already is one. Throws ComponentError,
    // saying so when the role may not create what is needed.
    static bool createServerSchema(const QString& location);
    // velmora.sqlite in the user's data folder, the one place whose folder
    // is created on first use.
    static QString builtInPath();
    // The operating system's name for the user running this process, from
    // the system's user database only. Throws ComponentError when this user
    // has no entry there: nobody may act under a borrowed name.
    static QString osLoginName();
    static int latestSchemaVersion();
    static bool isServerLocation(const QString& location);

    // Opens `path` for `login`, creating the file (readable by its owner
    // only), our default folder and the schema when no file is there, and
    // migrating an older schema. Opening takes no write lock unless the
    // schema must change. Throws ComponentError when the file cannot be
    // opened or is not ours.
    // `location` is a SQLite file, or a postgresql:// (postgres://) URI of a
    // shared server (see isServerLocation).
    Database(const QString& location, const QString& login, OpenOptions options = {});
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const QString& path() const { return m_path; }
    // The login this database acts for: on a server, the session user.
    const QString& login() const { return m_login; }
    bool isServer() const
    {
        return m_connection && m_connection->engine() == QLatin1String("postgresql");
    }
    const SqlDialect& dialect() const { return *m_dialect; }
    SqlConnection& connection() { return *m_connection; }
    // True when this open created the schema.
    bool created() const { return m_created; }
    int schemaVersion();

    // Prepares `sql`, binds `values` in order and runs it; throws
    // ComponentError with the database's own text when that fails.
    Query run(const QString& sql, const QVariantList& values = {});
    // Runs `body` as one transaction of `kind` and commits it; returns what
    // `body` returns. A transaction that lost to a concurrent one
    // (serialization failure, deadlock) runs again a few times before that is
    // reported.
    template <class Body> auto transact(Transaction::Kind kind, Body&& body);
    // run() for an INSERT: returns the new row's ID.
    qint32 insert(const QString& sql, const QVariantList& values);
    // Sets or clears the deleted mark of row `id` of `table` (one of our own
    // table names, never outside text) and stamps the change.
    void setDeletedFlag(const QString& table, qint32 id, bool deleted);
    // Appends every row of `query` to `rows`, the selected columns in the row
    // set's column order, each cell read straight into its column's type.
    void readRows(Query& query, RowSet& rows) const;

    // Rights of the login this database was opened for (0 when unknown).
    qint32 rights();
    qint32 rightsOf(const QString& login);
    // Throws the refusal unless the rights share a bit with `mask`.
    qint32 requireRights(qint32 mask);
    // Reading needs any right at all.
    qint32 requireReader() { return requireRights(~0); }

    QList<UserEntry> users();
    // Refused when it would leave the database without an administrator.
    void grant(const QString& login, qint32 mask);

    QVariant now() const; // the clock's now, as stored
    QVariant toDatabase(const QDateTime& value) const { return m_dialect->toDatabase(value); }
    QVariant fromDatabase(const QVariant& value) const { return m_dialect->fromDatabase(value); }

private:
    // After a failed attempt: returns when another is worth it, else throws.
    void afterFailedAttempt(const SqlError& error, int attempt);
    void openFile();
    // Makes a complete new database at `path` beside it and links it into
    // place, so that no process ever sees a half-made file; when another
    // process got there first, theirs is kept.
    void createFile(bool replaceEmpty);
    void createSchema();
    // migrate(0) and the creator as administrator, inside a transaction.
    void writeNewSchema();
    void openServer();
    void checkServerSchema();
    static void ensureRole(SqlConnection& connection, const QString& role, bool login);
    void configure();
    void prepareSchema();
    void migrate(int from);
    [[noreturn]] void notOurs() const;

    QString m_path;
    QString m_login;
    std::unique_ptr<SqlDialect> m_dialect;
    std::unique_ptr<SqlConnection> m_connection;
    bool m_created = false;
    OpenOptions m_options;
};

template <class Body> auto Database::transact(Transaction::Kind kind, Body&& body)
{
    for (int attempt = 1;; ++attempt) {
        try {
            Transaction transaction(*this, kind);
            if constexpr (std::is_void_v<decltype(body())>) {
                body();
                transaction.commit();
                return;
            } else {
                auto result = body();
                transaction.commit();
                return result;
            }
        } catch (const SqlError& error) {
            afterFailedAttempt(error, attempt);
        }
    }
}

} // namespace velmora
