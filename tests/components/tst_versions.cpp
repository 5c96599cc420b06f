// Two people on one database: every change moves the record's version and
// its table's change sequence, whoever makes it, and a change that names a
// version someone else has moved on is refused with what is stored now.

#include "ComponentFixture.h"
#include "ConflictError.h"
#include "SqliteConnection.h"
#include "TestSupport.h"
#include "Versions.h"

#include <QMap>
#include <QSet>
#include <QTest>
#include <functional>

using namespace velmora;
using namespace velmora::test;

namespace {
const QString kOther = QStringLiteral("suzuki");

struct Records {
    qint32 customer = 0;
    qint32 product = 0;
    qint32 receipt = 0;
    qint32 confirmed = 0;
};

Records addRecords(ComponentFixture& f)
{
    SqlCustomer customers(f.admin());
    SqlProduct products(f.admin());
    Records r;
    r.customer = customers.AddCustomer(QStringLiteral("佐藤商店"), QStringLiteral("さとう"),
                                       QStringLiteral("100-0001"), QStringLiteral("千代田区1"),
                                       QStringLiteral("03-1111-1111"), {}, {});
    r.product = products.AddProduct(QStringLiteral("ボールペン"), QStringLiteral("ぼーるぺん"),
                                    QStringLiteral("120"), {});
    r.receipt =
        products.AddStock(QStringLiteral("2026/05/10"), r.product, QStringLiteral("10"), {});
    r.confirmed =
        products.AddStock(QStringLiteral("2026/05/11"), r.product, QStringLiteral("5"), {});
    products.ConfirmStock(r.confirmed);
    return r;
}

qint64 changeSeq(Database& db, const QString& table, qint32 id)
{
    Query q = db.run(
        QStringLiteral("SELECT CHANGESEQ FROM ") + table + QStringLiteral(" WHERE ID = ?"), {id});
    return q.next() ? q.value(0).toLongLong() : -1;
}

using Change = std::function<void(SqlCustomer&, SqlProduct&, const Records&)>;
using VersionOf = std::function<qint32(SqlCustomer&, SqlProduct&, const Records&)>;
using Versioned = std::function<void(SqlCustomer&, SqlProduct&, const Records&, qint32)>;

struct Kind {
    QString table;
    std::function<qint32(const Records&)> id;
    VersionOf version;
};

Kind customerKind()
{
    return {QStringLiteral("CUSTOMER"), [](const Records& r) { return r.customer; },
            [](SqlCustomer& c, SqlProduct&, const Records& r) {
                return c.GetCustomer(r.customer).version;
            }};
}
Kind productKind()
{
    return {QStringLiteral("PRODUCT"), [](const Records& r) { return r.product; },
            [](SqlCustomer&, SqlProduct& p, const Records& r) {
                return p.GetProduct(r.product).version;
            }};
}
Kind receiptKind()
{
    return {QStringLiteral("STOCK"), [](const Records& r) { return r.receipt; },
            [](SqlCustomer&, SqlProduct& p, const Records& r) {
                return p.GetStock(r.receipt).version;
            }};
}
Kind confirmedKind()
{
    return {QStringLiteral("STOCK"), [](const Records& r) { return r.confirmed; },
            [](SqlCustomer&, SqlProduct& p, const Records& r) {
                return p.GetStock(r.confirmed).version;
            }};
}
} // namespace

Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(Versioned)
Q_DECLARE_METATYPE(Kind)

