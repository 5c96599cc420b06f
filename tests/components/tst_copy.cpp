// velmora-admin copy: an office moved from its SQLite file into a fresh
// database of the fixture's engine and back out into a new file, compared
// cell for cell; targets that hold records, and copies that fail halfway,
// leave the target as it was.

#include "ComponentFixture.h"
#include "OsLogin.h"
#include "SampleData.h"
#include "SqliteConnection.h"
#include "TestSupport.h"
#include "UserRights.h"

#include <QProcess>
#include <QTest>

using namespace velmora;
using namespace velmora::test;

namespace {

using Result = ProcessResult;

Result copy(const QString& from, const QString& to)
{
    return runProcess(QStringLiteral(VELMORA_ADMIN), {QStringLiteral("copy"), from, to});
}

// Every cell of the office's tables, in key order, Null told apart from an
// empty text.
QStringList dump(Database& db)
{
    QStringList rows;
    const char* const tables[][2] = {
        {"USERS", "LOGIN, RIGHTS, MADEDATE"},
        {"CUSTOMER", "ID, NAME, YOMIGANA, ZIP, ADDRESS, TELEPHONE, FAX, MEMO, BILLDAY, MADEUSER, "
                     "MADEDATE, LASTUSER, LASTDATE, DELETEDFLAG"},
        {"PRODUCT",
         "ID, PRODUCTNAME, YOMIGANA, PRICE, MEMO, MADEUSER, MADEDATE, LASTUSER, LASTDATE, "
         "DELETEDFLAG"},
        {"STOCK", "ID, PRODUCTID, DATE, NUMBER, MEMO, CONFIRMEDFLAG, DUEDATE, SLIPID, MADEUSER, "
                  "MADEDATE, LASTUSER, LASTDATE, DELETEDFLAG, SLIPLINENO"},
        {"VELMORA_HISTORY",
         "ID, TABLENAME, RECORDID, VERSION, CHANGEDATE, LOGIN, FIELD, OLDVALUE, NEWVALUE"},
        {"BILL", "ID, CUSTOMERID, CLOSINGDATE, PREVIOUSDATE, PREVIOUS, PAID, CARRIED, SALES10, "
                 "TAX10, SALES8, TAX8, DUE, MADEUSER, MADEDATE, LASTUSER, LASTDATE, DELETEDFLAG"},
        {"SLIP", "ID, CUSTOMERID, SLIPDATE, DELIVERYDATE, MEMO, STATE, COUNTERSLIPID, BILLID, "
                 "SALES10, TAX10, SALES8, TAX8, TOTAL, MADEUSER, MADEDATE, LASTUSER, LASTDATE, "
                 "DELETEDFLAG"},
        {"SLIPLINE",
         "SLIPID * 1000 + LINENO, PRODUCTID, QUANTITY, UNITPRICE, TAXRATE, AMOUNT, MEMO"},
        {"PAYMENT", "ID, CUSTOMERID, PAYDATE, AMOUNT, KIND, MEMO, MADEUSER, MADEDATE, LASTUSER, "
                    "LASTDATE, DELETEDFLAG"},
        {"OFFICE", "NAME, ADDRESS, TELEPHONE, REGISTRATION, BANK, ROUNDING"},
    };
    for (const auto& table : tables) {
        Query q = db.run(QStringLiteral("SELECT %1 FROM %2 ORDER BY 1").arg(table[1], table[0]));
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < q.columnCount(); ++i)
                cells << (q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
            rows << QString::fromLatin1(table[0]) + u':' + cells.join(u'|');
        }
    }
    return rows;
}

qint64 single(Database& db, const QString& sql, const QVariantList& values = {})
{
    Query q = db.run(sql, values);
    return q.next() ? q.value(0).toLongLong() : -1;
}

// The highest ID the customer counter has given out.
qint64 customerCounter(Database& db)
{
    return db.isServer() ? single(db, QStringLiteral("SELECT last_value FROM customer_id_seq"))
                         : single(db, QStringLiteral("SELECT seq FROM sqlite_sequence "
                                                     "WHERE name = 'CUSTOMER'"));
}

