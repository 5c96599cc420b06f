// A list that opens from this PC's copy: one login opens a list (which
// writes the copy), something happens, and the same login opens it again
// in a new session. Whatever happened in between, the list opened must be
// what a fresh read gives, row for row and in order, and so must the copy
// left behind; it comes from the copy only where the copy could tell.

#include "ComponentFixture.h"
#include "ListCopy.h"
#include "ListFollower.h"
#include "Maintenance.h"
#include "SqlSales.h"
#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <functional>

using namespace velmora;
using namespace velmora::test;

namespace {

// The reader's copies are what the tests look at; the writer changes the data from another login.
const QString kOurs = QStringLiteral("copy_reader");
const QString kTheirs = QStringLiteral("copy_writer");

// The number of the value goes into the copy's key (keyOf), so two lists of one login have
// different keys.
enum class Listed { Customers, Products, Stock, Slips };

struct Seeded {
    qint32 kato = 0, sato = 0, gone = 0; // customers; `gone` deleted
    qint32 pen = 0, eraser = 0;
    qint32 penFirst = 0;
    qint32 slip = 0;
};

// Fills an empty database with known counts: three customers of which one is deleted, two
// products, two stock movements and one slip, whose line ships two pens and so adds a third
// movement. The row counts in secondOpen_data build on these numbers, so a row added here changes
// them.
Seeded seed(ComponentFixture& f)
{
    SqlCustomer customers(f.admin());
    SqlProduct products(f.admin());
    Seeded s;
    s.kato =
        customers.AddCustomer(QStringLiteral("加藤"), QStringLiteral("かとう"), {}, {}, {}, {}, {});
    s.sato = customers.AddCustomer(QStringLiteral("佐藤"), QStringLiteral("さとう"),
                                   QStringLiteral("100-0001"), QStringLiteral("東京都千代田区"), {},
                                   {}, QStringLiteral("メモ"));
    s.gone =
        customers.AddCustomer(QStringLiteral("伊藤"), QStringLiteral("いとう"), {}, {}, {}, {}, {});
    // The deleted customer stays in the table. A customer manager's list still has it (3 rows), a
    // staff login's does not (2 rows), which is how the tests see a change of rights.
    customers.DeleteCustomer(s.gone);
    s.pen = products.AddProduct(QStringLiteral("ボールペン"), QStringLiteral("ぼーるぺん"),
                                QStringLiteral("120"), {});
    s.eraser = products.AddProduct(QStringLiteral("消しゴム"), QStringLiteral("けしごむ"),
                                   QStringLiteral("80"), {});
    s.penFirst = products.AddStock(QStringLiteral("2026/05/01"), s.pen, QStringLiteral("5"), {});
    products.AddStock(QStringLiteral("2026/05/03"), s.eraser, QStringLiteral("2"), {});
    SlipInput slip;
    slip.customerId = s.kato;
    slip.slipDate = QStringLiteral("2026-05-01");
    slip.lines << SlipLineInput{s.pen, QStringLiteral("2"), {}, 0, {}};
    s.slip = SqlSales(f.admin()).AddSlip(slip);
    return s;
}

// Builds what a follower needs to read a list and to ask for its changes. The functions hold `db`
// by value and so keep that session alive as long as the source. `copy` is left unset; the tests
// that want one add it.
ListFollower::Source sourceOf(Listed listed, std::shared_ptr<Database> db)
{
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
        source.read = [db] {
            return SqlProduct(db).GetStockList(0, QVariant(), QVariant(), QVariant(), QVariant());
        };
        // Takes the same arguments after the mark as the read above, so that the changes belong to
        // the list that was read.
        source.changes = [db](const ChangeMark& since) {
            return SqlProduct(db).GetStockListChanges(since, 0, QVariant(), QVariant(), QVariant(),
                                                      QVariant());
        };
        // A stock row shows its product's name, so renaming a product changes rows whose movements
        // nobody touched. These are the columns holding the product's ID and that name; the rename
        // case in secondOpen_data covers it.
        source.namedIdField = QStringLiteral("PRODUCTID");
        source.nameField = QStringLiteral("PRODUCTNAME");
        break;
    case Listed::Slips:
        source.read = [db] { return SqlSales(db).GetSlipList(); };
        source.changes = [db](const ChangeMark& since) {
            return SqlSales(db).GetSlipListChanges(since);
        };
        break;
    }
    return source;
}

