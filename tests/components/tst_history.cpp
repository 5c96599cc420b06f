// The history of a record, kept by the database's own triggers on both
// engines: what each kind of change leaves, who and when, who may read it,
// that nobody writes it, and pruning by age.

#include "ComponentFixture.h"
#include "TestSupport.h"

#include <QTest>
#include <functional>

using namespace velmora;
using namespace velmora::test;

namespace {

// An entry as "FIELD:old>new", Null as "-".
QStringList entries(const QList<HistoryEntry>& history)
{
    // Keeps the order the history came in, so a test that compares whole lists checks the order
    // too. An empty string and Null stay apart: an empty FAX that gets a number shows as
    // "FAX:>03-1111-3333", a BILLDAY that was Null as "BILLDAY:->20".
    QStringList out;
    const auto shown = [](const QVariant& v) {
        return v.isNull() ? QStringLiteral("-") : v.toString();
    };
    for (const HistoryEntry& e : history)
        out << e.field + u':' + shown(e.oldValue) + u'>' + shown(e.newValue);
    return out;
}

// One record of each table, made by the administrator; the change under test
// then runs on it.
struct Office {
    // The ids the adds return, 0 until then. The stock entry belongs to the product, so the two
    // are used together.
    qint32 customer = 0, product = 0, stock = 0;
};

// The tests count on what this leaves in the history: 5 entries for the customer, 2 for the
// product and 3 for the stock, one for each field given a value. The arguments left empty leave
// none. A value added or dropped here changes the expected sizes and lists further down.
Office prepare(ComponentFixture& f)
{
    Office o;
    o.customer = SqlCustomer(f.admin()).AddCustomer(
        QStringLiteral("山田商事"), QStringLiteral("やまだしょうじ"), QStringLiteral("100-0001"),
        QString(), QStringLiteral("03-1111-2222"), QString(), QStringLiteral("月末払い"));
    SqlProduct p(f.admin());
    o.product = p.AddProduct(QStringLiteral("はさみ"), {}, QStringLiteral("420"), {});
    // Needs the product's id, so the product is added first. The date goes in as 2026/05/10 and is
    // expected in the history as "2026-05-10 00:00:00".
    o.stock = p.AddStock(QStringLiteral("2026/05/10"), o.product, QStringLiteral("10"), {});
    return o;
}

using Change = std::function<void(ComponentFixture&, const Office&)>;

} // namespace

// Lets a QVariant carry the function, which the test table's "change" column and QFETCH need. The
// macro has to stand at global scope, hence outside the unnamed namespace.
Q_DECLARE_METATYPE(Change)

