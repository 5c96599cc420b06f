#pragma once

// The embedded engine: one SQLite file through SQLite's own C API.

#include "SqlConnection.h"

struct sqlite3;

namespace velmora {

class SqliteConnection : public SqlConnection {
public:
    enum class Mode { ReadWrite, ReadWriteCreate };
    // Opens `path`; throws SqlError (CannotOpen, ReadOnly, NotADatabase …).
    SqliteConnection(const QString& path, Mode mode);
    ~SqliteConnection() override;
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    QString engine() const override { return QStringLiteral("sqlite"); }
    std::unique_ptr<SqlCursor> execute(const QString& sql, const QVariantList& values) override;

    // How long a statement waits for another connection's lock before it
    // fails as Busy.
    void setBusyTimeout(int milliseconds);
    sqlite3* handle() const { return m_db; }

    // The error of the last call on `db` as an SqlError.
    static SqlError errorOf(sqlite3* db, int code);

private:
    sqlite3* m_db = nullptr;
};

} // namespace velmora
