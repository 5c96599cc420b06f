#pragma once

// The embedded engine: one SQLite file through SQLite's own C API.

#include "SqlConnection.h"

struct sqlite3;

namespace velmora {

// Removes a temporary database file and the journal, WAL and shared-memory
// files beside it when it goes out of scope (after a move into place, only
// those are left to remove).
class TemporaryDatabaseFiles {
public:
    explicit TemporaryDatabaseFiles(QByteArray path) : m_path(std::move(path)) {}
    ~TemporaryDatabaseFiles();
    TemporaryDatabaseFiles(const TemporaryDatabaseFiles&) = delete;
    TemporaryDatabaseFiles& operator=(const TemporaryDatabaseFiles&) = delete;

private:
    QByteArray m_path;
};

class SqliteConnection : public SqlConnection {
public:
    enum class Mode { ReadOnly, ReadWrite, ReadWriteCreate };
    // Opens `path`; throws SqlError (CannotOpen, ReadOnly, NotADatabase …).
    SqliteConnection(const QString& path, Mode mode);
    ~SqliteConnection() override;
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    std::unique_ptr<SqlCursor> execute(const QString& sql, const QVariantList& values) override;
    // The file's change counter, which moves with every commit by another
    // connection; reading it touches only the shared memory index.
    bool othersMayHaveChanged() override;

    sqlite3* handle() const { return m_db; }
    // Frees the pages no statement holds when the page cache uses more
    // than `keepBytes`.
    void releaseCache(int keepBytes);

    // The error of the last call on `db` as an SqlError, described for the
    // user (see StorageMessages.h); `path` names the file when `db` cannot.
    static SqlError errorOf(sqlite3* db, int code, const QString& path = {});

private:
    static int onBusy(void* self, int count);
    // Ends a wait that onBusy started, telling BusyWait's observer.
    void endWait();
    friend class SqliteCursor;

    sqlite3* m_db = nullptr;
    qint64 m_dataVersion = -1;
    qint64 m_waitStarted = -1; // monotonic ms, -1 when not waiting
};

} // namespace velmora
