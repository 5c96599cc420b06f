#include "StorageCommands.h"

#include "ComponentError.h"
#include "Database.h"
#include "DatabaseLocation.h"
#include "Maintenance.h"
#include "OsLogin.h"
#include "Schema.h"

namespace velmora {

QString StorageCommands::usage()
{
    return QStringLiteral(
        "  init               データベースを作成する（既にあれば最新の形式にする）\n"
        "  init --shared GROUP  グループ GROUP の利用者が共同で使うデータベースを用意する\n"
        "  check              データベースの整合性を検査する（壊れていれば終了コード 1）\n"
        "  backup FILE        使用中のままデータベースの写しを FILE に作る\n"
        "  restore FILE       写し FILE を検査してからデータベースに戻す\n");
}

bool StorageCommands::handles(const QString& command, const QStringList& arguments,
                              std::optional<QString>& wrong)
{
    if (command == QLatin1String("init")) {
        if (!arguments.isEmpty() &&
            (arguments.size() != 2 || arguments.first() != QLatin1String("--shared")))
            wrong = QStringLiteral(
                        "init の引数は --shared GROUP だけです（引数が %1 個指定されました）")
                        .arg(arguments.size());
        else if (arguments.size() == 2 && arguments.at(1).trimmed().isEmpty())
            wrong = QStringLiteral("グループ名を指定してください");
        return true;
    }
    if (command == QLatin1String("check")) {
        if (!arguments.isEmpty())
            wrong = QStringLiteral("check には引数が 0 個必要です（%1 個指定されました）")
                        .arg(arguments.size());
        return true;
    }
    if (command == QLatin1String("backup") || command == QLatin1String("restore")) {
        if (arguments.size() != 1)
            wrong = QStringLiteral("%1 には引数が 1 個必要です（%2 個指定されました）")
                        .arg(command)
                        .arg(arguments.size());
        return true;
    }
    return false;
}

int StorageCommands::run(const QString& command, const QStringList& arguments, const QString& path)
{
    const QString login = osLoginName();
    if (command == QLatin1String("init")) {
        bool created = false;
        int version = 0;
        if (arguments.size() == 2) {
            created = maintenance::share(path, arguments.at(1), login);
            Database opened(path, login);
            version = Schema(opened).version();
        } else {
            OpenOptions options;
            options.initialize = true;
            Database database(path, login, options);
            created = database.created();
            version = Schema(database).version();
        }
        // "Up to date" only of a file that is also sound.
        const QStringList problems = maintenance::check(path);
        if (!problems.isEmpty()) {
            m_err << "velmora-admin: "
                  << QStringLiteral("データベース %1 は壊れています。バックアップから戻してください"
                                    "（velmora-admin restore FILE）\n")
                         .arg(path);
            for (const QString& problem : problems)
                m_err << "  " << problem << '\n';
            m_err.flush();
            return 1;
        }
        m_out << (created ? QStringLiteral("データベース %1 を作成しました（版 %2、管理者 %3）\n")
                                .arg(path, QString::number(version), login)
                          : QStringLiteral("データベース %1 は最新の形式です（版 %2）\n")
                                .arg(path, QString::number(version)));
        if (arguments.size() == 2)
            m_out
                << QStringLiteral("グループ %1 の利用者が読み書きできます\n").arg(arguments.at(1));
    } else if (command == QLatin1String("check")) {
        const QString shown = DatabaseLocation::displayLocation(path);
        const QStringList problems = maintenance::check(path);
        if (!problems.isEmpty()) {
            m_err << "velmora-admin: "
                  << QStringLiteral("データベース %1 は壊れています。使用をやめ、バックアップから"
                                    "戻してください（velmora-admin restore FILE）\n")
                         .arg(shown);
            for (const QString& problem : problems)
                m_err << "  " << problem << '\n';
            m_err.flush();
            return 1;
        }
        m_out << QStringLiteral("データベース %1 に問題はありません\n").arg(shown);
    } else if (command == QLatin1String("backup")) {
        maintenance::backup(path, arguments.at(0), login);
        m_out << QStringLiteral("データベース %1 の写しを %2 に作りました\n")
                     .arg(DatabaseLocation::displayLocation(path), arguments.at(0));
    } else {
        maintenance::restore(path, arguments.at(0), login);
        m_out << QStringLiteral("%1 をデータベース %2 に戻しました\n")
                     .arg(arguments.at(0), DatabaseLocation::displayLocation(path));
    }
    m_out.flush();
    return 0;
}

} // namespace velmora
