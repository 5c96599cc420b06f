#include "ComponentFixture.h"
#include "ComponentHost.h"
#include "ComponentRegistry.h"
#include "DatabaseLocation.h"
#include "OsLogin.h"
#include "Schema.h"
#include "SqlComponents.h"
#include "SqliteConnection.h"
#include "TestSupport.h"
#include "UserRights.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <sqlite3.h>
#include <thread>

using namespace velmora;
using namespace velmora::test;

namespace {
// Sets VELMORA_DATABASE for the life of the object.
class DatabaseVariable {
public:
    explicit DatabaseVariable(const QString& path) { set(path); }
    ~DatabaseVariable() { qunsetenv("VELMORA_DATABASE"); }
    void set(const QString& path) { qputenv("VELMORA_DATABASE", QFile::encodeName(path)); }
};

int customerCount(Database& db)
{
    Query q = db.run(QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT ID) FROM CUSTOMER"));
    q.next();
    return q.value(0).toInt() == q.value(1).toInt() ? q.value(0).toInt() : -1;
}
} // namespace

class TestDatabase : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        prepareEnvironment();
        registerSqlComponents();
    }

    void newDatabaseRegistersItsCreator()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/velmora.sqlite");
        {
            Database first(path, kAdmin);
            QVERIFY(first.created());
            QVERIFY(QFile::exists(path));
            QCOMPARE(Schema(first).version(), Schema::latestVersion());
            Query mode = first.run(QStringLiteral("PRAGMA journal_mode"));
            QVERIFY(mode.next());
            QCOMPARE(mode.value(0).toString(), QStringLiteral("wal"));
            Query keys = first.run(QStringLiteral("PRAGMA foreign_keys"));
            QVERIFY(keys.next());
            QCOMPARE(keys.value(0).toInt(), 1);
        }
        Database second(path, QStringLiteral("hanako"));
        QVERIFY(!second.created());
        QCOMPARE(second.rights(), 0);
        const QList<UserEntry> users = UserRights(second).users();
        QCOMPARE(users.size(), 1);
        QCOMPARE(users.first().login, kAdmin);
        QCOMPARE(users.first().rights, 0xff);
    }

    void refusesWhatIsNotOurs_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("needle");
        QTest::newRow("text file")
            << "text" << QStringLiteral("VelmoraUI のデータベースではありません");
        QTest::newRow("another program's database")
            << "foreign" << QStringLiteral("VelmoraUI のデータベースではありません");
        QTest::newRow("another application's schema table")
            << "application" << QStringLiteral("VelmoraUI のデータベースではありません");
        QTest::newRow("newer schema") << "newer" << QStringLiteral("新しい形式");
        QTest::newRow("a folder") << "folder" << QStringLiteral("開けません");
    }

    void refusesWhatIsNotOurs()
    {
        QFETCH(QString, kind);
        QFETCH(QString, needle);
        QTemporaryDir dir;
        // A name with what looks like a placeholder must come out unchanged.
        const QString path = dir.path() + QStringLiteral("/file%2F");
        if (kind == QLatin1String("text")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("これはデータベースではありません\n").repeated(200));
        } else if (kind == QLatin1String("foreign")) {
            SqliteConnection other(path, SqliteConnection::Mode::ReadWriteCreate);
            other.execute(QStringLiteral("CREATE TABLE notes (body TEXT)"), {});
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir(dir.path()).mkdir(QFileInfo(path).fileName()));
        } else {
            Database ours(path, kAdmin);
            ours.run(kind == QLatin1String("newer")
                         ? QStringLiteral("UPDATE VELMORA_SCHEMA SET VERSION = VERSION + 1")
                         : QStringLiteral("UPDATE VELMORA_SCHEMA SET APPLICATION = 'Other'"));
        }
        const QByteArray contentBefore = [&] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();

        QString description;
        VELMORA_ERROR_OF(Database(path, kAdmin), description);
        QVERIFY2(description.contains(needle), qPrintable(description));
        if (kind != QLatin1String("folder"))
            QVERIFY2(description.contains(path), qPrintable(description));

        // Through the registry, creation fails with the same description.
        DatabaseVariable variable(path);
        VELMORA_ERROR_OF(CreateObject<ICustomer>(kCustomerComponent), description);
        QVERIFY2(description.contains(needle), qPrintable(description));

        if (kind == QLatin1String("foreign") || kind == QLatin1String("text")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), contentBefore);
        }
    }

    void aTransactionThatLostIsRunAgain()
    {
        QTemporaryDir dir;
        Database db(dir.path() + QStringLiteral("/velmora.sqlite"), kAdmin);
        const SqlError lost(SqlErrorKind::Serialization, QStringLiteral("could not serialize"),
                            QStringLiteral("データベースのエラー"));

        // Lost twice, then done: the work of the last attempt is what stays.
        int calls = 0;
        const qint32 id = db.transact(Transaction::Write, [&] {
            const qint32 added = db.insert(
                QStringLiteral("INSERT INTO PRODUCT (PRODUCTNAME, YOMIGANA, PRICE, MEMO, MADEUSER, "
                               "MADEDATE, LASTUSER, LASTDATE) VALUES ('x', '', 0, '', 'a', "
                               "'2026-01-01 00:00:00', 'a', '2026-01-01 00:00:00')"),
                {});
            if (++calls < 3)
                throw lost;
            return added;
        });
        QCOMPARE(calls, 3);
        Query count = db.run(QStringLiteral("SELECT COUNT(*), MAX(ID) FROM PRODUCT"));
        QVERIFY(count.next());
        QCOMPARE(count.value(0).toInt(), 1);
        QCOMPARE(count.value(1).toInt(), id);

        // Always losing ends in a message, after a bounded number of tries.
        calls = 0;
        QString description;
        VELMORA_ERROR_OF(db.transact(Transaction::Write,
                                     [&] {
                                         ++calls;
                                         throw lost;
                                     }),
                         description);
        QVERIFY2(description.contains(QStringLiteral("もう一度実行してください")),
                 qPrintable(description));
        QVERIFY(calls > 1 && calls < 10);

        // Any other failure is reported at once.
        calls = 0;
        VELMORA_ERROR_OF(db.transact(Transaction::Read,
                                     [&] {
                                         ++calls;
                                         db.run(QStringLiteral("SELECT * FROM NO_SUCH_TABLE"));
                                     }),
                         description);
        QCOMPARE(calls, 1);
    }

    void aMistypedFolderCreatesNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/ofice/velmora.sqlite");
        QString description;
        VELMORA_ERROR_OF(Database(path, kAdmin), description);
        QVERIFY2(description.contains(path), qPrintable(description));
        DatabaseVariable variable(path);
        VELMORA_ERROR_OF(CreateObject<ICustomer>(kCustomerComponent), description);
        QVERIFY2(description.contains(path), qPrintable(description));
        QVERIFY(!QFileInfo::exists(dir.path() + QStringLiteral("/ofice")));
    }

    void theDefaultLocationIsMadeOnFirstUse()
    {
        // QStandardPaths test mode keeps this inside the test's own folders.
        QDir(QFileInfo(DatabaseLocation::builtInPath()).absolutePath()).removeRecursively();
        DatabaseVariable variable(QString());
        QCOMPARE(DatabaseLocation::defaultPath(), DatabaseLocation::builtInPath());
        QVERIFY(CreateObject<IUtility>(kUtilityComponent)->GetUserRights() == 0xff);
        QVERIFY(QFileInfo::exists(DatabaseLocation::builtInPath()));
        ComponentHost::instance().close();
        QDir(QFileInfo(DatabaseLocation::builtInPath()).absolutePath()).removeRecursively();
    }

    void hostSharesOneConnectionAndFollowsTheVariable()
    {
        QTemporaryDir dir;
        const QString a = dir.path() + QStringLiteral("/a.sqlite");
        const QString b = dir.path() + QStringLiteral("/b.sqlite");
        DatabaseVariable variable(a);

        const qint32 id = CreateObject<ICustomer>(kCustomerComponent)
                              ->AddCustomer(QStringLiteral("山田商事"), {}, {}, {}, {}, {}, {});
        const auto shared = ComponentHost::instance().database();
        QCOMPARE(ComponentHost::instance().database(), shared);
        QCOMPARE(shared->path(), a);
        // The creator of a new database is the operating system's user.
        QCOMPARE(CreateObject<IUtility>(kUtilityComponent)->GetUserRights(), 0xff);
        const QString madeUser =
            CreateObject<ICustomer>(kCustomerComponent)->GetCustomer(id).madeUser.toString();
        QCOMPARE(madeUser, osLoginName());
        QVERIFY(!madeUser.isEmpty());

        variable.set(b);
        QCOMPARE(CreateObject<ICustomer>(kCustomerComponent)->GetCustomerList()->RecordCount(), 0);
        QVERIFY(QFile::exists(b));
        variable.set(a);
        QCOMPARE(CreateObject<ICustomer>(kCustomerComponent)->GetCustomerList()->RecordCount(), 1);
        ComponentHost::instance().close();
    }

    void defaultsToTheDataFolder()
    {
        qunsetenv("VELMORA_DATABASE");
        QCOMPARE(DatabaseLocation::defaultPath(),
                 QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                     QStringLiteral("/velmora/velmora.sqlite"));
    }

    void settingsFileChoosesTheDatabase()
    {
        qunsetenv("VELMORA_DATABASE");
        QVERIFY(QDir().mkpath(QFileInfo(DatabaseLocation::settingsPath()).absolutePath()));
        QFile settings(DatabaseLocation::settingsPath());
        QVERIFY(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QString uri =
            QStringLiteral("postgresql://db.office.example/velmora?sslmode=require&host=a,b");
        settings.write(("# office server\ndatabase = " + uri + "\n").toUtf8());
        settings.close();
        QCOMPARE(DatabaseLocation::defaultPath(), uri);
        {
            // The environment wins over the file.
            DatabaseVariable variable(QStringLiteral("/srv/office/velmora.sqlite"));
            QCOMPARE(DatabaseLocation::defaultPath(), QStringLiteral("/srv/office/velmora.sqlite"));
        }
        QVERIFY(settings.remove());
        QCOMPARE(DatabaseLocation::defaultPath(), DatabaseLocation::builtInPath());
    }

    // A list read through a file's big page cache leaves no more there
    // than SQLite's own default cache would hold.
    void aListReadGivesItsCacheBack_data()
    {
        QTest::addColumn<bool>("stock");
        QTest::newRow("customers") << false;
        QTest::newRow("movements") << true;
    }
    void aListReadGivesItsCacheBack()
    {
        QFETCH(bool, stock);
        constexpr int kRows = 30000;
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/velmora.sqlite");
        {
            Database db(path, kAdmin);
            const QVariant stamp = db.now();
            db.transact(Transaction::Write, [&] {
                // Some 8 MB of rows, four times what the small cache holds.
                const QString rows = QStringLiteral(
                    "WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < ?) ");
                db.run(QStringLiteral("INSERT INTO PRODUCT (PRODUCTNAME, YOMIGANA, PRICE, MEMO, "
                                      "MADEUSER, MADEDATE, LASTUSER, LASTDATE) ") +
                           rows +
                           QStringLiteral("SELECT '製品' || I, '', 100, '', ?, ?, ?, ? FROM N"),
                       {kRows / 10, kAdmin, stamp, kAdmin, stamp});
                db.run(QStringLiteral("INSERT INTO CUSTOMER (NAME, YOMIGANA, ZIP, ADDRESS, "
                                      "TELEPHONE, FAX, MEMO, MADEUSER, MADEDATE, LASTUSER, "
                                      "LASTDATE) ") +
                           rows +
                           QStringLiteral("SELECT '顧客' || I, '', '', printf('%.200c', 'x'), '', "
                                          "'', '', ?, ?, ?, ? FROM N"),
                       {kRows, kAdmin, stamp, kAdmin, stamp});
                db.run(QStringLiteral("INSERT INTO STOCK (PRODUCTID, DATE, NUMBER, MEMO, "
                                      "MADEUSER, MADEDATE, LASTUSER, LASTDATE) ") +
                           rows +
                           QStringLiteral("SELECT 1 + I % ?, ?, 1, printf('%.200c', 'x'), ?, ?, "
                                          "?, ? FROM N"),
                       {kRows, kRows / 10, stamp, kAdmin, stamp, kAdmin, stamp});
            });
        }
        // A fresh connection, so that only the read fills its cache.
        auto db = std::make_shared<Database>(path, kAdmin);
        const int read = stock ? SqlProduct(db).GetStockList(0, {}, {}, {}, {})->RecordCount()
                               : SqlCustomer(db).GetCustomerList()->RecordCount();
        QCOMPARE(read, kRows);
        int used = 0, highest = 0;
        QCOMPARE(sqlite3_db_status(static_cast<SqliteConnection&>(db->connection()).handle(),
                                   SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0),
                 SQLITE_OK);
        QVERIFY2(used <= 2 * 1024 * 1024, qPrintable(QString::number(used)));
    }

    void concurrentWritersLoseNothing()
    {
        ComponentFixture f;
        // The admin tool runs as this process's user; let it write.
        UserRights(*f.admin()).grant(osLoginName(), 0x80);

        QProcess generator;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VELMORA_DATABASE"), f.path());
        generator.setProcessEnvironment(environment);
        generator.start(QStringLiteral(VELMORA_ADMIN),
                        {QStringLiteral("generate"), QStringLiteral("300")});
        QVERIFY(generator.waitForStarted());

        constexpr int threads = 4;
        constexpr int perThread = 100;
        QList<QString> failures(threads);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                try {
                    // Each thread its own connection, as each process has.
                    auto db = std::make_shared<Database>(f.path(), kAdmin);
                    SqlCustomer customers(db);
                    SqlProduct products(db);
                    for (int i = 0; i < perThread; ++i) {
                        customers.AddCustomer(QStringLiteral("顧客 %1-%2").arg(t).arg(i), {}, {},
                                              {}, {}, {}, {});
                        if (i % 10 == 0)
                            products.AddProduct(QStringLiteral("製品 %1-%2").arg(t).arg(i), {},
                                                QStringLiteral("1"), {});
                    }
                } catch (const ComponentError& e) {
                    failures[t] = e.description();
                }
            });
        }
        for (auto& worker : workers)
            worker.join();
        QVERIFY(generator.waitForFinished(60000));
        QCOMPARE(generator.exitCode(), 0);
        for (const QString& failure : failures)
            QVERIFY2(failure.isEmpty(), qPrintable(failure));

        QCOMPARE(customerCount(*f.admin()), threads * perThread + 300);
        SqlProduct products(f.admin());
        QCOMPARE(products.GetProductList()->RecordCount(), threads * perThread / 10 + 15);
        QCOMPARE(products.GetStockList(0, {}, {}, {}, {})->RecordCount(), 300);
    }
};

QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
