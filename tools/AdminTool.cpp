#include "AdminTool.h"

#include "AdminCopy.h"
#include "AdminSales.h"
#include "ComponentError.h"
#include "Database.h"
#include "DatabaseLocation.h"
#include "OsLogin.h"
#include "SampleData.h"
#include "Schema.h"
#include "ServerSessions.h"
#include "StorageCommands.h"
#include "UserRights.h"

#include <optional>

namespace velmora {

namespace {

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

QString AdminTool::usage()
{
    return QStringLiteral("使い方: velmora-admin <コマンド> [引数]\n"
                          "\n"
                          "コマンド:\n") +
           StorageCommands::usage() +
           QStringLiteral(
               "  users              利用者と権限の一覧を表示する\n"
               "  grant LOGIN MASK   利用者 LOGIN の権限を MASK（10進数または 0x "
               "で始まる16進数）にする\n"
               "  sample             見本データを読み込む（空のデータベースのみ）。伝票・出荷・\n"
               "                     入金と 2026-04-30 の締め処理も含みます\n"
               "  generate N         測定用に N 件の顧客と製品・入出庫を作る\n") +
           adminsales::usage() +
           QStringLiteral(
               "  copy FROM TO       事務所のデータを FROM から TO へ移す（ファイルまたは URI）\n"
               "  sessions           サーバーに接続中のセッションと、それぞれが保持している\n"
               "                     ロック・待っている相手・続いている時間を表示する\n"
               "  end SESSION        セッション SESSION を切断する（開いていたトランザクション\n"
               "                     は取り消されます。所有者と管理者 0x80 のみ）\n"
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
               "    check、backup、restore はこのファイルにだけ使えます。\n"
               "  PostgreSQL サーバー（事務所で共有）: "
               "postgresql://ホスト/データベース?sslmode=require\n"
               "    のような接続 URI を指定します。利用者は PostgreSQL が認証したロールです。\n"
               "    パスワードは ~/.pgpass、PGPASSFILE、peer 認証、証明書などで与えてください。\n"
               "    init は空のデータベースに表・ロール velmora_user・権限の規則を作ります。\n"
               "    データベースの所有者で、CREATEROLE を持つロールで実行してください。\n"
               "    grant は PostgreSQL のロール LOGIN がなければパスワードなしで作り、\n"
               "    velmora_user に加えます（CREATEROLE が必要です）。\n"
               "    バックアップには PostgreSQL の pg_dump を使ってください。\n"
               "\n"
               "copy は利用者と権限、顧客・製品・入出庫を番号・作成者・日時ごと移します。\n"
               "  例: velmora-admin copy ~/.local/share/velmora/velmora.sqlite \\\n"
               "        postgresql://kanri@db.office.example/velmora\n"
               "  TO は記録のない新しいデータベースに限ります（PostgreSQL は先に init し、\n"
               "  所有者で接続します。利用者のロールは grant と同じく作られます）。\n"
               "  コピーは一つのトランザクションで、失敗すれば TO は元のままです。\n");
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
    // The server looks after its own files: only init means something there.
    if (command != QLatin1String("init") || !arguments.isEmpty())
        return badArguments(
            QStringLiteral("%1 は SQLite のデータベースファイルにだけ使えます。PostgreSQL "
                           "サーバーでは pg_dump や pg_restore を使ってください")
                .arg(arguments.isEmpty() ? command : command + u' ' + arguments.join(u' ')));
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
    const QStringList rest = arguments.mid(1);
    if (command == QLatin1String("--help") || command == QLatin1String("-h") ||
        command == QLatin1String("help")) {
        m_out << usage();
        m_out.flush();
        return Success;
    }

    std::optional<QString> wrong;
    if (StorageCommands::handles(command, rest, wrong)) {
        if (wrong)
            return badArguments(*wrong);
        try {
            const QString location = DatabaseLocation::defaultPath();
            if (DatabaseLocation::isServerLocation(location))
                return runOnServer(command, rest, location);
            return StorageCommands(m_out, m_err).run(command, rest, location);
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
                    {"copy", 2},  {"sessions", 0}, {"end", 1}};
    const auto known = std::find_if(std::begin(commands), std::end(commands), [&](const auto& c) {
        return command == QLatin1String(c.name);
    });
    if (known == std::end(commands))
        return badArguments(QStringLiteral("不明なコマンド「%1」です").arg(command));
    if (rest.size() != known->arguments)
        return badArguments(
            QStringLiteral("%1 には引数が %2 個必要です（%3 個指定されました）")
                .arg(command, QString::number(known->arguments), QString::number(rest.size())));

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
        Database database(location, osLoginName());
        if (command == QLatin1String("users")) {
            for (const UserEntry& user : UserRights(database).users())
                m_out << user.login << '\t' << hex(user.rights) << '\n';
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
        } else if (command == QLatin1String("grant")) {
            UserRights(database).grant(rest.at(0), *mask);
            m_out << QStringLiteral("%1 の権限を %2 にしました\n").arg(rest.at(0), hex(*mask));
        } else {
            const SampleCounts counts = command == QLatin1String("sample")
                                            ? SampleData::load(database)
                                            : SampleData::generate(database, count);
            m_out << QStringLiteral("顧客 %1 件、製品 %2 件、入出庫 %3 件を登録しました\n")
                         .arg(counts.customers)
                         .arg(counts.products)
                         .arg(counts.movements);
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
