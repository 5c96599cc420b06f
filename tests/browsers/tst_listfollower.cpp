// A list that follows what others change, without any window: the real
// components on a fresh database, one login reading the list and another
// changing the records between two looks. After each look the list must be
// what a fresh read gives, row for row and in the same order.

#include "ComponentFixture.h"
#include "ListFollower.h"
#include "Maintenance.h"
#include "TestSupport.h"

#include <QTest>
#include <functional>

using namespace velmora;
using namespace velmora::test;

namespace {

// Two separate logins, so that what the reader sees comes through its own connection and under its
// own rights, not through those of the login that writes.
const QString kOurs = QStringLiteral("list_reader");
const QString kTheirs = QStringLiteral("list_writer");

// Stock and UnconfirmedStock go through the same component calls; they differ in the filter flag
// that sourceOf passes.
enum class Listed { Customers, Products, Stock, UnconfirmedStock };

// Ids as the Add calls returned them. The cases address records by these, so a rename or a move to
// another product does not lose the record.
struct Seeded {
    qint32 kato = 0, sato = 0, ito = 0; // customers
    qint32 pen = 0, eraser = 0;         // products
    qint32 penFirst = 0, penSecond = 0, eraserOne = 0;
};

// What the other login does between two looks.
using Theirs = std::function<void(ComponentFixture&, SqlCustomer&, SqlProduct&, const Seeded&)>;

// Writes the starting records as admin: three customers, two products and three receipts, of 5 and
// 3 pens and of 2 erasers. The pen has two movements and the eraser one, so a pen rename has to
// reach two rows and leave the third alone. The receipts are left unconfirmed, which the cases
// that call ConfirmStock count on.
Seeded seed(ComponentFixture& f)
{
    SqlCustomer customers(f.admin());
    SqlProduct products(f.admin());
    Seeded s;
    s.kato =
        customers.AddCustomer(QStringLiteral("加藤"), QStringLiteral("かとう"), {}, {}, {}, {}, {});
    s.sato =
        customers.AddCustomer(QStringLiteral("佐藤"), QStringLiteral("さとう"), {}, {}, {}, {}, {});
    s.ito =
        customers.AddCustomer(QStringLiteral("伊藤"), QStringLiteral("いとう"), {}, {}, {}, {}, {});
    s.pen = products.AddProduct(QStringLiteral("ボールペン"), QStringLiteral("ぼーるぺん"),
                                QStringLiteral("120"), {});
    s.eraser = products.AddProduct(QStringLiteral("消しゴム"), QStringLiteral("けしごむ"),
                                   QStringLiteral("80"), {});
    s.penFirst = products.AddStock(QStringLiteral("2026/05/01"), s.pen, QStringLiteral("5"), {});
    s.penSecond = products.AddStock(QStringLiteral("2026/05/02"), s.pen, QStringLiteral("3"), {});
    s.eraserOne =
        products.AddStock(QStringLiteral("2026/05/03"), s.eraser, QStringLiteral("2"), {});
    return s;
}

// The list `listed` as `db` reads it, whole and by its changes.
ListFollower::Source sourceOf(Listed listed, std::shared_ptr<Database> db)
{
    // The lambdas hold `db` by value, so the source, and a follower built on it, keep the database
    // object alive by themselves.
    ListFollower::Source source;
    switch (listed) {
    case Listed::Customers:
        source.read = [db] { return SqlCustomer(db).GetCustomerList(); };
        source.changes = [db](const ChangeMark& since) {
            return SqlCustomer(db).GetCustomerListChanges(since);
        };
        break;
    case Listed::Products:
        source.read = [db] { return SqlProduct(db).GetProductList(); };
        source.changes = [db](const ChangeMark& since) {
            return SqlProduct(db).GetProductListChanges(since);
        };
        break;
    case Listed::Stock:
    case Listed::UnconfirmedStock: {
        // One flag serves both the full read and the read of changes below. If the two filtered
        // differently, patching would bring in rows that a fresh read does not give, or keep rows
        // that it has dropped.
        const qint32 flag = listed == Listed::Stock ? 0 : IProduct::FilterUnconfirmed;
        source.read = [db, flag] {
            return SqlProduct(db).GetStockList(flag, QVariant(), QVariant(), QVariant(),
                                               QVariant());
        };
        source.changes = [db, flag](const ChangeMark& since) {
            return SqlProduct(db).GetStockListChanges(since, flag, QVariant(), QVariant(),
                                                      QVariant(), QVariant());
        };
        // A movement shows its product's name, which is kept in another record. These two fields
        // tell the follower which id the name belongs to, so that a product rename can be carried
        // to movements that did not change themselves. The customer and product lists show no such
        // name and leave both fields unset.
        source.namedIdField = QStringLiteral("PRODUCTID");
        source.nameField = QStringLiteral("PRODUCTNAME");
        break;
    }
    }
    return source;
}

// The mark is asked for anew at each call, through the same login that reads the list.
std::function<ChangeMark()> markOf(std::shared_ptr<Database> db)
{
    return [db] { return SqlUtility(db).GetChangeMark(); };
}

// Where `rows` differs from `source` read afresh and sorted as `rows` is:
// row count, order and every cell; empty when it does not.
QString differenceFromFreshRead(const RowSet& rows, const ListFollower::Source& source)
{
    std::unique_ptr<RowSet> fresh = source.read();
    // The comparison goes by position, so rows that tie in the sort count too: with DELETEDFLAG,
    // two undeleted customers must stand in the same order in the patched list as in the fresh
    // one.
    fresh->setSort(rows.Sort());
    // Checked first so that the loops below can use one row index for both lists without running
    // past the shorter one.
    if (fresh->RecordCount() != rows.RecordCount())
        return QStringLiteral("%1 rows, read afresh %2")
            .arg(rows.RecordCount())
            .arg(fresh->RecordCount());
    for (int p = 0; p < fresh->RecordCount(); ++p) {
        for (int c = 0; c < fresh->columnCount(); ++c) {
            const QVariant want = fresh->value(p, c);
            // The column is found by name, so the two lists need not hold their columns in the
            // same order.
            const QVariant have = rows.value(p, rows.columnIndex(fresh->columns()[c].name));
            // Null is compared apart from the value: an empty text where the fresh read has a null
            // counts as a difference, and two nulls count as equal whatever their types.
            if (want.isNull() != have.isNull() || (!want.isNull() && want != have))
                return QStringLiteral("row %1, %2: %3, read afresh %4")
                    .arg(p)
                    .arg(fresh->columns()[c].name, have.toString(), want.toString());
        }
    }
    return {};
}

QString nameShown(const RowSet& rows, qint32 movement)
{
    // A negative position means that the id is not in the list. The text returned then matches no
    // product name, so a comparison fails with a readable message instead of reading a row that is
    // not there.
    const int p = rows.positionOfId(rows.columnIndex(QStringLiteral("ID")), movement);
    return p < 0 ? QStringLiteral("<not listed>")
                 : rows.value(p, rows.columnIndex(QStringLiteral("PRODUCTNAME"))).toString();
}

// The first look that finds something. On the server the notice of a
// change may come a moment after the change, and a look before it finds
// nothing; a file tells at once.
ListFollower::Step lookAfterChange(ListFollower& follower)
{
    // Each try overwrites the step, so the caller gets the look that found something or, after
    // five seconds without one, the last Unchanged. The looks before it found nothing, so no count
    // of applied rows is lost with them.
    ListFollower::Step step;
    // Whether it came in time the caller's checks of the step tell.
    (void)QTest::qWaitFor(
        [&] {
            step = follower.follow();
            return step.kind != ListFollower::Step::Unchanged;
        },
        5000);
    return step;
}

// Reading and price are passed as they were seeded, so the name is the one field that gets a new
// value.
void renamePen(SqlProduct& products, const Seeded& s, const QString& name)
{
    products.UpdateProduct(s.pen, name, QStringLiteral("ぼーるぺん"), QStringLiteral("120"), {});
}

} // namespace

