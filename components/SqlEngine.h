#pragma once

// One object per database engine, answering everything that differs between
// them: how a database is opened, made and removed, its column types and
// per-connection set-up, how transactions start, how a write is recorded and
// asked after, where changes stand, how logins and ID counters are kept, and
// how a file is checked and copied. Everything above the engines asks these
// questions of the engine object, never which engine it is; each engine lives
// in a folder of its own (sqlite/, postgresql/), so that a new engine is one
// more folder.

#include "History.h"
#include "SqlConnection.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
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

// A statement and the values it binds, as an engine words it.
struct SqlStatement {
    QString sql;
    QVariantList values;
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
    // Each login is a role of the engine's own, made when rights are granted.
    virtual bool managesRoles() const = 0;

    // Column types.
    virtual QString identityColumn() const = 0; // "ID <type> PRIMARY KEY ..."
    virtual QString textType() const { return QStringLiteral("TEXT"); }
    virtual QString integerType() const { return QStringLiteral("INTEGER"); }
    virtual QString bigIntegerType() const = 0;
    virtual QString booleanType() const { return QStringLiteral("INTEGER"); } // holds 0 and 1
    virtual QString dateTimeType() const = 0;

    // Statements run once on every new connection.
    virtual QStringList connectionSetup() const = 0;
    // Once the database is known to be ours, outside any transaction: its
    // journal as this program keeps it (a new file, or an older one
    // switched on opening).
    virtual void setUpJournal(SqlConnection& connection) const { (void)connection; }

    // Starts a transaction that will write, as one statement: a failure
    // there leaves no transaction behind. The embedded file takes its write
    // lock at once so that two writers queue instead of failing on an
    // upgrade; the server locks only the rows each operation changes.
    virtual QString beginWrite() const = 0;
    virtual QString beginRead() const = 0;
    // Inside a read transaction: the statements after it may run for as
    // long as their rows take to reach the client (a big list over a slow
    // link); empty where no such limit applies.
    virtual QString liftStatementLimit() const { return {}; }

    // Appended to a SELECT inside a write transaction: the rows read stay
    // as read until it ends (the embedded file's write lock already holds
    // them all).
    virtual QString lockRows() const = 0;

    // Each write records its token (VELMORA_WRITES), so that one whose
    // answer to COMMIT was lost can be asked after. An embedded file never
    // loses its answer.
    virtual bool recordsWrites() const { return false; }
    // The statement that records write `token` (and the new row's ID, or
    // Null) before its COMMIT.
    virtual SqlStatement recordWrite(const QString& token, const QVariant& newId) const;
    // After COMMIT's answer was lost and the connection was made again:
    // whether the write of `token` is there, with the ID it recorded (Null
    // for none). Throws SqlError when the database cannot be asked.
    virtual std::optional<QVariant> findWrite(SqlConnection& connection,
                                              const QString& token) const;

    // Appended to an INSERT to get the new row's ID back as the first column.
    virtual QString returningId() const { return QStringLiteral(" RETURNING ID"); }

    // Sets or clears the deleted mark of row `id` of `table` (one of our own
    // table names), stamping the change with `login` at `now`.
    virtual SqlStatement setDeletedFlag(const QString& table, qint32 id, bool deleted,
                                        const QString& login, const QVariant& now) const;

    // A query with one bound value, the table name, that yields a row when
    // that table exists.
    virtual QString tableExistsQuery() const = 0;
    // Whether the database holds no table at all (a fresh file).
    virtual QString tableCountQuery() const = 0;

