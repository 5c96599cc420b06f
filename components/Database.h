#pragma once

// One open VelmoraUI database on behalf of one login: the connection and its
// dialect, and what every operation uses (transactions that retry, bound
// queries, typed row reads). Where it is (DatabaseLocation), its schema
// (Schema) and its users (UserRights) are classes of their own; the engine
// (SqlEngine) opens it and answers what it can do.
//
// Production opens it through ComponentHost with the operating system's
// login; tests and tools may open it with any login to act as that user.

#include "Components.h"
#include "Rights.h"
#include "RowSet.h"
#include "SqlConnection.h"
#include "SqlDialect.h"
#include "SqlEngine.h"

#include <QElapsedTimer>
#include <QString>
#include <QVariant>
#include <memory>
#include <type_traits>

namespace velmora {

class Database;

// One operation's transaction: rolled back unless commit() was reached.
//
// On a server each write carries a random token that the server records in
// the same transaction. When the connection breaks after COMMIT was sent,
// commit() connects again and asks whether that token is there: it returns
// when the write was done and throws ConnectionLost when it was not, so that
// a write is never reported failed when it was made, nor made twice.
class Transaction {
public:
    enum Kind { Read, Write };
    Transaction(Database& database, Kind kind);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();
    // The write's token; empty for a read or on a file.
    const QByteArray& token() const { return m_token; }

private:
    void rollback() noexcept;

    Database& m_database;
    Kind m_kind;
    bool m_open = false;
    QByteArray m_token;
};

class Database {
public:
    // Opens `path` for `login`, creating the file (readable by its owner
    // only), our default folder and the schema when no file is there, and
    // migrating an older schema. Opening takes no write lock unless the
    // schema must change. Throws ComponentError when the file cannot be
    // opened or is not ours.
    // `location` is a SQLite file, or a postgresql:// (postgres://) URI of a
    // shared server (see DatabaseLocation).
    Database(const QString& location, const QString& login, OpenOptions options = {});
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const QString& path() const { return m_path; }
    // How long a lost server is tried again before the user is told:
    // VELMORA_RECONNECT_TIMEOUT, else velmora.conf's reconnect_timeout
    // (seconds), else 30 s.
    static int reconnectLimitMs();
    // The login this database acts for: on a server, the session user.
    const QString& login() const { return m_login; }
    // What the engine behind this database can do.
    const SqlEngine& engine() const { return *m_engine; }
    bool isServer() const { return m_engine->isServer(); }
    const SqlDialect& dialect() const { return *m_dialect; }
    // The connection, made again first when it was lost between
    // transactions.
    SqlConnection& connection();
    // True when this open created the schema.
    bool created() const { return m_created; }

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

    // Runs `sql` now and again on every new session after a reconnect
    // (timeouts, LISTEN …), after the dialect's connectionSetup().
    void addSessionStatement(const QString& sql);
    // Connects to the server again after the connection was lost, telling
    // ServerHooks::reconnecting while it tries, and sets the session up
    // again. Throws ComponentError with what to do once reconnectLimitMs()
    // has passed.
    void reconnect();

    // The operations' rights checks, as UserRights states them.
    qint32 rights();
    // Throws the refusal unless the rights share a bit with `mask`.
    qint32 requireRights(qint32 mask);
    // Reading needs any right at all.
    qint32 requireReader() { return requireRights(~0); }

    // What the open lists' watch last read on this connection: the mark,
    // and how many of this connection's own writes it had seen (another
    // connection's show in SqlConnection::othersMayHaveChanged()).
    struct Watch {
        bool valid = false;
        quint64 writes = 0;     // write transactions committed here so far
        quint64 writesSeen = 0; // of those, before the mark was read
        qint64 notices = 0;     // times others were seen to have changed something
        ChangeMark mark;
        QElapsedTimer read; // since the mark was read
    };
    Watch& watch() { return m_watch; }

    QVariant now() const; // the clock's now, as stored
    QVariant toDatabase(const QDateTime& value) const { return m_dialect->toDatabase(value); }
    QVariant fromDatabase(const QVariant& value) const { return m_dialect->fromDatabase(value); }

private:
    friend class Transaction;
    // After a failed attempt: returns when another is worth it, else throws.
    // `losses` counts the attempts that lost the connection.
    void afterFailedAttempt(const SqlError& error, int attempt, Transaction::Kind kind,
                            int& losses);
    void configure();
    void setUpSession();
    // After COMMIT's answer was lost: whether the write of `token` is on the
    // server. Throws ComponentError when the server cannot be asked.
    bool committed(const QByteArray& token);

    QStringList m_sessionStatements;
    // A transaction is open on the connection (a lost one took its changes).
    bool m_inTransaction = false;
    bool m_inWrite = false;
    // The ID the last insert of the running write returned, recorded with
    // its token.
    QVariant m_lastInsertId;
    QString m_path;
    QString m_login;
    const SqlEngine* m_engine;
    std::unique_ptr<SqlDialect> m_dialect;
    std::unique_ptr<SqlConnection> m_connection;
    bool m_created = false;
    OpenOptions m_options;
    Watch m_watch;
    friend class Transaction;
};

template <class Body> auto Database::transact(Transaction::Kind kind, Body&& body)
{
    int losses = 0;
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
            afterFailedAttempt(error, attempt, kind, losses);
        }
    }
}

} // namespace velmora
