// The shared server's own defences, met by direct SQL as each role would
// send it from psql, and what only a server does: refuse to open without its
// schema, ask for a password, serve several PCs at once.

#include "BusyWait.h"
#include "ComponentFixture.h"
#include "FieldRules.h"
#include "PostgresEngine.h"
#include "ServerHooks.h"
#include "ServerSessions.h"
#include "SqlUtility.h"
#include "TestSupport.h"
#include "UserRights.h"
#include "Validation.h"

#include <QRandomGenerator>
#include <QTest>
#include <atomic>
#include <latch>
#include <mutex>
#include <poll.h>
#include <thread>

using namespace velmora;
using namespace velmora::test;

namespace {

struct Rows {
    qint32 customer = 0, deletedCustomer = 0, product = 0, receipt = 0, confirmed = 0, shipment = 0;
    qint32 deletedReceipt = 0;
};

Rows prepare(ComponentFixture& f)
{
    Rows r;
    SqlCustomer c(f.admin());
    SqlProduct p(f.admin());
    r.customer = c.AddCustomer(QStringLiteral("山田商事"), {}, {}, {}, {}, {}, {});
    r.deletedCustomer = c.AddCustomer(QStringLiteral("佐藤商店"), {}, {}, {}, {}, {}, {});
    c.DeleteCustomer(r.deletedCustomer);
    r.product = p.AddProduct(QStringLiteral("はさみ"), {}, QStringLiteral("420"), {});
    r.receipt = p.AddStock(QStringLiteral("2026/05/10"), r.product, QStringLiteral("10"), {});
    r.confirmed = p.AddStock(QStringLiteral("2026/05/10"), r.product, QStringLiteral("20"), {});
    p.ConfirmStock(r.confirmed);
    r.shipment = f.addShipment(r.product, QStringLiteral("2026-05-12 00:00:00"), 5, false, 7001);
    r.deletedReceipt =
        p.AddStock(QStringLiteral("2026/05/11"), r.product, QStringLiteral("30"), {});
    p.DeleteStock(r.deletedReceipt);
    return r;
}

// Every row of the office, as the owner sees it.
QStringList snapshot(Database& db)
{
    QStringList rows;
    for (const char* table : {"CUSTOMER", "PRODUCT", "STOCK", "USERS"}) {
        Query q = db.run(QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(table));
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < q.columnCount(); ++i)
                cells << q.value(i).toString();
            rows << QString::fromLatin1(table) + u':' + cells.join(u'|');
        }
    }
    return rows;
}

QString substitute(QString sql, const Rows& r)
{
    sql.replace(QStringLiteral("{customer}"), QString::number(r.customer));
    sql.replace(QStringLiteral("{deletedCustomer}"), QString::number(r.deletedCustomer));
    sql.replace(QStringLiteral("{product}"), QString::number(r.product));
    sql.replace(QStringLiteral("{receipt}"), QString::number(r.receipt));
    sql.replace(QStringLiteral("{confirmed}"), QString::number(r.confirmed));
    sql.replace(QStringLiteral("{shipment}"), QString::number(r.shipment));
    sql.replace(QStringLiteral("{deletedReceipt}"), QString::number(r.deletedReceipt));
    return sql;
}

} // namespace

class TestServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        prepareEnvironment();
        if (!onPostgres())
            QSKIP("these tests are for the shared server (VELMORA_TEST_POSTGRES)");
        VELMORA_REQUIRE_ENGINE();
    }

    void directSqlMeetsTheRights_data()
    {
        QTest::addColumn<qint32>("rights");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("allowed");
        const QString addCustomer = QStringLiteral(
            "INSERT INTO CUSTOMER (NAME, YOMIGANA, ZIP, ADDRESS, TELEPHONE, FAX, MEMO, MADEUSER, "
            "MADEDATE, LASTUSER, LASTDATE) VALUES ('直接', '', '', '', '', '', '', 'x', "
            "'2000-01-01', 'x', '2000-01-01')");
        const QString rename =
            QStringLiteral("UPDATE CUSTOMER SET NAME = '改名' WHERE ID = {customer}");
        const QString billDay =
            QStringLiteral("UPDATE CUSTOMER SET BILLDAY = 5 WHERE ID = {customer}");
        const QString markDeleted =
            QStringLiteral("SELECT velmora_set_deleted('CUSTOMER', {customer}, 1)");
        const QString undelete =
            QStringLiteral("SELECT velmora_set_deleted('CUSTOMER', {deletedCustomer}, 0)");
        const QString addReceipt = QStringLiteral(
            "INSERT INTO STOCK (PRODUCTID, DATE, NUMBER, MEMO, MADEUSER, MADEDATE, LASTUSER, "
            "LASTDATE) VALUES ({product}, '2026-06-01', 4, '', 'x', now(), 'x', now())");
        const QString addShipment = QStringLiteral(
            "INSERT INTO STOCK (PRODUCTID, DATE, NUMBER, MEMO, SLIPID, MADEUSER, MADEDATE, "
            "LASTUSER, LASTDATE) VALUES ({product}, '2026-06-01', -4, '', 1, 'x', now(), 'x', "
            "now())");
        const QString confirm = QStringLiteral(
            "UPDATE STOCK SET CONFIRMEDFLAG = 1, DUEDATE = now() WHERE ID = {receipt}");
        const QString cancel = QStringLiteral(
            "UPDATE STOCK SET CONFIRMEDFLAG = 0, DUEDATE = NULL WHERE ID = {confirmed}");
        const QString price = QStringLiteral("UPDATE PRODUCT SET PRICE = 1 WHERE ID = {product}");
        const QString grant = QStringLiteral(
            "INSERT INTO USERS (LOGIN, RIGHTS, MADEDATE) VALUES ('newcomer', 255, now())");
        // (rights, statement, allowed)
        const struct {
            const char* name;
            qint32 rights;
            QString sql;
            bool allowed;
        } cases[] = {
            {"registration adds a customer", 0x08, addCustomer, true},
            {"stock staff adds no customer", 0x04, addCustomer, false},
            {"no rights add no customer", 0x00, addCustomer, false},
            {"customer staff renames", 0x01, rename, true},
            {"registration does not rename", 0x08, rename, false},
            {"billing sets the closing day", 0x02, billDay, true},
            {"customer staff sets no closing day", 0x01, billDay, false},
            {"customer staff marks deleted", 0x01, markDeleted, true},
            {"stock staff marks no customer deleted", 0x04, markDeleted, false},
            {"deleted flag is not written directly", 0x80,
             QStringLiteral("UPDATE CUSTOMER SET DELETEDFLAG = 1 WHERE ID = {customer}"), false},
            {"customer manager undeletes", 0x10, undelete, true},
            {"customer staff does not undelete", 0x01, undelete, false},
            {"nobody deletes rows", 0x80, QStringLiteral("DELETE FROM CUSTOMER"), false},
            {"stock staff adds a receipt", 0x04, addReceipt, true},
            {"customer manager adds no receipt", 0x10, addReceipt, false},
            {"no one adds a shipment", 0x80, addShipment, false},
            {"stock staff confirms", 0x04, confirm, true},
            {"customer staff does not confirm", 0x01, confirm, false},
            {"stock manager cancels a confirmation", 0x20, cancel, true},
            {"stock staff does not cancel", 0x04, cancel, false},
            {"shipments are never changed", 0x80,
             QStringLiteral("UPDATE STOCK SET NUMBER = -1 WHERE ID = {shipment}"), false},
            {"confirmed receipts keep their number", 0x20,
             QStringLiteral("UPDATE STOCK SET NUMBER = 99 WHERE ID = {confirmed}"), false},
            {"stock staff changes a price", 0x04, price, true},
            {"customer manager changes no price", 0x10, price, false},
            {"fractions are refused", 0x04,
             QStringLiteral("UPDATE PRODUCT SET PRICE = '1.5' WHERE ID = {product}"), false},
            {"negative prices are refused", 0x04,
             QStringLiteral("UPDATE PRODUCT SET PRICE = -1 WHERE ID = {product}"), false},
            {"movements name a real product", 0x04,
             QStringLiteral("UPDATE STOCK SET PRODUCTID = 999 WHERE ID = {receipt}"), false},
            {"blank names are refused", 0x80,
             QStringLiteral("UPDATE CUSTOMER SET NAME = ' 　' WHERE ID = {customer}"), false},
            {"an administrator grants", 0x80, grant, true},
            {"a manager does not grant", 0x7f, grant, false},
            {"no one raises their own rights", 0x7f,
             QStringLiteral("UPDATE USERS SET RIGHTS = 255 WHERE LOGIN = session_user"), false},
            {"no one writes the stamps' clock", 0x80,
             QStringLiteral("UPDATE VELMORA_CLOCK SET FIXEDNOW = '2000-01-01'"), false},
            // What the rights alone did not stop.
            {"a confirmed receipt is not marked deleted", 0x04,
             QStringLiteral("SELECT velmora_set_deleted('STOCK', {confirmed}, 1)"), false},
            {"an unconfirmed receipt is marked deleted", 0x04,
             QStringLiteral("SELECT velmora_set_deleted('STOCK', {receipt}, 1)"), true},
            {"an unchanged flag stamps nothing", 0x01,
             QStringLiteral("SELECT velmora_set_deleted('CUSTOMER', {customer}, 0)"), false},
            {"a row one may not change is not re-stamped", 0x04,
             QStringLiteral("SELECT velmora_set_deleted('CUSTOMER', {customer}, 0)"), false},
            {"stock stays in 32 bits", 0x04,
             QString(addReceipt)
                     .replace(QStringLiteral(", 4, "), QStringLiteral(", 2147483647, ")) +
                 QStringLiteral("; UPDATE STOCK SET CONFIRMEDFLAG = 1 WHERE NUMBER = 2147483647"),
             false},
            {"the last administrator stays", 0x80, QStringLiteral("UPDATE USERS SET RIGHTS = 1"),
             false},
            // The copy's switch is the owner's: set by anyone else it changes nothing.
            {"the copy switch keeps a confirmed receipt", 0x04,
             QStringLiteral("SET velmora.copy = 'on'; "
                            "SELECT velmora_set_deleted('STOCK', {confirmed}, 1)"),
             false},
            {"the copy switch keeps the last administrator", 0x80,
             QStringLiteral("SET velmora.copy = 'on'; UPDATE USERS SET RIGHTS = 1"), false},
            {"the owner's rights are the owner's", 0x80,
             QStringLiteral("UPDATE USERS SET RIGHTS = 1 WHERE LOGIN = 'kanri'"), false},
            {"an administrator steps down while another remains", 0x80,
             QStringLiteral("UPDATE USERS SET RIGHTS = 1 WHERE LOGIN = session_user"), true},
            {"a name of a zero-width space is refused", 0x08,
             QString(addCustomer).replace(QStringLiteral("'直接'"), QStringLiteral("U&'\\200B'")),
             false},
            {"a name of a word joiner is refused", 0x08,
             QString(addCustomer).replace(QStringLiteral("'直接'"), QStringLiteral("U&'\\2060'")),
             false},
            {"a name of control characters is refused", 0x08,
             QString(addCustomer)
                 .replace(QStringLiteral("'直接'"), QStringLiteral("E'\\x01\\x02'")),
             false},
            {"a name with a letter after a zero-width space is taken", 0x08,
             QString(addCustomer).replace(QStringLiteral("'直接'"), QStringLiteral("U&'\\200Ba'")),
             true},
            {"a name beyond its length is refused", 0x08,
             QString(addCustomer)
                 .replace(QStringLiteral("'直接'"),
                          QStringLiteral("repeat('名', %1)").arg(FieldRules::kTextLength + 1)),
             false},
            {"a name at its length is taken", 0x08,
             QString(addCustomer)
                 .replace(QStringLiteral("'直接'"),
                          QStringLiteral("repeat('名', %1)").arg(FieldRules::kTextLength)),
             true},
            {"a memo beyond its length is refused", 0x04,
             QString(addReceipt)
                 .replace(QStringLiteral("4, ''"),
                          QStringLiteral("4, repeat('x', %1)").arg(FieldRules::kMemoLength + 1)),
             false},
            {"a date of infinity is refused", 0x04,
             QString(addReceipt)
                 .replace(QStringLiteral("'2026-06-01'"), QStringLiteral("'infinity'")),
             false},
            {"a date beyond year 9999 is refused", 0x04,
             QString(addReceipt)
                 .replace(QStringLiteral("'2026-06-01'"), QStringLiteral("'20000-01-01'")),
             false},
        };
        for (const auto& c : cases)
            QTest::newRow(c.name) << c.rights << c.sql << c.allowed;
    }

    void directSqlMeetsTheRights()
    {
        QFETCH(qint32, rights);
        QFETCH(QString, sql);
        QFETCH(bool, allowed);
        ComponentFixture f;
        const Rows r = prepare(f);
        UserRights(*f.admin()).grant(QStringLiteral("direct"), rights);
        const QStringList before = snapshot(*f.admin());

        PgConnection direct(f.locationFor(QStringLiteral("direct")));
        QString refusal;
        try {
            direct.execute(substitute(sql, r), {});
        } catch (const SqlError& e) {
            refusal = e.databaseText();
        }
        const QStringList after = snapshot(*f.admin());
        if (allowed) {
            QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
            QVERIFY(after != before);
        } else {
            // Refused outright, or (row-level security) no row to change.
            QCOMPARE(after, before);
        }
    }

    // An UPDATE whose WHERE reads no column is not held to the reading
    // policy by PostgreSQL; the changing policy holds it to what the login
    // sees all the same.
    void anUnseenRowIsNeverChanged()
    {
        ComponentFixture f;
        SqlProduct p(f.admin());
        const qint32 product = p.AddProduct(QStringLiteral("のり"), {}, QStringLiteral("1"), {});
        const qint32 seen =
            p.AddStock(QStringLiteral("2026/05/10"), product, QStringLiteral("3"), {});
        const qint32 unseen =
            p.AddStock(QStringLiteral("2026/05/10"), product, QStringLiteral("4"), {});
        p.DeleteStock(unseen);
        UserRights(*f.admin()).grant(QStringLiteral("staff"), 0x04);
        PgConnection direct(f.locationFor(QStringLiteral("staff")));
        direct.execute(QStringLiteral("UPDATE STOCK SET CONFIRMEDFLAG = 1"), {});
        auto confirmed = [&](qint32 id) {
            Query q = f.admin()->run(QStringLiteral("SELECT CONFIRMEDFLAG FROM STOCK WHERE ID = ?"),
                                     {id});
            return q.next() && q.value(0).toInt() == 1;
        };
        QVERIFY(confirmed(seen));
        QVERIFY(!confirmed(unseen));
    }

    // A right taken away stops the next statement of a transaction that was
    // already open, at either isolation level a tool may choose.
    void aRevokedRightStopsTheNextStatement_data()
    {
        QTest::addColumn<QString>("begin");
        QTest::addColumn<bool>("writes"); // before the right is taken away
        QTest::newRow("read committed")
            << QStringLiteral("BEGIN ISOLATION LEVEL READ COMMITTED") << true;
        // A snapshot older than the revocation would keep the old rights;
        // such a transaction writes nothing.
        QTest::newRow("repeatable read")
            << QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ") << false;
        QTest::newRow("serializable")
            << QStringLiteral("BEGIN ISOLATION LEVEL SERIALIZABLE") << false;
    }

    void aRevokedRightStopsTheNextStatement()
    {
        QFETCH(QString, begin);
        ComponentFixture f;
        UserRights(*f.admin()).grant(QStringLiteral("clerk"), 0x08);
        PgConnection direct(f.locationFor(QStringLiteral("clerk")));
        const QString add = QStringLiteral(
            "INSERT INTO CUSTOMER (NAME, YOMIGANA, ZIP, ADDRESS, TELEPHONE, FAX, MEMO, MADEUSER, "
            "MADEDATE, LASTUSER, LASTDATE) VALUES ('%1', '', '', '', '', '', '', 'x', now(), 'x', "
            "now())");
        QFETCH(bool, writes);
        direct.execute(begin, {});
        direct.execute(QStringLiteral("SELECT COUNT(*) FROM CUSTOMER"), {});
        bool wrote = true;
        try {
            direct.execute(add.arg(QStringLiteral("前")), {});
        } catch (const SqlError&) {
            wrote = false;
            direct.execute(QStringLiteral("ROLLBACK"), {});
            direct.execute(begin, {});
        }
        QCOMPARE(wrote, writes);
        UserRights(*f.admin()).grant(QStringLiteral("clerk"), 0x00);
        QString refusal;
        try {
            direct.execute(add.arg(QStringLiteral("後")), {});
            direct.execute(QStringLiteral("COMMIT"), {});
        } catch (const SqlError& e) {
            refusal = e.databaseText();
        }
        QVERIFY(!refusal.isEmpty());
        Query q = f.admin()->run(QStringLiteral("SELECT COUNT(*) FROM CUSTOMER"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 0);
    }

    // What a login may not read or use up: the ID sequences, their counters,
    // the large objects (where the office's owner may close them).
    void sequencesAreClosed_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("nextval") << QStringLiteral(
            "SELECT nextval(pg_get_serial_sequence('customer', 'id'))");
        QTest::newRow("setval") << QStringLiteral(
            "SELECT setval(pg_get_serial_sequence('customer', 'id'), 2000000000)");
        QTest::newRow("last_value") << QStringLiteral(
            "SELECT pg_sequence_last_value(pg_get_serial_sequence('customer', 'id')::regclass)");
        QTest::newRow("the sequence itself") << QStringLiteral("SELECT 'x' FROM customer_id_seq");
    }

    void sequencesAreClosed()
    {
        QFETCH(QString, sql);
        ComponentFixture f;
        SqlCustomer(f.admin()).AddCustomer(QStringLiteral("山田商事"), {}, {}, {}, {}, {}, {});
        UserRights(*f.admin()).grant(QStringLiteral("clerk"), 0xff & ~0x80);
        PgConnection direct(f.locationFor(QStringLiteral("clerk")));
        QString refusal;
        try {
            direct.execute(sql, {});
        } catch (const SqlError& e) {
            refusal = e.databaseText();
        }
        QVERIFY2(!refusal.isEmpty(), "the login reached a sequence");
        // …and the login still adds records, its IDs drawn for it.
        const qint32 id = SqlCustomer(f.open(QStringLiteral("clerk")))
                              .AddCustomer(QStringLiteral("佐藤商店"), {}, {}, {}, {}, {}, {});
        QVERIFY(id > 1);
    }

    // What only a superuser's init can take from the logins (the functions
    // live in the server's catalog): large objects and advisory locks, which
    // share the server's lock table with everyone's writes.
    void aSuperusersInitClosesTheCatalogsFunctions_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("advisory lock") << QStringLiteral("SELECT pg_advisory_lock(1)");
        QTest::newRow("shared advisory lock in a transaction")
            << QStringLiteral("SELECT pg_try_advisory_xact_lock_shared(1, 2)");
        QTest::newRow("large object") << QStringLiteral("SELECT lo_create(0)");
    }

    void aSuperusersInitClosesTheCatalogsFunctions()
    {
        QFETCH(QString, sql);
        ComponentFixture f;
        Schema::createOnServer(postgresUri(f.serverDatabase(), QStringLiteral("postgres")));
        UserRights(*f.admin()).grant(QStringLiteral("clerk"), 0x01);
        PgConnection direct(f.locationFor(QStringLiteral("clerk")));
        QString refusal;
        try {
            direct.execute(sql, {});
        } catch (const SqlError& e) {
            refusal = e.databaseText();
        }
        QVERIFY2(refusal.contains(QStringLiteral("permission denied")), qPrintable(refusal));
        // …and the login still writes.
        SqlCustomer(f.open(QStringLiteral("clerk")))
            .UpdateCustomer(SqlCustomer(f.admin()).AddCustomer(QStringLiteral("山田商事"), {}, {},
                                                               {}, {}, {}, {}),
                            QStringLiteral("山田商事（新）"), {}, {}, {}, {}, {}, {});
    }

    // Two logins confirming receipts of one product at once: the second
    // waits for the first (the product's row), then sees its work, so the
    // sum that no longer fits in 32 bits is refused rather than committed
    // by two transactions that each saw only half of it.
    void concurrentConfirmationsSeeEachOther()
    {
        ComponentFixture f;
        SqlProduct p(f.admin());
        const qint32 product = p.AddProduct(QStringLiteral("のり"), {}, QStringLiteral("1"), {});
        const qint32 first =
            p.AddStock(QStringLiteral("2026/05/10"), product, QStringLiteral("2147483000"), {});
        const qint32 second =
            p.AddStock(QStringLiteral("2026/05/10"), product, QStringLiteral("1000"), {});
        UserRights(*f.admin()).grant(QStringLiteral("one"), 0x04);
        UserRights(*f.admin()).grant(QStringLiteral("two"), 0x04);
        PgConnection one(f.locationFor(QStringLiteral("one")));
        PgConnection two(f.locationFor(QStringLiteral("two")));
        const QString confirm = QStringLiteral("UPDATE STOCK SET CONFIRMEDFLAG = 1 WHERE ID = %1");
        one.execute(QStringLiteral("BEGIN"), {});
        one.execute(confirm.arg(first), {});
        two.execute(QStringLiteral("SET lock_timeout = 300"), {});
        try {
            two.execute(confirm.arg(second), {});
            QFAIL("the second confirmation did not wait for the first");
        } catch (const SqlError& e) {
            QCOMPARE(e.kind(), SqlErrorKind::Busy);
        }
        one.execute(QStringLiteral("COMMIT"), {});
        QString description;
        VELMORA_ERROR_OF(two.execute(confirm.arg(second), {}), description);
        QCOMPARE(description, validation::sumOutOfRange(QString::number(product), false));
        QCOMPARE(p.GetProduct(product).stock.toLongLong(), 2147483000LL);
    }

    // A transaction left open in some tool ends after a while: init sets the
    // bound for the office's database, grant for each login.
    void idleTransactionsAreBounded()
    {
        ComponentFixture f;
        f.as(QStringLiteral("clerk"), 0x01);
        for (const QString& login : {QStringLiteral("clerk"), kAdmin}) {
            PgConnection direct(f.locationFor(login));
            Query q(
                direct.execute(QStringLiteral("SELECT setting::integer FROM pg_settings "
                                              "WHERE name = 'idle_in_transaction_session_timeout'"),
                               {}));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toInt(), PostgresEngine::kIdleTransactionSeconds * 1000);
        }
    }

    // The bound on waiting is the operation's, not each wait's: once a
    // transaction writes, its later waits get only what is left, and one
    // with nothing left is busy; a prompt one writes as before.
    void theWaitBoundIsTheOperations_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("busy");
        QTest::newRow("prompt") << QStringLiteral("SELECT 1") << false;
        QTest::newRow("past the bound") << QStringLiteral("SELECT pg_sleep(0.6)") << true;
    }

    void theWaitBoundIsTheOperations()
    {
        QFETCH(QString, before);
        QFETCH(bool, busy);
        ComponentFixture f;
        const qint32 id =
            SqlCustomer(f.admin()).AddCustomer(QStringLiteral("山田商事"), {}, {}, {}, {}, {}, {});
        UserRights(*f.admin()).grant(QStringLiteral("clerk"), 0x01);
        PgConnection clerk(f.locationFor(QStringLiteral("clerk")));
        clerk.execute(QStringLiteral("SET lock_timeout = 500; BEGIN"), {});
        clerk.execute(before, {});
        const QString update =
            QStringLiteral("UPDATE CUSTOMER SET NAME = '改名' WHERE ID = %1").arg(id);
        if (busy) {
            try {
                clerk.execute(update, {});
                QFAIL("a write past the operation's bound went through");
            } catch (const SqlError& e) {
                QCOMPARE(e.kind(), SqlErrorKind::Busy);
            }
            return;
        }
        clerk.execute(update, {});
        Query left(clerk.execute(QStringLiteral("SELECT setting::integer FROM pg_settings "
                                                "WHERE name = 'lock_timeout'"),
                                 {}));
        QVERIFY(left.next());
        QVERIFY(left.value(0).toInt() > 0);
        QVERIFY(left.value(0).toInt() <= 500);
        clerk.execute(QStringLiteral("COMMIT"), {});
        // The next transaction starts with the whole bound again.
        Query whole(clerk.execute(QStringLiteral("SELECT setting::integer FROM pg_settings "
                                                 "WHERE name = 'lock_timeout'"),
                                  {}));
        QVERIFY(whole.next());
        QCOMPARE(whole.value(0).toInt(), 500);
    }

    // One login holding a row (or what used to be the writers' lock) holds
    // up only that row: other writes go on, and a write to that row is told
    // it is busy, in the application's words, within the bound; the next
    // action on that connection works.
    void aHeldRowHoldsUpOnlyItself()
    {
        ComponentFixture f;
        SqlCustomer admin(f.admin());
        const qint32 held = admin.AddCustomer(QStringLiteral("山田商事"), {}, {}, {}, {}, {}, {});
        const qint32 other = admin.AddCustomer(QStringLiteral("佐藤商店"), {}, {}, {}, {}, {}, {});
        UserRights(*f.admin()).grant(QStringLiteral("holder"), 0x01);
        PgConnection holder(f.locationFor(QStringLiteral("holder")));
        holder.execute(QStringLiteral("SELECT pg_advisory_lock(%1)").arg(0x56454c4d4f524131), {});
        holder.execute(QStringLiteral("BEGIN"), {});
        holder.execute(QStringLiteral("UPDATE CUSTOMER SET NAME = '保持' WHERE ID = %1").arg(held),
                       {});

        struct Waits : ServerHooks {
            QList<int> seen;
            void busyWaiting(int waitedMs) override { seen << waitedMs; }
        };
        auto waits = std::make_shared<Waits>();
        ServerHooks::install(waits);
        BusyWait::setLimit(600);
        struct Restore {
            ~Restore()
            {
                BusyWait::setLimit(BusyWait::kDefaultLimit);
                ServerHooks::install(nullptr);
            }
        } restore;
        SqlCustomer clerk(f.as(QStringLiteral("clerk"), 0x01));
        const auto update = [&](qint32 id, const QString& name) {
            clerk.UpdateCustomer(id, name, {}, {}, {}, {}, {}, {});
        };
        update(other, QStringLiteral("佐藤商店（新）"));
        QVERIFY(waits->seen.isEmpty());
        QString description;
        VELMORA_ERROR_OF(update(held, QStringLiteral("山田商事（新）")), description);
        QVERIFY2(
            description.startsWith(QStringLiteral("データベースはほかの利用者の処理が長く続いて"
                                                  "いるため使えませんでした")),
            qPrintable(description));
        // The waiting indicator was shown, then taken down.
        QVERIFY(!waits->seen.isEmpty());
        QVERIFY(waits->seen.first() > 0);
        QCOMPARE(waits->seen.last(), 0);
        update(other, QStringLiteral("佐藤商店（再）"));
        holder.execute(QStringLiteral("ROLLBACK"), {});
        update(held, QStringLiteral("山田商事（新）"));
    }

    // The status bar says another user is busy only while a lock is waited
    // for; a statement that merely takes long (the lists' look at the change
    // marks when many PCs look at once, here made slow) is loading.
    void onlyALockWaitSaysAnotherUserIsBusy_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<bool>("busy");
        QTest::newRow("the change marks, slow")
            << QStringLiteral("SELECT TABLENAME, SEQ FROM velmora_marks(), pg_sleep(0.4)") << false;
        QTest::newRow("a row another session holds")
            << QStringLiteral("SELECT ID FROM CUSTOMER WHERE ID = {held} FOR UPDATE") << true;
    }

    void onlyALockWaitSaysAnotherUserIsBusy()
    {
        QFETCH(QString, statement);
        QFETCH(bool, busy);
        ComponentFixture f;
        const qint32 held =
            SqlCustomer(f.admin()).AddCustomer(QStringLiteral("山田商事"), {}, {}, {}, {}, {}, {});
        UserRights(*f.admin()).grant(QStringLiteral("clerk"), 0x01);
        PgConnection holder(f.locationFor(kAdmin));
        holder.execute(
            QStringLiteral("BEGIN; UPDATE CUSTOMER SET NAME = '前' WHERE ID = %1").arg(held), {});
        PgConnection clerk(f.locationFor(QStringLiteral("clerk")));
        clerk.execute(QStringLiteral("SET lock_timeout = 600"), {});
        struct Told : ServerHooks {
            int busy = 0, arriving = 0;
            void busyWaiting(int waitedMs) override { busy += waitedMs > 0 ? 1 : 0; }
            void loading(int waitedMs, int) override { arriving += waitedMs > 0 ? 1 : 0; }
        };
        auto told = std::make_shared<Told>();
        ServerHooks::install(told);
        struct Restore {
            ~Restore() { ServerHooks::install(nullptr); }
        } restore;
        try {
            Query(clerk.execute(statement.replace(QStringLiteral("{held}"), QString::number(held)),
                                {}));
        } catch (const SqlError& e) {
            QCOMPARE(e.kind(), SqlErrorKind::Busy);
        }
        QCOMPARE(told->busy > 0, busy);
        QCOMPARE(told->arriving > 0, !busy);
        holder.execute(QStringLiteral("ROLLBACK"), {});
    }

    // Every way a wait ends on the server reads as the application's own
    // message, never the server's text alone: a wait that ran out as the
    // busy message; a session the server ended as a lost connection, which
    // the components then make again (see tst_reconnect).
    void endedWaitsReadAsBusy_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("message");
        const QString busy = QStringLiteral("データベースはほかの利用者の処理");
        const QString lost = QStringLiteral("サーバーとの接続が切れました");
        QTest::newRow("statement timeout") << QStringLiteral("SET statement_timeout = 100")
                                           << QStringLiteral("SELECT pg_sleep(5)") << busy;
        QTest::newRow("lock timeout")
            << QStringLiteral("SET lock_timeout = 100")
            << QStringLiteral("UPDATE CUSTOMER SET NAME = '後' WHERE ID = {held}") << busy;
        QTest::newRow("idle in transaction")
            << QStringLiteral("SET idle_in_transaction_session_timeout = 100; BEGIN; "
                              "SELECT 1; SELECT pg_sleep(0)")
            << QStringLiteral("SELECT 1") << lost;
        QTest::newRow("ended by an administrator")
            << QStringLiteral("END") << QStringLiteral("SELECT 1") << lost;
    }

    void endedWaitsReadAsBusy()
    {
        QFETCH(QString, setup);
        QFETCH(QString, statement);
        QFETCH(QString, message);
        ComponentFixture f;
        const qint32 held =
            SqlCustomer(f.admin()).AddCustomer(QStringLiteral("山田商事"), {}, {}, {}, {}, {}, {});
        UserRights(*f.admin()).grant(QStringLiteral("clerk"), 0x01);
        PgConnection holder(f.locationFor(kAdmin));
        holder.execute(
            QStringLiteral("BEGIN; UPDATE CUSTOMER SET NAME = '前' WHERE ID = %1").arg(held), {});
        PgConnection clerk(f.locationFor(QStringLiteral("clerk")));
        if (setup == QLatin1String("END")) {
            Query pid(clerk.execute(QStringLiteral("SELECT pg_backend_pid()"), {}));
            QVERIFY(pid.next());
            QVERIFY(ServerSessions(*f.admin()).end(pid.value(0).toInt()));
        } else {
            clerk.execute(setup, {});
        }
        if (setup == QLatin1String("END") || setup.contains(QLatin1String("idle"))) {
            // The server ends the session on its own time; wait till it has.
            QTRY_VERIFY_WITH_TIMEOUT(
                !Query(f.admin()->run(QStringLiteral(
                           "SELECT 1 FROM pg_stat_activity WHERE usename = 'clerk'")))
                     .next(),
                10000);
        }
        QString description;
        VELMORA_ERROR_OF(
            clerk.execute(
                QString(statement).replace(QStringLiteral("{held}"), QString::number(held)), {}),
            description);
        QVERIFY2(description.startsWith(message), qPrintable(description));
    }

    // The record of done writes against a login that records its own
    // tokens directly: its clock settings prune no one's fresh tokens, and
    // however many it records it keeps only its newest.
    void theRecordOfWritesHoldsAgainstOneLogin()
    {
        ComponentFixture f;
        auto tanaka = f.as(QStringLiteral("tanaka"), 0x01);
        tanaka->run(QStringLiteral("SELECT velmora_write_done('fresh', 1)"));
        f.as(QStringLiteral("flood"), 0x01);
        PgConnection flood(f.locationFor(QStringLiteral("flood")));
        // A week ahead in local time, then enough records to prune all.
        flood.execute(QStringLiteral("SET TimeZone = '<+167>-167'"), {});
        flood.execute(QStringLiteral("SELECT velmora_write_done('flood' || g, 0) "
                                     "FROM generate_series(1, %1) g")
                          .arg(pgschema::kWritesKeptPerLogin + 50),
                      {});
        auto state = [](Database& db, const QString& token) {
            Query q =
                db.run(QStringLiteral("SELECT WRITTEN_ID FROM velmora_write_state(?)"), {token});
            return q.next() ? q.value(0).toInt() : -1;
        };
        QCOMPARE(state(*tanaka, QStringLiteral("fresh")), 1);
        auto kept = [&](const QString& login) {
            Query q = f.admin()->run(
                QStringLiteral("SELECT COUNT(*) FROM VELMORA_WRITES WHERE LOGIN = ?"), {login});
            return q.next() ? q.value(0).toInt() : -1;
        };
        QCOMPARE(kept(QStringLiteral("flood")), pgschema::kWritesKeptPerLogin);
        QCOMPARE(kept(QStringLiteral("tanaka")), 1);
        // Its newest are still answered.
        Query newest(
            flood.execute(QStringLiteral("SELECT WRITTEN_ID FROM velmora_write_state('flood%1')")
                              .arg(pgschema::kWritesKeptPerLogin + 50),
                          {}));
        QVERIFY(newest.next());
        QCOMPARE(newest.value(0).toInt(), 0);
        // Nor does it store long texts as tokens.
        QVERIFY_THROWS_EXCEPTION(
            SqlError,
            flood.execute(QStringLiteral("SELECT velmora_write_done(repeat('x', 2000), 0)"), {}));
    }

    // A login that listens inside a transaction it never ends holds the
    // server's notification queue, and anyone may fill it. Writes go on
    // regardless (without their notices once it is nearly full), lists
    // still find them, the sessions list names the one holding the queue,
    // and the office's idle limit ends it whatever it set for itself.
    void aFillingNotificationQueueStopsNoWrite()
    {
        ComponentFixture f;
        SqlCustomer admin(f.admin());
        const qint32 id = admin.AddCustomer(QStringLiteral("山田商事"), {}, {}, {}, {}, {}, {});
        UserRights(*f.admin()).grant(QStringLiteral("stuck"), 0x00);
        SqlUtility watch(f.as(QStringLiteral("watcher"), 0x01));
        const ChangeMark before = watch.GetChangeMark();

        PgConnection stuck(f.locationFor(QStringLiteral("stuck")));
        Query pid(stuck.execute(QStringLiteral("SELECT pg_backend_pid()"), {}));
        QVERIFY(pid.next());
        const int stuckSession = pid.value(0).toInt();
        stuck.execute(QStringLiteral("SET idle_in_transaction_session_timeout = 0; "
                                     "LISTEN velmora_elsewhere"),
                      {});
        stuck.execute(QStringLiteral("BEGIN; SELECT 1"), {});
        // Past the share of the queue (8 GB) up to which writes notify.
        const int flood = int(pgschema::kNotifyQueueFull * 8.0 * 1024 * 1024 * 1024 / 7000);
        PgConnection(f.locationFor(QStringLiteral("stuck")))
            .execute(QStringLiteral("SELECT count(pg_notify('velmora_elsewhere', "
                                    "g || repeat('x', 7900))) FROM generate_series(1, %1) g")
                         .arg(flood),
                     {});
        auto usage = [&] {
            Query q = f.admin()->run(QStringLiteral("SELECT pg_notification_queue_usage()"));
            return q.next() ? q.value(0).toDouble() : -1.0;
        };
        QVERIFY(usage() >= pgschema::kNotifyQueueFull);

        const QList<SessionEntry> sessions = ServerSessions(*f.admin()).list();
        const auto it = std::find_if(sessions.begin(), sessions.end(), [&](const SessionEntry& e) {
            return e.session == stuckSession;
        });
        QVERIFY(it != sessions.end());
        QVERIFY2(it->holds.contains(QStringLiteral("通知の待ち行列")), qPrintable(it->holds));

        f.admin()->run(QStringLiteral(
            "DO $do$ BEGIN EXECUTE format('ALTER DATABASE %I SET "
            "idle_in_transaction_session_timeout = %L', current_database(), '1s'); END $do$"));
        admin.UpdateCustomer(id, QStringLiteral("山田商事（新）"), {}, {}, {}, {}, {}, {});
        QTRY_VERIFY_WITH_TIMEOUT(!(watch.GetChangeMark() == before), 10000);
        auto connected = [&] {
            // Each look for changes is also the owner's check.
            f.as(QStringLiteral("watcher"), 0x01)
                ->run(QStringLiteral("SELECT * FROM velmora_marks()"));
            return Query(f.admin()->run(
                             QStringLiteral("SELECT 1 FROM pg_stat_activity WHERE pid = ?"),
                             {stuckSession}))
                .next();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!connected(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(usage() < pgschema::kNotifyQueueFull, 10000);
    }

    // A login that writes a row and then keeps its statement running (its
    // own statement_timeout lifted) is ended by the office's check too, once
    // its transaction is twice the idle limit old.
    void aWriterThatNeverEndsIsEnded()
    {
        ComponentFixture f;
        const qint32 id =
            SqlCustomer(f.admin()).AddCustomer(QStringLiteral("山田商事"), {}, {}, {}, {}, {}, {});
        UserRights(*f.admin()).grant(QStringLiteral("holder"), 0x01);
        f.admin()->run(QStringLiteral(
            "DO $do$ BEGIN EXECUTE format('ALTER DATABASE %I SET "
            "idle_in_transaction_session_timeout = %L', current_database(), '1s'); END $do$"));
        PgConnection holder(f.locationFor(QStringLiteral("holder")));
        Query pid(holder.execute(QStringLiteral("SELECT pg_backend_pid()"), {}));
        QVERIFY(pid.next());
        const int session = pid.value(0).toInt();
        holder.execute(QStringLiteral("SET statement_timeout = 0; BEGIN; "
                                      "UPDATE CUSTOMER SET MEMO = '保持' WHERE ID = %1")
                           .arg(id),
                       {});
        std::thread sleeper([&] {
            try {
                holder.execute(QStringLiteral("SELECT pg_sleep(60)"), {});
            } catch (const SqlError&) {
            }
        });
        auto watcher = f.as(QStringLiteral("watcher"), 0x01);
        auto connected = [&] {
            watcher->run(QStringLiteral("SELECT * FROM velmora_marks()"));
            return Query(f.admin()->run(
                             QStringLiteral("SELECT 1 FROM pg_stat_activity WHERE pid = ?"),
                             {session}))
                .next();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!connected(), 15000);
        sleeper.join();
    }

    // A login that keeps a transaction open (with a transaction ID) holds
    // back no list's mark: a fresh mark names only what changes after it.
    // A transaction that is writing the table does hold it, so that its
    // row is found once it commits.
    void aHeldTransactionHoldsBackOnlyItsOwnTable()
    {
        ComponentFixture f;
        SqlCustomer admin(f.admin());
        UserRights(*f.admin()).grant(QStringLiteral("holder"), 0x01);
        PgConnection holder(f.locationFor(QStringLiteral("holder")));
        holder.execute(QStringLiteral("BEGIN; SELECT pg_current_xact_id()"), {});
        const qint32 first = admin.AddCustomer(QStringLiteral("山田商事"), {}, {}, {}, {}, {}, {});
        admin.AddCustomer(QStringLiteral("佐藤商店"), {}, {}, {}, {}, {}, {});
        auto changedSince = [&](qint64 mark) {
            QList<qint32> ids;
            Query q = f.admin()->run(
                QStringLiteral("SELECT changed_id FROM velmora_changes('CUSTOMER', ?) ORDER BY 1"),
                {mark});
            while (q.next())
                ids << q.value(0).toInt();
            return ids;
        };
        SqlUtility watch(f.admin());
        qint64 mark = watch.GetChangeMark().customer;
        const qint32 later = admin.AddCustomer(QStringLiteral("鈴木工業"), {}, {}, {}, {}, {}, {});
        QCOMPARE(changedSince(mark), QList<qint32>{later});

        holder.execute(QStringLiteral("COMMIT; BEGIN; UPDATE CUSTOMER SET MEMO = '保持' "
                                      "WHERE ID = %1")
                           .arg(first),
                       {});
        admin.AddCustomer(QStringLiteral("高橋商会"), {}, {}, {}, {}, {}, {});
        mark = watch.GetChangeMark().customer;
        holder.execute(QStringLiteral("COMMIT"), {});
        QVERIFY(changedSince(mark).contains(first));
    }

    // Many PCs writing at once, each on a session of its own: every change
    // is in the feed, and a list that looks only when a notice wakes it (no
    // timed look at all) finds each one. A write's notice goes after its
    // commit: a list it wakes reads past that commit.
    void everyWriteOfManyWritersAtOnceWakesAList_data()
    {
        QTest::addColumn<bool>("oneLogin");
        QTest::newRow("the PCs of one clerk") << true;
        QTest::newRow("a clerk at each PC") << false;
    }

    void everyWriteOfManyWritersAtOnceWakesAList()
    {
        QFETCH(bool, oneLogin);
        constexpr int kWriters = 8, kWrites = 25;
        ComponentFixture f;
        QList<qint32> ids;
        {
            SqlCustomer admin(f.admin());
            for (int i = 0; i < kWriters * kWrites; ++i)
                ids << admin.AddCustomer(QStringLiteral("顧客%1").arg(i), {}, {}, {}, {}, {}, {});
        }
        std::vector<std::shared_ptr<Database>> pcs;
        for (int w = 0; w < kWriters; ++w)
            pcs.push_back(f.as(oneLogin ? QStringLiteral("clerk")
                                        : QStringLiteral("clerk%1").arg(w),
                               Rights::CustomerStaff));

        f.as(QStringLiteral("watcher"), Rights::CustomerStaff);
        PgConnection list(f.locationFor(QStringLiteral("watcher")));
        list.execute(QStringLiteral("LISTEN velmora_changes"), {});
        auto customerMark = [&] {
            Query q(list.execute(
                QStringLiteral("SELECT SEQ FROM velmora_marks() WHERE TABLENAME = 'CUSTOMER'"), {}));
            return q.next() ? q.value(0).toLongLong() : -1;
        };
        const qint64 start = customerMark();
        qint64 mark = start;
        QSet<qint32> seen;
        // One look when a notice has come (else a short wait for one):
        // what changed since the last look.
        auto look = [&] {
            if (!list.othersMayHaveChanged()) {
                pollfd socket{list.noticeSocket(), POLLIN, 0};
                ::poll(&socket, 1, 20);
                return;
            }
            const qint64 next = customerMark();
            Query q(list.execute(
                QStringLiteral("SELECT changed_id FROM velmora_changes('CUSTOMER', ?)"), {mark}));
            while (q.next())
                seen << q.value(0).toInt();
            mark = next;
        };

        std::latch go(kWriters + 1);
        std::atomic<int> finished{0};
        std::mutex failuresLock;
        QStringList failures;
        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w)
            writers.emplace_back([&, w] {
                SqlCustomer mine(pcs[size_t(w)]);
                go.arrive_and_wait();
                try {
                    for (int i = 0; i < kWrites; ++i)
                        mine.UpdateCustomer(ids[w * kWrites + i],
                                            QStringLiteral("更新%1-%2").arg(w).arg(i), {}, {}, {},
                                            {}, {}, {});
                } catch (const ComponentError& e) {
                    std::lock_guard lock(failuresLock);
                    failures << e.description();
                }
                ++finished;
            });
        go.arrive_and_wait();
        const QSet<qint32> written(ids.begin(), ids.end());
        QTRY_VERIFY_WITH_TIMEOUT((look(), finished == kWriters && seen.contains(written)), 60000);
        for (std::thread& writer : writers)
            writer.join();
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'|')));

        Query feed(f.admin()->run(
            QStringLiteral("SELECT count(DISTINCT changed_id) FROM velmora_changes('CUSTOMER', ?)"),
            {start}));
        QVERIFY(feed.next());
        QCOMPARE(feed.value(0).toInt(), kWriters * kWrites);
    }

    // The notice after the commit is owed only by a write that committed,
    // and a write the client did not make (direct SQL) still notifies at
    // its own commit.
    void aNoticeIsOwedOnlyByACommittedWrite()
    {
        ComponentFixture f;
        const qint32 id =
            SqlCustomer(f.admin()).AddCustomer(QStringLiteral("山田商事"), {}, {}, {}, {}, {}, {});
        UserRights(*f.admin()).grant(QStringLiteral("clerk"), Rights::CustomerStaff);
        PgConnection clerk(f.locationFor(QStringLiteral("clerk")));
        f.as(QStringLiteral("watcher"), Rights::CustomerStaff);
        PgConnection list(f.locationFor(QStringLiteral("watcher")));
        list.execute(QStringLiteral("LISTEN velmora_changes"), {});
        // How many times a notice had come, by the end of a round trip (a
        // notice sent before it is, as a rule, read by then; a late one
        // only makes a check for none pass).
        int notices = 0;
        auto heard = [&] {
            list.execute(QStringLiteral("SELECT 1"), {});
            notices += list.othersMayHaveChanged() ? 1 : 0;
            return notices;
        };
        QCOMPARE(heard(), 0);
        const QString update =
            QStringLiteral("UPDATE CUSTOMER SET MEMO = 'メモ' WHERE ID = %1").arg(id);
        // Rolled back: nothing owed, nothing rung.
        clerk.execute(QStringLiteral("BEGIN; SET LOCAL velmora.ring_after_commit = on; %1; "
                                     "ROLLBACK; SELECT velmora_ring()")
                          .arg(update),
                      {});
        QCOMPARE(heard(), 0);
        // Committed: silent until rung, then rung once.
        clerk.execute(QStringLiteral("BEGIN; SET LOCAL velmora.ring_after_commit = on; %1; COMMIT")
                          .arg(update),
                      {});
        QCOMPARE(heard(), 0);
        clerk.execute(QStringLiteral("SELECT velmora_ring()"), {});
        QTRY_COMPARE_WITH_TIMEOUT(heard(), 1, 10000);
        clerk.execute(QStringLiteral("SELECT velmora_ring()"), {});
        QCOMPARE(heard(), 1);
        // Direct SQL that says nothing notifies as it commits.
        clerk.execute(update, {});
        QTRY_COMPARE_WITH_TIMEOUT(heard(), 2, 10000);
    }

    // Two PCs ringing one table at once: the second, finding the first's
    // ring of that table under way and not yet committed, leaves the table
    // to it. That ring commits after both writes, so the one notice wakes a
    // list that reads both changes. A ring of another table covers
    // nothing; with no ring under way, a ring rings.
    void aRingUnderWayForTheTableCoversAnotherWrite_data()
    {
        QTest::addColumn<QString>("underWay");
        QTest::addColumn<bool>("covers");
        QTest::newRow("a ring not yet committed")
            << QStringLiteral("BEGIN; SELECT velmora_ring()") << true;
        QTest::newRow("a ring of another table")
            << QStringLiteral("BEGIN; SELECT velmora_ring_table('PRODUCT')") << false;
    }

    void aRingUnderWayForTheTableCoversAnotherWrite()
    {
        QFETCH(QString, underWay);
        QFETCH(bool, covers);
        ComponentFixture f;
        SqlCustomer admin(f.admin());
        const qint32 first = admin.AddCustomer(QStringLiteral("山田商事"), {}, {}, {}, {}, {}, {});
        const qint32 second = admin.AddCustomer(QStringLiteral("鈴木物産"), {}, {}, {}, {}, {}, {});
        UserRights(*f.admin()).grant(QStringLiteral("clerk"), Rights::CustomerStaff);
        PgConnection early(f.locationFor(QStringLiteral("clerk")));
        PgConnection late(f.locationFor(QStringLiteral("clerk")));
        f.as(QStringLiteral("watcher"), Rights::CustomerStaff);
        PgConnection list(f.locationFor(QStringLiteral("watcher")));
        list.execute(QStringLiteral("LISTEN velmora_changes"), {});
        Query marks(list.execute(
            QStringLiteral("SELECT SEQ FROM velmora_marks() WHERE TABLENAME = 'CUSTOMER'"), {}));
        QVERIFY(marks.next());
        const qint64 mark = marks.value(0).toLongLong();
        int notices = 0;
        auto heard = [&] {
            list.execute(QStringLiteral("SELECT 1"), {});
            notices += list.othersMayHaveChanged() ? 1 : 0;
            return notices;
        };
        auto write = [](PgConnection& pc, qint32 id) {
            pc.execute(QStringLiteral("BEGIN; SET LOCAL velmora.ring_after_commit = on; "
                                      "UPDATE CUSTOMER SET MEMO = 'メモ' WHERE ID = %1; COMMIT")
                           .arg(id),
                       {});
        };

        write(early, first);
        early.execute(underWay, {});
        write(late, second);
        late.execute(QStringLiteral("SELECT velmora_ring()"), {});
        if (covers)
            QCOMPARE(heard(), 0);
        else
            QTRY_COMPARE_WITH_TIMEOUT(heard(), 1, 10000);
        // Now the notice of the ring under way (of its table).
        early.execute(QStringLiteral("COMMIT"), {});
        QTRY_COMPARE_WITH_TIMEOUT(heard(), covers ? 1 : 2, 10000);
        QSet<qint32> seen;
        Query feed(list.execute(
            QStringLiteral("SELECT changed_id FROM velmora_changes('CUSTOMER', ?)"), {mark}));
        while (feed.next())
            seen << feed.value(0).toInt();
        QCOMPARE(seen, (QSet<qint32>{first, second}));

        write(late, first);
        late.execute(QStringLiteral("SELECT velmora_ring()"), {});
        QTRY_COMPARE_WITH_TIMEOUT(heard(), covers ? 2 : 3, 10000);
    }

    // A login may keep settings of its own for the office's database, and
    // hold its role's catalog rows in a transaction it never ends. Taking
    // its rights away still works at once (the rights are written first,
    // the role after, each within the bound), and a grant drops what the
    // login set for itself.
    void aLoginsOwnSettingsKeepNoRights()
    {
        ComponentFixture f;
        const QString login = QStringLiteral("selfish");
        UserRights(*f.admin()).grant(login, 0x01);
        PgConnection selfish(f.locationFor(login));
        const QString own =
            QStringLiteral("ALTER ROLE selfish IN DATABASE %1 SET %2").arg(f.serverDatabase());
        selfish.execute(own.arg(QStringLiteral("idle_in_transaction_session_timeout = 0")), {});
        selfish.execute(QStringLiteral("BEGIN"), {});
        selfish.execute(own.arg(QStringLiteral("work_mem = '2MB'")), {});

        BusyWait::setLimit(600);
        const auto restore = qScopeGuard([] { BusyWait::setLimit(BusyWait::kDefaultLimit); });
        auto admin = std::make_shared<Database>(f.locationFor(kAdmin), QString());
        QString description;
        VELMORA_ERROR_OF(UserRights(*admin).grant(login, 0x00), description);
        QVERIFY2(description.contains(QStringLiteral("権限は保存しました")),
                 qPrintable(description));
        QVERIFY2(!description.contains(QStringLiteral("CREATEROLE")), qPrintable(description));
        QCOMPARE(UserRights(*f.admin()).rightsOf(login), 0);

        selfish.execute(QStringLiteral("ROLLBACK"), {});
        UserRights(*admin).grant(login, 0x01);
        QCOMPARE(UserRights(*f.admin()).rightsOf(login), 0x01);
        PgConnection again(f.locationFor(login));
        Query q(again.execute(QStringLiteral("SELECT setting::integer FROM pg_settings "
                                             "WHERE name = 'idle_in_transaction_session_timeout'"),
                              {}));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), PostgresEngine::kIdleTransactionSeconds * 1000);
    }

    // The administrator's view of the office: who holds what, for how long;
    // and ending the session that holds it up. Owner and 0x80 only.
    void sessionsAreSeenAndEnded()
    {
        ComponentFixture f;
        const qint32 held =
            SqlCustomer(f.admin()).AddCustomer(QStringLiteral("山田商事"), {}, {}, {}, {}, {}, {});
        UserRights(*f.admin()).grant(QStringLiteral("holder"), 0x01);
        PgConnection holder(f.locationFor(QStringLiteral("holder")));
        holder.execute(
            QStringLiteral("BEGIN; UPDATE CUSTOMER SET NAME = '保持' WHERE ID = %1").arg(held), {});

        for (const qint32 rights : {0x7f, 0x00}) {
            auto db = f.as(QStringLiteral("clerk"), rights);
            QString description;
            VELMORA_ERROR_OF(ServerSessions(*db).list(), description);
            VELMORA_ERROR_OF(ServerSessions(*db).end(1), description);
            QCOMPARE(description, QStringLiteral("この操作を行う権限がありません"));
        }

        auto administrator = f.as(QStringLiteral("boss"), 0x80);
        const QList<SessionEntry> sessions = ServerSessions(*administrator).list();
        const auto it = std::find_if(sessions.begin(), sessions.end(), [](const SessionEntry& s) {
            return s.login == QLatin1String("holder");
        });
        QVERIFY(it != sessions.end());
        QCOMPARE(it->state, QStringLiteral("idle in transaction"));
        QVERIFY(it->transactionSeconds >= 0);
        QVERIFY2(it->holds.contains(QStringLiteral("customer RowExclusiveLock")),
                 qPrintable(it->holds));
        QVERIFY(std::any_of(sessions.begin(), sessions.end(),
                            [](const SessionEntry& s) { return s.own; }));

        QVERIFY(ServerSessions(*administrator).end(it->session));
        QTRY_VERIFY_WITH_TIMEOUT(
            !Query(
                 administrator->run(QStringLiteral("SELECT 1 FROM pg_stat_activity WHERE pid = ?"),
                                    {it->session}))
                 .next(),
            10000);
        QVERIFY_THROWS_EXCEPTION(SqlError, holder.execute(QStringLiteral("SELECT 1"), {}));
        SqlCustomer(f.open(QStringLiteral("boss")))
            .UpdateCustomer(held, QStringLiteral("山田商事（新）"), {}, {}, {}, {}, {}, {});
        QVERIFY(!ServerSessions(*administrator).end(it->session));
    }

    // What changed, as a list learns it: rows the login may not see only
    // while their deletion is fresh, and never the product of a hidden
    // receipt; a login that may see deleted rows learns them all.
    void changesTellOnlyWhatTheLoginMaySee_data()
    {
        QTest::addColumn<qint32>("rights");
        QTest::addColumn<bool>("seesDeleted");
        QTest::newRow("customer staff") << 0x01 << false;
        QTest::newRow("customer manager") << 0x10 << true;
        QTest::newRow("stock staff") << 0x04 << false;
        QTest::newRow("stock manager") << 0x20 << true;
    }

    void changesTellOnlyWhatTheLoginMaySee()
    {
        QFETCH(qint32, rights);
        QFETCH(bool, seesDeleted);
        ComponentFixture f;
        SqlCustomer c(f.admin());
        SqlProduct p(f.admin());
        const qint32 product = p.AddProduct(QStringLiteral("はさみ"), {}, QStringLiteral("1"), {});
        const qint32 longAgo = c.AddCustomer(QStringLiteral("旧商事"), {}, {}, {}, {}, {}, {});
        const qint32 oldReceipt =
            p.AddStock(QStringLiteral("2026/04/01"), product, QStringLiteral("1"), {});
        f.pinClock(QDate(2026, 4, 1), QTime(9, 0));
        c.DeleteCustomer(longAgo);
        p.DeleteStock(oldReceipt);
        f.pinClock(QDate(2026, 5, 1), QTime(9, 0));
        const qint32 live = c.AddCustomer(QStringLiteral("山田商事"), {}, {}, {}, {}, {}, {});
        const qint32 fresh = c.AddCustomer(QStringLiteral("佐藤商店"), {}, {}, {}, {}, {}, {});
        c.DeleteCustomer(fresh);
        const qint32 receipt =
            p.AddStock(QStringLiteral("2026/05/01"), product, QStringLiteral("2"), {});
        const qint32 deleted =
            p.AddStock(QStringLiteral("2026/05/01"), product, QStringLiteral("3"), {});
        p.DeleteStock(deleted);

        auto db = f.as(QStringLiteral("looker"), rights);
        const bool customers = (rights & (0x01 | 0x10)) != 0;
        QMap<qint32, qint32> told; // ID → product
        Query q = db->run(QStringLiteral("SELECT * FROM velmora_changes(?, 0)"),
                          {customers ? QStringLiteral("CUSTOMER") : QStringLiteral("STOCK")});
        while (q.next())
            told.insert(q.value(0).toInt(), q.value(1).toInt());
        if (customers) {
            QVERIFY(told.contains(live));
            QVERIFY(told.contains(fresh));
            QCOMPARE(told.contains(longAgo), seesDeleted);
        } else {
            QCOMPARE(told.value(receipt), product);
            QCOMPARE(told.value(deleted), seesDeleted ? product : 0);
            QCOMPARE(told.contains(oldReceipt), seesDeleted);
        }
    }

    // An administrator ends the logins' sessions, not the owner's.
    void theOwnersSessionsAreTheOwners()
    {
        ComponentFixture f;
        PgConnection tool(f.locationFor(kAdmin));
        Query pid(tool.execute(QStringLiteral("SELECT pg_backend_pid()"), {}));
        QVERIFY(pid.next());
        auto administrator = f.as(QStringLiteral("boss"), 0x80);
        QString description;
        VELMORA_ERROR_OF(ServerSessions(*administrator).end(pid.value(0).toInt()), description);
        QCOMPARE(description, kDenied);
        Query alive(tool.execute(QStringLiteral("SELECT 1"), {}));
        QVERIFY(alive.next());
    }

    void theServerWritesTheStamps()
    {
        ComponentFixture f;
        const Rows r = prepare(f);
        UserRights(*f.admin()).grant(QStringLiteral("clerk"), 0x01);
        f.pinClock(QDate(2026, 5, 7), QTime(11, 15));
        PgConnection direct(f.locationFor(QStringLiteral("clerk")));
        direct.execute(QStringLiteral("SET TimeZone = 'UTC'"), {});
        Query added(direct.execute(
            QStringLiteral("INSERT INTO CUSTOMER (NAME, YOMIGANA, ZIP, ADDRESS, TELEPHONE, FAX, "
                           "MEMO, MADEUSER, MADEDATE, LASTUSER, LASTDATE) VALUES ('偽装', '', '', "
                           "'', '', '', '', 'kanri', '1999-12-31', 'kanri', '1999-12-31') "
                           "RETURNING ID"),
            {}));
        QVERIFY(added.next());
        direct.execute(QStringLiteral("UPDATE CUSTOMER SET NAME = '変更', LASTUSER = 'kanri' "
                                      "WHERE ID = %1")
                           .arg(r.customer),
                       {});
        SqlCustomer customers(f.admin());
        for (const qint32 id : {qint32(added.value(0).toInt()), r.customer}) {
            const CustomerRecord stored = customers.GetCustomer(id);
            QCOMPARE(stored.lastUser, QVariant(QStringLiteral("clerk")));
            QCOMPARE(stored.lastDate, QVariant(f.now()));
        }
    }

    void deletedRowsStayInvisible()
    {
        ComponentFixture f;
        const Rows r = prepare(f);
        UserRights(*f.admin()).grant(QStringLiteral("clerk"), 0x01);
        UserRights(*f.admin()).grant(QStringLiteral("manager"), 0x10);
        auto count = [&](const QString& login, const QString& sql) {
            PgConnection direct(f.locationFor(login));
            Query q(direct.execute(sql, {}));
            return q.next() ? q.value(0).toInt() : -1;
        };
        const QString deleted =
            QStringLiteral("SELECT COUNT(*) FROM CUSTOMER WHERE ID = %1").arg(r.deletedCustomer);
        QCOMPARE(count(QStringLiteral("clerk"), deleted), 0);
        QCOMPARE(count(QStringLiteral("manager"), deleted), 1);
        // The rights table shows each login its own row only.
        QCOMPARE(count(QStringLiteral("clerk"), QStringLiteral("SELECT COUNT(*) FROM USERS")), 1);
        // A login whose rights were taken away reads nothing at all.
        UserRights(*f.admin()).grant(QStringLiteral("outsider"), 0x00);
        QCOMPARE(count(QStringLiteral("outsider"), QStringLiteral("SELECT COUNT(*) FROM CUSTOMER")),
                 0);
    }

    // Only the office's logins connect at all, and none makes temporary
    // tables; each holds at most the sessions grant gave it.
    void onlyTheOfficesLoginsConnect()
    {
        ComponentFixture f;
        const QString stranger = QStringLiteral("velmora_stranger");
        ensureLoginRole(*postgresSuperuser(), stranger);
        QVERIFY_THROWS_EXCEPTION(SqlError, PgConnection(f.locationFor(stranger)));

        UserRights(*f.admin()).grant(QStringLiteral("clerk"), 0x01);
        PgConnection clerk(f.locationFor(QStringLiteral("clerk")));
        QVERIFY_THROWS_EXCEPTION(
            SqlError, clerk.execute(QStringLiteral("CREATE TEMPORARY TABLE T (X integer)"), {}));
        QVERIFY_THROWS_EXCEPTION(SqlError,
                                 clerk.execute(QStringLiteral("CREATE TABLE T (X integer)"), {}));

        const QString login = QStringLiteral("limited_%1").arg(QCoreApplication::applicationPid());
        UserRights(*f.admin()).grant(login, 0x01, 2);
        auto limit = [&] {
            Query q = f.admin()->run(
                QStringLiteral("SELECT rolconnlimit FROM pg_roles WHERE rolname = ?"), {login});
            return q.next() ? q.value(0).toInt() : -100;
        };
        QCOMPARE(limit(), 2);
        PgConnection one(f.locationFor(login)), two(f.locationFor(login));
        QString refusal;
        try {
            PgConnection third(f.locationFor(login));
        } catch (const SqlError& e) {
            refusal = e.description();
        }
        QVERIFY2(refusal.contains(QStringLiteral("このログインが同時に使える接続の数")),
                 qPrintable(refusal));
        // A later grant without a number keeps it; a login new to the
        // server gets the default.
        UserRights(*f.admin()).grant(login, 0x03);
        QCOMPARE(limit(), 2);
        postgresSuperuser()->execute(QStringLiteral("ALTER ROLE %1 CONNECTION LIMIT -1").arg(login),
                                     {});
        UserRights(*f.admin()).grant(login, 0x03);
        QCOMPARE(limit(), PostgresEngine::kDefaultConnections);
    }

    // Over a slow line each time the client waits for the server shows: the
    // log-in with its first window's rights waits once after connecting,
    // confirming a receipt or taking it back twice (the second for the
    // COMMIT), and each still does what it did.
    void eachActionWaitsAsFewTimesAsItCan_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("waits");
        QTest::newRow("log in") << QStringLiteral("log in") << 1;
        QTest::newRow("confirm a receipt") << QStringLiteral("confirm") << 2;
        QTest::newRow("take a confirmation back") << QStringLiteral("cancel") << 2;
    }

    void eachActionWaitsAsFewTimesAsItCan()
    {
        QFETCH(QString, action);
        QFETCH(int, waits);
        ComponentFixture f;
        const Rows r = prepare(f);
        const QString keeper = QStringLiteral("keeper");
        UserRights(*f.admin()).grant(keeper, Rights::StockManager);
        SqlProduct owners(f.admin());
        const qint32 movement = action == QLatin1String("cancel") ? r.confirmed : r.receipt;
        const qint32 seen = owners.GetStock(movement).version;
        std::shared_ptr<Database> db;
        if (action != QLatin1String("log in"))
            db = std::make_shared<Database>(f.locationFor(keeper), QString());
        const quint64 before = SqlConnection::serverSends();
        if (action == QLatin1String("log in")) {
            db = std::make_shared<Database>(f.locationFor(keeper), QString());
            QCOMPARE(SqlUtility(db).GetUserRights(), Rights::StockManager);
        } else if (action == QLatin1String("confirm")) {
            SqlProduct(db).ConfirmStock(movement, seen);
        } else {
            SqlProduct(db).CancelStockConfirm(movement, seen);
        }
        QCOMPARE(SqlConnection::serverSends() - before, quint64(waits));
        if (action != QLatin1String("log in")) {
            const StockRecord stored = owners.GetStock(movement);
            QCOMPARE(stored.confirmedFlag.toInt(), action == QLatin1String("confirm") ? 1 : 0);
            QCOMPARE(stored.version, seen + 1);
        }
        // The next question reads the rights afresh.
        UserRights(*f.admin()).grant(keeper, Rights::StockStaff);
        QCOMPARE(SqlUtility(db).GetUserRights(), Rights::StockStaff);
    }

    void twoPcsConfirmAReceiptOnce()
    {
        ComponentFixture f;
        const Rows r = prepare(f);
        UserRights(*f.admin()).grant(QStringLiteral("pc1"), 0x04);
        UserRights(*f.admin()).grant(QStringLiteral("pc2"), 0x04);
        QStringList outcomes(2);
        std::vector<std::thread> pcs;
        for (int i = 0; i < 2; ++i) {
            pcs.emplace_back([&, i] {
                try {
                    auto db = std::make_shared<Database>(
                        f.locationFor(QStringLiteral("pc%1").arg(i + 1)), QString());
                    SqlProduct(db).ConfirmStock(r.receipt);
                    outcomes[i] = QStringLiteral("confirmed");
                } catch (const ComponentError& e) {
                    outcomes[i] = e.description();
                }
            });
        }
        for (auto& pc : pcs)
            pc.join();
        QCOMPARE(outcomes.count(QStringLiteral("confirmed")), 1);
        const QString other = outcomes.at(outcomes.at(0) == QLatin1String("confirmed") ? 1 : 0);
        QVERIFY2(other.contains(QStringLiteral("既に入庫施行")), qPrintable(other));
        QCOMPARE(SqlProduct(f.admin()).GetProduct(r.product).stock, QVariant(qint32(30)));
    }

    // Administrators at several PCs who grant the same new login at the same
    // moment meet on the server's catalog rows; each of them succeeds, and
    // the login ends up a member with the idle transactions' limit.
    void concurrentGrantsOfANewLoginAllSucceed()
    {
        ComponentFixture f;
        const QString login = QStringLiteral("newcomer_%1_%2")
                                  .arg(QCoreApplication::applicationPid())
                                  .arg(QRandomGenerator::global()->generate());
        constexpr int kAdmins = 6;
        QStringList outcomes(kAdmins);
        std::latch ready(kAdmins);
        std::vector<std::thread> pcs;
        for (int i = 0; i < kAdmins; ++i) {
            pcs.emplace_back([&, i] {
                try {
                    auto db = std::make_shared<Database>(f.locationFor(kAdmin), QString());
                    ready.arrive_and_wait();
                    UserRights(*db).grant(login, 0x01);
                    outcomes[i] = QStringLiteral("granted");
                } catch (const ComponentError& e) {
                    outcomes[i] = e.description();
                }
            });
        }
        for (auto& pc : pcs)
            pc.join();
        QCOMPARE(outcomes, QStringList(kAdmins, QStringLiteral("granted")));
        PgConnection direct(f.locationFor(login));
        Query q(direct.execute(QStringLiteral("SELECT setting::integer FROM pg_settings "
                                              "WHERE name = 'idle_in_transaction_session_timeout'"),
                               {}));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), PostgresEngine::kIdleTransactionSeconds * 1000);
        auto db = std::make_shared<Database>(f.locationFor(login), QString());
        QCOMPARE(UserRights(*db).rights(), 0x01);
    }

    void openingFailsLikeAMissingDatabase_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no VelmoraUI schema")
            << postgresUri(QStringLiteral("postgres"), QStringLiteral("postgres"))
            << QStringLiteral("velmora_schema");
        QTest::newRow("no such database")
            << postgresUri(QStringLiteral("velmora_nowhere"), QStringLiteral("postgres"))
            << QStringLiteral("velmora_nowhere");
        QTest::newRow("no such login")
            << postgresUri(QStringLiteral("postgres"), QStringLiteral("velmora_nobody"))
            << QStringLiteral("velmora_nobody");
        QTest::newRow("no server there")
            << QStringLiteral("postgresql://someone:secret@127.0.0.1:9/x?connect_timeout=3")
            << QStringLiteral("127.0.0.1");
        // However the password is spelt, and whatever libpq quotes of it.
        QTest::newRow("percent-encoded keyword")
            << QStringLiteral("postgresql://127.0.0.1:9/x?connect_timeout=3&pass%77ord=secret")
            << QStringLiteral("127.0.0.1");
        QTest::newRow("a ? in the password")
            << QStringLiteral("postgresql://someone:?secret@127.0.0.1:9/x?connect_timeout=3")
            << QStringLiteral("127.0.0.1");
        QTest::newRow("libpq quotes the password")
            << QStringLiteral("postgresql://someone:secret%zz@127.0.0.1:9/x")
            << QStringLiteral("percent-encoded");
        QTest::newRow("libpq quotes the URI")
            << QStringLiteral("postgresql://someone:secret@[::1/x") << QStringLiteral("IPv6");
        QTest::newRow("several servers, none there")
            << QStringLiteral("postgresql://someone:secret@127.0.0.1:9,127.0.0.1:10/x?"
                              "target_session_attrs=read-write&connect_timeout=3")
            << QStringLiteral("127.0.0.1:9,127.0.0.1:10");
    }

    void openingFailsLikeAMissingDatabase()
    {
        QFETCH(QString, location);
        QFETCH(QString, reason);
        QString description;
        VELMORA_ERROR_OF(Database(location, kAdmin), description);
        QVERIFY2(description.startsWith(QStringLiteral("データベース「")), qPrintable(description));
        QVERIFY2(description.contains(QStringLiteral("開けません")), qPrintable(description));
        QVERIFY2(description.contains(reason), qPrintable(description));
        QVERIFY2(!description.contains(QStringLiteral("secret")), qPrintable(description));
        // Only a database without our schema is one for init to make.
        QCOMPARE(description.contains(QStringLiteral("velmora-admin init で作成")),
                 QTest::currentDataTag() == QLatin1String("no VelmoraUI schema"));
    }

    // The server goes away between connecting and reading the schema: that is
    // what the message says, not that the database is still to be made.
    void aConnectionLostWhileOpeningIsNoMissingSchema()
    {
        ComponentFixture f;
        auto db = f.open(QStringLiteral("hanako"));
        Query pid = db->run(QStringLiteral("SELECT pg_backend_pid()"));
        QVERIFY(pid.next());
        // The session ends and no new one is let in, so the check cannot
        // simply connect again.
        postgresSuperuser()->execute(QStringLiteral("ALTER ROLE hanako NOLOGIN"), {});
        const auto letIn = qScopeGuard(
            [] { postgresSuperuser()->execute(QStringLiteral("ALTER ROLE hanako LOGIN"), {}); });
        Query(postgresSuperuser()->execute(QStringLiteral("SELECT pg_terminate_backend(?::int)"),
                                           {pid.value(0)}));
        qputenv("VELMORA_RECONNECT_TIMEOUT", "1");
        const auto limit = qScopeGuard([] { qunsetenv("VELMORA_RECONNECT_TIMEOUT"); });
        QString description;
        VELMORA_ERROR_OF(Schema(*db).check(), description);
        QVERIFY(!description.isEmpty());
        QVERIFY2(!description.contains(QStringLiteral("init で作成")), qPrintable(description));
    }

    void asksForAPasswordOnlyOnce()
    {
        ComponentFixture f;
        const QString login = QStringLiteral("velmora_password");
        UserRights(*f.admin()).grant(login, 0x01);
        postgresSuperuser()->execute(QStringLiteral("ALTER ROLE velmora_password PASSWORD 'kagi'"),
                                     {});
        QList<PasswordRequest> asked;
        QString answer = QStringLiteral("wrong");
        struct PasswordHooks : ServerHooks {
            std::function<std::optional<Credentials>(const PasswordRequest&)> answer;
            std::optional<Credentials> password(const PasswordRequest& request) override
            {
                return answer(request);
            }
        };
        auto hooks = std::make_shared<PasswordHooks>();
        ServerHooks::install(hooks);
        hooks->answer = [&](const PasswordRequest& request) {
            asked.append(request);
            const QString typed = answer;
            answer = QStringLiteral("kagi");
            return std::optional<Credentials>(Credentials{request.user, typed});
        };
        auto db = std::make_shared<Database>(f.locationFor(login), QString());
        QCOMPARE(db->login(), login);
        QCOMPARE(SqlUtility(db).GetUserRights(), 0x01);
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.at(0).user, login);
        QVERIFY(asked.at(0).reason.isEmpty());
        QVERIFY(!asked.at(1).reason.isEmpty());
        // Kept for the session: the next connection asks no more.
        Database again(f.locationFor(login), QString());
        QCOMPARE(asked.size(), 2);

        // Cancelling fails like any refused log-in.
        PgConnection::forgetPasswords();
        hooks->answer = [](const PasswordRequest&) { return std::optional<Credentials>(); };
        QString description;
        VELMORA_ERROR_OF(Database(f.locationFor(login), QString()), description);
        QVERIFY2(description.contains(QStringLiteral("開けません")), qPrintable(description));
        ServerHooks::install(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestServer)
#include "tst_server.moc"
