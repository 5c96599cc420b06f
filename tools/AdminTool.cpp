#include "AdminTool.h"

#include "AdminCopy.h"
#include "AdminImport.h"
#include "AdminSales.h"
#include "ComponentError.h"
#include "Conversions.h"
#include "Database.h"
#include "DatabaseLocation.h"
#include "ExportCommand.h"
#include "OsLogin.h"
#include "Rights.h"
#include "SampleData.h"
#include "Schema.h"
#include "ServerSessions.h"
#include "SqlUtility.h"
#include "StorageCommands.h"
#include "UserRights.h"

#include <QFileInfo>
#include <optional>
#include <unistd.h>

namespace velmora {

namespace {

// Only init, sample and generate make a database; every other command works
// on one that is there, and a path mistyped is reported, not made an office.
void requireDatabase(const QString& location)
{
    if (DatabaseLocation::isServerLocation(location) || QFileInfo::exists(location))
        return;
    throw ComponentError(QStringLiteral("データベース「%1」がありません。新しく作る場合は "
                                        "velmora-admin init を実行してください")
                             .arg(location));
}

std::optional<qint32> readMask(const QString& text)
{
    bool ok = false;
    const qulonglong value = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                                 ? text.mid(2).toULongLong(&ok, 16)
                                 : text.toULongLong(&ok, 10);
    if (!ok || value > 0xffffffffull)
        return std::nullopt;
    return qint32(quint32(value));
}

QString hex(qint32 mask)
{
    return QStringLiteral("0x%1").arg(quint32(mask), 2, 16, QLatin1Char('0'));
}

} // namespace

namespace {
QString duration(qint64 seconds)
{
    if (seconds < 0)
        return QStringLiteral("-");
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
} // namespace

void AdminTool::printSessions(const QList<SessionEntry>& sessions)
{
    // One line a session, tab-separated, so that it also reads into a sheet.
    m_out << QStringLiteral("セッション\tログイン\t接続時間\t状態\t状態の時間\t"
                            "トランザクションの時間\t待っている相手\t保持しているロック\t"
                            "接続元\n");
    for (const SessionEntry& s : sessions)
        m_out << s.session << (s.own ? QStringLiteral("（この接続）") : QString()) << '\t'
              << s.login << '\t' << duration(s.connectedSeconds) << '\t'
              << (s.state.isEmpty() ? QStringLiteral("-") : s.state) << '\t'
              << duration(s.stateSeconds) << '\t' << duration(s.transactionSeconds) << '\t'
              << (s.waitingFor.isEmpty() ? QStringLiteral("-") : s.waitingFor) << '\t'
              << (s.holds.isEmpty() ? QStringLiteral("-") : s.holds) << '\t'
              << (s.client.isEmpty() ? QStringLiteral("-") : s.client) << '\n';
}

void AdminTool::printHistory(const QString& table, const QList<HistoryEntry>& entries)
{
    // Newest first, one line a field, tab-separated like the sessions.
    m_out << QStringLiteral("日時\t利用者\t項目\t変更前\t変更後\n");
    for (const HistoryEntry& e : entries)
        m_out << conv::plainText(e.date) << '\t' << e.login << '\t'
              << history::caption(table, e.field) << '\t'
              << history::valueText(table, e.field, e.oldValue) << '\t'
              << history::valueText(table, e.field, e.newValue) << '\n';
}

QString AdminTool::usage()
{
    return QStringLiteral("使い方: velmora-admin <コマンド> [引数]\n"
                          "\n"
                          "コマンド:\n") +
           StorageCommands::usage() + ExportCommand::usage() +
           QStringLiteral(
               "  users              利用者と権限の一覧を表示する（権限の値と名前）\n"
               "  grant LOGIN MASK [--new] [--connections N]\n"
               "                     利用者 LOGIN の権限を MASK（10進数または 0x "
               "で始まる16進数）にする\n"
               "                     まだいない利用者は、端末では確かめてから、それ以外では\n"
               "                     --new を付けたときだけ作る\n"
               "                     サーバーでは LOGIN が同時に開ける接続を N にする\n"
               "                     （指定がなければ今の数、まだなければ 10）\n"
               "  revoke LOGIN       利用者 LOGIN を外す（最後の管理者は外せません）\n"
               "  sample             見本データを読み込む（空のデータベースのみ）。伝票・出荷・\n"
               "                     入金と 2026-04-30 の締め処理も含みます\n"
               "  generate N [--slips K]\n"
               "                     測定用に N 件の顧客と製品・入出庫を作る。--slips を付けると\n"
               "                     顧客ごとに出荷済みの伝票を K 件（明細は 1〜10 行）作る\n") +
           adminsales::usage() +
           QStringLiteral("  copy FROM TO       事務所のデータを FROM から TO "
                          "へ移す（ファイルまたは URI）\n") +
           importUsage() +
           QStringLiteral(
               "  sessions           サーバーに接続中のセッションと、それぞれが保持している\n"
               "                     ロック・待っている相手・続いている時間を表示する\n"
               "  end SESSION        セッション SESSION を切断する（開いていたトランザクション\n"
               "                     は取り消されます。所有者と管理者 0x80 のみ）\n"
               "  history TABLE ID   記録の変更履歴を新しい順に表示する（TABLE は customers、\n"
               "                     products、stock のいずれか）\n"
               "  history --prune DAYS\n"
               "                     DAYS 日以上前の変更履歴を削除する（0 は全部）（管理者 0x80 "
               "のみ）\n"
               "  --help             この説明を表示する\n"
               "  --version          版を表示する\n"
               "\n"
               "データベースは環境変数 VELMORA_DATABASE、指定がなければ設定ファイル\n"
               "（~/.config/velmora/velmora.conf の database = ...）、どちらもなければ\n"
               "利用者のデータフォルダの velmora/velmora.sqlite です。\n"
               "新しいデータベースを作った利用者には権限 0xff が与えられます。\n"
               "\n"
               "権限（MASK のビット、足し合わせて指定します）:\n"
               "  0x01 顧客の担当  0x02 顧客の請求担当（締め日）  0x08, 0x40 顧客の登録\n"
               "  0x10 顧客の管理者  0x04 在庫の担当  0x20 在庫の管理者  0x80 管理者（すべて）\n"
               "  0x100 売上伝票の入力・出荷・赤伝\n"
               "  0x200 入金の登録・削除\n"
               "  0x400 締め処理とその取り消し、事業者の情報\n"
               "  例: 営業事務に伝票と入金 → velmora-admin grant suzuki 0x305\n"
               "\n"
               "データベースは2種類あります:\n"
               "  SQLite ファイル（1台のPC）: ファイルの場所を指定します。利用者は\n"
               "    OS のログイン名です。init はファイルがなければ作成します。\n"
               "    backup は使用中のまま一貫した写しを作ります。\n"
               "  PostgreSQL サーバー（事務所で共有）: "
               "postgresql://ホスト/データベース?sslmode=require\n"
               "    のような接続 URI を指定します。利用者は PostgreSQL が認証したロールです。\n"
               "    パスワードは ~/.pgpass、PGPASSFILE、peer 認証、証明書などで与えてください。\n"
               "    init は空のデータベースに表・ロール velmora_user・権限の規則を作ります。\n"
               "    データベースの所有者で、CREATEROLE を持つロールで実行してください。\n"
               "    grant は PostgreSQL のロール LOGIN がなければパスワードなしで作り、\n"
               "    velmora_user に加えます（CREATEROLE が必要です）。\n"
               "    backup FILE は pg_dump の custom 形式の1ファイルに写し、restore FILE は\n"
               "    pg_restore で一つのトランザクションとして戻します。利用者のロールは\n"
               "    写しの利用者の一覧から作り直されます（所有者で実行してください）。\n"
               "    PostgreSQL の pg_dump / pg_restore（postgresql-client）が必要です。\n"
               "\n"
               "copy は利用者と権限、顧客・製品・入出庫とその変更履歴を番号・作成者・日時ごと\n"
               "  移します。\n"
               "  例: velmora-admin copy ~/.local/share/velmora/velmora.sqlite \\\n"
               "        postgresql://kanri@db.office.example/velmora\n"
               "  TO は記録のない新しいデータベースに限ります（PostgreSQL は先に init し、\n"
               "  所有者で接続します。利用者のロールは grant と同じく作られます）。\n"
               "  コピーは一つのトランザクションで、失敗すれば TO は元のままです。\n");
}

bool AdminTool::confirmNewLogin(const QString& login)
{
    // Only someone at a terminal can be asked; a script says --new.
    if (!::isatty(STDIN_FILENO) || !::isatty(STDERR_FILENO))
        return false;
    m_err << QStringLiteral("利用者「%1」はまだいません。新しく作りますか？ [y/N] ").arg(login);
    m_err.flush();
    QTextStream in(stdin);
    const QString answer = in.readLine().trimmed().toLower();
    return answer == QLatin1String("y") || answer == QLatin1String("yes") ||
           answer == QStringLiteral("はい");
}

int AdminTool::badArguments(const QString& message)
{
    m_err << "velmora-admin: " << message << "\n"
          << "詳しくは velmora-admin --help を参照してください\n";
    m_err.flush();
    return BadArguments;
}

int AdminTool::runOnServer(const QString& command, const QStringList& arguments,
                           const QString& location)
{
    // A server's database is checked, backed up and restored as a file is;
    // its sharing is the server's own business.
    if (command != QLatin1String("init"))
        return StorageCommands(m_out, m_err).run(command, arguments, location);
    if (!arguments.isEmpty())
        return badArguments(
            QStringLiteral("%1 は SQLite のデータベースファイルにだけ使えます。PostgreSQL "
                           "サーバーでは利用者ごとのロールで共有します（grant）")
                .arg(command + u' ' + arguments.join(u' ')));
    try {
        // A server's schema is made here, by a role that may; the
        // application itself only ever opens one.
        const bool created = Schema::createOnServer(location);
        Database database(location, osLoginName());
        m_out << (created ? QStringLiteral("データベース %1 を作成しました（版 %2、管理者 %3）\n")
                                .arg(DatabaseLocation::displayLocation(database.path()),
                                     QString::number(Schema(database).version()), database.login())
                          : QStringLiteral("データベース %1 は最新の形式です（版 %2）\n")
                                .arg(DatabaseLocation::displayLocation(database.path()),
                                     QString::number(Schema(database).version())));
        m_out.flush();
        return Success;
    } catch (const ComponentError& error) {
        m_err << "velmora-admin: " << error.description() << '\n';
        m_err.flush();
        return Failed;
    }
}

int AdminTool::run(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return badArguments(QStringLiteral("コマンドを指定してください"));
    const QString command = arguments.first();
    QStringList rest = arguments.mid(1);
    // grant's option, anywhere after the command: --connections N.
    std::optional<int> connections;
    if (command == QLatin1String("grant")) {
        const qsizetype at = rest.indexOf(QStringLiteral("--connections"));
        if (at >= 0) {
            bool ok = false;
            const int n = rest.value(at + 1).toInt(&ok);
            if (!ok || n < 0)
                return badArguments(QStringLiteral(
                    "--connections には同時に開ける接続の数（0 以上の整数）を指定してください"));
            connections = n;
            rest.remove(at, 2);
        }
    }
    if (command == QLatin1String("--help") || command == QLatin1String("-h") ||
        command == QLatin1String("help")) {
        m_out << usage();
        m_out.flush();
        return Success;
    }

    std::optional<QString> wrong;
    if (StorageCommands::handles(command, arguments.mid(1), wrong)) {
        if (wrong)
            return badArguments(*wrong);
        try {
            const QString location = DatabaseLocation::defaultPath();
            if (command != QLatin1String("init"))
                requireDatabase(location);
            if (DatabaseLocation::isServerLocation(location))
                return runOnServer(command, arguments.mid(1), location);
            return StorageCommands(m_out, m_err).run(command, arguments.mid(1), location);
        } catch (const ComponentError& error) {
            m_err << "velmora-admin: " << error.description() << '\n';
            m_err.flush();
            return Failed;
        }
    }

    if (command == QLatin1String("import")) {
        try {
            requireDatabase(DatabaseLocation::defaultPath());
        } catch (const ComponentError& error) {
            m_err << "velmora-admin: " << error.description() << '\n';
            m_err.flush();
            return Failed;
        }
        return runImportCommand(rest, m_out, m_err);
    }
    if (command == QLatin1String("export")) {
        if (const auto wrong = ExportCommand::check(rest))
            return badArguments(*wrong);
        try {
            requireDatabase(DatabaseLocation::defaultPath());
            return ExportCommand(m_out, m_err).run(rest, DatabaseLocation::defaultPath());
        } catch (const ComponentError& error) {
            m_err << "velmora-admin: " << error.description() << '\n';
            m_err.flush();
            return Failed;
        }
    }

    if (adminsales::handles(command))
        return adminsales::run(command, rest, m_out, m_err);

    const struct {
        const char* name;
        int arguments;
    } commands[] = {{"users", 0}, {"grant", 2},    {"sample", 0}, {"generate", 1},
                    {"copy", 2},  {"sessions", 0}, {"end", 1},    {"history", 2}};
    const struct {
        const char* name;
        int arguments;
    } userCommands[] = {{"revoke", 1}};
    // grant's --new may stand anywhere after the command.
    const bool newLogin =
        command == QLatin1String("grant") && rest.removeAll(QStringLiteral("--new")) > 0;
    // generate's --slips K may stand anywhere after the command too.
    int slipsPerCustomer = 0;
    if (command == QLatin1String("generate")) {
        const qsizetype at = rest.indexOf(QStringLiteral("--slips"));
        if (at >= 0) {
            bool ok = false;
            slipsPerCustomer = at + 1 < rest.size() ? rest.at(at + 1).toInt(&ok) : 0;
            if (!ok || slipsPerCustomer < 1)
                return badArguments(
                    QStringLiteral("--slips には顧客 1 件あたりの伝票の件数を 1 以上の整数で"
                                   "指定してください"));
            rest.remove(at, 2);
        }
    }
    int expected = -1;
    for (const auto& c : commands)
        if (command == QLatin1String(c.name))
            expected = c.arguments;
    for (const auto& c : userCommands)
        if (command == QLatin1String(c.name))
            expected = c.arguments;
    if (expected < 0)
        return badArguments(QStringLiteral("不明なコマンド「%1」です").arg(command));
    if (rest.size() != expected)
        return badArguments(
            QStringLiteral("%1 には引数が %2 個必要です（%3 個指定されました）")
                .arg(command, QString::number(expected), QString::number(rest.size())));

    if (command == QLatin1String("copy"))
        return runCopyCommand(rest.at(0), rest.at(1), m_out, m_err);

    // Arguments are checked before the database is touched.
    std::optional<qint32> mask;
    int count = 0;
    if (command == QLatin1String("grant")) {
        mask = readMask(rest.at(1));
        if (!mask)
            return badArguments(
                QStringLiteral("権限「%1」を読み取れません（0 から 0xffffffff まで）")
                    .arg(rest.at(1)));
    } else if (command == QLatin1String("end")) {
        bool ok = false;
        count = rest.at(0).toInt(&ok);
        if (!ok || count < 1)
            return badArguments(
                QStringLiteral(
                    "セッション「%1」は velmora-admin sessions が示す番号で指定してください")
                    .arg(rest.at(0)));
    } else if (command == QLatin1String("history")) {
        bool ok = false;
        count = rest.at(1).toInt(&ok);
        if (rest.at(0) == QLatin1String("--prune")) {
            if (!ok || count < 0)
                return badArguments(
                    QStringLiteral("日数「%1」は 0 以上の整数で指定してください").arg(rest.at(1)));
        } else {
            if (!history::findTable(rest.at(0)))
                return badArguments(QStringLiteral("「%1」の変更履歴はありません（customers、"
                                                   "products、stock のいずれか）")
                                        .arg(rest.at(0)));
            if (!ok || count < 1)
                return badArguments(
                    QStringLiteral("番号「%1」は 1 以上の整数で指定してください").arg(rest.at(1)));
        }
    } else if (command == QLatin1String("generate")) {
        bool ok = false;
        count = rest.at(0).toInt(&ok);
        if (!ok || count < 1)
            return badArguments(
                QStringLiteral("件数「%1」は 1 以上の整数で指定してください").arg(rest.at(0)));
    }

    try {
        const QString location = DatabaseLocation::defaultPath();
        // A file has no sessions; it is not made or opened to find that out.
        if ((command == QLatin1String("sessions") || command == QLatin1String("end")) &&
            !DatabaseLocation::isServerLocation(location))
            throw ComponentError(ServerSessions::onlyOnServer());
        if (command != QLatin1String("sample") && command != QLatin1String("generate"))
            requireDatabase(location);
        if (command == QLatin1String("history")) {
            SqlUtility utility(std::make_shared<Database>(location, osLoginName()));
            if (rest.at(0) == QLatin1String("--prune")) {
                const qint64 removed = utility.PruneHistory(count);
                m_out << QStringLiteral("%1 日以上前の変更履歴を %2 件削除しました\n")
                             .arg(count)
                             .arg(removed);
            } else {
                const QString table = history::findTable(rest.at(0))->name;
                printHistory(table, utility.GetHistory(table, count));
            }
            m_out.flush();
            return Success;
        }
        Database database(location, osLoginName());
        if (command == QLatin1String("users")) {
            for (const UserEntry& user : UserRights(database).users())
                m_out << user.login << '\t' << hex(user.rights) << '\t'
                      << Rights::namesOf(user.rights) << '\n';
        } else if (command == QLatin1String("sessions")) {
            printSessions(ServerSessions(database).list());
        } else if (command == QLatin1String("end")) {
            if (!ServerSessions(database).end(count)) {
                m_err << QStringLiteral("velmora-admin: セッション %1 はこのデータベースに接続して"
                                        "いません\n")
                             .arg(count);
                m_err.flush();
                return Failed;
            }
            m_out << QStringLiteral("セッション %1 を切断しました\n").arg(count);
        } else if (command == QLatin1String("revoke")) {
            UserRights(database).revoke(rest.at(0));
            m_out << (database.engine().managesRoles()
                          ? QStringLiteral("%1 を利用者から外しました（PostgreSQL のロールは残り"
                                           "ます）\n")
                          : QStringLiteral("%1 を利用者から外しました\n"))
                         .arg(rest.at(0));
        } else if (command == QLatin1String("grant")) {
            UserRights users(database);
            users.requireRights(Rights::Administrator);
            if (!newLogin && !users.exists(rest.at(0)) && !confirmNewLogin(rest.at(0))) {
                m_err << QStringLiteral("velmora-admin: 利用者「%1」はいません。新しい利用者を"
                                        "作るときは --new を付けてください\n")
                             .arg(rest.at(0));
                m_err.flush();
                return Failed;
            }
            users.grant(rest.at(0), *mask, connections);
            m_out << QStringLiteral("%1 の権限を %2 にしました\n").arg(rest.at(0), hex(*mask));
        } else {
            const SampleCounts counts =
                command == QLatin1String("sample")
                    ? SampleData::load(database)
                    : SampleData::generate(database, count, slipsPerCustomer);
            m_out << QStringLiteral("顧客 %1 件、製品 %2 件、入出庫 %3 件を登録しました\n")
                         .arg(counts.customers)
                         .arg(counts.products)
                         .arg(counts.movements);
            if (counts.slips > 0)
                m_out << QStringLiteral("出荷済みの伝票 %1 件（明細 %2 行）を登録しました\n")
                             .arg(counts.slips)
                             .arg(counts.slipLines);
            if (command == QLatin1String("sample")) {
                m_out.flush();
                const SampleSalesCounts sales = SampleData::loadSales(database);
                m_out << QStringLiteral("伝票 %1 件（出荷済み %2 件）、入金 %3 件、請求書 %4 件を"
                                        "登録しました\n")
                             .arg(sales.slips)
                             .arg(sales.delivered)
                             .arg(sales.payments)
                             .arg(sales.invoices);
            }
        }
        m_out.flush();
        return Success;
    } catch (const ComponentError& error) {
        m_err << "velmora-admin: " << error.description() << '\n';
        m_err.flush();
        return Failed;
    }
}

} // namespace velmora