const QString kHanako = otherLogin(QStringLiteral("hanako"));
// Quotes in a login name: the role is still created under exactly that name.
const QString kQuoted = QStringLiteral("o'hara \"jr\"");

// An office in a SQLite file as its users made it: the sample data, rights
// for several logins (the target's administrator among them, so that the
// users come back exactly), records stamped by another login at another time,
// and a customer counter past the highest ID left.
QString makeOffice(const QString& path)
{
    auto db = std::make_shared<Database>(path, osLoginName());
    SampleData::load(*db);
    SampleData::loadSales(*db);
    UserRights(*db).grant(kAdmin, Rights::Creator);
    UserRights(*db).grant(kHanako, Rights::StockManager | Rights::StockStaff);
    UserRights(*db).grant(kQuoted, Rights::CustomerStaff);
    setClockForTesting([] { return at(2026, 6, 2, 14, 30, 5); });
    {
        auto hanako = std::make_shared<Database>(path, kHanako);
        SqlProduct products(hanako);
        const qint32 receipt = products.AddStock(QStringLiteral("2026/06/03"), 1,
                                                 QStringLiteral("12"), QStringLiteral("臨時"));
        products.ConfirmStock(receipt);
    }
    // A slip stamped later than its shipments, as invoicing it leaves them:
    // the copies keep both stamps.
    db->run(QStringLiteral("UPDATE SLIP SET LASTDATE = '2026-06-09 10:00:00' WHERE ID = "
                           "(SELECT MIN(SLIPID) FROM STOCK WHERE SLIPID IS NOT NULL)"));
    // A customer entered and then removed by hand: its ID must never come back.
    db->run(QStringLiteral("DELETE FROM CUSTOMER WHERE ID = ?"),
            {SqlCustomer(db).AddCustomer(QStringLiteral("削除済み"), {}, {}, {}, {}, {}, {})});
    setClockForTesting({});
    return path;
}

} // namespace

