#include "SqliteConnection.h"

#include "BusyWait.h"
#include "StorageMessages.h"
#include "StoredText.h"

#include <chrono>
#include <sqlite3.h>
#include <thread>
#include <unistd.h>

namespace velmora {

namespace {

SqlErrorKind kindOf(int code)
{
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return SqlErrorKind::Busy;
    case SQLITE_CONSTRAINT:
        return SqlErrorKind::Constraint;
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return SqlErrorKind::Permission;
    case SQLITE_READONLY:
        return SqlErrorKind::ReadOnly;
    case SQLITE_FULL:
        return SqlErrorKind::Full;
    case SQLITE_CORRUPT:
        return SqlErrorKind::Corrupt;
    case SQLITE_NOTADB:
        return SqlErrorKind::NotADatabase;
    case SQLITE_CANTOPEN:
        return SqlErrorKind::CannotOpen;
    default:
        return SqlErrorKind::Other;
    }
}

qint64 monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

class SqliteCursor : public SqlCursor {
public:
    SqliteCursor(SqliteConnection* connection, sqlite3_stmt* statement)
        : m_connection(connection), m_db(connection->handle()), m_statement(statement)
    {
    }

    // The first step runs the statement, so that a write is done (or has
    // failed) when execute() returns, whether or not anyone reads rows.
    void start()
    {
        step();
        m_pending = m_state == SQLITE_ROW;
    }
    ~SqliteCursor() override { sqlite3_finalize(m_statement); }

    bool next() override
    {
        if (m_pending) {
            m_pending = false;
            return true;
        }
        if (m_state != SQLITE_ROW)
            return false;
        step();
        return m_state == SQLITE_ROW;
    }
    int columnCount() const override { return sqlite3_column_count(m_statement); }
    QString columnName(int column) const override
    {
        return QString::fromUtf8(sqlite3_column_name(m_statement, column));
    }
    bool isNull(int column) const override
    {
        return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
    }
    qint64 int64(int column) const override { return sqlite3_column_int64(m_statement, column); }
    QByteArrayView utf8(int column) const override
    {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
        return QByteArrayView(text, sqlite3_column_bytes(m_statement, column));
    }
    QVariant value(int column) const override
    {
        switch (sqlite3_column_type(m_statement, column)) {
        case SQLITE_NULL:
            return QVariant();
        case SQLITE_INTEGER:
            return QVariant(qint64(sqlite3_column_int64(m_statement, column)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(m_statement, column));
        case SQLITE_BLOB: {
            const auto* data = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
            return QVariant(QByteArray(data, sqlite3_column_bytes(m_statement, column)));
        }
        default:
            return QVariant(textFromUtf8(utf8(column)));
        }
    }

private:
    void step()
    {
        m_state = sqlite3_step(m_statement);
        m_connection->endWait();
        if (m_state != SQLITE_ROW && m_state != SQLITE_DONE)
            throw SqliteConnection::errorOf(m_db, m_state);
    }

    SqliteConnection* m_connection;
    sqlite3* m_db;
    sqlite3_stmt* m_statement;
    int m_state = SQLITE_DONE;
    bool m_pending = false;
};

namespace {

void bind(sqlite3* db, sqlite3_stmt* statement, int index, const QVariant& value)
{
    int rc = SQLITE_OK;
    if (!value.isValid() || value.isNull()) {
        rc = sqlite3_bind_null(statement, index);
    } else {
        switch (value.typeId()) {
        case QMetaType::Bool:
            rc = sqlite3_bind_int64(statement, index, value.toBool() ? 1 : 0);
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            rc = sqlite3_bind_int64(statement, index, value.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(statement, index, value.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            rc = sqlite3_bind_blob64(statement, index, bytes.constData(),
                                     sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QByteArray text = storableUtf8(value.toString());
            rc = sqlite3_bind_text64(statement, index, text.constData(),
                                     sqlite3_uint64(text.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        }
    }
    if (rc != SQLITE_OK)
        throw SqliteConnection::errorOf(db, rc);
}

} // namespace

TemporaryDatabaseFiles::~TemporaryDatabaseFiles()
{
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        ::unlink((m_path + suffix).constData());
}

SqlError SqliteConnection::errorOf(sqlite3* db, int code, const QString& path)
{
    QString text = QString::fromUtf8(sqlite3_errstr(code));
    if (db && sqlite3_errcode(db) == code)
        text = QString::fromUtf8(sqlite3_errmsg(db));
    QString location = path;
    if (location.isEmpty() && db)
        if (const char* name = sqlite3_db_filename(db, "main"); name && *name)
            location = QString::fromUtf8(name);
    const SqlErrorKind kind = kindOf(code);
    return SqlError(kind, text, describeStorageError(kind, location, text));
}

int SqliteConnection::onBusy(void* self, int count)
{
    auto* connection = static_cast<SqliteConnection*>(self);
    const qint64 now = monotonicMs();
    if (count == 0 || connection->m_waitStarted < 0)
        connection->m_waitStarted = now;
    const qint64 waited = now - connection->m_waitStarted;
    if (waited >= BusyWait::limit())
        return 0;
    // Short naps first, for the usual brief write; then a steady pace that
    // lets a waiting window repaint.
    const int nap = count < 4 ? 2 << count : 25;
    std::this_thread::sleep_for(std::chrono::milliseconds(nap));
    BusyWait::notify(int(std::max<qint64>(1, monotonicMs() - connection->m_waitStarted)));
    return 1;
}

void SqliteConnection::endWait()
{
    if (m_waitStarted < 0)
        return;
    m_waitStarted = -1;
    BusyWait::notify(0);
}

SqliteConnection::SqliteConnection(const QString& path, Mode mode)
{
    int flags = (mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
                SQLITE_OPEN_NOMUTEX;
    if (mode == Mode::ReadWriteCreate)
        flags |= SQLITE_OPEN_CREATE;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        SqlError error = errorOf(m_db, rc, path);
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw error;
    }
    sqlite3_extended_result_codes(m_db, 1);
    // Another process holding the lock makes us wait, not fail.
    sqlite3_busy_handler(m_db, &SqliteConnection::onBusy, this);
}

SqliteConnection::~SqliteConnection()
{
    sqlite3_close_v2(m_db);
}

std::unique_ptr<SqlCursor> SqliteConnection::execute(const QString& sql, const QVariantList& values)
{
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* statement = nullptr;
    const int rc =
        sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &statement, nullptr);
    endWait();
    if (rc != SQLITE_OK || !statement) {
        sqlite3_finalize(statement);
        throw errorOf(m_db, rc == SQLITE_OK ? SQLITE_MISUSE : rc);
    }
    auto cursor = std::make_unique<SqliteCursor>(this, statement);
    for (int i = 0; i < values.size(); ++i)
        bind(m_db, statement, i + 1, values.at(i));
    cursor->start();
    return cursor;
}

void SqliteConnection::releaseCache(int keepBytes)
{
    int used = 0, highest = 0;
    if (sqlite3_db_status(m_db, SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0) == SQLITE_OK &&
        used > keepBytes)
        sqlite3_db_release_memory(m_db);
}

bool SqliteConnection::othersMayHaveChanged()
{
    qint64 version = -1;
    try {
        auto cursor = execute(QStringLiteral("PRAGMA data_version"), {});
        // Read to the end: a statement left on its row would hold a read
        // transaction open, and the next write could not wait for its lock.
        while (cursor->next())
            version = cursor->int64(0);
    } catch (const SqlError&) {
        return true;
    }
    const bool changed = version != m_dataVersion;
    m_dataVersion = version;
    return changed;
}

} // namespace velmora
