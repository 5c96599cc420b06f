#include "AppInfo.h"
#include "Clock.h"
#include "ComponentFixture.h"
#include "Conversions.h"
#include "OsLogin.h"
#include "Schema.h"
#include "SqlCustomer.h"
#include "SqlProduct.h"
#include "SqlUtility.h"
#include "TestSupport.h"
#include "UserRights.h"

#include <QProcess>
#include <QTest>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace velmora;
using namespace velmora::test;

namespace {
using Result = ProcessResult;

Result admin(const QString& database, const QStringList& arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELMORA_DATABASE"), database);
    return runProcess(QStringLiteral(VELMORA_ADMIN), arguments, environment, 60000);
}

int count(Database& db, const QString& sql)
{
    Query q = db.run(sql);
    return q.next() ? q.value(0).toInt() : -1;
}
} // namespace

class TestAdmin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { prepareEnvironment(); }

    void arguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("needle"); // in stdout on success, stderr otherwise
        QTest::newRow("help") << QStringList{"--help"} << 0 << QStringLiteral("grant LOGIN MASK");
        QTest::newRow("version") << QStringList{"--version"} << 0
                                 << QStringLiteral("velmora-admin (%1) %2")
                                        .arg(velmora::appinfo::kName, velmora::appinfo::kVersion);
        QTest::newRow("nothing") << QStringList{} << 2 << QStringLiteral("コマンドを指定");
        QTest::newRow("unknown command") << QStringList{"drop"} << 2 << QStringLiteral("「drop」");
        QTest::newRow("init with an argument")
            << QStringList{"init", "x"} << 2 << QStringLiteral("引数");
        QTest::newRow("revoke nobody")
            << QStringList{"revoke"} << 2 << QStringLiteral("引数が 1 個");
        QTest::newRow("grant without mask")
            << QStringList{"grant", "hanako"} << 2 << QStringLiteral("引数が 2 個");
        QTest::newRow("grant, unreadable mask")
            << QStringList{"grant", "hanako", "0xZZ"} << 2 << QStringLiteral("「0xZZ」");
        QTest::newRow("grant, mask beyond 32 bits")
            << QStringList{"grant", "hanako", "0x100000000"} << 2 << QStringLiteral("権限");
        QTest::newRow("grant, connections without a number")
            << QStringList{"grant", "hanako", "1", "--connections"} << 2
            << QStringLiteral("--connections");
        QTest::newRow("grant, negative connections")
            << QStringList{"grant", "hanako", "1", "--connections", "-1"} << 2
            << QStringLiteral("0 以上");
        QTest::newRow("copy without a target")
            << QStringList{"copy", "office.sqlite"} << 2 << QStringLiteral("引数が 2 個");
        QTest::newRow("generate nothing")
            << QStringList{"generate", "0"} << 2 << QStringLiteral("1 以上");
        QTest::newRow("generate letters")
            << QStringList{"generate", "many"} << 2 << QStringLiteral("1 以上");
        QTest::newRow("generate, slips without a count")
            << QStringList{"generate", "10", "--slips"} << 2 << QStringLiteral("--slips");
        QTest::newRow("generate, no slips")
            << QStringList{"generate", "10", "--slips", "0"} << 2 << QStringLiteral("--slips");
        QTest::newRow("init --shared without a group")
            << QStringList{"init", "--shared"} << 2 << QStringLiteral("--shared GROUP");
        QTest::newRow("check with an argument")
            << QStringList{"check", "x"} << 2 << QStringLiteral("引数が 0 個");
        QTest::newRow("backup without a file")
            << QStringList{"backup"} << 2 << QStringLiteral("引数が 1 個");
        QTest::newRow("restore, two files")
            << QStringList{"restore", "a", "b"} << 2 << QStringLiteral("引数が 1 個");
        QTest::newRow("end, no session")
            << QStringList{"end", "everyone"} << 2 << QStringLiteral("「everyone」");
        QTest::newRow("history of no such table")
            << QStringList{"history", "users", "1"} << 2 << QStringLiteral("「users」");
        QTest::newRow("history, no record number")
            << QStringList{"history", "customers", "first"} << 2 << QStringLiteral("「first」");
        QTest::newRow("history pruned by a negative age")
            << QStringList{"history", "--prune", "-1"} << 2 << QStringLiteral("「-1」");
        QTest::newRow("sessions of a file")
            << QStringList{"sessions"} << 1
            << QStringLiteral("PostgreSQL サーバーのデータベースにだけ");
    }

    void arguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, needle);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/velmora.sqlite");
        const Result result = admin(path, arguments);
        QCOMPARE(result.exitCode, exitCode);
        const QString& text = exitCode == 0 ? result.out : result.err;
        QVERIFY2(text.contains(needle), qPrintable(text));
        // Bad arguments never create or touch a database.
        QVERIFY(!QFile::exists(path));
    }

    // Only init, sample and generate make a database; a command meant for an
    // existing one names the path it did not find and makes nothing there.
    void onlyTheCreatorsMakeADatabase_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("users") << QStringList{"users"};
        QTest::newRow("grant") << QStringList{"grant", "someone", "0x10"};
        QTest::newRow("check") << QStringList{"check"};
        QTest::newRow("backup") << QStringList{"backup", "COPY"};
        QTest::newRow("restore") << QStringList{"restore", "COPY"};
    }
    void onlyTheCreatorsMakeADatabase()
    {
        QFETCH(QStringList, arguments);
        QTemporaryDir dir;
        const QString copy = dir.path() + QStringLiteral("/copy.sqlite");
        const QString office = dir.path() + QStringLiteral("/office.sqlite");
        QCOMPARE(admin(office, {QStringLiteral("init")}).exitCode, 0);
        QCOMPARE(admin(office, {QStringLiteral("backup"), copy}).exitCode, 0);
        arguments.replaceInStrings(QStringLiteral("COPY"),
                                   dir.path() + QStringLiteral("/copy.sqlite"));
        if (arguments.first() == QLatin1String("backup"))
            QVERIFY(QFile::remove(copy));

        const QString missing = dir.path() + QStringLiteral("/mistyped.sqlite");
        const Result r = admin(missing, arguments);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("データベース「%1」がありません").arg(missing)),
                 qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("velmora-admin init")), qPrintable(r.err));
        QVERIFY(!QFile::exists(missing));
        QCOMPARE(QFile::exists(copy), arguments.first() != QLatin1String("backup"));

        // The creators make one where none is.
        QCOMPARE(admin(missing, {QStringLiteral("generate"), QStringLiteral("3")}).exitCode, 0);
        QVERIFY(QFile::exists(missing));
    }

    void initUsersGrant()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/velmora.sqlite");
        const QString me = osLoginName();
        const QString hanako = otherLogin(QStringLiteral("hanako"));
        const QString taro = otherLogin(QStringLiteral("taro"));

        Result r = admin(path, {QStringLiteral("init")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains(QStringLiteral("作成しました")), qPrintable(r.out));
        r = admin(path, {QStringLiteral("init")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains(QStringLiteral("最新")), qPrintable(r.out));

        // A name not known yet is made only when asked for.
        r = admin(path, {"grant", hanako, "0x24"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("--new")), qPrintable(r.err));
        QCOMPARE(admin(path, {"grant", hanako, "0x24", "--new"}).exitCode, 0);
        QCOMPARE(admin(path, {"grant", "--new", taro, "16"}).exitCode, 0);
        QCOMPARE(admin(path, {"grant", taro, "0x10"}).exitCode, 0);
        r = admin(path, {QStringLiteral("users")});
        QCOMPARE(r.exitCode, 0);
        QStringList expected{hanako + QStringLiteral("\t0x24\t入出庫の担当、入出庫の管理"),
                             me + QStringLiteral("\t0xff\t顧客の担当、顧客の請求、入出庫の担当、"
                                                 "顧客の登録、顧客の管理、入出庫の管理、"
                                                 "顧客の登録（受付）、管理者"),
                             taro + QStringLiteral("\t0x10\t顧客の管理")};
        expected.sort();
        QCOMPARE(r.out.split(u'\n', Qt::SkipEmptyParts), expected);

        // Rights granted here are what the components enforce.
        QCOMPARE(SqlUtility(std::make_shared<Database>(path, hanako)).GetUserRights(), 0x24);

        // The only administrator cannot give up the right: nobody could
        // grant any more.
        r = admin(path, {"grant", me, "0x01"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("管理者がいなくなる")), qPrintable(r.err));
        // revoke: the only administrator stays; anyone else goes.
        r = admin(path, {"revoke", me});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("管理者がいなくなる")), qPrintable(r.err));
        r = admin(path, {"revoke", hanako});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        r = admin(path, {"revoke", hanako});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("「%1」はいません").arg(hanako)), qPrintable(r.err));
        r = admin(path, {QStringLiteral("users")});
        QVERIFY2(!r.out.contains(hanako), qPrintable(r.out));
        QCOMPARE(admin(path, {"grant", taro, "0x90"}).exitCode, 0);
        // Without the administrator's right the tool refuses, with exit code 1.
        QCOMPARE(admin(path, {"grant", me, "0x01"}).exitCode, 0);
        r = admin(path, {"grant", hanako, "0xff"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(kDenied), qPrintable(r.err));
    }

    // An empty file is what an accident leaves; only init makes a database
    // of it.
    void anEmptyFileIsNoNewDatabase()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/velmora.sqlite");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        Result r = admin(path, {QStringLiteral("users")});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("空のファイル")), qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("velmora-admin init")), qPrintable(r.err));
        QCOMPARE(QFileInfo(path).size(), 0);
        r = admin(path, {QStringLiteral("init")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains(QStringLiteral("作成しました")), qPrintable(r.out));
        QCOMPARE(admin(path, {QStringLiteral("check")}).exitCode, 0);
    }

    // A backup is made while another process keeps writing, is a sound,
    // complete database of its own, and is never written over.
    void backupWhileOthersWriteAndRestore()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/velmora.sqlite");
        const QString copy = dir.path() + QStringLiteral("/copy.sqlite");
        QCOMPARE(admin(path, {QStringLiteral("generate"), QStringLiteral("500")}).exitCode, 0);

        QProcess writer;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VELMORA_DATABASE"), path);
        writer.setProcessEnvironment(environment);
        writer.start(QStringLiteral(VELMORA_ADMIN),
                     {QStringLiteral("generate"), QStringLiteral("20000")});
        QVERIFY(writer.waitForStarted());
        Result r = admin(path, {QStringLiteral("backup"), copy});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY(writer.waitForFinished(120000));
        QCOMPARE(writer.exitCode(), 0);

        r = admin(copy, {QStringLiteral("check")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        int copied = 0;
        {
            Database backup(copy, osLoginName());
            copied = count(backup, QStringLiteral("SELECT COUNT(*) FROM CUSTOMER"));
            // Whole batches only: what a batch wrote is there in full or not at all.
            QCOMPARE(count(backup, QStringLiteral("SELECT COUNT(*) FROM STOCK")) >= 500, true);
        }
        QVERIFY(copied >= 500 && copied <= 20500);

        r = admin(path, {QStringLiteral("backup"), copy});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("既にあります")), qPrintable(r.err));

        // A connection left open meanwhile sees the restored data.
        auto db = std::make_shared<Database>(path, osLoginName());
        SqlCustomer(db).AddCustomer(QStringLiteral("写しの後の顧客"), {}, {}, {}, {}, {}, {});
        QCOMPARE(count(*db, QStringLiteral("SELECT COUNT(*) FROM CUSTOMER")), 20501);
        r = admin(path, {QStringLiteral("restore"), copy});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(count(*db, QStringLiteral("SELECT COUNT(*) FROM CUSTOMER")), copied);

        // Only a copy that is ours and sound is put back.
        const QString notes = dir.path() + QStringLiteral("/notes.txt");
        QFile file(notes);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("memo\n").repeated(500));
        file.close();
        r = admin(path, {QStringLiteral("restore"), notes});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("VelmoraUI のデータベースではありません")),
                 qPrintable(r.err));
        QCOMPARE(count(*db, QStringLiteral("SELECT COUNT(*) FROM CUSTOMER")), copied);
    }

    // What a killed backup left goes at the next run; what another backup
    // still writes, and files not named like ours, stay.
    void aKilledBackupLeavesNothingBehind()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/velmora.sqlite");
        QCOMPARE(admin(path, {QStringLiteral("generate"), QStringLiteral("20")}).exitCode, 0);
        const QString part = dir.path() + QStringLiteral("/.copy.sqlite.part-");
        const QStringList stale{part + QStringLiteral("Ab3x9Q"),
                                part + QStringLiteral("Ab3x9Q-journal")};
        const QString running = part + QStringLiteral("Zz0000");
        const QStringList foreign{part + QStringLiteral("Ab3x9Q.keep"),
                                  dir.path() + QStringLiteral("/.other.sqlite.part-Ab3x9Q"),
                                  dir.path() + QStringLiteral("/copy.sqlite.part-Ab3x9Q")};
        const QDateTime earlier = QDateTime::currentDateTime().addSecs(-3600);
        for (const QString& name : stale + foreign + QStringList{running}) {
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("half a copy");
            QVERIFY(file.setFileTime(earlier, QFileDevice::FileModificationTime));
        }
        const int held = ::open(QFile::encodeName(running).constData(), O_RDONLY);
        QVERIFY(held >= 0);
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);

        const Result r =
            admin(path, {QStringLiteral("backup"), dir.path() + QStringLiteral("/copy.sqlite")});
        ::close(held);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        for (const QString& name : stale)
            QVERIFY2(!QFile::exists(name), qPrintable(name));
        for (const QString& name : foreign + QStringList{running})
            QVERIFY2(QFile::exists(name), qPrintable(name));
        // Nor does this run leave its own.
        QCOMPARE(QDir(dir.path())
                     .entryList({QStringLiteral(".copy.sqlite.part-*")}, QDir::Files | QDir::Hidden)
                     .size(),
                 2);
    }

    void sharedNeedsAKnownGroup()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/office/velmora.sqlite");
        const Result r = admin(path, {QStringLiteral("init"), QStringLiteral("--shared"),
                                      QStringLiteral("no-such-group-x")});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("グループ「no-such-group-x」がありません")),
                 qPrintable(r.err));
        QVERIFY(!QFileInfo::exists(path));
    }

    void refusesAForeignFile()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/notes.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("memo\n").repeated(500));
        file.close();
        const Result r = admin(path, {QStringLiteral("init")});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("VelmoraUI のデータベースではありません")),
                 qPrintable(r.err));
    }

    void sampleData()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/velmora.sqlite");
        Result r = admin(path, {QStringLiteral("sample")});
        QCOMPARE(r.exitCode, 0);
        const QString firstDump = [&] {
            Database db(path, osLoginName());
            QStringList rows;
            Query q = db.run(QStringLiteral(
                "SELECT NAME || YOMIGANA || ADDRESS || COALESCE(BILLDAY, '') FROM CUSTOMER "
                "ORDER BY ID"));
            while (q.next())
                rows << q.value(0).toString();
            return rows.join(u'\n');
        }();

        Database db(path, osLoginName());
        QVERIFY(count(db, QStringLiteral("SELECT COUNT(*) FROM CUSTOMER")) >= 24);
        QVERIFY(count(db, QStringLiteral("SELECT COUNT(*) FROM PRODUCT")) >= 24);
        // Receipts scheduled, confirmed and deleted; shipments with slips.
        QVERIFY(count(db, QStringLiteral("SELECT COUNT(*) FROM STOCK WHERE NUMBER >= 0 AND "
                                         "CONFIRMEDFLAG = 0 AND DELETEDFLAG = 0")) > 0);
        QVERIFY(count(db, QStringLiteral("SELECT COUNT(*) FROM STOCK WHERE NUMBER >= 0 AND "
                                         "CONFIRMEDFLAG = 1")) > 0);
        QVERIFY(count(db, QStringLiteral("SELECT COUNT(*) FROM STOCK WHERE DELETEDFLAG = 1")) > 0);
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM STOCK WHERE NUMBER < 0 AND "
                                          "SLIPID IS NULL")),
                 0);
        QVERIFY(count(db, QStringLiteral("SELECT COUNT(*) FROM STOCK WHERE NUMBER < 0 AND "
                                         "CONFIRMEDFLAG = 0")) > 0);
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM STOCK WHERE NUMBER >= 0 AND "
                                          "SLIPID IS NOT NULL")),
                 0);
        // Readings are hiragana; names are Japanese.
        Query q = db.run(QStringLiteral("SELECT NAME, YOMIGANA FROM CUSTOMER"));
        while (q.next()) {
            const QString reading = q.value(1).toString();
            QVERIFY2(!reading.isEmpty(), qPrintable(q.value(0).toString()));
            for (QChar c : reading)
                QVERIFY2(c.unicode() >= 0x3041 && c.unicode() <= 0x30ff, qPrintable(reading));
        }
        // The sample is usable through the components: stock and back order.
        SqlProduct products(std::make_shared<Database>(path, osLoginName()));
        auto list = products.GetProductList();
        bool backOrdered = false;
        for (list->MoveFirst(); !list->IsEOF(); list->MoveNext())
            backOrdered |= list->Fields(QStringLiteral("BACKORDER")).Value().toInt() > 0;
        QVERIFY(backOrdered);

        // Loading twice is refused; another file gets exactly the same data.
        r = admin(path, {QStringLiteral("sample")});
        QCOMPARE(r.exitCode, 1);
        const QString other = dir.path() + QStringLiteral("/again.sqlite");
        QCOMPARE(admin(other, {QStringLiteral("sample")}).exitCode, 0);
        Database again(other, osLoginName());
        QStringList rows;
        Query dump =
            again.run(QStringLiteral("SELECT NAME || YOMIGANA || ADDRESS || COALESCE(BILLDAY, '') "
                                     "FROM CUSTOMER ORDER BY ID"));
        while (dump.next())
            rows << dump.value(0).toString();
        QCOMPARE(rows.join(u'\n'), firstDump);
    }

    void generate()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/velmora.sqlite");
        const Result r = admin(path, {QStringLiteral("generate"), QStringLiteral("200")});
        QCOMPARE(r.exitCode, 0);
        Database db(path, osLoginName());
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM CUSTOMER")), 200);
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM PRODUCT")), 10);
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM STOCK")), 200);
    }

    // --slips: each customer's delivered slips, their lines shipped and
    // confirmed, totals the closing can bill.
    void generateSlips()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/velmora.sqlite");
        const Result r = admin(path, {QStringLiteral("generate"), QStringLiteral("100"),
                                      QStringLiteral("--slips"), QStringLiteral("3")});
        QCOMPARE(r.exitCode, 0);
        Database db(path, osLoginName());
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM SLIP WHERE STATE = 1")), 300);
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(DISTINCT CUSTOMERID) FROM SLIP")), 100);
        const qint64 lines = count(db, QStringLiteral("SELECT COUNT(*) FROM SLIPLINE"));
        QVERIFY(lines >= 300 && lines <= 3000);
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM STOCK WHERE SLIPLINENO IS NOT "
                                          "NULL AND CONFIRMEDFLAG = 1")),
                 lines);
        QCOMPARE(
            count(db, QStringLiteral("SELECT COUNT(*) FROM SLIP S WHERE SALES10 + SALES8 <> "
                                     "(SELECT SUM(AMOUNT) FROM SLIPLINE WHERE SLIPID = S.ID)")),
            0);
        QVERIFY2(r.out.contains(QStringLiteral("伝票 300 件")), qPrintable(r.out));
        QCOMPARE(admin(path, {QStringLiteral("closing"), QStringLiteral("2026-03-31")}).exitCode,
                 0);
    }

    // A file of the previous version gets its products' sums from its
    // movements when it is opened; check proves them and names a product
    // whose kept sums no longer match.
    // The history as the tool prints it, newest first, a line a field; a
    // record the user may not see is refused; pruning is the administrator's.
    void history()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/velmora.sqlite");
        const QString me = osLoginName();
        QCOMPARE(admin(path, {QStringLiteral("init")}).exitCode, 0);
        const QString now = conv::plainText(currentDateTime()).left(10); // the date only
        qint32 id = 0;
        {
            SqlCustomer customers(std::make_shared<Database>(path, me));
            id = customers.AddCustomer(QStringLiteral("山田商事"), QStringLiteral("やまだ"), {}, {},
                                       {}, {}, {});
            customers.UpdateCustomer(id, QStringLiteral("山田物産"), QStringLiteral("やまだ"), {},
                                     {}, {}, {}, {});
            customers.DeleteCustomer(id);
        }
        Result r = admin(
            path, {QStringLiteral("history"), QStringLiteral("customers"), QString::number(id)});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines.at(0), QStringLiteral("日時\t利用者\t項目\t変更前\t変更後"));
        const QStringList expected{"削除ずみ\tいいえ\tはい", "顧客名\t山田商事\t山田物産",
                                   "よみがな\t\tやまだ", "顧客名\t\t山田商事"};
        for (int i = 0; i < expected.size(); ++i) {
            const QStringList cells = lines.at(i + 1).split(u'\t');
            QCOMPARE(cells.size(), 5);
            QVERIFY2(cells.at(0).startsWith(now), qPrintable(cells.at(0)));
            QCOMPARE(cells.at(1), me);
            QCOMPARE(cells.mid(2).join(u'\t'), expected.at(i));
        }

        // Someone who does not see deleted customers learns nothing of it.
        QCOMPARE(admin(path, {"grant", "hanako", "0x01", "--new"}).exitCode, 0);
        {
            SqlUtility staff(std::make_shared<Database>(path, QStringLiteral("hanako")));
            QString description;
            VELMORA_ERROR_OF(staff.GetHistory(QStringLiteral("CUSTOMER"), id), description);
        }
        r = admin(path, {QStringLiteral("history"), QStringLiteral("stock"), QStringLiteral("42")});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("入出庫番号 42 のデータが見つかりません")),
                 qPrintable(r.err));

        r = admin(path,
                  {QStringLiteral("history"), QStringLiteral("--prune"), QStringLiteral("0")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains(QStringLiteral("4 件削除しました")), qPrintable(r.out));
        r = admin(path,
                  {QStringLiteral("history"), QStringLiteral("CUSTOMER"), QString::number(id)});
        QCOMPARE(r.out.split(u'\n', Qt::SkipEmptyParts).size(), 1);
    }

    void checkProvesTheStockSums()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/velmora.sqlite");
        QCOMPARE(admin(path, {QStringLiteral("generate"), QStringLiteral("300")}).exitCode, 0);
        const QString sums = QStringLiteral(
            "SELECT P.ID, COALESCE(SUM(CASE WHEN S.CONFIRMEDFLAG = 1 THEN S.NUMBER END), 0), "
            "COALESCE(SUM(CASE WHEN S.CONFIRMEDFLAG = 0 AND S.NUMBER < 0 THEN -S.NUMBER END), 0) "
            "FROM PRODUCT P LEFT JOIN STOCK S ON S.PRODUCTID = P.ID AND S.DELETEDFLAG = 0 "
            "GROUP BY P.ID ORDER BY P.ID");
        auto listed = [](RowSet& rows) {
            QStringList out;
            for (rows.MoveFirst(); !rows.IsEOF(); rows.MoveNext())
                out << QStringLiteral("%1 %2 %3")
                           .arg(rows.Fields(QStringLiteral("ID")).Value().toInt())
                           .arg(rows.Fields(QStringLiteral("STOCK")).Value().toInt())
                           .arg(rows.Fields(QStringLiteral("BACKORDER")).Value().toInt());
            return out;
        };
        auto summed = [&](Database& db) {
            QStringList out;
            Query q = db.run(sums);
            while (q.next())
                out << QStringLiteral("%1 %2 %3")
                           .arg(q.value(0).toInt())
                           .arg(q.value(1).toInt())
                           .arg(q.value(2).toInt());
            return out;
        };
        {
            // Back to the version before the kept sums, with movements the
            // kept sums never saw: the sales step after them goes first.
            Database db(path, osLoginName());
            for (const char* sql :
                 {"DROP TABLE SLIPLINE",
                  "DROP TABLE SLIP",
                  "DROP TABLE BILL",
                  "DROP TABLE PAYMENT",
                  "DROP TABLE OFFICE",
                  "DELETE FROM VELMORA_CHANGES WHERE TABLENAME IN "
                  "('SLIP', 'BILL', 'PAYMENT', 'OFFICE')",
                  "DROP INDEX STOCK_SLIP",
                  "ALTER TABLE STOCK DROP COLUMN SLIPLINENO",
                  "ALTER TABLE PRODUCT DROP COLUMN TAXRATE",
                  "DROP TABLE VELMORA_HISTORY",
                  "DROP TRIGGER CUSTOMER_HISTORY_ADDED",
                  "DROP TRIGGER CUSTOMER_HISTORY_CHANGED",
                  "DROP TRIGGER PRODUCT_HISTORY_ADDED",
                  "DROP TRIGGER PRODUCT_HISTORY_CHANGED",
                  "DROP TRIGGER STOCK_HISTORY_ADDED",
                  "DROP TRIGGER STOCK_HISTORY_CHANGED",
                  "DROP TRIGGER STOCK_MOVEDFROM",
                  "DROP TRIGGER STOCK_REMOVEDFROM",
                  "DROP TABLE VELMORA_MOVEDFROM",
                  "DROP TRIGGER PRODUCTSTOCK_NEWPRODUCT",
                  "DROP TRIGGER PRODUCTSTOCK_NOPRODUCT",
                  "DROP TRIGGER PRODUCTSTOCK_ADD",
                  "DROP TRIGGER PRODUCTSTOCK_CHANGE",
                  "DROP TRIGGER PRODUCTSTOCK_REMOVE",
                  "DROP TABLE PRODUCTSTOCK",
                  "DROP INDEX STOCK_PRODUCT_NUMBER",
                  "CREATE INDEX STOCK_PRODUCT ON STOCK (PRODUCTID, DELETEDFLAG, CONFIRMEDFLAG)",
                  "UPDATE STOCK SET CONFIRMEDFLAG = 1 - CONFIRMEDFLAG WHERE ID % 7 = 0",
                  "UPDATE STOCK SET DELETEDFLAG = 1 WHERE ID % 11 = 0"})
                db.run(QString::fromLatin1(sql));
            // The kept sums came with the fourth step (version 3 to 4).
            db.run(QStringLiteral("UPDATE VELMORA_SCHEMA SET VERSION = 3"));
        }
        auto db = std::make_shared<Database>(path, osLoginName());
        QCOMPARE(Schema(*db).version(), Schema::latestVersion());
        auto rows = SqlProduct(db).GetProductList();
        QCOMPARE(listed(*rows), summed(*db));
        Result r = admin(path, {QStringLiteral("check")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));

        db->run(QStringLiteral("UPDATE PRODUCTSTOCK SET BACKORDER = BACKORDER + 1 "
                               "WHERE PRODUCTID = 3"));
        r = admin(path, {QStringLiteral("check")});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("製品番号 3:")), qPrintable(r.err));
        QCOMPARE(r.err.count(QStringLiteral("在庫の集計が入出庫と合いません")), 1);
    }
};

QTEST_GUILESS_MAIN(TestAdmin)
#include "tst_admin.moc"
