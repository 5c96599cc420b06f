#include "FileWrite.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace velmora {

QString cannotWriteMessage(const QString& path, const QFileDevice& file)
{
    const QFileInfo info(path);
    const QFileInfo folder(info.absolutePath());
    QString why;
    if (!folder.exists() || !folder.isDir())
        why = QStringLiteral("保存先のフォルダ %1 がありません。")
                  .arg(QDir::toNativeSeparators(folder.absoluteFilePath()));
    else if (file.error() == QFileDevice::PermissionsError ||
             (file.error() == QFileDevice::OpenError && !folder.isWritable()) ||
             (info.exists() && !info.isWritable()))
        why = QStringLiteral("書き込む権限がありません。");
    else if (file.error() == QFileDevice::WriteError || file.error() == QFileDevice::ResourceError)
        why = QStringLiteral("書き込みに失敗しました。ディスクの空きが足りない可能性があります。");
    else
        why = QStringLiteral("書き込みに失敗しました（%1）。").arg(file.errorString());
    return QStringLiteral("ファイル %1 に書き込めません。\n%2")
        .arg(QDir::toNativeSeparators(info.absoluteFilePath()), why);
}

bool writeWholeFile(const QString& path, const QByteArray& bytes, QString& error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        error = cannotWriteMessage(path, file);
        file.cancelWriting();
        return false;
    }
    return true;
}

} // namespace velmora
