// A list takes as long as the link makes it: on the server its read is never
// cut by the limit that ends any other statement.

#include "ComponentFixture.h"
#include "SqlCustomer.h"
#include "SqlProduct.h"
#include "TestSupport.h"

#include <QTest>
#include <functional>

using namespace velmora;
using namespace velmora::test;

namespace {
using ListRead = std::function<int(const std::shared_ptr<Database>&)>;
constexpr int kRows = 20000;
} // namespace

Q_DECLARE_METATYPE(ListRead)

class TestLongReads : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        prepareEnvironment();
        if (!onPostgres())
            QSKIP("a file has no statement limit (VELMORA_TEST_POSTGRES)");
        VELMORA_REQUIRE_ENGINE();
    }

    void aListOutlastsTheStatementLimit_data()
    {
        QTest::addColumn<ListRead>("read");
        QTest::newRow("customers") << ListRead([](const std::shared_ptr<Database>& db) {
            return SqlCustomer(db).GetCustomerList()->RecordCount();
        });
        QTest::newRow("products") << ListRead([](const std::shared_ptr<Database>& db) {
            return SqlProduct(db).GetProductList()->RecordCount();
        });
        QTest::newRow("stock") << ListRead([](const std::shared_ptr<Database>& db) {
            return SqlProduct(db).GetStockList(0, {}, {}, {}, {})->RecordCount();
        });
    }

    void aListOutlastsTheStatementLimit()
    {
        QFETCH(ListRead, read);
        ComponentFixture f;
        Database& admin = *f.admin();
        const QString stamp = QStringLiteral("2026-05-01 09:00:00");
        admin.run(QStringLiteral("INSERT INTO CUSTOMER (NAME, YOMIGANA, ZIP, ADDRESS, TELEPHONE, "
                                 "FAX, MEMO, MADEUSER, MADEDATE, LASTUSER, LASTDATE) "
                                 "SELECT '顧客' || I, '', '', '', '', '', '', ?, ?::timestamp, ?, "
                                 "?::timestamp FROM generate_series(1, ?) AS I"),
                  {kAdmin, stamp, kAdmin, stamp, kRows});
        admin.run(QStringLiteral("INSERT INTO PRODUCT (PRODUCTNAME, YOMIGANA, PRICE, MEMO, "
                                 "MADEUSER, MADEDATE, LASTUSER, LASTDATE) "
                                 "SELECT '製品' || I, '', 100, '', ?, ?::timestamp, ?, "
                                 "?::timestamp FROM generate_series(1, ?) AS I"),
                  {kAdmin, stamp, kAdmin, stamp, kRows});
        admin.run(QStringLiteral("INSERT INTO STOCK (PRODUCTID, DATE, NUMBER, MEMO, MADEUSER, "
                                 "MADEDATE, LASTUSER, LASTDATE) "
                                 "SELECT P.ID, ?::timestamp, 1, '', ?, ?::timestamp, ?, "
                                 "?::timestamp FROM PRODUCT P"),
                  {stamp, kAdmin, stamp, kAdmin, stamp});

        // A limit far below what the rows take to read: every other
        // statement still meets it.
        auto db = f.open(kAdmin);
        db->run(QStringLiteral("SET statement_timeout = 1"));
        QCOMPARE(read(db), kRows);
        Query limit = db->run(QStringLiteral("SHOW statement_timeout"));
        QVERIFY(limit.next());
        QCOMPARE(limit.value(0).toString(), QStringLiteral("1ms"));
        QVERIFY_THROWS_EXCEPTION(ComponentError, db->run(QStringLiteral("SELECT pg_sleep(0.05)")));
    }
};

QTEST_MAIN(TestLongReads)
#include "tst_longreads.moc"
