#include "SqliteEngine.h"

#include "SqliteFile.h"

#include <QFile>

namespace velmora {

std::unique_ptr<SqlDialect> SqliteEngine::dialect() const
{
    return std::make_unique<SqliteDialect>();
}

SqlEngine::Opened SqliteEngine::open(const QString& location, const OpenOptions& options,
                                     const Fill& fill) const
{
    return SqliteFile::open(location, options, fill);
}

void SqliteEngine::removeDatabase(const QString& location) const
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(location + QString::fromLatin1(suffix));
}

qint64 SqliteEngine::idCounter(SqlConnection& connection, const QString& table) const
{
    Query query(connection.execute(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"),
                                   {table}));
    return query.next() && !query.value(0).isNull() ? query.value(0).toLongLong() : 0;
}

void SqliteEngine::setIdCounter(SqlConnection& connection, const QString& table,
                                qint64 counter) const
{
    connection.execute(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = ?"), {table});
    if (counter > 0)
        connection.execute(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)"),
                           {table, counter});
}

} // namespace velmora