    // Whether the database keeps each product's STOCK and BACKORDER in
    // PRODUCTSTOCK, updated by triggers with every movement, rather than the
    // lists summing the movements each time.
    virtual bool keepsStockSums() const = 0;
    // What makes and keeps PRODUCTSTOCK, where the engine keeps the sums.
    virtual QStringList stockSumKeeping() const { return {}; }
    // What keeps `table`'s VERSION and CHANGESEQ (see the schema), where the
    // engine's triggers live in the migrations; empty where they are server
    // objects of their own.
    virtual QStringList rowVersioning(const QString& table) const = 0;
    // For one UPDATE of many rows of `table`: statements to run once before
    // it and assignments to add to it that move each row's VERSION and
    // CHANGESEQ within the row's own write, where the engine's triggers
    // would write every row a second time for them. Empty where the
    // database moves them within the write anyway.
    virtual QStringList bulkVersionSteps(const QString& table) const
    {
        (void)table;
        return {};
    }
    virtual QString bulkVersionAssignments(const QString& table) const
    {
        (void)table;
        return {};
    }
    // What fills VELMORA_MOVEDFROM (see the schema) where the engine's
    // triggers live in the migrations; empty where they are server objects.
    virtual QStringList movedFromTracking() const { return {}; }
    // What keeps each slip line's shipment (its STOCK row) in step with the
    // line and its slip, where the engine's triggers live in the migrations;
    // empty where they are server objects of their own.
    virtual QStringList slipShipmentKeeping() const { return {}; }
    // Where each table's changes stand now: rows of (TABLENAME, SEQ); a row
    // changed later has a CHANGESEQ above its table's SEQ.
    virtual QString changeMarks() const
    {
        return QStringLiteral("SELECT TABLENAME, SEQ FROM VELMORA_CHANGES");
    }
    // The rows of (ID, PRODUCTID or 0), so named, of `table` changed since `since`,
    // whether the login may still see them or not.
    virtual SqlStatement changedSince(const QString& table, qint64 since) const;

    // The sessions connected to the database, as rows of (SESSION, LOGIN,
    // CLIENT, connected s, transaction s or Null, STATE, in state s,
    // WAITING_FOR, HOLDS, own 0/1); and ending one, a row of 1 when it was
    // there. Empty where the engine has no sessions of its own.
    virtual QString sessionsQuery() const { return {}; }
    virtual SqlStatement endSession(int session) const;

    // After a list was read through `connection`: hands back the memory the
    // read left in the connection's cache beyond what small reads need.
    virtual void afterListRead(SqlConnection& connection) const { (void)connection; }

    // Dates: stored so that text order is time order.
    virtual QVariant toDatabase(const QDateTime& value) const;
    // Null for Null, else a wall-clock QDateTime.
    virtual QVariant fromDatabase(const QVariant& value) const;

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

    // Looking after a database: the file through the embedded engine, the
    // server's database through its own dump and restore programs. Each
    // throws ComponentError where the engine cannot. `schemaVersion` is the
    // newest schema this program knows.
    //
    // What is wrong with the database at `location`, in words; empty when
    // it is sound. Throws when it is not ours.
    virtual QStringList check(const QString& location, int schemaVersion) const;
    // A consistent copy of the live database (`live`, open at `location`) in
    // `target`, which must not exist yet, made while others keep working;
    // checked before it is kept. `began` is when the backup was asked for.
    virtual void backup(SqlConnection& live, const QString& location, const QString& target,
                        const QDateTime& began, int schemaVersion) const;
    // Throws the refusal unless the copy `source` is sound and ours.
    virtual void checkCopy(const QString& source, int schemaVersion) const;
    // Puts the checked copy `source` in place of the database at `location`
    // through the engine, so that connections still open see the restored
    // data. `live` is the open database, or null when it is too damaged to
    // open (then nothing of it is kept).
    virtual void restore(SqlConnection* live, const QString& location, const QString& source,
                         int schemaVersion) const;

    // The history of the records (VELMORA_HISTORY, see the schema).
    //
    // What writes `table`'s history where the engine's triggers live in the
    // migrations; empty where they are server objects of their own.
    virtual QStringList historyKeeping(const history::Table& table) const
    {
        (void)table;
        return {};
    }
    // Removes the entries `days` days old and older; `cutoff` is the
    // clock's now less those days, as stored. Returns how many went.
    virtual qint64 pruneHistory(SqlConnection& connection, qint32 days,
                                const QVariant& cutoff) const;
};

} // namespace velmora
