#pragma once

// The seam between the operations and a database engine. Each engine (the
// embedded SQLite file, the shared PostgreSQL server) talks through its own C
// API behind SqlConnection: statements with '?' placeholders, every value
// bound, rows read cell by cell without a detour through per-cell objects.
// List reads take the typed accessors straight into a row set; everything
// else reads QVariants through Query.

#include "ComponentError.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>

namespace velmora {

// What went wrong, as far as callers act on it: to word a message, to wait,
// or to try a transaction again.
enum class SqlErrorKind {
    Other,
    Busy,           // another connection holds the lock
    Serialization,  // a concurrent transaction won; try again
    Constraint,     // a check, not-null, unique or foreign key refused the row
    Permission,     // the database refused the operation to this login
    ReadOnly,       // the file or its folder cannot be written
    Full,           // the disk or the quota is full
    Corrupt,        // the file is damaged
    NotADatabase,   // the file is not a database at all
    CannotOpen,     // the file or the server cannot be reached
    ConnectionLost, // the server went away (restart, network, terminated session)
};

class SqlError : public ComponentError {
public:
    SqlError(SqlErrorKind kind, QString databaseText, QString description)
        : ComponentError(std::move(description)), m_kind(kind),
          m_databaseText(std::move(databaseText))
    {
    }
    SqlErrorKind kind() const { return m_kind; }
    // The engine's own words, for the detail of a message.
    const QString& databaseText() const { return m_databaseText; }

private:
    SqlErrorKind m_kind;
    QString m_databaseText;
};

// A text as UTF-8 for an engine. UTF-8 cannot hold a lone surrogate:
// binding one would store another character in its place, so it is refused.
// So is U+0000: the server's text parameters end at it, and a text must read
// back the same from either engine.
inline QByteArray storableUtf8(const QString& text)
{
    if (text.contains(QChar(u'\0')))
        throw SqlError(SqlErrorKind::Other, QStringLiteral("NUL character in text"),
                       QStringLiteral("保存できない文字（NUL 文字 U+0000）を含む文字列は"
                                      "保存できません"));
    if (!QStringView(text).isValidUtf16())
        throw SqlError(SqlErrorKind::Other, QStringLiteral("lone surrogate in text"),
                       QStringLiteral("保存できない文字（対になっていないサロゲート）を"
                                      "含む文字列は保存できません"));
    return text.toUtf8();
}

// The rows of one running statement. Cells are valid until the next next().
class SqlCursor {
public:
    virtual ~SqlCursor() = default;
    virtual bool next() = 0;
    virtual int columnCount() const = 0;
    virtual QString columnName(int column) const = 0;
    virtual bool isNull(int column) const = 0;
    virtual qint64 int64(int column) const = 0;
    // The cell as UTF-8 text (a number as its decimal text).
    virtual QByteArrayView utf8(int column) const = 0;
    // Null, qint64, double or QString, as the engine holds the cell.
    virtual QVariant value(int column) const = 0;
};

class SqlConnection {
public:
    virtual ~SqlConnection() = default;

    // How many times this process has sent statements to a server, on any
    // connection: what was read while the count stood still is what this
    // process left there.
    static std::atomic<quint64>& serverSends()
    {
        static std::atomic<quint64> sends{0};
        return sends;
    }

    // Prepares `sql`, binds `values` in order to its '?' placeholders (a null
    // QVariant binds Null) and runs it. Throws SqlError.
    virtual std::unique_ptr<SqlCursor> execute(const QString& sql, const QVariantList& values) = 0;
    // execute() for a query whose rows are read once, front to back, with
    // the typed accessors (a list): the rows are handed over as they come,
    // so that the driver never holds more than a few of them. Nothing else
    // may run on the connection until the cursor has ended or is dropped
    // (dropping it early cancels the rest). An error that comes with a
    // later row is thrown by next(). Where rows are stepped anyway, simply
    // execute().
    virtual std::unique_ptr<SqlCursor> stream(const QString& sql, const QVariantList& values)
    {
        return execute(sql, values);
    }
    // A statement whose answer nobody waits for (BEGIN, a write's token, a
    // rights check): a server sends it with the next execute(), in the same
    // round trip, and that call throws its error, if any, or what `check`
    // throws on its rows, in place of its own statement's result. Where
    // nothing is gained it simply runs now.
    using Check = std::function<void(SqlCursor&)>;
    virtual void defer(const QString& sql, const QVariantList& values, Check check = {})
    {
        std::unique_ptr<SqlCursor> rows = execute(sql, values);
        if (check)
            check(*rows);
    }
    // The same for a query whose rows only `read` wants, and that refuses
    // nothing: it may go with the COMMIT.
    virtual void deferRead(const QString& sql, const QVariantList& values, Check read)
    {
        defer(sql, values, std::move(read));
    }
    // Forgets the deferred statements not sent yet; whether a transaction's
    // BEGIN was among them (so that it never reached the database).
    virtual bool dropDeferred() { return false; }
    // Whether a deferred statement not sent yet has a check (not a read
    // alone); flush() sends
    // them all now and throws as execute() would.
    virtual bool checksDeferred() const { return false; }
    virtual void flush() {}
    // Sends `sql` and goes on without its answer (a read's COMMIT, whose
    // outcome changes nothing already read): a server reads it with the
    // next call, and a failure there is only logged. Where nothing is
    // gained it simply runs now.
    virtual void sendOnly(const QString& sql) { execute(sql, {}); }
    // Sends `sql` right after the next execute()'s statement, in its round
    // trip, as a transaction of its own whose answer nobody waits for (read
    // with the next call; a failure there is only logged). False where
    // nothing is gained: the caller then runs it itself after that statement.
    virtual bool follow(const QString& sql)
    {
        Q_UNUSED(sql);
        return false;
    }

    // A server's connection can be made again after it was lost: the same
    // place, the same login (a password typed this session is reused).
    // Throws SqlError (CannotOpen) while the server cannot be reached; a
    // file's connection is never lost and never made again. `whileWaiting`
    // runs every few tens of milliseconds while an attempt waits for a
    // server that does not answer.
    virtual bool canReconnect() const { return false; }
    virtual bool isLost() const { return false; }
    virtual void reconnect(const std::function<void()>& whileWaiting) { (void)whileWaiting; }
    // The login the server authenticated; empty for a file.
    virtual QString sessionUser() { return {}; }
    // Whether another connection may have changed the database since the
    // last call, answered without a round trip where the engine can (the
    // file's change counter; the server's notifications). True when unsure.
    virtual bool othersMayHaveChanged() { return true; }
    // How long othersMayHaveChanged() may stay silent about a change (a
    // notice the server could not send), after which a watch looks anyway;
    // 0 where it never misses one.
    virtual int silentChangesMs() const { return 0; }
    // The socket on which those notices arrive, to wait on between looks;
    // -1 where there is none (a file) or the connection is lost.
    virtual int noticeSocket() const { return -1; }
};

// A statement's result as the operations read it: next(), then value(i).
class Query {
public:
    Query() = default;
    explicit Query(std::unique_ptr<SqlCursor> cursor) : m_cursor(std::move(cursor)) {}

    bool next() { return m_cursor && m_cursor->next(); }
    QVariant value(int column) const { return m_cursor->value(column); }
    int columnCount() const { return m_cursor ? m_cursor->columnCount() : 0; }
    QString columnName(int column) const { return m_cursor->columnName(column); }
    SqlCursor& cursor() { return *m_cursor; }

private:
    std::unique_ptr<SqlCursor> m_cursor;
};

} // namespace velmora
