// Checking the embedded engine's file, copying it while others keep working
// and putting a copy back, through SQLite's online backup.

#include "ComponentError.h"
#include "SqliteConnection.h"
#include "SqliteEngine.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace velmora {

namespace {

QString errnoText()
{
    return QString::fromLocal8Bit(strerror(errno));
}

QStringList rowsOf(SqliteConnection& connection, const QString& sql)
{
    QStringList rows;
    Query query(connection.execute(sql, {}));
    while (query.next()) {
        QStringList cells;
        for (int i = 0; i < query.columnCount(); ++i)
            cells << query.value(i).toString();
        rows << cells.join(QStringLiteral(" "));
    }
    return rows;
}

// Each product whose kept STOCK or BACKORDER differs from what its movements
// add up to (a file older than the kept sums has none to differ).
QStringList stockSumProblems(SqliteConnection& connection)
{
    QStringList problems;
    if (!Query(connection.execute(QStringLiteral("SELECT 1 FROM sqlite_master WHERE "
                                                 "type = 'table' AND name = 'PRODUCTSTOCK'"),
                                  {}))
             .next())
        return problems;
    Query differing(connection.execute(
        QStringLiteral(
            "SELECT P.ID, T.STOCK, T.BACKORDER, "
            "COALESCE(SUM(CASE WHEN S.CONFIRMEDFLAG = 1 THEN S.NUMBER END), 0) AS STOCKSUM, "
            "COALESCE(SUM(CASE WHEN S.CONFIRMEDFLAG = 0 AND S.NUMBER < 0 THEN -S.NUMBER END), "
            "0) AS BACKORDERSUM "
            "FROM PRODUCT P LEFT JOIN PRODUCTSTOCK T ON T.PRODUCTID = P.ID "
            "LEFT JOIN STOCK S ON S.PRODUCTID = P.ID AND S.DELETEDFLAG = 0 GROUP BY P.ID "
            "HAVING T.PRODUCTID IS NULL OR T.STOCK <> STOCKSUM OR T.BACKORDER <> BACKORDERSUM "
            "ORDER BY P.ID"),
        {}));
    const QString none = QStringLiteral("なし");
    while (differing.next())
        problems << QStringLiteral("在庫の集計が入出庫と合いません（製品番号 %1: 在庫数 %2、"
                                   "入出庫からは %3。受注残 %4、入出庫からは %5）")
                        .arg(differing.value(0).toString(),
                             differing.value(1).isNull() ? none : differing.value(1).toString(),
                             differing.value(3).toString(),
                             differing.value(2).isNull() ? none : differing.value(2).toString(),
                             differing.value(4).toString());
    return problems;
}

// What is wrong with an open file; empty when it is sound and ours.
QStringList problemsOf(SqliteConnection& connection, const QString& path, int schemaVersion)
{
    QStringList problems;
    try {
        const QStringList integrity = rowsOf(connection, QStringLiteral("PRAGMA integrity_check"));
        if (integrity != QStringList{QStringLiteral("ok")})
            for (const QString& row : integrity)
                problems << QStringLiteral("整合性: %1").arg(row);
        for (const QString& row : rowsOf(connection, QStringLiteral("PRAGMA foreign_key_check")))
            problems << QStringLiteral("参照の不整合（表 行 参照先 番号）: %1").arg(row);
        if (problems.isEmpty()) {
            Query schema(connection.execute(
                QStringLiteral("SELECT APPLICATION, VERSION FROM VELMORA_SCHEMA"), {}));
            if (!schema.next() || schema.value(0).toString() != QLatin1String("VelmoraUI"))
                throw ComponentError(
                    QStringLiteral("「%1」は VelmoraUI のデータベースではありません").arg(path));
            if (schema.value(1).toInt() > schemaVersion)
                throw ComponentError(
                    QStringLiteral("「%1」はこの版の VelmoraUI より新しい形式です (版 %2)")
                        .arg(path)
                        .arg(schema.value(1).toInt()));
        }
        if (problems.isEmpty())
            problems << stockSumProblems(connection);
    } catch (const SqlError& error) {
        if (error.kind() == SqlErrorKind::NotADatabase)
            throw ComponentError(
                QStringLiteral("「%1」は VelmoraUI のデータベースではありません").arg(path));
        if (error.kind() != SqlErrorKind::Corrupt)
            throw;
        problems << error.description();
    }
    return problems;
}

// Copies every page of `from` into `to` in one consistent read of `from`.
void copyPages(sqlite3* to, sqlite3* from, const QString& target)
{
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup)
        throw SqliteConnection::errorOf(to, sqlite3_errcode(to), target);
    int rc = SQLITE_OK;
    for (int attempt = 0;; ++attempt) {
        rc = sqlite3_backup_step(backup, -1);
        if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && attempt < 3) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        break;
    }
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE)
        throw SqliteConnection::errorOf(to, rc, target);
}

