#include "AppInfo.h"
#include "ComponentFixture.h"
#include "TestSupport.h"

#include <QProcess>
#include <QTest>

using namespace velmora;
using namespace velmora::test;

namespace {
struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

Result admin(const QString& database, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELMORA_DATABASE"), database);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VELMORA_ADMIN), arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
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
        QTest::newRow("grant without mask")
            << QStringList{"grant", "hanako"} << 2 << QStringLiteral("引数が 2 個");
        QTest::newRow("grant, unreadable mask")
            << QStringList{"grant", "hanako", "0xZZ"} << 2 << QStringLiteral("「0xZZ」");
        QTest::newRow("grant, mask beyond 32 bits")
            << QStringList{"grant", "hanako", "0x100000000"} << 2 << QStringLiteral("権限");
        QTest::newRow("copy without a target")
            << QStringList{"copy", "office.sqlite"} << 2 << QStringLiteral("引数が 2 個");
        QTest::newRow("generate nothing")
            << QStringList{"generate", "0"} << 2 << QStringLiteral("1 以上");
        QTest::newRow("generate letters")
            << QStringList{"generate", "many"} << 2 << QStringLiteral("1 以上");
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

    void initUsersGrant()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/velmora.sqlite");
        const QString me = Database::osLoginName();

        Result r = admin(path, {QStringLiteral("init")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains(QStringLiteral("作成しました")), qPrintable(r.out));
        r = admin(path, {QStringLiteral("init")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains(QStringLiteral("最新")), qPrintable(r.out));

        QCOMPARE(admin(path, {"grant", "hanako", "0x24"}).exitCode, 0);
        QCOMPARE(admin(path, {"grant", "taro", "16"}).exitCode, 0);
        r = admin(path, {QStringLiteral("users")});
        QCOMPARE(r.exitCode, 0);
        QStringList expected{QStringLiteral("hanako\t0x24"), me + QStringLiteral("\t0xff"),
                             QStringLiteral("taro\t0x10")};
        expected.sort();
        QCOMPARE(r.out.split(u'\n', Qt::SkipEmptyParts), expected);

        // Rights granted here are what the components enforce.
        QCOMPARE(
            SqlUtility(std::make_shared<Database>(path, QStringLiteral("hanako"))).GetUserRights(),
            0x24);

        // Without the administrator's right the tool refuses, with exit code 1.
        QCOMPARE(admin(path, {"grant", me, "0x01"}).exitCode, 0);
        r = admin(path, {"grant", "hanako", "0xff"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(kDenied), qPrintable(r.err));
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
            Database db(path, Database::osLoginName());
            QStringList rows;
            Query q = db.run(QStringLiteral(
                "SELECT NAME || YOMIGANA || ADDRESS || COALESCE(BILLDAY, '') FROM CUSTOMER "
                "ORDER BY ID"));
            while (q.next())
                rows << q.value(0).toString();
            return rows.join(u'\n');
        }();

        Database db(path, Database::osLoginName());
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
        SqlProduct products(std::make_shared<Database>(path, Database::osLoginName()));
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
        Database again(other, Database::osLoginName());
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
        Database db(path, Database::osLoginName());
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM CUSTOMER")), 200);
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM PRODUCT")), 10);
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM STOCK")), 200);
    }
};

QTEST_GUILESS_MAIN(TestAdmin)
#include "tst_admin.moc"
