#pragma once

// What differs between the engines beyond their SQL: how a database is
// opened, made and removed, how logins and ID counters are kept, and what the
// engine itself looks after. Everything above the engines asks these
// questions of the engine object, never which engine it is.

#include "SqlConnection.h"
#include "SqlDialect.h"

#include <QList>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace velmora {

// How a database is opened.
struct OpenOptions {
    // Also make a database of an existing empty file (velmora-admin init);
    // otherwise only a path where no file exists becomes a new database.
    bool initialize = false;
    // A new file for the members of this group (read-write for them too);
    // otherwise readable by its owner only. -1 for none.
    long long sharedGroup = -1;
};

// A new database's schema, written by whoever makes one.
struct SchemaDefinition {
    QString application;
    QList<QStringList> steps; // every migration, from version 0
    qint32 creatorRights = 0;
};

class SqlEngine {
public:
    virtual ~SqlEngine() = default;

    // The engine that serves `location` (see DatabaseLocation).
    static const SqlEngine& forLocation(const QString& location);

    // Shared by an office: the server says who the user is, and its schema
    // is made by velmora-admin init, never as a side effect of opening.
    virtual bool isServer() const = 0;
    // The database itself guards rows and columns (policies, triggers), with
    // its owner exempt, so that a direct connection gets no further.
    virtual bool hasRowSecurity() const = 0;
    // A deleted mark is set through the database's own function, which
    // stamps the change itself; a plain UPDATE could not hide the row.
    virtual bool setsDeletedFlagByFunction() const = 0;
    // Each login is a role of the engine's own, made when rights are granted.
    virtual bool managesRoles() const = 0;

    virtual std::unique_ptr<SqlDialect> dialect() const = 0;

    // Writes a new database's schema through the connection it is given and
    // drops that connection before it returns.
    using Fill = std::function<void(std::unique_ptr<SqlConnection>)>;
    struct Opened {
        std::unique_ptr<SqlConnection> connection;
        QString sessionUser; // whom the server authenticated; empty for a file
        bool created = false;
    };
    // Opens the database at `location`; an engine that makes its databases
    // on opening calls `fill` for a new one first. Throws ComponentError.
    virtual Opened open(const QString& location, const OpenOptions& options,
                        const Fill& fill) const = 0;
    // Makes the empty database at `location` ours, for an engine whose
    // databases are made apart from opening; false when it already is ours
    // (or the engine makes its databases on opening). Throws ComponentError.
    virtual bool createDatabase(const QString& location, const SchemaDefinition& schema) const = 0;
    // Removes what a failed copy made at `location`; a server's database is
    // its administrator's and stays.
    virtual void removeDatabase(const QString& location) const = 0;

    // Gives `login` what it needs to connect, outside a transaction; a
    // login another administrator made just now is fine. Throws SqlError.
    // `connections`: how many sessions the login may hold at once (none
    // given: what it has, or the engine's default for a login without).
    virtual void ensureLogin(SqlConnection& connection, const QString& login,
                             std::optional<int> connections) const = 0;
    // The same inside a running transaction, undoing only its own part when
    // another administrator made the login meanwhile.
    virtual void ensureLoginWithin(SqlConnection& connection, const QString& login) const = 0;

    // The highest ID the table's counter has handed out (0 for none).
    virtual qint64 idCounter(SqlConnection& connection, const QString& table) const = 0;
    virtual void setIdCounter(SqlConnection& connection, const QString& table,
                              qint64 counter) const = 0;
};

} // namespace velmora