class TestVersions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        prepareEnvironment();
        VELMORA_REQUIRE_ENGINE();
    }

    // The other user's change (as the plain call, the way an older caller
    // or a script makes it) and this user's versioned call naming the
    // version from before it.
    void staleVersionIsRefused_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<Change>("theirs");
        QTest::addColumn<Versioned>("mine");
        QTest::addColumn<QString>("storedColumn");
        QTest::addColumn<QVariant>("storedValue");

        const Change newAddress = [](SqlCustomer& c, SqlProduct&, const Records& r) {
            c.UpdateCustomer(r.customer, QStringLiteral("佐藤商店"), QStringLiteral("さとう"),
                             QStringLiteral("100-0001"), QStringLiteral("港区2"),
                             QStringLiteral("03-1111-1111"), {}, {});
        };
        const Change customerDeleted = [](SqlCustomer& c, SqlProduct&, const Records& r) {
            c.DeleteCustomer(r.customer);
        };
        const Versioned newTelephone = [](SqlCustomer& c, SqlProduct&, const Records& r, qint32 v) {
            c.UpdateCustomer(r.customer, QStringLiteral("佐藤商店"), QStringLiteral("さとう"),
                             QStringLiteral("100-0001"), QStringLiteral("千代田区1"),
                             QStringLiteral("03-2222-2222"), {}, {}, v);
        };
        QTest::newRow("customer changed, then updated")
            << customerKind() << newAddress << newTelephone << "ADDRESS"
            << QVariant(QStringLiteral("港区2"));
        QTest::newRow("customer changed, then its closing day")
            << customerKind() << newAddress
            << Versioned([](SqlCustomer& c, SqlProduct&, const Records& r, qint32 v) {
                   c.SetBillDay(r.customer, QStringLiteral("20"), v);
               })
            << "ADDRESS" << QVariant(QStringLiteral("港区2"));
        QTest::newRow("customer deleted, then updated")
            << customerKind() << customerDeleted << newTelephone << "DELETEDFLAG"
            << QVariant(qint64(1));
        QTest::newRow("customer changed, then deleted")
            << customerKind() << newAddress
            << Versioned([](SqlCustomer& c, SqlProduct&, const Records& r, qint32 v) {
                   c.DeleteCustomer(r.customer, v);
               })
            << "ADDRESS" << QVariant(QStringLiteral("港区2"));
        QTest::newRow("customer undeleted, then undeleted")
            << customerKind() << Change([](SqlCustomer& c, SqlProduct&, const Records& r) {
                   // Seen deleted; someone else undeletes and deletes again.
                   c.UndeleteCustomer(r.customer);
                   c.DeleteCustomer(r.customer);
               })
            << Versioned([](SqlCustomer& c, SqlProduct&, const Records& r, qint32 v) {
                   c.UndeleteCustomer(r.customer, v);
               })
            << "DELETEDFLAG" << QVariant(qint64(1));

        const Change newPrice = [](SqlCustomer&, SqlProduct& p, const Records& r) {
            p.UpdateProduct(r.product, QStringLiteral("ボールペン"), QStringLiteral("ぼーるぺん"),
                            QStringLiteral("150"), {});
        };
        QTest::newRow("product changed, then updated")
            << productKind() << newPrice
            << Versioned([](SqlCustomer&, SqlProduct& p, const Records& r, qint32 v) {
                   p.UpdateProduct(r.product, QStringLiteral("赤ボールペン"),
                                   QStringLiteral("ぼーるぺん"), QStringLiteral("120"), {}, v);
               })
            << "PRICE" << QVariant(qint64(150));
        QTest::newRow("product deleted, then updated")
            << productKind() << Change([](SqlCustomer&, SqlProduct& p, const Records& r) {
                   p.DeleteProduct(r.product);
               })
            << Versioned([](SqlCustomer&, SqlProduct& p, const Records& r, qint32 v) {
                   p.UpdateProduct(r.product, QStringLiteral("赤ボールペン"),
                                   QStringLiteral("ぼーるぺん"), QStringLiteral("120"), {}, v);
               })
            << "DELETEDFLAG" << QVariant(qint64(1));
        QTest::newRow("product changed, then deleted")
            << productKind() << newPrice
            << Versioned([](SqlCustomer&, SqlProduct& p, const Records& r, qint32 v) {
                   p.DeleteProduct(r.product, v);
               })
            << "PRICE" << QVariant(qint64(150));

        const Change receiptConfirmed = [](SqlCustomer&, SqlProduct& p, const Records& r) {
            p.ConfirmStock(r.receipt);
        };
        const Change receiptChanged = [](SqlCustomer&, SqlProduct& p, const Records& r) {
            p.UpdateStock(r.receipt, QStringLiteral("2026/05/10"), r.product, QStringLiteral("12"),
                          {});
        };
        QTest::newRow("receipt confirmed, then updated")
            << receiptKind() << receiptConfirmed
            << Versioned([](SqlCustomer&, SqlProduct& p, const Records& r, qint32 v) {
                   p.UpdateStock(r.receipt, QStringLiteral("2026/05/10"), r.product,
                                 QStringLiteral("11"), {}, v);
               })
            << "CONFIRMEDFLAG" << QVariant(qint64(1));
        QTest::newRow("receipt changed, then confirmed")
            << receiptKind() << receiptChanged
            << Versioned([](SqlCustomer&, SqlProduct& p, const Records& r, qint32 v) {
                   p.ConfirmStock(r.receipt, v);
               })
            << "NUMBER" << QVariant(qint64(12));
        QTest::newRow("receipt changed, then deleted")
            << receiptKind() << receiptChanged
            << Versioned([](SqlCustomer&, SqlProduct& p, const Records& r, qint32 v) {
                   p.DeleteStock(r.receipt, v);
               })
            << "NUMBER" << QVariant(qint64(12));
        QTest::newRow("confirmation cancelled, then cancelled")
            << confirmedKind() << Change([](SqlCustomer&, SqlProduct& p, const Records& r) {
                   p.CancelStockConfirm(r.confirmed);
                   p.ConfirmStock(r.confirmed);
               })
            << Versioned([](SqlCustomer&, SqlProduct& p, const Records& r, qint32 v) {
                   p.CancelStockConfirm(r.confirmed, v);
               })
            << "CONFIRMEDFLAG" << QVariant(qint64(1));
        QTest::newRow("receipt deleted, then undeleted")
            << receiptKind() << Change([](SqlCustomer&, SqlProduct& p, const Records& r) {
                   p.DeleteStock(r.receipt);
                   p.UndeleteStock(r.receipt);
                   p.DeleteStock(r.receipt);
               })
            << Versioned([](SqlCustomer&, SqlProduct& p, const Records& r, qint32 v) {
                   p.UndeleteStock(r.receipt, v);
               })
            << "DELETEDFLAG" << QVariant(qint64(1));
    }
    void staleVersionIsRefused()
    {
        QFETCH(Kind, kind);
        QFETCH(Change, theirs);
        QFETCH(Versioned, mine);
        QFETCH(QString, storedColumn);
        QFETCH(QVariant, storedValue);

        ComponentFixture f;
        const Records r = addRecords(f);
        SqlCustomer myCustomers(f.admin());
        SqlProduct myProducts(f.admin());
        auto other = f.as(kOther, Rights::Creator);
        SqlCustomer theirCustomers(other);
        SqlProduct theirProducts(other);

        // An undelete is of a record seen deleted.
        if (QByteArray(QTest::currentDataTag()).endsWith("then undeleted")) {
            myCustomers.DeleteCustomer(r.customer);
            myProducts.DeleteStock(r.receipt);
        }

        const qint32 seen = kind.version(myCustomers, myProducts, r);
        const qint64 seqBefore = changeSeq(*f.admin(), kind.table, kind.id(r));
        f.pinClock(QDate(2026, 5, 1), QTime(14, 5));
        theirs(theirCustomers, theirProducts, r);
        const qint32 now = kind.version(myCustomers, myProducts, r);
        QVERIFY(now > seen);
        QVERIFY(changeSeq(*f.admin(), kind.table, kind.id(r)) > seqBefore);

        try {
            mine(myCustomers, myProducts, r, seen);
            QFAIL("a stale version was accepted");
        } catch (const ConflictError& conflict) {
            QCOMPARE(conflict.storedVersion(), now);
            QCOMPARE(conflict.lastUser(), kOther);
            QCOMPARE(conflict.lastDate().time(), QTime(14, 5));
            QCOMPARE(conflict.stored().value(storedColumn), storedValue);
            QVERIFY2(conflict.description().contains(kOther), qPrintable(conflict.description()));
        }
        // Nothing of mine was written.
        QCOMPARE(kind.version(myCustomers, myProducts, r), now);
        // With the version as it is now, the same call goes through (or meets
        // the record's own rules, as a deleted record does).
        try {
            mine(myCustomers, myProducts, r, now);
            QVERIFY(kind.version(myCustomers, myProducts, r) > now);
        } catch (const ConflictError&) {
            QFAIL("the current version was refused as stale");
        } catch (const ComponentError&) {
            QVERIFY(storedColumn == QLatin1String("DELETEDFLAG") ||
                    storedColumn == QLatin1String("CONFIRMEDFLAG"));
        }
    }

    // An update returns the version it made, and the next change from the
    // same editor goes through with it.
    void updateReturnsItsVersion()
    {
        ComponentFixture f;
        const Records r = addRecords(f);
        SqlCustomer customers(f.admin());
        const qint32 seen = customers.GetCustomer(r.customer).version;
        const qint32 after =
            customers.UpdateCustomer(r.customer, QStringLiteral("佐藤商店"),
                                     QStringLiteral("さとう"), {}, {}, {}, {}, {}, seen);
        QCOMPARE(after, customers.GetCustomer(r.customer).version);
        QVERIFY(after > seen);
        const qint32 billed = customers.SetBillDay(r.customer, QStringLiteral("25"), after);
        QVERIFY(billed > after);
    }

    // A writer that is not the application moves the version too, and
    // cannot set it by hand.
    void directSqlMovesTheVersion()
    {
        ComponentFixture f;
        const Records r = addRecords(f);
        SqlCustomer customers(f.admin());
        const qint32 seen = customers.GetCustomer(r.customer).version;
        const qint64 seq = changeSeq(*f.admin(), QStringLiteral("CUSTOMER"), r.customer);
        f.admin()->run(QStringLiteral("UPDATE CUSTOMER SET ADDRESS = ?, VERSION = ? WHERE ID = ?"),
                       {QStringLiteral("直接"), seen, r.customer});
        QCOMPARE(customers.GetCustomer(r.customer).version, seen + 1);
        QVERIFY(changeSeq(*f.admin(), QStringLiteral("CUSTOMER"), r.customer) > seq);

        // A new row starts at version 1, whatever the INSERT said.
        const qint32 id = f.admin()->insert(
            QStringLiteral("INSERT INTO CUSTOMER (NAME, YOMIGANA, ZIP, ADDRESS, TELEPHONE, FAX, "
                           "MEMO, MADEUSER, MADEDATE, LASTUSER, LASTDATE, VERSION) "
                           "VALUES ('直接', '', '', '', '', '', '', ?, ?, ?, ?, 40)"),
            {kAdmin, f.admin()->now(), kAdmin, f.admin()->now()});
        QCOMPARE(customers.GetCustomer(id).version, 1);

        if (onPostgres()) {
            // A login may not even name the columns.
            auto other = f.as(kOther, Rights::Creator);
            QString description;
            VELMORA_ERROR_OF(other->run(QStringLiteral("UPDATE CUSTOMER SET VERSION = 1 "
                                                       "WHERE ID = ?"),
                                        {r.customer}),
                             description);
            QCOMPARE(customers.GetCustomer(r.customer).version, seen + 1);
        }
    }

    // A database of the schema before versions, with a customer in it,
    // moves on its first open (a file) or on init (a server), keeping it.
    void olderDatabaseMoves()
    {
        QTemporaryDir dir;
        std::unique_ptr<ComponentFixture> server;
        QString location;
        std::unique_ptr<SqlConnection> raw;
        if (onPostgres()) {
            // An empty server database of its own, filled as an older init did.
            server = std::make_unique<ComponentFixture>();
            location = server->path();
            server->admin()->run(QStringLiteral("DROP SCHEMA public CASCADE"));
            server->admin()->run(QStringLiteral("CREATE SCHEMA public"));
            raw = std::make_unique<PgConnection>(location);
        } else {
            location = dir.path() + QStringLiteral("/old.sqlite");
            raw = std::make_unique<SqliteConnection>(location,
                                                     SqliteConnection::Mode::ReadWriteCreate);
        }
        const SchemaDefinition schema = Schema::definition(SqlEngine::forLocation(location));
        for (const QString& statement : schema.steps.first())
            raw->execute(statement, {});
        // An older init made the server's rules beside the first tables.
        if (onPostgres())
            for (const QString& statement : pgschema::hardening(QStringLiteral("public")))
                raw->execute(statement, {});
        raw->execute(QStringLiteral("INSERT INTO VELMORA_SCHEMA (APPLICATION, VERSION) "
                                    "VALUES ('VelmoraUI', 1)"),
                     {});
        raw->execute(QStringLiteral("INSERT INTO USERS (LOGIN, RIGHTS, MADEDATE) "
                                    "VALUES (?, 255, '2026-01-01 00:00:00')"),
                     {kAdmin});
        raw->execute(QStringLiteral("INSERT INTO CUSTOMER (NAME, YOMIGANA, ZIP, ADDRESS, "
                                    "TELEPHONE, FAX, MEMO, MADEUSER, MADEDATE, LASTUSER, "
                                    "LASTDATE) VALUES ('古い顧客', '', '', '', '', '', '', ?, "
                                    "'2026-01-01 00:00:00', ?, '2026-01-01 00:00:00')"),
                     {kAdmin, kAdmin});
        raw.reset();
        if (onPostgres()) {
            QVERIFY(!Schema::createOnServer(location)); // init: an upgrade, not a new one
        }

        auto db = std::make_shared<Database>(location, kAdmin);
        QCOMPARE(Schema(*db).version(), Schema::latestVersion());
        SqlCustomer customers(db);
        auto rows = customers.GetCustomerList();
        QCOMPARE(rows->RecordCount(), 1);
        rows->MoveFirst();
        const qint32 id = rows->Fields(QStringLiteral("ID")).Value().toInt();
        const qint32 seen = rows->Fields(QStringLiteral("VERSION")).Value().toInt();
        QCOMPARE(customers.GetCustomer(id).version, seen);
        customers.UpdateCustomer(id, QStringLiteral("古い顧客"), {}, {}, QStringLiteral("新住所"),
                                 {}, {}, {});
        QVERIFY_THROWS_EXCEPTION(ConflictError, customers.DeleteCustomer(id, seen));
        // A second init finds it current.
        if (onPostgres())
            QVERIFY(!Schema::createOnServer(location));
    }

    // One connection learns of another's changes without reading anything
    // while nothing changes, and reads only what changed: a row deleted
    // for a login that does not list deleted rows is named, without a row.
    void changesReachAnotherConnection()
    {
        ComponentFixture f;
        const Records r = addRecords(f);
        auto staff = f.as(QStringLiteral("sato"), Rights::CustomerStaff);
        auto other = f.as(kOther, Rights::Creator);
        SqlUtility watch(staff);
        const ChangeMark before = watch.GetChangeMark();
        QCOMPARE(watch.GetChangeMark(), before);

        SqlCustomer theirs(other);
        const qint32 added = theirs.AddCustomer(QStringLiteral("新顧客"), {}, {}, {}, {}, {}, {});
        theirs.DeleteCustomer(r.customer);
        QTRY_VERIFY(!(watch.GetChangeMark() == before));
        QCOMPARE(watch.GetChangeMark().rights, Rights::CustomerStaff);

        const ListChanges changes = SqlCustomer(staff).GetCustomerListChanges(before);
        QCOMPARE(QSet<qint32>(changes.changed.begin(), changes.changed.end()),
                 (QSet<qint32>{added, r.customer}));
        QVERIFY(changes.rows);
        QCOMPARE(changes.rows->RecordCount(), 1);
        changes.rows->MoveFirst();
        QCOMPARE(changes.rows->Fields(QStringLiteral("ID")).Value().toInt(), added);

        // A grant moves the mark too.
        const ChangeMark granted = watch.GetChangeMark();
        UserRights(*f.admin()).grant(QStringLiteral("sato"), Rights::CustomerManager);
        QTRY_COMPARE(watch.GetChangeMark().rights, Rights::CustomerManager);
        QVERIFY(!(watch.GetChangeMark() == granted));
    }

    // A confirmed receipt cancelled and then moved to another product
    // between two looks: both products' rows come back, with their STOCK
    // as it is now.
    void movedReceiptChangesBothProducts()
    {
        ComponentFixture f;
        const Records r = addRecords(f);
        SqlProduct products(f.admin());
        const qint32 other =
            products.AddProduct(QStringLiteral("鉛筆"), {}, QStringLiteral("50"), {});
        auto watcher = f.as(QStringLiteral("sato"), Rights::StockStaff);
        SqlUtility watch(watcher);
        const ChangeMark before = watch.GetChangeMark();
        QCOMPARE(products.GetProduct(r.product).stock, QVariant(qint32(5)));

        products.CancelStockConfirm(r.confirmed);
        products.UpdateStock(r.confirmed, QStringLiteral("2026/05/11"), other, QStringLiteral("5"),
                             {});
        QTRY_VERIFY(!(watch.GetChangeMark() == before));

        const ListChanges changes = SqlProduct(watcher).GetProductListChanges(before);
        QCOMPARE(QSet<qint32>(changes.changed.begin(), changes.changed.end()),
                 (QSet<qint32>{r.product, other}));
        QVERIFY(changes.rows);
        QCOMPARE(changes.rows->RecordCount(), 2);
        QMap<qint32, qint32> stock;
        for (changes.rows->MoveFirst(); !changes.rows->IsEOF(); changes.rows->MoveNext())
            stock.insert(changes.rows->Fields(QStringLiteral("ID")).Value().toInt(),
                         changes.rows->Fields(QStringLiteral("STOCK")).Value().toInt());
        QCOMPARE(stock, (QMap<qint32, qint32>{{r.product, 0}, {other, 0}}));

        // Moved back once more: the first product is named again.
        const ChangeMark moved = watch.GetChangeMark();
        products.ConfirmStock(r.confirmed);
        products.CancelStockConfirm(r.confirmed);
        products.UpdateStock(r.confirmed, QStringLiteral("2026/05/11"), r.product,
                             QStringLiteral("5"), {});
        QTRY_VERIFY(!(watch.GetChangeMark() == moved));
        const ListChanges again = SqlProduct(watcher).GetProductListChanges(moved);
        QCOMPARE(QSet<qint32>(again.changed.begin(), again.changed.end()),
                 (QSet<qint32>{r.product, other}));
    }

    // Each list's changes name their rows up to kMostIdsNamed changed
    // records, counted in the same read as the rows; one more and the list
    // is read whole (no rows), its changed IDs still named. The stock list
    // counts the products renamed meanwhile too, whose names it shows.
    void changesNamedUpToTheLimit_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("added");
        for (const char* list : {"customers", "products", "stock"}) {
            for (const int added : {versions::kMostIdsNamed, versions::kMostIdsNamed + 1})
                QTest::addRow("%s, %d added", list, added) << QString::fromLatin1(list) << added;
        }
    }
    void changesNamedUpToTheLimit()
    {
        QFETCH(QString, list);
        QFETCH(int, added);
        ComponentFixture f;
        const Records r = addRecords(f);
        auto watcher = f.as(QStringLiteral("sato"), Rights::CustomerStaff | Rights::StockStaff);
        SqlUtility watch(watcher);
        const ChangeMark before = watch.GetChangeMark();
        // In one statement, as a tool would; copies of a record of the
        // list's own, so that each engine keeps its types.
        const QString copies = QStringLiteral("WITH RECURSIVE N (I) AS (SELECT 1 UNION ALL "
                                              "SELECT I + 1 FROM N WHERE I < ?) ");
        if (list == QLatin1String("customers"))
            f.admin()->run(
                copies + QStringLiteral("INSERT INTO CUSTOMER (NAME, YOMIGANA, ZIP, ADDRESS, "
                                        "TELEPHONE, FAX, MEMO, MADEUSER, MADEDATE, LASTUSER, "
                                        "LASTDATE, DELETEDFLAG) SELECT C.NAME, C.YOMIGANA, C.ZIP, "
                                        "C.ADDRESS, C.TELEPHONE, C.FAX, C.MEMO, C.MADEUSER, "
                                        "C.MADEDATE, C.LASTUSER, C.LASTDATE, C.DELETEDFLAG "
                                        "FROM N, CUSTOMER C WHERE C.ID = ?"),
                {added, r.customer});
        else
            f.admin()->run(
                copies + QStringLiteral("INSERT INTO PRODUCT (PRODUCTNAME, YOMIGANA, PRICE, MEMO, "
                                        "MADEUSER, MADEDATE, LASTUSER, LASTDATE, DELETEDFLAG) "
                                        "SELECT P.PRODUCTNAME || N.I, P.YOMIGANA, P.PRICE, P.MEMO, "
                                        "P.MADEUSER, P.MADEDATE, P.LASTUSER, P.LASTDATE, "
                                        "P.DELETEDFLAG FROM N, PRODUCT P WHERE P.ID = ?"),
                {added, r.product});
        QTRY_VERIFY(!(watch.GetChangeMark() == before));

        const bool named = added <= versions::kMostIdsNamed;
        ListChanges changes;
        if (list == QLatin1String("customers"))
            changes = SqlCustomer(watcher).GetCustomerListChanges(before);
        else if (list == QLatin1String("products"))
            changes = SqlProduct(watcher).GetProductListChanges(before);
        else
            changes = SqlProduct(watcher).GetStockListChanges(before, 0, {}, {}, {}, {});
        if (list == QLatin1String("stock")) {
            // No movement changed; the products only.
            QVERIFY(changes.changed.isEmpty());
            QCOMPARE(bool(changes.rows), named);
            QCOMPARE(bool(changes.names), named);
            if (named) {
                QCOMPARE(changes.rows->RecordCount(), 0);
                QCOMPARE(changes.names->RecordCount(), added);
            }
            return;
        }
        QCOMPARE(changes.changed.size(), added);
        QCOMPARE(bool(changes.rows), named);
        if (named)
            QCOMPARE(changes.rows->RecordCount(), added);
    }

    // A client that does not say it knows this schema (an older one still
    // running) is told so when it writes, instead of writing around rules
    // it does not know.
    void olderClientIsToldOnTheServer()
    {
        if (!onPostgres())
            QSKIP("the server's triggers tell older clients");
        ComponentFixture f;
        const Records r = addRecords(f);
        f.as(kOther, Rights::Creator);
        PgConnection old(f.locationFor(kOther));
        old.execute(QStringLiteral("SET velmora.client_schema = '1'"), {});
        try {
            old.execute(QStringLiteral("UPDATE CUSTOMER SET ADDRESS = 'x' WHERE ID = ?"),
                        {r.customer});
            QFAIL("an older client wrote");
        } catch (const SqlError& error) {
            QVERIFY2(error.databaseText().contains(QStringLiteral("古い版")),
                     qPrintable(error.databaseText()));
        }
    }
};

QTEST_GUILESS_MAIN(TestVersions)
#include "tst_versions.moc"
