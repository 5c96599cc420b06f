#include "SqliteFile.h"

#include "ComponentError.h"
#include "DatabaseLocation.h"
#include "SqliteConnection.h"
#include "StorageMessages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

SqlError fileError(int error, const QString& path)
{
    SqlErrorKind kind = SqlErrorKind::CannotOpen;
    if (error == EACCES || error == EPERM || error == EROFS)
        kind = SqlErrorKind::ReadOnly;
    else if (error == ENOSPC || error == EDQUOT)
        kind = SqlErrorKind::Full;
    const QString text = QString::fromLocal8Bit(strerror(error));
    return SqlError(kind, text, describeStorageError(kind, path, text));
}

void syncPath(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

SqlEngine::Opened SqliteFile::open(const QString& path, const OpenOptions& options,
                                   const SqlEngine::Fill& fill)
{
    SqlEngine::Opened opened;
    const QFileInfo info(path);
    if (path.isEmpty() || info.isDir())
        throw ComponentError(QStringLiteral("データベース「%1」を開けません").arg(path));
    if (!info.absoluteDir().exists()) {
        // Only our own default location is made on first use. A folder the
        // user named that is not there is most likely mistyped: creating it
        // would open an empty office in place of theirs.
        if (info.absoluteFilePath() !=
            QFileInfo(DatabaseLocation::builtInPath()).absoluteFilePath())
            throw ComponentError(
                QStringLiteral("データベース「%1」を開けません: フォルダ「%2」がありません")
                    .arg(path, info.absolutePath()));
        if (!QDir().mkpath(info.absolutePath()))
            throw ComponentError(QStringLiteral("データベースのフォルダ「%1」を作成できません")
                                     .arg(info.absolutePath()));
        // Our own folder is the user's alone.
        ::chmod(QFile::encodeName(info.absolutePath()).constData(), 0700);
    }

    const QByteArray file = QFile::encodeName(path);
    struct stat st {};
    if (::stat(file.constData(), &st) != 0) {
        if (errno != ENOENT)
            throw fileError(errno, path);
        opened.created = create(path, options, fill, false);
    } else if (st.st_size == 0) {
        // An empty file is what is left of a database after some accident
        // more often than a wish for a new one.
        if (!options.initialize)
            throw ComponentError(
                QStringLiteral("データベース「%1」は空のファイル（0 バイト）です。"
                               "バックアップから戻すか（velmora-admin restore）、新しく作る場合は "
                               "velmora-admin init を実行してください")
                    .arg(path));
        opened.created = create(path, options, fill, true);
    }

    // Said plainly, before SQLite reports it as some failure to open.
    if (::access(file.constData(), R_OK) != 0)
        throw ComponentError(
            QStringLiteral("データベース「%1」を読む権限がありません。管理者に確かめてください"
                           "（詳細: %2）")
                .arg(path, QString::fromLocal8Bit(strerror(errno))));
    if (::access(file.constData(), W_OK) != 0)
        throw fileError(errno, path);
    const QString folder = QFileInfo(path).absolutePath();
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0) {
        const int error = errno;
        throw ComponentError(
            QStringLiteral("データベースのフォルダ「%1」に書き込めません（読み取り専用です）。"
                           "データベースは同じフォルダに作業用のファイルを作るため、フォルダにも"
                           "書き込める必要があります。管理者に確かめてください（詳細: %2）")
                .arg(folder, QString::fromLocal8Bit(strerror(error))));
    }

    opened.connection = std::make_unique<SqliteConnection>(path, SqliteConnection::Mode::ReadWrite);
    return opened;
}

bool SqliteFile::create(const QString& path, const OpenOptions& options,
                        const SqlEngine::Fill& fill, bool replaceEmpty)
{
    const QFileInfo info(path);
    QByteArray temporary = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") +
                                             info.fileName() + QStringLiteral(".new-XXXXXX"));
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        throw fileError(errno, path);
    const bool shared = options.sharedGroup >= 0;
    // Readable by its owner only, unless made for a group; the engine gives
    // its WAL and shared-memory files the same mode.
    bool prepared = ::fchmod(fd, shared ? 0660 : 0600) == 0;
    if (prepared && shared)
        prepared = ::fchown(fd, uid_t(-1), gid_t(options.sharedGroup)) == 0;
    const int prepareError = errno;
    ::close(fd);
    const TemporaryDatabaseFiles cleanup(temporary);
    if (!prepared)
        throw fileError(prepareError, path);

    try {
        fill(std::make_unique<SqliteConnection>(QFile::decodeName(temporary),
                                                SqliteConnection::Mode::ReadWrite));
    } catch (const SqlError& error) {
        throw SqlError(error.kind(), error.databaseText(),
                       describeStorageError(error.kind(), path, error.databaseText()));
    }
    syncPath(temporary);

    const QByteArray file = QFile::encodeName(path);
    bool created = false;
    if (replaceEmpty) {
        if (::rename(temporary.constData(), file.constData()) != 0)
            throw fileError(errno, path);
        created = true;
    } else if (::link(temporary.constData(), file.constData()) == 0) {
        created = true;
    } else if (errno != EEXIST) {
        throw fileError(errno, path);
    }
    // else: another process made it at the same moment; that one is used.
    syncPath(QFile::encodeName(info.absolutePath()));
    return created;
}

} // namespace velmora