void syncFile(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The part files a killed backup of `target` left in its folder: our exact
// name, unlocked (a running backup holds its own) and last written before
// this backup began. Their journal files go with them.
void removeStaleParts(const QFileInfo& target, const QDateTime& began)
{
    const QRegularExpression ours(QStringLiteral("^\\.%1\\.part-[A-Za-z0-9]{6}$")
                                      .arg(QRegularExpression::escape(target.fileName())));
    const QDir folder(target.absolutePath());
    const QStringList names =
        folder.entryList({u'.' + target.fileName() + QStringLiteral(".part-*")},
                         QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (!ours.match(name).hasMatch())
            continue;
        const QString path = folder.filePath(name);
        if (QFileInfo(path).lastModified() >= began)
            continue;
        const QByteArray bytes = QFile::encodeName(path);
        const int fd = ::open(bytes.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            for (const char* suffix : {"-journal", "-wal", "-shm"})
                ::unlink((bytes + suffix).constData());
            ::unlink(bytes.constData());
        }
        ::close(fd);
    }
}

// Holds a part file's lock for as long as its backup runs.
struct PartLock {
    int fd;
    ~PartLock() { ::close(fd); }
};

// Raises every ID counter of `staged` to at least the one `live` holds now.
void keepIdCounters(SqliteConnection& live, SqliteConnection& staged)
{
    QList<std::pair<QVariant, qint64>> counters;
    {
        Query query(live.execute(QStringLiteral("SELECT name, seq FROM sqlite_sequence"), {}));
        while (query.next())
            counters.append({query.value(0), query.value(1).toLongLong()});
    }
    staged.execute(QStringLiteral("BEGIN IMMEDIATE"), {});
    for (const auto& [name, seq] : counters) {
        Query known(staged.execute(
            QStringLiteral("SELECT COUNT(*) FROM sqlite_sequence WHERE name = ?"), {name}));
        if (known.next() && known.value(0).toInt() > 0)
            staged.execute(
                QStringLiteral("UPDATE sqlite_sequence SET seq = MAX(seq, ?) WHERE name = ?"),
                {seq, name});
        else
            staged.execute(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)"),
                           {name, seq});
    }
    staged.execute(QStringLiteral("COMMIT"), {});
}

// The generation of the change marks (see ChangeMark), or 0 when `connection`
// holds none.
qint64 generationOf(SqliteConnection& connection)
{
    try {
        Query query(connection.execute(
            QStringLiteral("SELECT SEQ FROM VELMORA_CHANGES WHERE TABLENAME = 'GENERATION'"), {}));
        return query.next() ? query.value(0).toLongLong() : 0;
    } catch (const SqlError&) {
        return 0; // an older schema, or a file that cannot tell
    }
}

// Gives `staged` a generation that no open list has seen: its change
// counters are the copy's, behind what those lists last read, and a list
// that notices the new generation reads itself whole.
void moveGenerationOn(SqliteConnection* live, SqliteConnection& staged)
{
    const qint64 before = std::max(live ? generationOf(*live) : 0, generationOf(staged));
    // The clock stands in for a damaged live file that cannot say its own.
    const qint64 generation = std::max(before + 1, QDateTime::currentMSecsSinceEpoch());
    Query tables(staged.execute(
        QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"),
        {QStringLiteral("VELMORA_CHANGES")}));
    if (!tables.next())
        return; // a copy from before the lists followed changes: opening migrates it
    staged.execute(QStringLiteral("DELETE FROM VELMORA_CHANGES WHERE TABLENAME = 'GENERATION'"),
                   {});
    staged.execute(
        QStringLiteral("INSERT INTO VELMORA_CHANGES (TABLENAME, SEQ) VALUES ('GENERATION', ?)"),
        {generation});
}

[[noreturn]] void refuseDamaged(const QString& path, const QStringList& problems)
{
    throw ComponentError(
        QStringLiteral("「%1」は壊れているため使えません:\n%2").arg(path, problems.join(u'\n')));
}

} // namespace

