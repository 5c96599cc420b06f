/*
 * Saves bytes through a QSaveFile and, when a step fails, turns the file's error into a message
 * for the user.
 */
#include "FileWrite.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>

namespace velmora {

QString cannotWriteMessage(const QString& path, const QFileDevice& file)
{
    const QFileInfo info(path);
    const QFileInfo folder(info.absolutePath());
    // The system's reason comes as its own text; these are the ones a user
    // can do something about.
    const QString reason = file.errorString();
    // Recognises an errno by its system text, since the file offers only a broad error and a
    // string.
    auto is = [&reason](int code) { return reason == qt_error_string(code); };
    QString why;
    // Tested first, so a missing folder is named whatever error the file reports.
    if (!folder.exists() || !folder.isDir() || is(ENOENT) || is(ENOTDIR))
        why = QStringLiteral("保存先のフォルダ %1 がありません。")
                  .arg(QDir::toNativeSeparators(folder.absoluteFilePath()));
    else if (file.error() == QFileDevice::PermissionsError || is(EACCES) || is(EPERM) || is(EROFS))
        why = QStringLiteral("書き込む権限がありません。");
    else if (is(ENOSPC) || is(EDQUOT))
        why = QStringLiteral("ディスクの空きが足りません。");
    else
        why = QStringLiteral("書き込みに失敗しました（%1）。").arg(reason);
    return QStringLiteral("ファイル %1 に書き込めません。\n%2")
        .arg(QDir::toNativeSeparators(info.absoluteFilePath()), why);
}

bool writeWholeFile(const QString& path, const QByteArray& bytes, QString& error)
{
    QSaveFile file(path);
    // The short circuit keeps commit from running after a short write, so the old content stays.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        error = cannotWriteMessage(path, file);
        file.cancelWriting();
        return false;
    }
    return true;
}

} // namespace velmora
