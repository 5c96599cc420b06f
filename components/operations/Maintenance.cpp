/*
 * Looks after a database by picking the SqlEngine for its location and handing it the check,
 * backup or restore, together with the schema version this program works with. backup and restore
 * first open a Database and ask it for the administrator's right. share works on the file system
 * instead, setting group and mode with chown and chmod, and opens the Database afterwards.
 */
#include "Maintenance.h"

#include "ComponentError.h"
#include "Database.h"
#include "DatabaseLocation.h"
#include "Schema.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::maintenance {

namespace {

// Belongs straight after the failed call, since a later library call may overwrite errno.
QString errnoText()
{
    return QString::fromLocal8Bit(strerror(errno));
}

} // namespace

QStringList check(const QString& path)
{
    return SqlEngine::forLocation(path).check(path, Schema::latestVersion());
}

void backup(const QString& livePath, const QString& target, const QString& login)
{
    // Taken before the database is opened, so the time handed to the engine is no later than the
    // start of the copy.
    const QDateTime began = QDateTime::currentDateTime();
    if (QFileInfo::exists(target))
        throw ComponentError(
            QStringLiteral("「%1」は既にあります。バックアップは新しいファイルに作ります")
                .arg(target));
    const SqlEngine& engine = SqlEngine::forLocation(livePath);
    // A server location names no file, so existence is tested for file databases alone.
    if (!engine.isServer() && !QFileInfo::exists(livePath))
        throw ComponentError(QStringLiteral("データベース「%1」がありません").arg(livePath));
    Database database(livePath, login);
    database.requireRights(Rights::Administrator);
    database.engine().backup(database.connection(), livePath, target, began,
                             Schema::latestVersion());
}

void restore(const QString& livePath, const QString& source, const QString& login)
{
    if (!QFileInfo(source).isFile())
        throw ComponentError(QStringLiteral("バックアップ「%1」がありません").arg(source));
    const SqlEngine& engine = SqlEngine::forLocation(livePath);
    // Runs before the live database is opened, so a copy rejected here leaves the live one
    // untouched.
    engine.checkCopy(source, Schema::latestVersion());

    std::unique_ptr<Database> database;
    bool damaged = false;
    try {
        OpenOptions options;
        options.initialize = true; // an empty file is what a restore is for
        database = std::make_unique<Database>(livePath, login, options);
        database->requireRights(Rights::Administrator);
    } catch (const SqlError& error) {
        // A damaged database cannot tell who its administrator is; whoever
        // may write the file may put a sound copy back.
        if (error.kind() != SqlErrorKind::Corrupt)
            throw;
        // The flag decides below, not the pointer: corruption may surface in requireRights, when
        // the Database already exists but its connection must not be used.
        damaged = true;
    }
    engine.restore(damaged ? nullptr : &database->connection(), livePath, source,
                   Schema::latestVersion());
    if (engine.isServer()) {
        // The server's rules and settings as this version makes them, an
        // older copy brought up to date, then proved as check proves them.
        Schema::createOnServer(livePath);
        const QStringList problems = engine.check(livePath, Schema::latestVersion());
        if (!problems.isEmpty())
            throw ComponentError(
                QStringLiteral("戻したデータベース「%1」に問題があります:\n%2")
                    .arg(DatabaseLocation::displayLocation(livePath), problems.join(u'\n')));
    }
}

bool share(const QString& path, const QString& group, const QString& login)
{
    const struct group* entry = ::getgrnam(group.toLocal8Bit().constData());
    if (!entry)
        throw ComponentError(QStringLiteral("グループ「%1」がありません").arg(group));
    // Copied at once, because getgrnam returns storage that a later lookup may overwrite.
    const gid_t gid = entry->gr_gid;
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw ComponentError(QStringLiteral("フォルダ「%1」を作成できません").arg(folder));
    const QByteArray folderName = QFile::encodeName(folder);
    // An owner of -1 leaves the owner as it is. The group changes first, so that chmod gives its
    // group rights to the new group and not to the former one.
    if (::chown(folderName.constData(), uid_t(-1), gid) != 0 ||
        ::chmod(folderName.constData(), 02770) != 0)
        throw ComponentError(
            QStringLiteral("フォルダ「%1」をグループ「%2」のものにできません（詳細: %3）")
                .arg(folder, group, errnoText()));

    const QFileInfo info(path);
    // An empty file counts as no database and is initialised like a missing one.
    if (!info.exists() || info.size() == 0) {
        OpenOptions options;
        options.initialize = true;
        options.sharedGroup = gid;
        Database database(path, login, options);
        return database.created();
    }
    // The empty suffix stands for the database file itself; the other two files exist only at
    // times and are skipped when absent.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const QByteArray name = QFile::encodeName(path) + suffix;
        if (::access(name.constData(), F_OK) != 0)
            continue;
        if (::chown(name.constData(), uid_t(-1), gid) != 0 || ::chmod(name.constData(), 0660) != 0)
            throw ComponentError(
                QStringLiteral("「%1」をグループ「%2」のものにできません（詳細: %3）")
                    .arg(QFile::decodeName(name), group, errnoText()));
    }
    // Opening checks that the file is ours and brings its schema up to date.
    Database database(path, login);
    return false;
}

} // namespace velmora::maintenance