// QTest keeps the cells of a data table by their meta type, and these declarations let the three
// types be used as columns. The macro specialises a Qt template, so it has to stand at global
// scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Listed)
Q_DECLARE_METATYPE(Theirs)
Q_DECLARE_METATYPE(ListFollower::Step::Kind)

class TestListFollower : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QTest calls this once before the first test function, so the environment is prepared before
    // any fixture is built.
    void initTestCase()
    {
        VELMORA_REQUIRE_ENGINE();
        prepareEnvironment();
    }

    // Fills the table for the test function of the same name without `_data`, which then runs once
    // for each row. The cells of a row must follow the columns in order and in type.
    void followsWhatOthersChange_data()
    {
        using K = ListFollower::Step::Kind;
        QTest::addColumn<Listed>("listed");
        QTest::addColumn<QString>("sort");
        QTest::addColumn<int>("rights"); // the reader's
        // The lambdas below are wrapped in Theirs because QTest checks the type of a cell against
        // its column, and a bare lambda has a type of its own.
        QTest::addColumn<Theirs>("theirs");
        QTest::addColumn<K>("step");
        // Counts rows of the list, not writes: several changes to one record add up to one.
        QTest::addColumn<int>("applied"); // rows patched; -1: not counted

        // Two readers for the same deletion: for staff the customer leaves the list, for a manager
        // it stays and carries its flag. Both cases expect one row applied.
        const int staff = Rights::CustomerStaff | Rights::ChangeStock;
        const int manager = Rights::CustomerManager | Rights::StockManager;
        QTest::newRow("nothing changed")
            << Listed::Customers << "ID" << staff
            << Theirs([](ComponentFixture&, SqlCustomer&, SqlProduct&, const Seeded&) {})
            << K::Unchanged << 0;
        // The reading あべ sorts before いとう, so the new row has to go in at the top and not at the
        // end.
        QTest::newRow("a customer added")
            << Listed::Customers << "YOMIGANA" << staff
            << Theirs([](ComponentFixture&, SqlCustomer& c, SqlProduct&, const Seeded&) {
                   c.AddCustomer(QStringLiteral("阿部"), QStringLiteral("あべ"), {}, {}, {}, {},
                                 {});
               })
            << K::Patched << 1;
        // Descending by reading, 加藤 starts in the middle, between さとう and いとう. As わたなべ it has to
        // move to the top, so replacing the cells where they stand would not be enough.
        QTest::newRow("a rename moves the row in the sort")
            << Listed::Customers << "YOMIGANA DESC" << staff
            << Theirs([](ComponentFixture&, SqlCustomer& c, SqlProduct&, const Seeded& s) {
                   c.UpdateCustomer(s.kato, QStringLiteral("渡辺"), QStringLiteral("わたなべ"), {},
                                    {}, {}, {}, {});
               })
            << K::Patched << 1;
        QTest::newRow("deleted, gone for staff")
            << Listed::Customers << "ID" << staff
            << Theirs([](ComponentFixture&, SqlCustomer& c, SqlProduct&, const Seeded& s) {
                   c.DeleteCustomer(s.sato);
               })
            << K::Patched << 1;
        QTest::newRow("deleted, marked for a manager")
            << Listed::Customers << "DELETEDFLAG" << manager
            << Theirs([](ComponentFixture&, SqlCustomer& c, SqlProduct&, const Seeded& s) {
                   c.DeleteCustomer(s.sato);
               })
            << K::Patched << 1;
        // Four writes but three rows: the new customer is added and renamed before the look and
        // counts once, 伊藤 is renamed, and 加藤 goes. The new row must show 上田, its state at the time
        // of the look, and not the name it was added with.
        QTest::newRow("added, changed and deleted in one look")
            << Listed::Customers << "YOMIGANA" << staff
            << Theirs([](ComponentFixture&, SqlCustomer& c, SqlProduct&, const Seeded& s) {
                   const qint32 id = c.AddCustomer(QStringLiteral("阿部"), QStringLiteral("あべ"),
                                                   {}, {}, {}, {}, {});
                   c.UpdateCustomer(id, QStringLiteral("上田"), QStringLiteral("うえだ"), {}, {},
                                    {}, {}, {});
                   c.UpdateCustomer(s.ito, QStringLiteral("和田"), QStringLiteral("わだ"), {}, {},
                                    {}, {}, {});
                   c.DeleteCustomer(s.kato);
               })
            << K::Patched << 3;
        // The write goes to a movement while the list shows products, so the follower has to learn
        // from the movement that the eraser's row has another stock figure.
        QTest::newRow("a confirmed receipt moves its product's stock")
            << Listed::Products << "STOCK DESC" << staff
            << Theirs([](ComponentFixture&, SqlCustomer&, SqlProduct& p, const Seeded& s) {
                   p.ConfirmStock(s.eraserOne);
               })
            << K::Patched << 1;
        // The movement still exists but no longer passes the filter, so its row has to be taken
        // out although nothing was deleted.
        QTest::newRow("confirmed, leaves the unconfirmed list")
            << Listed::UnconfirmedStock << "ID DESC" << staff
            << Theirs([](ComponentFixture&, SqlCustomer&, SqlProduct& p, const Seeded& s) {
                   p.ConfirmStock(s.penSecond);
               })
            << K::Patched << 1;
        // One row, since no product was renamed: the movement gets the eraser's id and name
        // together, and the pen's other movement and the eraser's own stay as they are.
        QTest::newRow("a movement moved to another product")
            << Listed::Stock << "PRODUCTID" << staff
            << Theirs([](ComponentFixture&, SqlCustomer&, SqlProduct& p, const Seeded& s) {
                   p.UpdateStock(s.penFirst, QStringLiteral("2026/05/01"), s.eraser,
                                 QStringLiteral("5"), {});
               })
            << K::Patched << 1;
        // No movement was written here. The two rows are penFirst and penSecond, reached through
        // their product id.
        QTest::newRow("a product renamed, every movement of it")
            << Listed::Stock << "ID DESC" << staff
            << Theirs([](ComponentFixture&, SqlCustomer&, SqlProduct& p, const Seeded& s) {
                   renamePen(p, s, QStringLiteral("万年筆"));
               })
            << K::Patched << 2;
        // The changed movement comes in already bearing the new name; its
        // product's other movement must not keep the old one.
        QTest::newRow("a product renamed while one of its movements changed")
            << Listed::Stock << "ID" << staff
            << Theirs([](ComponentFixture&, SqlCustomer&, SqlProduct& p, const Seeded& s) {
                   // Both writes fall before one look. penFirst is touched twice, by its own
                   // change and by the rename, yet counts once; with penSecond that makes two.
                   renamePen(p, s, QStringLiteral("万年筆"));
                   p.UpdateStock(s.penFirst, QStringLiteral("2026/05/01"), s.pen,
                                 QStringLiteral("6"), {});
               })
            << K::Patched << 2;
        // The two seeded pen movements take the new name and the added one comes in with it, which
        // makes three. By date descending, the added one of 2026/05/04 goes to the top.
        QTest::newRow("a new movement of a renamed product")
            << Listed::Stock << "DATE DESC" << staff
            << Theirs([](ComponentFixture&, SqlCustomer&, SqlProduct& p, const Seeded& s) {
                   p.AddStock(QStringLiteral("2026/05/04"), s.pen, QStringLiteral("1"), {});
                   renamePen(p, s, QStringLiteral("万年筆"));
               })
            << K::Patched << 3;
        // The recursive query counts from 1 to 501 and joins each number to the one customer asked
        // for, which gives 501 new rows. The follower is expected to ask for a full read instead
        // of patching them in, so there is no count to check and the cell holds -1.
        QTest::newRow("too many to name row by row")
            << Listed::Customers << "ID" << staff
            << Theirs([](ComponentFixture& f, SqlCustomer&, SqlProduct&, const Seeded& s) {
                   // In one statement, as a tool would; the stamps are a
                   // customer's own, so that each engine keeps its types.
                   f.admin()->run(
                       QStringLiteral(
                           "WITH RECURSIVE N (I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N "
                           "WHERE I < 501) "
                           "INSERT INTO CUSTOMER (NAME, YOMIGANA, ZIP, ADDRESS, TELEPHONE, FAX, "
                           "MEMO, MADEUSER, MADEDATE, LASTUSER, LASTDATE, DELETEDFLAG) "
                           "SELECT C.NAME, C.YOMIGANA, C.ZIP, C.ADDRESS, C.TELEPHONE, C.FAX, "
                           "C.MEMO, C.MADEUSER, C.MADEDATE, C.LASTUSER, C.LASTDATE, "
                           "C.DELETEDFLAG FROM N, CUSTOMER C WHERE C.ID = ?"),
                       {s.kato});
               })
            << K::ReadAgain << -1;
        // A change of rights can alter which rows the login may see at all, as the two deletion
        // cases show, so it is reported as a step of its own with nothing applied.
        QTest::newRow("the reader's rights changed")
            << Listed::Customers << "ID" << staff
            << Theirs([](ComponentFixture& f, SqlCustomer&, SqlProduct&, const Seeded&) {
                   UserRights(*f.admin()).grant(kOurs, Rights::CustomerManager);
               })
            << K::RightsChanged << 0;
    }

    void followsWhatOthersChange()
    {
        QFETCH(Listed, listed);
        QFETCH(QString, sort);
        QFETCH(int, rights);
        QFETCH(Theirs, theirs);
        QFETCH(ListFollower::Step::Kind, step);
        QFETCH(int, applied);

        // A fresh fixture for each row of the table, so no case sees the writes of another.
        ComponentFixture f;
        const Seeded s = seed(f);
        auto ours = f.as(kOurs, rights);
        auto other = f.as(kTheirs, 0xff);
        const ListFollower::Source source = sourceOf(listed, ours);
        ListFollower follower(source, markOf(ours));
        RowSet* rows = follower.read().get();
        rows->setSort(sort);
        // Puts the cursor on the last row of the sort, so that rows coming or going above it shift
        // its position. A cursor kept by position instead of by record would then show up in the
        // check of `current`.
        rows->MoveLast();
        const qint32 current = rows->Fields(QStringLiteral("ID")).Value().toInt();

        SqlCustomer customers(other);
        SqlProduct products(other);
        theirs(f, customers, products, s);
        // When no change is expected a single look is enough; lookAfterChange would go on for its
        // full five seconds waiting for something to find.
        const ListFollower::Step took =
            step == ListFollower::Step::Unchanged ? follower.follow() : lookAfterChange(follower);

        QCOMPARE(took.kind, step);
        if (applied >= 0)
            QCOMPARE(took.applied, applied);
        // The step must carry the rights just granted. The list has not been brought up to date
        // for them, so comparing it with a fresh read would say nothing here.
        if (step == ListFollower::Step::RightsChanged) {
            QCOMPARE(took.rights, qint32(Rights::CustomerManager));
            return;
        }
        // ReadAgain is a request: the caller does the read itself. The pointer and the sort are
        // both set again, since the earlier ones belong to the list before that read.
        if (step == ListFollower::Step::ReadAgain) {
            rows = follower.read().get();
            rows->setSort(sort);
        } else {
            QCOMPARE(follower.rows().get(), rows); // patched in place
            // The cursor stays on its record while it is listed.
            if (rows->positionOfId(0, current) >= 0)
                QCOMPARE(rows->Fields(QStringLiteral("ID")).Value().toInt(), current);
        }
        // `source` reads through the reader's login, so the fresh list is cut to the same rights
        // as the one followed.
        QCOMPARE(differenceFromFreshRead(*rows, source), QString());
        // The next look finds nothing more.
        QCOMPARE(follower.follow().kind, ListFollower::Step::Unchanged);
    }

    // Looks in a row, each with its own changes: the names and the rows
    // stay right from look to look.
    void renamesLookAfterLook()
    {
        ComponentFixture f;
        const Seeded s = seed(f);
        auto ours = f.as(kOurs, Rights::ChangeStock);
        auto other = f.as(kTheirs, 0xff);
        const ListFollower::Source source = sourceOf(Listed::Stock, ours);
        ListFollower follower(source, markOf(ours));
        // The reference stays good through the looks below because patching keeps the same RowSet;
        // the test makes no second read().
        RowSet& rows = *follower.read();
        SqlProduct theirs(other);

        renamePen(theirs, s, QStringLiteral("万年筆"));
        QCOMPARE(lookAfterChange(follower).applied, 2);
        const qint32 third =
            theirs.AddStock(QStringLiteral("2026/05/05"), s.pen, QStringLiteral("1"), {});
        // One row, not three: the rename was taken in by the look before, so the older pen
        // movements must not be counted again.
        QCOMPARE(lookAfterChange(follower).applied, 1);
        // Renamed back while one of its movements changes: all three follow.
        renamePen(theirs, s, QStringLiteral("ボールペン"));
        theirs.UpdateStock(s.penSecond, QStringLiteral("2026/05/02"), s.pen, QStringLiteral("4"),
                           {});
        // Two writes must arrive in one look here. Look::Always does not wait for the mark to
        // move, where repeated looks might catch the rename alone and spoil the count of three.
        QCOMPARE(follower.follow(ListFollower::Look::Always).applied, 3);
        for (const qint32 id : {s.penFirst, s.penSecond, third})
            QCOMPARE(nameShown(rows, id), QStringLiteral("ボールペン"));
        // The eraser's movement guards against a rename that spreads to rows of other products.
        QCOMPARE(nameShown(rows, s.eraserOne), QStringLiteral("消しゴム"));
        QCOMPARE(differenceFromFreshRead(rows, source), QString());
    }

    // The user's own change: its mark need not have moved for the list to
    // look, and what it changed comes in with whatever others changed.
    void ownChangeComesIn()
    {
        ComponentFixture f;
        const Seeded s = seed(f);
        auto ours = f.as(kOurs, Rights::CustomerStaff);
        auto other = f.as(kTheirs, 0xff);
        const ListFollower::Source source = sourceOf(Listed::Customers, ours);
        ListFollower follower(source, markOf(ours));
        RowSet& rows = *follower.read();
        rows.setSort(QStringLiteral("YOMIGANA"));

        // Under the sort by reading, 伊藤 goes from the first row to the last with わだ, while 加藤 is
        // deleted by the other login. One look has to bring in both, hence two rows applied.
        SqlCustomer(ours).UpdateCustomer(s.ito, QStringLiteral("和田"), QStringLiteral("わだ"), {},
                                         {}, {}, {}, {});
        SqlCustomer(other).DeleteCustomer(s.kato);
        const ListFollower::Step step = follower.follow(ListFollower::Look::Always);
        QCOMPARE(step.kind, ListFollower::Step::Patched);
        QCOMPARE(step.applied, 2);
        QCOMPARE(differenceFromFreshRead(rows, source), QString());
        // Even a look that does not depend on the mark having moved finds nothing, so the first
        // one must have noted both changes as taken in.
        QCOMPARE(follower.follow(ListFollower::Look::Always).kind, ListFollower::Step::Unchanged);
    }

    // Without a mark the list cannot tell what changed: the timer leaves it,
    // the user's own change reads it whole. A look that fails leaves the
    // list and its mark as they were, and the next one brings it all.
    void failures()
    {
        ComponentFixture f;
        const Seeded s = seed(f);
        auto ours = f.as(kOurs, Rights::CustomerStaff);
        ListFollower::Source source = sourceOf(Listed::Customers, ours);

        bool markFails = true;
        // The flag is captured by reference, so the test can switch the failure on and off after
        // the follower has been built.
        ListFollower blind(source, [&] {
            if (markFails)
                throw ComponentError(QStringLiteral("印がありません"));
            return SqlUtility(ours).GetChangeMark();
        });
        // The read must succeed although asking for the mark throws: the list is there, but with
        // no point to count changes from.
        blind.read();
        // The mark can be had again from here on, yet that does not help: one taken now would say
        // nothing of what changed between the read and this moment. So the timer's look stays
        // Blind, and Look::Always asks for a full read.
        markFails = false;
        QCOMPARE(blind.follow().kind, ListFollower::Step::Blind);
        QCOMPARE(blind.follow(ListFollower::Look::Always).kind, ListFollower::Step::ReadAgain);

        bool changesFail = false;
        ListFollower::Source flaky = source;
        // `real` is a copy of the working function, while `changesFail` is held by reference and
        // read at each call.
        flaky.changes = [&, real = source.changes](const ChangeMark& since) {
            if (changesFail)
                throw ComponentError(QStringLiteral("読めません"));
            return real(since);
        };
        ListFollower follower(flaky, markOf(ours));
        RowSet& rows = *follower.read();
        SqlCustomer(f.admin()).UpdateCustomer(s.sato, QStringLiteral("佐々木"),
                                              QStringLiteral("ささき"), {}, {}, {}, {}, {});
        changesFail = true;
        // The error passes through follow() to the caller, and the same RowSet must still be in
        // place afterwards.
        QVERIFY_THROWS_EXCEPTION(ComponentError, follower.follow(ListFollower::Look::Always));
        QCOMPARE(follower.rows().get(), &rows);
        changesFail = false;
        // The rename was written before the failed look. It can still arrive now because that look
        // did not move the mark past it.
        QCOMPARE(follower.follow(ListFollower::Look::Always).kind, ListFollower::Step::Patched);
        QCOMPARE(differenceFromFreshRead(rows, source), QString());

        // A list that cannot be read leaves none.
        ListFollower::Source unreadable = source;
        // The return type has to be spelled out: a body that just throws would be deduced as void,
        // which does not fit a function that returns a row set.
        unreadable.read = []() -> std::unique_ptr<RowSet> {
            throw ComponentError(QStringLiteral("読めません"));
        };
        ListFollower none(unreadable, markOf(ours));
        QVERIFY_THROWS_EXCEPTION(ComponentError, none.read());
        // After a failed first read rows() is null, so a caller has to check it. A look then has
        // nothing to follow and reports Unchanged instead of throwing.
        QVERIFY(!none.rows());
        QCOMPARE(none.follow().kind, ListFollower::Step::Unchanged);
    }

    // An older copy put back under an open list: the change counters went
    // back with it, so the list reads itself whole; a write made just after
    // then comes in as usual.
    void restoreMovesTheListToAFullRead()
    {
        if (onPostgres())
            QSKIP("a copy is put back on a database file; the server keeps its own");
        ComponentFixture f;
        const Seeded s = seed(f);
        auto ours = f.as(kOurs, Rights::CustomerStaff);
        // The folder and the copy in it are removed when this object goes out of scope, so it has
        // to live until the last restore below.
        QTemporaryDir folder;
        const QString copy = folder.path() + QStringLiteral("/copy.sqlite");
        // Taken after seeding and before the writes that follow, so the copy holds exactly the
        // three seeded customers.
        maintenance::backup(f.path(), copy, kAdmin);
        const ListFollower::Source source = sourceOf(Listed::Customers, ours);
        ListFollower follower(source, markOf(ours));
        follower.read();
        // Written after the copy was made, and followed.
        SqlCustomer written(f.admin());
        written.AddCustomer(QStringLiteral("阿部"), QStringLiteral("あべ"), {}, {}, {}, {}, {});
        written.AddCustomer(QStringLiteral("上田"), QStringLiteral("うえだ"), {}, {}, {}, {}, {});
        written.DeleteCustomer(s.kato);
        QCOMPARE(lookAfterChange(follower).kind, ListFollower::Step::Patched);
        // Three seeded, two added and one deleted, which a staff login no longer sees: 3 + 2 - 1 =
        // 4.
        QCOMPARE(follower.rows()->RecordCount(), 4);

        maintenance::restore(f.path(), copy, kAdmin);
        QCOMPARE(follower.follow().kind, ListFollower::Step::ReadAgain);
        // Taken anew after the restore: this read replaces the list and gives a new mark, counted
        // from the restored file. 阿部 and 上田 are gone and 加藤 is back, hence three rows.
        RowSet& rows = *follower.read();
        QCOMPARE(rows.RecordCount(), 3);
        QCOMPARE(differenceFromFreshRead(rows, source), QString());

        // Written right after the restore, when the counters are low again. If the follower still
        // held its mark from before, this change could lie below it and be missed.
        SqlCustomer(f.admin()).UpdateCustomer(s.kato, QStringLiteral("加藤商店"),
                                              QStringLiteral("かとう"), {}, {}, {}, {}, {});
        QCOMPARE(follower.follow().kind, ListFollower::Step::Patched);
        QCOMPARE(differenceFromFreshRead(rows, source), QString());
        // And so on, restore after restore.
        maintenance::restore(f.path(), copy, kAdmin);
        // The follower now holds a mark taken after the first restore and moved on by the patch,
        // and it must notice the step back from there as well.
        QCOMPARE(follower.follow().kind, ListFollower::Step::ReadAgain);
    }
};

// Provides the main function and the application object, which QTest::qWaitFor needs to process
// events while it waits. The class is declared in a .cpp file, so its moc output is included
// below.
QTEST_MAIN(TestListFollower)
#include "tst_listfollower.moc"
