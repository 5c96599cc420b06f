#include "StorageMessages.h"

#include "DatabaseLocation.h"

namespace velmora {

QString describeStorageError(SqlErrorKind kind, const QString& path, const QString& databaseText)
{
    // A connection string given where a file was meant keeps its password.
    const QString location = DatabaseLocation::displayLocation(path);
    const QString where = location.isEmpty() ? QStringLiteral("データベース")
                                             : QStringLiteral("データベース「%1」").arg(location);
    QString text;
    switch (kind) {
    case SqlErrorKind::Busy:
        text = QStringLiteral("%1はほかの利用者の処理が長く続いているため使えませんでした。"
                              "しばらく待ってから、もう一度操作してください。")
                   .arg(where);
        break;
    case SqlErrorKind::ReadOnly:
        text = QStringLiteral("%1に書き込めません（読み取り専用です）。ファイルとそのフォルダに"
                              "書き込めるか、管理者に確かめてください。")
                   .arg(where);
        break;
    case SqlErrorKind::Full:
        text = QStringLiteral("ディスクがいっぱいのため、%1に書き込めませんでした。不要なファイルを"
                              "削除して空きを作ってから、もう一度操作してください。")
                   .arg(where);
        break;
    case SqlErrorKind::Corrupt:
        text = QStringLiteral("%1は壊れています。作業をやめて管理者に連絡し、バックアップから"
                              "戻してください（velmora-admin restore）。")
                   .arg(where);
        break;
    case SqlErrorKind::NotADatabase:
        text = location.isEmpty()
                   ? QStringLiteral("VelmoraUI のデータベースではありません。")
                   : QStringLiteral("「%1」は VelmoraUI のデータベースではありません。"
                                    "データベースの場所（VELMORA_DATABASE）を確かめてください。")
                         .arg(location);
        break;
    case SqlErrorKind::CannotOpen:
        text = QStringLiteral("%1を開けません。ファイルとフォルダがあり、読み書きできるかを"
                              "確かめてください。")
                   .arg(where);
        break;
    case SqlErrorKind::Permission:
        text = QStringLiteral("%1がこの操作を許可しませんでした。").arg(where);
        break;
    default:
        return databaseErrorText(databaseText);
    }
    return text + QStringLiteral("（詳細: %1）").arg(databaseText);
}

QString databaseErrorText(const QString& databaseText)
{
    return QStringLiteral("データベースのエラー: %1").arg(databaseText);
}

} // namespace velmora
