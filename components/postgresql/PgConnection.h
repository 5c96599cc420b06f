#pragma once

// The shared engine: a PostgreSQL server through libpq. Statements keep the
// operations' '?' placeholders; values go as text parameters, never into the
// statement's text, and rows come back as text read cell by cell.

#include "ServerHooks.h"
#include "SqlConnection.h"

#include <vector>

struct pg_conn;
struct pg_result;

namespace velmora {

class PgConnection : public SqlConnection {
public:
    // Connects to `uri` (everything libpq accepts); throws SqlError
    // (CannotOpen with the server's own reason). A password that none of
    // libpq's own means (peer, ~/.pgpass, PGPASSFILE, GSSAPI, certificates)
    // supplied is asked of ServerHooks::password, a few times at most.
    explicit PgConnection(const QString& uri);
    ~PgConnection() override;
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    std::unique_ptr<SqlCursor> execute(const QString& sql, const QVariantList& values) override;
    // In libpq's single-row mode: each row is converted by the reader as it
    // arrives and dropped at the next.
    std::unique_ptr<SqlCursor> stream(const QString& sql, const QVariantList& values) override;
    void defer(const QString& sql, const QVariantList& values, Check check = {}) override;
    void deferRead(const QString& sql, const QVariantList& values, Check read) override;
    bool dropDeferred() override;
    bool checksDeferred() const override;
    void flush() override;
    void sendOnly(const QString& sql) override;
    bool follow(const QString& sql) override;
    bool canReconnect() const override { return true; }
    bool isLost() const override;
    // Drops the lost connection and connects to `uri` again; with several
    // servers named, libpq picks the one the URI asks for (the new primary
    // after a failover).
    void reconnect(const std::function<void()>& whileWaiting) override;
    // Reads what the socket holds without waiting: a notification (the
    // session LISTENs, see the engine's set-up) says someone changed data.
    bool othersMayHaveChanged() override;
    // The server skips its notices while its queue is nearly full.
    int silentChangesMs() const override { return 2000; }
    int noticeSocket() const override;

    // The role the server authenticated this connection as.
    QString sessionUser() override;
    pg_conn* handle() const { return m_connection; }

    // '?' placeholders outside quotes become $1, $2 … in order.
    static QByteArray numberPlaceholders(const QString& sql);
    // `name` as a quoted identifier, safe to put into a statement.
    static QString quoteIdentifier(const QString& name);

    // Forgets the passwords kept for this session.
    static void forgetPasswords();

private:
    friend class PgRowStream;
    // While the answer to what was sent has not come in whole enough for
    // PQgetResult, waits as awaitResult does and tells the wait; false when
    // the server stopped answering and the session was given up. A stream
    // tells its own progress through `loading` (rows so far, from its
    // start) instead of each wait's.
    struct Loading {
        qint64 started = 0;
        int rows = 0;
        bool told = false;
        bool cancelled = false; // the list was no longer wanted
    };
    bool awaitReady(bool mayWaitForLock, Loading* loading = nullptr);
    // Reads what is left of a stream's answer and leaves the pipeline it
    // went in; with `cancel`, ends the session instead.
    void endStream(bool cancel);
    // A statement's whole result as a cursor, or its error thrown.
    std::unique_ptr<SqlCursor> cursorOf(pg_result* result);
    // A stream's rows are still on the line: nothing else may be sent.
    bool m_streamOpen = false;
    // The result of the statement just sent, waiting as BusyWait says: for
    // another user's lock only when `mayWaitForLock` and nothing has come
    // yet; else as an answer on its way.
    pg_result* awaitResult(bool mayWaitForLock);
    // Whether `sql` may wait for a lock another session holds: anything but
    // a plain read (which the server's snapshots never hold up).
    static bool mayWaitForLock(const QString& sql);

    void connect(const std::function<void()>& whileWaiting = {});
    // Sends the deferred statements and then `sql` (when not null) in one
    // pipeline: the first error of any of them, else the last one's result.
    // With `streamLast`, the last statement's rows are left on the line in
    // single-row mode for the caller (nothing returned, *streaming set),
    // unless a statement before it failed.
    pg_result* sendPipelined(const QString* sql, const QVariantList& values,
                             bool streamLast = false, bool* streaming = nullptr);
    // The result of a pipeline's sync, once it came.
    pg_result* syncResult();

    struct Deferred {
        QString sql;
        QVariantList values;
        Check check;
        bool refuses = true; // the check may refuse (not a read alone)
    };
    std::vector<Deferred> m_deferred;
    // Reads the answer to a sendOnly() statement, when one is still to
    // come, inside its pipeline; false when the connection broke meanwhile.
    bool takeUnanswered();
    // The same, and out of pipeline mode.
    bool leavePipeline();
    // An answer to a sendOnly() statement is still to come.
    bool m_unanswered = false;
    // Goes after the next statement that execute() pipelines (follow()).
    QString m_follow;

    QString m_uri;
    pg_conn* m_connection = nullptr;
    // The session is known to be gone (libpq may not have marked it yet).
    bool m_lost = false;
    // How long the server had been silent when the session was given up,
    // and which it was: the next connection tries it last.
    int m_silentForMs = 0;
    QByteArray m_silentHost;
    QByteArray m_silentPort;
};

} // namespace velmora
