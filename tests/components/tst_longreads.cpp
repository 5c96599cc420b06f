// A list takes as long as the link makes it: on the server its read is never
// cut by the limit that ends any other statement.

#include "ComponentFixture.h"
#include "ListStream.h"
#include "PgConnection.h"
#include "ServerHooks.h"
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

    // A list's rows are read as they come. Its end is only ever its real
    // end: a failure part way throws rather than leaving a short list, and
    // the connection is ready for the next statement whatever happened
    // (inside a pipeline that began the transaction, or alone).
    void aStreamEndsWholeOrFails_data()
    {
        QTest::addColumn<QString>("select");
        QTest::addColumn<int>("dropAfter");   // rows read before the cursor is dropped
        QTest::addColumn<bool>("endSession"); // the session is ended after the first rows
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("inTransaction"); // a BEGIN goes with the query
        const QString all = QStringLiteral("SELECT I, repeat('x', 200) FROM generate_series(1, "
                                           "20000) AS I");
        const QString failing = QStringLiteral("SELECT 10 / (I - 15000), repeat('x', 200) FROM "
                                               "generate_series(1, 20000) AS I");
        for (const bool begun : {false, true}) {
            const char* const how = begun ? "in a transaction" : "alone";
            QTest::addRow("read to its end, %s", how) << all << -1 << false << false << begun;
            QTest::addRow("an error part way, %s", how) << failing << -1 << false << true << begun;
            QTest::addRow("dropped part way, %s", how) << all << 100 << false << false << begun;
            QTest::addRow("session ended part way, %s", how) << all << -1 << true << true << begun;
        }
    }

    void aStreamEndsWholeOrFails()
    {
        QFETCH(QString, select);
        QFETCH(int, dropAfter);
        QFETCH(bool, endSession);
        QFETCH(bool, fails);
        QFETCH(bool, inTransaction);
        ComponentFixture f;
        PgConnection reader(f.locationFor(kAdmin));
        Query pid(reader.execute(QStringLiteral("SELECT pg_backend_pid()"), {}));
        QVERIFY(pid.next());
        const qint64 backend = pid.value(0).toLongLong();
        if (inTransaction)
            reader.defer(QStringLiteral("BEGIN"), {});
        int rows = 0;
        bool failed = false;
        try {
            std::unique_ptr<SqlCursor> cursor = reader.stream(select, {});
            while (cursor->next()) {
                QCOMPARE(cursor->utf8(1).size(), 200);
                ++rows;
                if (rows == dropAfter)
                    break;
                if (endSession && rows == 10) {
                    PgConnection other(f.locationFor(kAdmin));
                    other.execute(QStringLiteral("SELECT pg_terminate_backend(?)"), {backend});
                }
            }
        } catch (const SqlError& error) {
            failed = true;
            QCOMPARE(error.kind() == SqlErrorKind::ConnectionLost, endSession);
        }
        QCOMPARE(failed, fails);
        if (!fails)
            QCOMPARE(rows, dropAfter > 0 ? dropAfter : 20000);
        else // the rows before the failure came as they were made
            QVERIFY(rows > 0 && rows < 20000);
        if (endSession) {
            QVERIFY(reader.isLost());
            return;
        }
        // A stream dropped part way is not read to its end: its session goes,
        // and the connection is made again for the next statement.
        if (dropAfter > 0) {
            QVERIFY(reader.isLost());
            reader.reconnect({});
            inTransaction = false;
        }
        // The connection goes on: the transaction (aborted by a failure)
        // ends, and the next statement runs.
        if (inTransaction)
            reader.execute(QStringLiteral("ROLLBACK"), {});
        Query after(
            reader.execute(QStringLiteral("SELECT count(*) FROM generate_series(1, 3)"), {}));
        QVERIFY(after.next());
        QCOMPARE(after.value(0).toInt(), 3);
    }

    // A list no longer wanted stops waiting for a server slow to send its
    // first row: its session is given up at once rather than when the row
    // comes.
    void aCancelledStreamStopsWaiting()
    {
        struct Unwanted : ListSink {
            Unwanted() { setCurrent(this); }
            ~Unwanted() override { setCurrent(nullptr); }
            int chunkRows() override { return 50; }
            void take(std::unique_ptr<RowSet>) override { throw Cancelled(); }
            void check() override { throw Cancelled(); }
            bool isCancelled() const override { return true; }
        } unwanted;
        ComponentFixture f;
        PgConnection reader(f.locationFor(kAdmin));
        std::unique_ptr<SqlCursor> cursor =
            reader.stream(QStringLiteral("SELECT 1 FROM pg_sleep(600)"), {});
        QVERIFY_THROWS_EXCEPTION(ListSink::Cancelled, cursor->next());
        cursor.reset();
        QVERIFY(reader.isLost());
        reader.reconnect({});
        Query after(reader.execute(QStringLiteral("SELECT 2"), {}));
        QVERIFY(after.next());
        QCOMPARE(after.value(0).toInt(), 2);
    }

    // A long wait says what it waits for: another session's lock, or an
    // answer that is simply long in coming.
    void waitsSayWhatTheyWaitFor_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<bool>("lock");
        QTest::newRow("a long read") << QStringLiteral("SELECT pg_sleep(0.5)") << false;
        QTest::newRow("a long read of rows")
            << QStringLiteral("SELECT ID FROM CUSTOMER, pg_sleep(0.5)") << false;
        QTest::newRow("a held row written")
            << QStringLiteral("UPDATE CUSTOMER SET NAME = '後' WHERE ID = {held}") << true;
        QTest::newRow("a held row locked")
            << QStringLiteral("SELECT ID FROM CUSTOMER WHERE ID = {held} FOR UPDATE") << true;
    }

    void waitsSayWhatTheyWaitFor()
    {
        QFETCH(QString, statement);
        QFETCH(bool, lock);
        ComponentFixture f;
        const qint32 held =
            SqlCustomer(f.admin()).AddCustomer(QStringLiteral("山田商事"), {}, {}, {}, {}, {}, {});
        PgConnection holder(f.locationFor(kAdmin));
        holder.execute(
            QStringLiteral("BEGIN; UPDATE CUSTOMER SET NAME = '前' WHERE ID = %1").arg(held), {});

        struct Waits : ServerHooks {
            QList<int> busy, arriving;
            void busyWaiting(int waitedMs) override { busy << waitedMs; }
            void loading(int waitedMs, int) override { arriving << waitedMs; }
        };
        auto waits = std::make_shared<Waits>();
        ServerHooks::install(waits);
        struct Restore {
            ~Restore() { ServerHooks::install(nullptr); }
        } restore;
        PgConnection waiter(f.locationFor(kAdmin));
        waiter.execute(QStringLiteral("SET lock_timeout = 600"), {});
        try {
            waiter.execute(statement.replace(QStringLiteral("{held}"), QString::number(held)), {});
            QVERIFY(!lock);
        } catch (const SqlError&) {
            QVERIFY(lock); // the lock never came
        }
        const QList<int>& told = lock ? waits->busy : waits->arriving;
        QVERIFY(!told.isEmpty());
        QVERIFY(told.first() > 0);
        QCOMPARE(told.last(), 0);
        QVERIFY2((lock ? waits->arriving : waits->busy).isEmpty(), "said the other wait");
        QVERIFY(!ServerHooks::waiting());
    }
};

QTEST_MAIN(TestLongReads)
#include "tst_longreads.moc"
