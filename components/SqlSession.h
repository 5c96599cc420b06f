#pragma once

// One connection to a database on behalf of one login, through its engine,
// and what every operation uses: transactions that retry, bound queries,
// typed row reads, making the connection again after it was lost. What is in
// the database (Schema) and who may do what (UserRights) sit above it;
// Database opens one with both checked.

#include "Components.h"
#include "RowSet.h"
#include "SqlConnection.h"
#include "SqlEngine.h"

#include <QElapsedTimer>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace velmora {

class SqlSession;

// What a statement sent with a later one reads (SqlSession::readLater): known
// once that one has run, at the latest with its transaction's COMMIT. An
// operation may return it from its transaction; transact() then returns
// the value, read again should the answer to the COMMIT have been lost.
template <class T> class Later {
public:
    using Read = std::function<T(SqlCursor&)>;
    bool known() const { return m_value->has_value(); }
    const T& value() const { return **m_value; }

private:
    friend class SqlSession;
    std::shared_ptr<std::optional<T>> m_value = std::make_shared<std::optional<T>>();
    QString m_sql;
    QVariantList m_values;
    Read m_read;
};

template <class T> struct IsLater : std::false_type {
};
template <class T> struct IsLater<Later<T>> : std::true_type {
};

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
    Transaction(SqlSession& session, Kind kind);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();
    // The write's token; empty for a read or on a file.
    const QByteArray& token() const { return m_token; }

private:
    void rollback() noexcept;

    SqlSession& m_database;
    Kind m_kind;
    bool m_open = false;
    QByteArray m_token;
};

class SqlSession {
public:
    // Takes over `connection`, open at `location` for `login` (on a server,
    // the session user). Whoever opened it runs the engine's
    // connectionSetup() on it.
    SqlSession(const SqlEngine& engine, const QString& location, const QString& login,
               std::unique_ptr<SqlConnection> connection);
    virtual ~SqlSession();
    SqlSession(const SqlSession&) = delete;
    SqlSession& operator=(const SqlSession&) = delete;

    const QString& path() const { return m_path; }
    // How long a lost server is tried again before the user is told:
    // VELMORA_RECONNECT_TIMEOUT, else velmora.conf's reconnect_timeout
    // (seconds), else 30 s.
    static int reconnectLimitMs();
    // The login this database acts for: on a server, the session user.
    const QString& login() const { return m_login; }
    // What the engine behind this database can do, and how it words it.
    const SqlEngine& engine() const { return *m_engine; }
    bool isServer() const { return m_engine->isServer(); }
    // An operation's transaction is running.
    bool inTransaction() const { return m_inTransaction; }
    // The connection, made again first when it was lost between
    // transactions.
    SqlConnection& connection();
    // Prepares `sql`, binds `values` in order and runs it; throws
    // ComponentError with the database's own text when that fails.
    Query run(const QString& sql, const QVariantList& values = {});
    // run() for a list's query whose rows go straight into a row set
    // (readRows): they are handed over as they arrive, never held whole by
    // the driver. Nothing else runs on the connection until the query has
    // been read to its end or dropped.
    Query stream(const QString& sql, const QVariantList& values = {});
    // Runs `body` as one transaction of `kind` and commits it; returns what
    // `body` returns. A transaction that lost to a concurrent one
    // (serialization failure, deadlock) runs again a few times before that is
    // reported. Inside a running write (or any transaction, for a read)
    // `body` simply runs as part of it.
    template <class Body> auto transact(Transaction::Kind kind, Body&& body);
    // run() for a statement whose rows nobody reads: inside a transaction on
    // a server it goes with the next statement (or the COMMIT), in that one's
    // round trip, and its error comes from there, before anything is kept.
    void runLater(const QString& sql, const QVariantList& values = {});
    // What `read` makes of the rows of `sql`, a query that changes nothing:
    // inside a transaction on a server it goes with the next statement or
    // the COMMIT, in that one's round trip.
    template <class T>
    Later<T> readLater(const QString& sql, const QVariantList& values,
                       typename Later<T>::Read read);
    // run() for an INSERT: returns the new row's ID.
    qint32 insert(const QString& sql, const QVariantList& values);
    // Sets or clears the deleted mark of row `id` of `table` (one of our own
    // table names, never outside text) and stamps the change.
    void setDeletedFlag(const QString& table, qint32 id, bool deleted);
    // Appends every row of `query` to `rows`, the selected columns in the row
    // set's column order, each cell read straight into its column's type.
    void readRows(Query& query, RowSet& rows) const;