class TestHistory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this once before the other tests; a failure or skip here keeps them all from
    // running.
    void initTestCase()
    {
        prepareEnvironment();
        VELMORA_REQUIRE_ENGINE();
    }

    // The entries each change adds, newest change first, the fields of one
    // change in the lists' order.
    void eachChangeLeavesItsFields_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<Change>("change");
        QTest::addColumn<QStringList>("added");
        // An empty std::function, which tests as false; the test takes that as the sign to compare
        // the whole history and not just what is new.
        const Change nothing; // the add alone
        QTest::newRow("customer added: the fields that hold something")
            << "CUSTOMER" << nothing
            << QStringList{"YOMIGANA:->やまだしょうじ", "NAME:->山田商事", "ZIP:->100-0001",
                           "TELEPHONE:->03-1111-2222", "MEMO:->月末払い"};
        // The update passes every field again, but only the two whose values differ from those in
        // prepare() may leave an entry.
        QTest::newRow("customer: two fields changed")
            << "CUSTOMER" << Change([](ComponentFixture& f, const Office& o) {
                   SqlCustomer(f.admin()).UpdateCustomer(
                       o.customer, QStringLiteral("山田物産"), QStringLiteral("やまだしょうじ"),
                       QStringLiteral("100-0001"), QString(), QStringLiteral("03-1111-2222"),
                       QStringLiteral("03-1111-3333"), QStringLiteral("月末払い"));
               })
            << QStringList{"NAME:山田商事>山田物産", "FAX:>03-1111-3333"};
        QTest::newRow("customer: closing day")
            << "CUSTOMER" << Change([](ComponentFixture& f, const Office& o) {
                   SqlCustomer(f.admin()).SetBillDay(o.customer, QStringLiteral("20"));
               })
            << QStringList{"BILLDAY:->20"};
        // Two changes to the same field, so the later one comes first: the undelete's 1>0 stands
        // above the delete's 0>1.
        QTest::newRow("customer deleted, then undeleted")
            << "CUSTOMER" << Change([](ComponentFixture& f, const Office& o) {
                   SqlCustomer c(f.admin());
                   c.DeleteCustomer(o.customer);
                   c.UndeleteCustomer(o.customer);
               })
            << QStringList{"DELETEDFLAG:1>0", "DELETEDFLAG:0>1"};
        // Repeats the values of prepare() exactly. The change does run here, unlike in the rows
        // without one, and must add no entries at all.
        QTest::newRow("customer: a save that changes nothing")
            << "CUSTOMER" << Change([](ComponentFixture& f, const Office& o) {
                   SqlCustomer(f.admin()).UpdateCustomer(
                       o.customer, QStringLiteral("山田商事"), QStringLiteral("やまだしょうじ"),
                       QStringLiteral("100-0001"), QString(), QStringLiteral("03-1111-2222"),
                       QString(), QStringLiteral("月末払い"));
               })
            << QStringList{};
        QTest::newRow("product added")
            << "PRODUCT" << nothing << QStringList{"PRODUCTNAME:->はさみ", "PRICE:->420"};
        QTest::newRow("product: price and memo")
            << "PRODUCT" << Change([](ComponentFixture& f, const Office& o) {
                   SqlProduct(f.admin()).UpdateProduct(o.product, QStringLiteral("はさみ"), {},
                                                       QStringLiteral("450"),
                                                       QStringLiteral("値上げ"));
               })
            << QStringList{"PRICE:420>450", "MEMO:>値上げ"};
        // Two records change, but only the product's own entry is expected: the deleted stock is a
        // record of STOCK and its entry does not show in the product's history.
        QTest::newRow("product deleted")
            << "PRODUCT" << Change([](ComponentFixture& f, const Office& o) {
                   SqlProduct p(f.admin());
                   p.DeleteStock(o.stock);
                   p.DeleteProduct(o.product);
               })
            << QStringList{"DELETEDFLAG:0>1"};
        // The product's id is not known while the rows are built, before any fixture exists, so
        // {product} holds its place until the test puts the real id in.
        QTest::newRow("stock added")
            << "STOCK" << nothing
            << QStringList{"PRODUCTID:->{product}", "DATE:->2026-05-10 00:00:00", "NUMBER:->10"};
        // Confirming fills DUEDATE from the pinned clock, 2026-05-01 09:00, and cancelling sets it
        // back to Null, shown as "-". The cancel is the newer change, so its two entries come
        // first.
        QTest::newRow("stock confirmed, then cancelled")
            << "STOCK" << Change([](ComponentFixture& f, const Office& o) {
                   SqlProduct p(f.admin());
                   p.ConfirmStock(o.stock);
                   p.CancelStockConfirm(o.stock);
               })
            << QStringList{"CONFIRMEDFLAG:1>0", "DUEDATE:2026-05-01 09:00:00>-",
                           "CONFIRMEDFLAG:0>1", "DUEDATE:->2026-05-01 09:00:00"};
        // The product is passed again unchanged, so no PRODUCTID entry is expected.
        QTest::newRow("stock: date and number")
            << "STOCK" << Change([](ComponentFixture& f, const Office& o) {
                   SqlProduct(f.admin()).UpdateStock(o.stock, QStringLiteral("2026/05/20"),
                                                     o.product, QStringLiteral("12"), {});
               })
            << QStringList{"DATE:2026-05-10 00:00:00>2026-05-20 00:00:00", "NUMBER:10>12"};
    }

    void eachChangeLeavesItsFields()
    {
        QFETCH(QString, table);
        QFETCH(Change, change);
        QFETCH(QStringList, added);
        // A new fixture for each row, so that no row sees the records or history of another.
        ComponentFixture f;
        const Office o = prepare(f);
        // Any table name other than the first two falls through to the stock's id, so a row for a
        // further table needs its own case here.
        const qint32 id = table == QLatin1String("CUSTOMER")  ? o.customer
                          : table == QLatin1String("PRODUCT") ? o.product
                                                              : o.stock;
        added.replaceInStrings(QStringLiteral("{product}"), QString::number(o.product));
        SqlUtility utility(f.admin());
        const QStringList before = entries(utility.GetHistory(table, id));
        // Without a change, the add's own entries are the whole history.
        if (!change) {
            QCOMPARE(before, added);
            return;
        }
        change(f, o);
        const QStringList after = entries(utility.GetHistory(table, id));
        // New entries stand in front, so the difference in size tells where the old ones begin.
        // For the customer with two changed fields: 5 before, 7 after, so the first 2 are new and
        // the 5 from position 2 on must equal the old list, which shows that a change leaves
        // earlier entries as they were.
        const qsizetype fresh = after.size() - before.size();
        QVERIFY(fresh >= 0);
        QCOMPARE(after.mid(fresh), before);
        QCOMPARE(after.mid(0, fresh), added);
    }

    // Who is the login that changed the record, when the database's clock;
    // the stamps and versions themselves are not fields of the history.
    void whoAndWhen()
    {
        ComponentFixture f;
        const Office o = prepare(f);
        auto staff = f.as(QStringLiteral("suzuki"), Rights::CustomerStaff);
        // Moved on only after prepare(), so that the entries of the add keep 2026-05-01 09:00 and
        // those of the update get a time of their own.
        f.pinClock(QDate(2026, 5, 2), QTime(14, 30));
        SqlCustomer(staff).UpdateCustomer(
            o.customer, QStringLiteral("山田物産"), QStringLiteral("やまだしょうじ"),
            QStringLiteral("100-0001"), QString(), QStringLiteral("03-1111-2222"), QString(),
            QStringLiteral("月末払い"));
        const QList<HistoryEntry> history =
            SqlUtility(staff).GetHistory(QStringLiteral("customers"), o.customer);
        // Five entries from the add and one for the changed NAME. The newest is first, so first()
        // is the update by suzuki and last() belongs to the administrator's add.
        QCOMPARE(history.size(), 6);
        QCOMPARE(history.first().login, QStringLiteral("suzuki"));
        QCOMPARE(history.first().date, at(2026, 5, 2, 14, 30));
        QCOMPARE(history.last().login, kAdmin);
        QCOMPARE(history.last().date, at(2026, 5, 1, 9, 0));
        for (const HistoryEntry& e : history)
            for (const char* stamp : {"LASTUSER", "LASTDATE", "MADEUSER", "VERSION", "CHANGESEQ"})
                QVERIFY(e.field != QLatin1String(stamp));
    }

    // A login reads the history of the rows it may read, and nothing of the
    // others: a deleted customer's for those who see deleted customers only.
    void readOnlyWhereTheRecordIsSeen()
    {
        ComponentFixture f;
        const Office o = prepare(f);
        auto staff = f.as(QStringLiteral("suzuki"), Rights::CustomerStaff);
        auto manager = f.as(QStringLiteral("tanaka"), Rights::CustomerManager);
        // A login never granted: the server does not let it connect at all.
        std::shared_ptr<Database> nobody;
        // Only PostgreSQL may refuse the connection; a failure to open on the other engine fails
        // the test. Where it is refused, the pointer stays null and the check through it further
        // down is left out.
        try {
            nobody = f.open(QStringLiteral("nanashi"));
        } catch (const ComponentError&) {
            QVERIFY(onPostgres());
        }
        // Read once before the delete, to show that the refusal afterwards comes from the deletion
        // and not from a lack of rights to customers.
        QVERIFY(!SqlUtility(staff).GetHistory(QStringLiteral("CUSTOMER"), o.customer).isEmpty());
        SqlCustomer(f.admin()).DeleteCustomer(o.customer);

        const QString missing =
            QStringLiteral("顧客番号 %1 のデータが見つかりません").arg(o.customer);
        QString description;
        // The deleted customer and the number 9999, which was never made, must give the same
        // message, so that the answer does not tell staff that a deleted record exists.
        VELMORA_ERROR_OF(SqlUtility(staff).GetHistory(QStringLiteral("CUSTOMER"), o.customer),
                         description);
        QCOMPARE(description, missing);
        VELMORA_ERROR_OF(SqlUtility(staff).GetHistory(QStringLiteral("CUSTOMER"), 9999),
                         description);
        QCOMPARE(description, QStringLiteral("顧客番号 9999 のデータが見つかりません"));
        if (nobody) {
            VELMORA_ERROR_OF(SqlUtility(nobody).GetHistory(QStringLiteral("STOCK"), o.stock),
                             description);
            QCOMPARE(description, kDenied);
        }
        // Only that this fails is checked; its text is not compared.
        VELMORA_ERROR_OF(SqlUtility(staff).GetHistory(QStringLiteral("USERS"), 1), description);
        QCOMPARE(
            entries(SqlUtility(manager).GetHistory(QStringLiteral("CUSTOMER"), o.customer)).first(),
            QStringLiteral("DELETEDFLAG:0>1"));

        if (!onPostgres())
            return;
        // The server says the same to a login reading the table itself.
        // -1: refused outright (a login without rights holds no privilege).
        const auto count = [&](const QString& login, qint32 id) {
            // The connection is opened inside the try, so a login the server turns away also
            // counts as -1. A query that returns no row gives -2, which no check expects, and so
            // is not mistaken for a count of 0.
            try {
                PgConnection direct(f.locationFor(login));
                Query q(
                    direct.execute(QStringLiteral("SELECT COUNT(*) FROM VELMORA_HISTORY "
                                                  "WHERE TABLENAME = 'CUSTOMER' AND RECORDID = ?"),
                                   {id}));
                return q.next() ? q.value(0).toInt() : -2;
            } catch (const SqlError&) {
                return -1;
            }
        };
        // Three different answers: suzuki may query the table but gets none of the deleted
        // customer's rows, tanaka gets the add's 5 and the delete's 1, and nanashi is refused.
        QCOMPARE(count(QStringLiteral("suzuki"), o.customer), 0);
        QCOMPARE(count(QStringLiteral("tanaka"), o.customer), 6);
        QCOMPARE(count(QStringLiteral("nanashi"), o.customer), -1);
    }

    // Nobody but the triggers writes the history, an administrator neither.
    void directWritesAreRefused_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("insert") << "INSERT INTO VELMORA_HISTORY (TABLENAME, RECORDID, VERSION, "
                                   "CHANGEDATE, LOGIN, FIELD, OLDVALUE, NEWVALUE) VALUES "
                                   "('CUSTOMER', 1, 9, '2026-05-01', 'x', 'NAME', 'a', 'b')";
        QTest::newRow("update") << "UPDATE VELMORA_HISTORY SET LOGIN = 'someone'";
        QTest::newRow("update through its own id")
            << "UPDATE VELMORA_HISTORY SET NEWVALUE = 'x' WHERE ID = 1";
        QTest::newRow("delete") << "DELETE FROM VELMORA_HISTORY";
        QTest::newRow("truncate") << "TRUNCATE VELMORA_HISTORY";
        QTest::newRow("the trigger's function") << "SELECT velmora_customer_history()";
    }

    void directWritesAreRefused()
    {
        if (!onPostgres())
            QSKIP("the embedded file has no rights of its own");
        QFETCH(QString, sql);
        ComponentFixture f;
        const Office o = prepare(f);
        // With all rights granted, a refusal cannot be put down to a right this login happens to
        // lack.
        UserRights(*f.admin()).grant(QStringLiteral("direct"), Rights::All);
        // The whole table as text, read through the administrator's connection and sorted by ID,
        // so that two snapshots can be compared cell by cell.
        const auto all = [&] {
            QStringList rows;
            Query q = f.admin()->run(QStringLiteral("SELECT * FROM VELMORA_HISTORY ORDER BY ID"));
            while (q.next()) {
                QStringList cells;
                for (int i = 0; i < q.columnCount(); ++i)
                    cells << q.value(i).toString();
                rows << cells.join(u'|');
            }
            return rows;
        };
        const QStringList before = all();
        QVERIFY(!before.isEmpty());
        // Opened outside the try: a failed connection must not pass for a refused statement.
        PgConnection direct(f.locationFor(QStringLiteral("direct")));
        bool refused = false;
        try {
            direct.execute(sql, {});
        } catch (const SqlError&) {
            refused = true;
        }
        QVERIFY(refused);
        // An error alone is not enough; the rows must also be the same as before the statement.
        QCOMPARE(all(), before);
    }

    // An administrator removes what is older than the days given, by the
    // database's clock; no one else may.
    void pruneByAge()
    {
        ComponentFixture f;
        const Office o = prepare(f); // on 2026-05-01 09:00
        // Gives the price change an age of its own: at the last pinned time, 2026-05-12 09:00, it
        // is 2 days old and the entries from prepare() are 11.
        f.pinClock(QDate(2026, 5, 10), QTime(9, 0));
        SqlProduct(f.admin()).UpdateProduct(o.product, QStringLiteral("はさみ"), {},
                                            QStringLiteral("450"), {});
        f.pinClock(QDate(2026, 5, 12), QTime(9, 0));

        auto staff = f.as(QStringLiteral("suzuki"), Rights::CustomerManager | Rights::StockManager);
        QString description;
        VELMORA_ERROR_OF(SqlUtility(staff).PruneHistory(5), description);
        QCOMPARE(description, kDenied);
        // The server's function is called directly as well, past SqlUtility, and must refuse the
        // same login.
        if (onPostgres()) {
            PgConnection direct(f.locationFor(QStringLiteral("suzuki")));
            QVERIFY_THROWS_EXCEPTION(
                SqlError, direct.execute(QStringLiteral("SELECT velmora_prune_history(0)"), {}));
        }
        // A negative number of days is an error even for an administrator.
        VELMORA_ERROR_OF(SqlUtility(f.admin()).PruneHistory(-1), description);

        // An administrator other than the owner.
        SqlUtility utility(f.as(QStringLiteral("tanaka"), Rights::Administrator));
        // Counted before pruning: 5 for the customer, 3 for the product with its price change and
        // 3 for the stock, 11 in all.
        const qsizetype all = utility.GetHistory(QStringLiteral("CUSTOMER"), o.customer).size() +
                              utility.GetHistory(QStringLiteral("PRODUCT"), o.product).size() +
                              utility.GetHistory(QStringLiteral("STOCK"), o.stock).size();
        // PruneHistory returns how many entries it removed. Five days back from 2026-05-12 09:00
        // is 2026-05-07 09:00, so the 10 entries of 2026-05-01 go and the price change of
        // 2026-05-10 stays.
        QCOMPARE(utility.PruneHistory(5), all - 1);
        QCOMPARE(entries(utility.GetHistory(QStringLiteral("PRODUCT"), o.product)),
                 QStringList{"PRICE:420>450"});
        // The customer itself is still there, so its history reads as empty and not as an error.
        QVERIFY(utility.GetHistory(QStringLiteral("CUSTOMER"), o.customer).isEmpty());
        // With 0 days the limit is the present moment, which takes the one entry left.
        QCOMPARE(utility.PruneHistory(0), 1);
        QVERIFY(utility.GetHistory(QStringLiteral("PRODUCT"), o.product).isEmpty());
    }
};

// A main function with a QCoreApplication and no GUI. The class with Q_OBJECT is declared in this
// source file, so the moc output has to be included after it.
QTEST_GUILESS_MAIN(TestHistory)
#include "tst_history.moc"