class TestCopy : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        prepareEnvironment();
        VELMORA_REQUIRE_ENGINE();
    }

    void roundTrip()
    {
        QTemporaryDir dir;
        const QString source = makeOffice(dir.path() + QStringLiteral("/office.sqlite"));
        QStringList original;
        qint64 counter = 0;
        {
            Database db(source, osLoginName());
            original = dump(db);
            counter = customerCounter(db);
            QVERIFY(counter > single(db, QStringLiteral("SELECT MAX(ID) FROM CUSTOMER")));
        }

        ComponentFixture f;
        Result r = copy(source, f.path());
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains(QStringLiteral("顧客 40 件")), qPrintable(r.out));
        // Stamps, IDs, flags and rights as they were, though the server's
        // clock is pinned elsewhere and the copier is another login.
        QCOMPARE(dump(*f.admin()), original);
        QCOMPARE(customerCounter(*f.admin()), counter);

        if (onPostgres()) {
            // The logins have their roles, in the application role, and
            // the server applies their copied rights.
            for (const QString& login : {kHanako, kQuoted, osLoginName()})
                QCOMPARE(single(*f.admin(),
                                QStringLiteral("SELECT pg_has_role(?::name, ?::name, "
                                               "'MEMBER')::integer"),
                                {login, pgschema::kApplicationRole}),
                         1);
            auto staff = std::make_shared<Database>(f.locationFor(kQuoted), QString());
            QCOMPARE(SqlUtility(staff).GetUserRights(), Rights::CustomerStaff);
            QCOMPARE(SqlCustomer(staff).GetCustomerList()->RecordCount(),
                     single(*f.admin(),
                            QStringLiteral("SELECT COUNT(*) FROM CUSTOMER WHERE DELETEDFLAG = 0")));
        }

        const QString back = dir.path() + QStringLiteral("/back.sqlite");
        r = copy(f.locationFor(kAdmin), back);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        auto returned = std::make_shared<Database>(back, osLoginName());
        QCOMPARE(dump(*returned), original);
        QCOMPARE(customerCounter(*returned), counter);

        // The next customer gets a fresh ID on both.
        QCOMPARE(SqlCustomer(f.admin()).AddCustomer(QStringLiteral("新規"), {}, {}, {}, {}, {}, {}),
                 qint32(counter + 1));
        QCOMPARE(SqlCustomer(returned).AddCustomer(QStringLiteral("新規"), {}, {}, {}, {}, {}, {}),
                 qint32(counter + 1));
    }

    void refusedOrFailed_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("needle");
        QTest::newRow("a customer") << "customer" << QStringLiteral("既に記録があります");
        QTest::newRow("a product") << "product" << QStringLiteral("既に記録があります");
        QTest::newRow("a second user") << "user" << QStringLiteral("既に記録があります");
        // The source itself is faulty: a movement of a product that is not
        // there fails halfway, after the users and customers went in.
        QTest::newRow("fails halfway") << "fresh" << QStringLiteral("元のまま");
        // A file keeps a NUL in a text; the record and field are named.
        QTest::newRow("a NUL in the source")
            << "nul" << QStringLiteral("CUSTOMER（ID 2）の ADDRESS に NUL 文字");
    }

    void refusedOrFailed()
    {
        QFETCH(QString, target);
        QFETCH(QString, needle);
        QTemporaryDir dir;
        const QString source = makeOffice(dir.path() + QStringLiteral("/office.sqlite"));
        const QString ghost =
            QStringLiteral("copy_ghost_%1").arg(QCoreApplication::applicationPid());
        if (target == QLatin1String("fresh")) {
            Database opened(source, osLoginName());
            UserRights(opened).grant(ghost, Rights::CustomerStaff);
            SqliteConnection raw(source, SqliteConnection::Mode::ReadWrite);
            raw.execute(QStringLiteral("PRAGMA foreign_keys = OFF"), {});
            raw.execute(QStringLiteral("UPDATE STOCK SET PRODUCTID = 9999 WHERE ID = 3"), {});
        } else if (target == QLatin1String("nul")) {
            SqliteConnection raw(source, SqliteConnection::Mode::ReadWrite);
            raw.execute(QStringLiteral("UPDATE CUSTOMER SET ADDRESS = 'a' || char(0) || 'b' "
                                       "WHERE ID = 2"),
                        {});
        }

        ComponentFixture f;
        if (target == QLatin1String("customer"))
            SqlCustomer(f.admin()).AddCustomer(QStringLiteral("先客"), {}, {}, {}, {}, {}, {});
        else if (target == QLatin1String("product"))
            SqlProduct(f.admin()).AddProduct(QStringLiteral("品"), {}, QStringLiteral("100"), {});
        else if (target == QLatin1String("user"))
            UserRights(*f.admin()).grant(kHanako, Rights::StockStaff);
        const QStringList before = dump(*f.admin());

        Result r = copy(source, f.path());
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(needle), qPrintable(r.err));
        QCOMPARE(dump(*f.admin()), before);
        if (onPostgres())
            QCOMPARE(single(*f.admin(),
                            QStringLiteral("SELECT COUNT(*) FROM pg_roles WHERE rolname = ?"),
                            {ghost}),
                     0);

        if (target == QLatin1String("fresh")) {
            // A file the failed copy would have created is not left behind.
            const QString file = dir.path() + QStringLiteral("/new.sqlite");
            r = copy(source, file);
            QCOMPARE(r.exitCode, 1);
            QVERIFY(!QFile::exists(file));
        }
    }

    void badLocations()
    {
        QTemporaryDir dir;
        const QString missing = dir.path() + QStringLiteral("/missing.sqlite");
        const QString target = dir.path() + QStringLiteral("/target.sqlite");
        Result r = copy(missing, target);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("コピー元")), qPrintable(r.err));
        QVERIFY(!QFile::exists(missing));
        QVERIFY(!QFile::exists(target));

        const QString source = makeOffice(dir.path() + QStringLiteral("/office.sqlite"));
        r = copy(source, dir.path() + QStringLiteral("/./office.sqlite"));
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("同じ")), qPrintable(r.err));
    }
};

QTEST_GUILESS_MAIN(TestCopy)
#include "tst_copy.moc"
