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
#include <memory>
#include <type_traits>

namespace velmora {

class SqlSession;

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
    // The connection, made again first when it was lost between
    // transactions.
    SqlConnection& connection();
    // Prepares `sql`, binds `values` in order and runs it; throws
    // ComponentError with the database's own text when that fails.
    Query run(const QString& sql, const QVariantList& values = {});
    // Runs `body` as one transaction of `kind` and commits it; returns what
    // `body` returns. A transaction that lost to a concurrent one
    // (serialization failure, deadlock) runs again a few times before that is
    // reported. Inside a running write (or any transaction, for a read)
    // `body` simply runs as part of it.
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

template <class Body> auto SqlSession::transact(Transaction::Kind kind, Body&& body)
{
    // An operation called inside another's write (an import adding its rows
    // one by one) is part of that write: it commits or is undone with it.
    if (m_inTransaction && (m_inWrite || kind == Transaction::Read))
        return body();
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