// The copy of `listed` for `db`'s login in `folder`, its key as a window's.
ListCopy::Key keyOf(Listed listed, const std::shared_ptr<Database>& db)
{
    const DatabaseIdentity identity = SqlUtility(db).GetDatabaseIdentity();
    // Location and login decide the file's path. The layout does not: it is compared when the copy
    // is loaded, as keyedByDatabaseAndLogin shows.
    return {identity.location, identity.layout, db->login(),
            QStringLiteral("list %1").arg(int(listed))};
}

// Where `rows` differs from a fresh read: count, order, every cell.
QString differenceFromFreshRead(const RowSet& rows, const ListFollower::Source& source)
{
    // Returns an empty string when the rows agree, otherwise the first difference in words, so
    // that a failing QCOMPARE against QString() prints where the list went wrong.
    std::unique_ptr<RowSet> fresh = source.read();
    // Counts come first: past this point each position of the fresh read exists in `rows` too.
    if (fresh->RecordCount() != rows.RecordCount())
        return QStringLiteral("%1 rows, read afresh %2")
            .arg(rows.RecordCount())
            .arg(fresh->RecordCount());
    for (int p = 0; p < fresh->RecordCount(); ++p)
        for (int c = 0; c < fresh->columnCount(); ++c) {
            const QVariant want = fresh->value(p, c);
            // Looked up by name, so a copy may keep its columns in another order. Only the columns
            // of the fresh read are compared.
            const QVariant have = rows.value(p, rows.columnIndex(fresh->columns()[c].name));
            // Nulls are compared on their own, so that a null does not pass for an empty text or a
            // zero.
            if (want.isNull() != have.isNull() || (!want.isNull() && want != have))
                return QStringLiteral("row %1, %2: %3, read afresh %4")
                    .arg(p)
                    .arg(fresh->columns()[c].name, have.toString(), want.toString());
        }
    return {};
}

// Read and write for the owner, and for a folder also the execute bit, without which it cannot be
// entered. The tests compare for equality, so a single bit for group or others fails them.
QFile::Permissions ownerOnly(bool folder)
{
    QFile::Permissions p = QFile::ReadOwner | QFile::WriteOwner;
    return folder ? p | QFile::ExeOwner : p;
}

QFile::Permissions permissionsOf(const QString& path)
{
    // Only the real bits: QFileInfo adds the user's own beside the owner's.
    return QFileInfo(path).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
}

// What a happening may work with. It refers to the fixture and is meant to live inside one run of
// secondOpen. `copyPath` is known only after the first open, and `backup` stays empty unless the
// case's name contains "backup".
struct Between {
    ComponentFixture& f;
    Seeded s;
    std::shared_ptr<Database> theirs;
    QString copyPath;
    QString backup; // a backup made before the first open
};
using Happening = std::function<void(Between&)>;

void manyCustomers(Between& b)
{
    // In one statement, as a tool would: too many to name row by row.
    b.f.admin()->run(
        QStringLiteral("WITH RECURSIVE N (I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N "
                       "WHERE I < 501) "
                       "INSERT INTO CUSTOMER (NAME, YOMIGANA, ZIP, ADDRESS, TELEPHONE, FAX, "
                       "MEMO, MADEUSER, MADEDATE, LASTUSER, LASTDATE, DELETEDFLAG) "
                       "SELECT C.NAME, C.YOMIGANA, C.ZIP, C.ADDRESS, C.TELEPHONE, C.FAX, "
                       "C.MEMO, C.MADEUSER, C.MADEDATE, C.LASTUSER, C.LASTDATE, "
                       "C.DELETEDFLAG FROM N, CUSTOMER C WHERE C.ID = ?"),
        {b.s.kato});
}

} // namespace