QStringList SqliteEngine::check(const QString& path, int schemaVersion) const
{
    if (!QFileInfo::exists(path))
        throw ComponentError(QStringLiteral("データベース「%1」がありません").arg(path));
    if (QFileInfo(path).size() == 0)
        return {QStringLiteral("「%1」は空のファイル（0 バイト）です").arg(path)};
    std::unique_ptr<SqliteConnection> connection;
    try {
        connection = std::make_unique<SqliteConnection>(path, SqliteConnection::Mode::ReadWrite);
    } catch (const SqlError& error) {
        if (error.kind() == SqlErrorKind::Corrupt)
            return {error.description()};
        throw;
    }
    return problemsOf(*connection, path, schemaVersion);
}

void SqliteEngine::backup(SqlConnection& liveConnection, const QString& livePath,
                          const QString& target, const QDateTime& began, int schemaVersion) const
{
    auto& live = static_cast<SqliteConnection&>(liveConnection);

    // Written beside the target and renamed at the end: no half copy is ever
    // found under the target's name.
    const QFileInfo info(target);
    removeStaleParts(info, began);
    QByteArray temporary = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") +
                                             info.fileName() + QStringLiteral(".part-XXXXXX"));
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        throw ComponentError(
            QStringLiteral("バックアップ「%1」を作れません（詳細: %2）").arg(target, errnoText()));
    ::fchmod(fd, 0600); // as private as the data it holds
    // Locked while this backup runs, so that no other run takes it for stale.
    ::flock(fd, LOCK_EX);
    const PartLock lock{fd};
    const TemporaryDatabaseFiles cleanup(temporary);

    {
        SqliteConnection copy(QFile::decodeName(temporary), SqliteConnection::Mode::ReadWrite);
        copyPages(copy.handle(), live.handle(), target);
        // A single self-contained file, readable from read-only media.
        copy.execute(QStringLiteral("PRAGMA journal_mode = DELETE"), {});
        const QStringList problems = problemsOf(copy, target, schemaVersion);
        if (!problems.isEmpty())
            refuseDamaged(livePath, problems);
    }
    syncFile(temporary);
    if (::link(temporary.constData(), QFile::encodeName(target).constData()) != 0)
        throw ComponentError(
            QStringLiteral("バックアップ「%1」を作れません（詳細: %2）").arg(target, errnoText()));
    syncFile(QFile::encodeName(info.absolutePath()));
}

void SqliteEngine::checkCopy(const QString& source, int schemaVersion) const
{
    SqliteConnection copy(source, SqliteConnection::Mode::ReadOnly);
    const QStringList problems = problemsOf(copy, source, schemaVersion);
    if (!problems.isEmpty())
        refuseDamaged(source, problems);
}

void SqliteEngine::restore(SqlConnection* liveConnection, const QString& livePath,
                           const QString& source, int schemaVersion) const
{
    SqliteConnection copy(source, SqliteConnection::Mode::ReadOnly);
    // A damaged database could not be opened as one; whoever may write the
    // file may put a sound copy back.
    std::unique_ptr<SqliteConnection> damaged;
    if (!liveConnection)
        damaged = std::make_unique<SqliteConnection>(livePath, SqliteConnection::Mode::ReadWrite);
    auto& live = damaged ? *damaged : static_cast<SqliteConnection&>(*liveConnection);

    // The copy goes in through a private file whose ID counters are raised to
    // the live file's: an ID handed out since the backup was made is never
    // handed out again, so a window still holding that record cannot write
    // over another one.
    const QFileInfo info(livePath);
    QByteArray temporary = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") +
                                             info.fileName() + QStringLiteral(".restore-XXXXXX"));
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        throw ComponentError(
            QStringLiteral("「%1」を戻せません（詳細: %2）").arg(livePath, errnoText()));
    ::fchmod(fd, 0600);
    ::close(fd);
    const TemporaryDatabaseFiles cleanup(temporary);
    SqliteConnection staged(QFile::decodeName(temporary), SqliteConnection::Mode::ReadWrite);
    copyPages(staged.handle(), copy.handle(), livePath);
    if (!damaged)
        keepIdCounters(live, staged);
    moveGenerationOn(damaged ? nullptr : &live, staged);
    copyPages(live.handle(), staged.handle(), livePath);
    // The engine keeps a WAL database in WAL through the copy; a file that
    // was not (a damaged one) is switched when nobody else has it open, and
    // otherwise at its next open.
    try {
        live.execute(QStringLiteral("PRAGMA journal_mode = WAL"), {});
    } catch (const SqlError&) {
    }
    const QStringList after = problemsOf(live, livePath, schemaVersion);
    if (!after.isEmpty())
        refuseDamaged(livePath, after);
}

} // namespace velmora
