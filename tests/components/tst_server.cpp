// The shared server's own defences, met by direct SQL as each role would
// send it from psql, and what only a server does: refuse to open without its
// schema, ask for a password, serve several PCs at once.

#include "ComponentFixture.h"
#include "ServerHooks.h"
#include "TestSupport.h"
#include "UserRights.h"

#include <QTest>
#include <thread>

using namespace velmora;
using namespace velmora::test;

namespace {

struct Rows {
    qint32 customer = 0, deletedCustomer = 0, product = 0, receipt = 0, confirmed = 0, shipment = 0;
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
            QVariant v[12];
            customers.GetCustomer(id, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9],
                                  v[10], v[11]);
            QCOMPARE(v[10], QVariant(QStringLiteral("clerk")));
            QCOMPARE(v[11], QVariant(f.now()));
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
        // A login that was never granted anything reads nothing at all.
        f.open(QStringLiteral("outsider"));
        SqlErrorKind kind = SqlErrorKind::Other;
        try {
            count(QStringLiteral("outsider"), QStringLiteral("SELECT COUNT(*) FROM CUSTOMER"));
        } catch (const SqlError& e) {
            kind = e.kind();
        }
        QCOMPARE(int(kind), int(SqlErrorKind::Permission));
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
        QVariant v[10];
        SqlProduct(f.admin()).GetProduct(r.product, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
                                         v[8], v[9]);
        QCOMPARE(v[3], QVariant(qint32(30)));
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