// Needed to put both types into the data table. They come after the anonymous namespace because
// the macro needs the types complete and has to stand at global scope.
Q_DECLARE_METATYPE(Listed)
Q_DECLARE_METATYPE(Happening)

class TestListCopy : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        VELMORA_REQUIRE_ENGINE();
        prepareEnvironment();
    }

    void secondOpen_data()
    {
        // Each case gives the list, the reader's rights at both opens, what happens in between,
        // whether the second open may come from the copy, and how many rows it must show.
        QTest::addColumn<Listed>("listed");
        QTest::addColumn<int>("before"); // the reader's rights at the first open
        QTest::addColumn<int>("after");  // and at the second
        QTest::addColumn<Happening>("happening");
        QTest::addColumn<bool>("fromCopy");
        QTest::addColumn<int>("rows"); // at the second open

        const int staff = Rights::CustomerStaff | Rights::StockStaff | Rights::Sales;
        const int manager = Rights::CustomerManager | Rights::StockManager | Rights::Sales;
        // Two rows: the third seeded customer is deleted, and staff do not see it.
        QTest::newRow("nothing changed")
            << Listed::Customers << staff << staff << Happening([](Between&) {}) << true << 2;
        // One customer added and one renamed: 2 + 1 = 3 rows, with the new name arriving as a
        // change to a row already in the copy.
        QTest::newRow("customers changed by another login")
            << Listed::Customers << staff << staff << Happening([](Between& b) {
                   SqlCustomer c(b.theirs);
                   c.AddCustomer(QStringLiteral("阿部"), QStringLiteral("あべ"), {}, {}, {}, {},
                                 {});
                   c.UpdateCustomer(b.s.sato, QStringLiteral("佐藤商店"),
                                    QStringLiteral("さとうしょうてん"), {}, {}, {}, {}, {});
               })
            << true << 3;
        // The movement belongs to a product already listed and adds no row; the new product makes
        // it 2 + 1 = 3.
        QTest::newRow("products changed by another login")
            << Listed::Products << staff << staff << Happening([](Between& b) {
                   SqlProduct p(b.theirs);
                   p.AddStock(QStringLiteral("2026/05/04"), b.s.pen, QStringLiteral("7"), {});
                   p.AddProduct(QStringLiteral("定規"), QStringLiteral("じょうぎ"),
                                QStringLiteral("200"), {});
               })
            << true << 3;
        QTest::newRow("a product renamed under the stock list")
            << Listed::Stock << staff << staff << Happening([](Between& b) {
                   SqlProduct(b.theirs).UpdateProduct(b.s.pen, QStringLiteral("万年筆"),
                                                      QStringLiteral("まんねんひつ"),
                                                      QStringLiteral("120"), {});
               })
            << true << 3; // the two movements and the slip's shipment
        QTest::newRow("a slip added by another login")
            << Listed::Slips << staff << staff << Happening([](Between& b) {
                   SlipInput slip;
                   slip.customerId = b.s.sato;
                   slip.slipDate = QStringLiteral("2026-05-02");
                   slip.lines << SlipLineInput{b.s.eraser, QStringLiteral("1"), {}, 0, {}};
                   SqlSales(b.theirs).AddSlip(slip);
               })
            << true << 2;
        // Deleted: the reader may no longer see it, and the copy lets it go.
        QTest::newRow("a row the login can no longer see")
            << Listed::Customers << staff << staff
            << Happening([](Between& b) { SqlCustomer(b.theirs).DeleteCustomer(b.s.sato); }) << true
            << 1;
        // Three rows are in the manager's copy and staff may see two. The data has not changed,
        // yet the copy must not be used, because it was read under other rights.
        QTest::newRow("rights taken away: the deleted rows go")
            << Listed::Customers << manager << staff << Happening([](Between&) {}) << false << 2;
        // The other way round: the copy holds two rows and lacks the deleted one, which no change
        // since then would bring.
        QTest::newRow("rights given: the deleted rows come")
            << Listed::Customers << staff << manager << Happening([](Between&) {}) << false << 3;
        QTest::newRow("a mark older than the changes kept")
            << Listed::Customers << staff << staff << Happening(manyCustomers) << false << 503;
        // The backup is made before the first open and has the customer undeleted, so both
        // customers are there again after the restore. The copy's mark belongs to a course of
        // changes the restored database does not have, so the list is read whole.
        QTest::newRow("a backup put back")
            << Listed::Customers << staff << staff << Happening([](Between& b) {
                   SqlCustomer(b.theirs).DeleteCustomer(b.s.kato);
                   maintenance::restore(b.f.path(), b.backup, kAdmin);
               })
            << false << 2;
        // Opened for reading and writing, so the file is not emptied. The first 100 bytes stay and
        // the 4096 after them are overwritten: it still begins like a whole copy, and the damage
        // has to be noticed further in.
        QTest::newRow("the copy file damaged")
            << Listed::Customers << staff << staff << Happening([](Between& b) {
                   QFile file(b.copyPath);
                   QVERIFY(file.open(QIODevice::ReadWrite));
                   file.seek(100);
                   file.write(QByteArray(4096, '\x5a'));
               })
            << false << 2;
        // The first 1000 bytes are left as they were; the rest is gone.
        QTest::newRow("the copy file cut short")
            << Listed::Customers << staff << staff
            << Happening([](Between& b) { QVERIFY(QFile::resize(b.copyPath, 1000)); }) << false
            << 2;
    }

    // Opens the list twice in separate sessions with the happening in between, then checks the
    // list opened, the way it was read and the copy left on disk.
    void secondOpen()
    {
        QFETCH(Listed, listed);
        QFETCH(int, before);
        QFETCH(int, after);
        QFETCH(Happening, happening);
        QFETCH(bool, fromCopy);
        QFETCH(int, rows);

        ComponentFixture f;
        // A braced list is evaluated from left to right, so the data is seeded before the second
        // login is made. The two paths are filled in further down.
        Between between{f, seed(f), f.as(kTheirs, 0xff), {}, {}};
        // Granted before the backup is made, so a restored database knows the reader too.
        UserRights(*f.admin()).grant(kOurs, before);
        QTemporaryDir home;
        // Neither folder exists yet. The copy has to create them, and the permissions it gives the
        // inner one are checked at the end.
        const QString folder = home.path() + QStringLiteral("/cache/lists");
        // Chosen by the name of the case: one that restores must have "backup" in its name, or it
        // finds an empty path.
        if (QByteArray(QTest::currentDataTag()).contains("backup")) {
            between.backup = home.path() + (onPostgres() ? QStringLiteral("/backup.dump")
                                                         : QStringLiteral("/backup.sqlite"));
            maintenance::backup(f.path(), between.backup, kAdmin);
        }

        // The first open: read whole, and the copy written.
        {
            // The session, the source and the follower end with this block, so the happening meets
            // no open list of the reader's. `source.copy` refers to `ours` and `folder` and must
            // not be used after them.
            auto ours = f.as(kOurs, before);
            ListFollower::Source source = sourceOf(listed, ours);
            source.copy = [&] { return std::make_shared<ListCopy>(keyOf(listed, ours), folder); };
            ListFollower first(source, [ours] { return SqlUtility(ours).GetChangeMark(); });
            first.read();
            // The folder is new, so there is nothing to open from.
            QVERIFY(!first.readFromCopy());
            // Waits until the copy is written; the next steps look for the file, and some cases
            // then damage it.
            first.copy()->wait();
            // This object serves only to learn the path, which follows from the key and the
            // folder.
            between.copyPath = ListCopy(keyOf(listed, ours), folder).path();
        }
        QVERIFY(QFile::exists(between.copyPath));

        happening(between);
        // A QVERIFY that fails inside a happening leaves only that function, so the failure is
        // looked up here before going on.
        if (QTest::currentTestFailed())
            return;

        // The second open, in a session of its own.
        auto ours = f.as(kOurs, after);
        ListFollower::Source source = sourceOf(listed, ours);
        source.copy = [&] { return std::make_shared<ListCopy>(keyOf(listed, ours), folder); };
        ListFollower second(source, [ours] { return SqlUtility(ours).GetChangeMark(); });
        const RowSet& opened = *second.read();
        QCOMPARE(second.readFromCopy(), fromCopy);
        QCOMPARE(opened.RecordCount(), rows);
        // The fresh read goes through the same source and session as the list, and so under the
        // same rights.
        QCOMPARE(differenceFromFreshRead(opened, source), QString());

        // The copy left behind is the list as it stands, the login's own.
        QVERIFY(second.copy());
        // The second open may have written the copy anew or changed it; wait before reading it
        // back.
        second.copy()->wait();
        ListCopy copy(keyOf(listed, ours), folder);
        QCOMPARE(copy.path(), between.copyPath);
        QCOMPARE(permissionsOf(copy.path()), ownerOnly(false));
        QCOMPARE(permissionsOf(folder), ownerOnly(true));
        // Loaded through a new object, so this is what the file holds and not what the follower
        // has in memory.
        std::optional<ListCopy::Kept> kept = copy.load();
        QVERIFY(kept);
        // The mark records the rights the rows were read under. After a change of rights it must
        // be the new ones, or the next open would judge the copy by the old.
        QCOMPARE(kept->mark.rights, qint32(after));
        QCOMPARE(differenceFromFreshRead(*kept->rows, source), QString());
    }

    // An open list's patches reach its copy, row by row, and a rights
    // change seen by an open list takes the copy away at once.
    void patchesReachTheCopy()
    {
        ComponentFixture f;
        const Seeded s = seed(f);
        auto theirs = f.as(kTheirs, 0xff);
        auto ours = f.as(kOurs, Rights::CustomerStaff);
        QTemporaryDir home;
        const QString folder = home.path() + QStringLiteral("/lists");
        ListFollower::Source source = sourceOf(Listed::Customers, ours);
        source.copy = [&] {
            return std::make_shared<ListCopy>(keyOf(Listed::Customers, ours), folder);
        };
        ListFollower follower(source, [ours] { return SqlUtility(ours).GetChangeMark(); });
        follower.read();

        SqlCustomer customers(theirs);
        // One customer comes and one goes, so the patch has to insert a row as well as remove one.
        // Both are stored before the follower first looks.
        customers.AddCustomer(QStringLiteral("阿部"), QStringLiteral("あべ"), {}, {}, {}, {}, {});
        customers.DeleteCustomer(s.kato);
        ListFollower::Step step;
        // Asks again until something is seen, for at most 60 seconds. `step` is declared outside
        // so that the step which ended the waiting can be checked.
        QVERIFY(QTest::qWaitFor(
            [&] {
                step = follower.follow();
                return step.kind != ListFollower::Step::Unchanged;
            },
            60000));
        QCOMPARE(step.kind, ListFollower::Step::Patched);

        follower.copy()->wait();
        ListCopy copy(keyOf(Listed::Customers, ours), folder);
        std::optional<ListCopy::Kept> kept = copy.load();
        QVERIFY(kept);
        QCOMPARE(differenceFromFreshRead(*kept->rows, source), QString());
        // The mark must move together with the rows. With an older mark the next open would ask
        // for changes the copy already has.
        QVERIFY(ListCopy::sameData(kept->mark, follower.watch().mark()));

        UserRights(*f.admin()).grant(kOurs, Rights::CustomerManager);
        QVERIFY(QTest::qWaitFor(
            [&] { return follower.follow().kind == ListFollower::Step::RightsChanged; }, 60000));
        // Checked without waiting: by the time follow() reports the change of rights, the file is
        // gone.
        QVERIFY(!QFile::exists(copy.path()));
    }

    // A login removed from the office: its next open does not come from
    // its copy, and nothing it read under its old rights stays behind.
    void aRemovedLoginsCopyGoes()
    {
        ComponentFixture f;
        seed(f);
        QTemporaryDir home;
        // Not const: the login gets a new session below. The copy and mark functions hold this
        // variable by reference and follow it there, while `read` and `changes` from sourceOf keep
        // the session they were given and have to be replaced.
        std::shared_ptr<Database> ours = f.as(kOurs, Rights::CustomerManager);
        ListFollower::Source source = sourceOf(Listed::Customers, ours);
        source.copy = [&] {
            return std::make_shared<ListCopy>(keyOf(Listed::Customers, ours), home.path());
        };
        {
            ListFollower first(source, [&] { return SqlUtility(ours).GetChangeMark(); });
            // A customer manager sees the deleted customer too, so the copy now holds a row the
            // login must not get back later.
            QCOMPARE(first.read()->RecordCount(), 3);
            first.copy()->wait();
        }
        UserRights(*f.admin()).revoke(kOurs);

        // Opened by name alone, with no rights given, unlike the first session.
        ours = f.open(kOurs);
        source.read = [&] { return SqlCustomer(ours).GetCustomerList(); };
        source.changes = [&](const ChangeMark& since) {
            return SqlCustomer(ours).GetCustomerListChanges(since);
        };
        ListFollower second(source, [&] { return SqlUtility(ours).GetChangeMark(); });
        // Two outcomes are accepted: a list read afresh that matches a fresh read, or a refusal by
        // the component.
        try {
            const RowSet& opened = *second.read();
            QVERIFY(!second.readFromCopy());
            QCOMPARE(differenceFromFreshRead(opened, source), QString());
        } catch (const ComponentError&) {
            // Refused outright: as good.
        }
        // After a refusal the follower may have no copy to wait for.
        if (second.copy())
            second.copy()->wait();
        const std::optional<ListCopy::Kept> kept =
            ListCopy(keyOf(Listed::Customers, ours), home.path()).load();
        // A copy is not required here. If there is one, it must have been written under rights 0
        // and hold fewer than the three rows read before.
        if (kept) {
            QCOMPARE(kept->mark.rights, 0);
            QVERIFY(kept->rows->RecordCount() < 3); // the deleted customer is not among them
        }
    }

    // A list whose changes come in other columns than the copy's (the
    // server's list changed shape) is read whole; and copies that nobody
    // has opened for a month go when the next one is written.
    void anotherShapeAndOldCopies()
    {
        ComponentFixture f;
        const Seeded s = seed(f);
        QTemporaryDir home;
        const QString stale = home.path() + QStringLiteral("/0123456789.sqlite");
        {
            QFile file(stale);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // One day past the limit, so the file is only just old enough to go.
        const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-ListCopy::kKeptDays - 1);
        {
            QFile file(stale);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // The time can be set only on an open file, hence the second opening.
            QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
        }
        auto ours = f.as(kOurs, Rights::CustomerStaff);
        ListFollower::Source source = sourceOf(Listed::Customers, ours);
        source.copy = [&] {
            return std::make_shared<ListCopy>(keyOf(Listed::Customers, ours), home.path());
        };
        const auto mark = [ours] { return SqlUtility(ours).GetChangeMark(); };
        {
            ListFollower first(source, mark);
            first.read();
            first.copy()->wait();
        }
        // Writing the first list's copy clears out the old file, and the copy just written stays.
        QVERIFY(!QFile::exists(stale));
        QVERIFY(QFile::exists(ListCopy(keyOf(Listed::Customers, ours), home.path()).path()));

        // Gives the second open a change to fetch.
        SqlCustomer(f.admin()).UpdateCustomer(s.sato, QStringLiteral("佐藤商店"),
                                              QStringLiteral("さとう"), {}, {}, {}, {}, {});
        ListFollower::Source reshaped = source;
        // Wraps the real function, held by value, and passes its answer on with a column RANK
        // added. The copy was written without that column, so the rows no longer fit it.
        reshaped.changes = [real = source.changes](const ChangeMark& since) {
            ListChanges changes = real(since);
            QList<ColumnInfo> columns = changes.rows->columns();
            columns << ColumnInfo{QStringLiteral("RANK"), FieldType::Integer};
            auto rows = std::make_unique<RowSet>(columns);
            for (int p = 0; p < changes.rows->RecordCount(); ++p) {
                QList<QVariant> values;
                for (int c = 0; c < changes.rows->columnCount(); ++c)
                    values << changes.rows->value(p, c);
                rows->appendRow(values);
            }
            // Only the rows are replaced; whatever else the answer carries stays as the database
            // gave it.
            changes.rows = std::move(rows);
            return changes;
        };
        ListFollower second(reshaped, mark);
        // The odd columns come only with the changes. Read whole, the list has its usual columns
        // and can be compared with the plain source.
        const RowSet& opened = *second.read();
        QVERIFY(!second.readFromCopy());
        QCOMPARE(differenceFromFreshRead(opened, source), QString());
    }

    // Two logins, or two databases, never meet in one copy; the identity
    // names no password and no user.
    void keyedByDatabaseAndLogin()
    {
        ComponentFixture f;
        // A second fixture is a second database, in which the same login name is used again.
        ComponentFixture g;
        seed(f);
        auto ours = f.as(kOurs, Rights::CustomerStaff);
        auto theirs = f.as(kTheirs, Rights::CustomerStaff);
        auto elsewhere = g.as(kOurs, Rights::CustomerStaff);
        const DatabaseIdentity identity = SqlUtility(ours).GetDatabaseIdentity();
        QCOMPARE(identity.remote, onPostgres());
        // The location goes into the key on its own, beside the login. Both logins of one database
        // must get the same location, as the next check shows.
        QVERIFY(!identity.location.contains(kOurs));
        QCOMPARE(SqlUtility(theirs).GetDatabaseIdentity().location, identity.location);
        QVERIFY(SqlUtility(elsewhere).GetDatabaseIdentity().location != identity.location);

        QTemporaryDir home;
        {
            ListFollower::Source source = sourceOf(Listed::Customers, ours);
            source.copy = [&] {
                return std::make_shared<ListCopy>(keyOf(Listed::Customers, ours), home.path());
            };
            // The follower is a temporary and is gone at the end of this line. The load below
            // follows without a wait, so the copy has to be finished by then.
            ListFollower(source, [ours] { return SqlUtility(ours).GetChangeMark(); }).read();
        }
        QVERIFY(ListCopy(keyOf(Listed::Customers, ours), home.path()).load());
        // The first differs from `ours` only in the login, the second only in the database; either
        // alone must lead to another path.
        for (const auto& other : {theirs, elsewhere}) {
            ListCopy copy(keyOf(Listed::Customers, other), home.path());
            QVERIFY(copy.path() != ListCopy(keyOf(Listed::Customers, ours), home.path()).path());
            QVERIFY(!copy.load());
        }
        // A copy under another key's name (a file put there by hand) is not taken.
        ListCopy::Key moved = keyOf(Listed::Customers, theirs);
        // Puts a real copy of one login where the other login's would be. The path then fits and
        // only the key kept inside does not, so load() has to compare that as well.
        QVERIFY(QFile::copy(ListCopy(keyOf(Listed::Customers, ours), home.path()).path(),
                            ListCopy(moved, home.path()).path()));
        QVERIFY(!ListCopy(moved, home.path()).load());
        QVERIFY(!QFile::exists(ListCopy(moved, home.path()).path()));
        // Nor one written for another schema of the same database: it goes.
        ListCopy::Key older = keyOf(Listed::Customers, ours);
        older.layout = QStringLiteral("schema 0");
        // The layout is not part of the path, so both keys point at one file and a new layout
        // replaces the old copy instead of leaving it beside the new one.
        QCOMPARE(ListCopy(older, home.path()).path(),
                 ListCopy(keyOf(Listed::Customers, ours), home.path()).path());
        QVERIFY(!ListCopy(older, home.path()).load());
        // The load with the other layout has removed the file, so even the key it was written
        // under finds nothing now.
        QVERIFY(!ListCopy(keyOf(Listed::Customers, ours), home.path()).load());
    }
};

QTEST_MAIN(TestListCopy)
#include "tst_listcopy.moc"