    // Runs `sql` now and again on every new session after a reconnect
    // (timeouts, LISTEN …), after the engine's connectionSetup().
    void addSessionStatement(const QString& sql);
    // Connects to the server again after the connection was lost, telling
    // ServerHooks::reconnecting while it tries, and sets the session up
    // again. Throws ComponentError with what to do once reconnectLimitMs()
    // has passed.
    void reconnect();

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
    // The connection's noticeSocket(), without making a lost one again.
    int noticeSocket() const { return m_connection->noticeSocket(); }

    QVariant now() const; // the clock's now, as stored
    QVariant toDatabase(const QDateTime& value) const { return m_engine->toDatabase(value); }
    QVariant fromDatabase(const QVariant& value) const { return m_engine->fromDatabase(value); }

private:
    friend class Transaction;
    // After a failed attempt: returns when another is worth it, else throws.
    // `losses` counts the attempts that lost the connection.
    void afterFailedAttempt(const SqlError& error, int attempt, Transaction::Kind kind,
                            int& losses);
    void setUpSession();
    Query runThrough(const QString& sql, const QVariantList& values, bool streamed);
    template <class AfterRow>
    void readRowsInto(SqlCursor& cursor, const std::vector<int>& types, RowSet& rows,
                      AfterRow&& afterRow) const;
    // `body`, and when it fails with anything but the database's own error,
    // the deferred checks first: a refusal comes before what failed after it.
    template <class Body> auto checked(Body& body);
    // A transaction's result as its caller gets it: a Later's value, else
    // the result itself.
    template <class R> auto settled(R&& result);
    void runDeferredChecks();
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
    std::unique_ptr<SqlConnection> m_connection;
    Watch m_watch;
    friend class Transaction;
};

template <class Body> auto SqlSession::checked(Body& body)
{
    try {
        return body();
    } catch (const SqlError&) {
        throw;
    } catch (const ComponentError&) {
        runDeferredChecks();
        throw;
    }
}

template <class T>
Later<T> SqlSession::readLater(const QString& sql, const QVariantList& values,
                               typename Later<T>::Read read)
{
    Later<T> later;
    later.m_sql = sql;
    later.m_values = values;
    later.m_read = read;
    if (!m_inTransaction) {
        Query rows = run(sql, values);
        *later.m_value = read(rows.cursor());
        return later;
    }
    connection().deferRead(sql, values,
                           [value = later.m_value, read](SqlCursor& rows) { *value = read(rows); });
    return later;
}

template <class R> auto SqlSession::settled(R&& result)
{
    if constexpr (IsLater<std::decay_t<R>>::value) {
        if (!result.known() && m_inTransaction)
            m_connection->flush();
        if (!result.known()) {
            // Its answer went with the COMMIT's, which was lost: the write
            // was found done; what it read is read again.
            Query rows = run(result.m_sql, result.m_values);
            *result.m_value = result.m_read(rows.cursor());
        }
        return result.value();
    } else {
        return std::forward<R>(result);
    }
}

template <class Body> auto SqlSession::transact(Transaction::Kind kind, Body&& body)
{
    // An operation called inside another's write (an import adding its rows
    // one by one) is part of that write: it commits or is undone with it.
    if (m_inTransaction && (m_inWrite || kind == Transaction::Read)) {
        if constexpr (std::is_void_v<decltype(body())>)
            return body();
        else
            return settled(body());
    }
    int losses = 0;
    for (int attempt = 1;; ++attempt) {
        try {
            Transaction transaction(*this, kind);
            if constexpr (std::is_void_v<decltype(body())>) {
                checked(body);
                transaction.commit();
                return;
            } else {
                auto result = checked(body);
                transaction.commit();
                return settled(std::move(result));
            }
        } catch (const SqlError& error) {
            afterFailedAttempt(error, attempt, kind, losses);
        }
    }
}

} // namespace velmora
