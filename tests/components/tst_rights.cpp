/*
 * Checks who may call which customer, product, stock and user-management operation, and that a
 * refused call changes nothing. The table in cases() pairs each operation with the single right
 * bits that may run it; operationsByRole_data crosses it with nine rights values, and
 * operationsByRole runs each pair against a freshly built database. The refusal tests compare a
 * snapshot() of three tables taken before the call with one taken after it. The remaining tests
 * cover reading rights, granting them and removing logins, including on sessions that are already
 * open.
 */
#include "ComponentFixture.h"
#include "TestSupport.h"
#include "UserRights.h"

#include <QTest>
#include <map>

using namespace velmora;
using namespace velmora::test;

namespace {

// Ids of the rows operationsByRole prepares, one for each state an operation needs:
// UndeleteCustomer takes a deleted customer, CancelStockConfirm a confirmed receipt, UpdateStock
// one that is neither confirmed nor deleted. Zero means not prepared.
struct Records {
    qint32 customer = 0, deletedCustomer = 0;
    qint32 product = 0, deletedProduct = 0;
    qint32 receipt = 0, confirmedReceipt = 0, deletedReceipt = 0;
};

// The components are held by value, but the ids only by reference, so the Records must outlive the
// Session. The tests declare it first for that reason.
struct Session {
    SqlCustomer customer;
    SqlProduct product;
    const Records& r;
};

using Operation = std::function<void(Session&)>;

// Every operation, with the bits that may carry it out.
struct Case {
    // Receives the session at call time, so one static table serves each test's own connection and
    // ids.
    Operation run;
    // Compared with the whole rights value, not masked. This works because the test data uses only
    // single bits and 0x00; a combined value such as 0x03 would be found in no list.
    QList<qint32> allowed;
};

// 0x00 is missing on purpose: a login with no right at all is refused even the reads that use this
// list.
const QList<qint32> kAnyone{0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};

// Adding an operation here is enough to have it tested under all nine rights values. An entry must
// be able to succeed on the prepared records, because an allowed role that gets any ComponentError
// fails the test.
const std::map<QString, Case>& cases()
{
    // Built once and kept for the whole run, so the Case references the tests take from it stay
    // valid.
    static const std::map<QString, Case> table = {
        {"AddCustomer",
         {[](Session& s) {
              s.customer.AddCustomer(QStringLiteral("新規"), {}, {}, {}, {}, {}, {});
          },
          {0x80, 0x10, 0x01, 0x02, 0x08, 0x40}}},
        {"UpdateCustomer",
         {[](Session& s) {
              s.customer.UpdateCustomer(s.r.customer, QStringLiteral("変更"), {}, {}, {}, {}, {},
                                        {});
          },
          {0x80, 0x10, 0x01, 0x02}}},
        {"DeleteCustomer",
         {[](Session& s) { s.customer.DeleteCustomer(s.r.customer); }, {0x80, 0x10, 0x01, 0x02}}},
        {"SetBillDay",
         {[](Session& s) { s.customer.SetBillDay(s.r.customer, QStringLiteral("25")); },
          {0x80, 0x10, 0x02}}},
        {"UndeleteCustomer",
         {[](Session& s) { s.customer.UndeleteCustomer(s.r.deletedCustomer); }, {0x80, 0x10}}},
        {"GetCustomer", {[](Session& s) { s.customer.GetCustomer(s.r.customer); }, kAnyone}},
        {"GetCustomerList", {[](Session& s) { s.customer.GetCustomerList(); }, kAnyone}},

        {"AddProduct",
         {[](Session& s) {
              s.product.AddProduct(QStringLiteral("新製品"), {}, QStringLiteral("1"), {});
          },
          {0x80, 0x20, 0x04}}},
        {"UpdateProduct",
         {[](Session& s) {
              s.product.UpdateProduct(s.r.product, QStringLiteral("改名"), {}, QStringLiteral("2"),
                                      {});
          },
          {0x80, 0x20, 0x04}}},
        {"DeleteProduct",
         {[](Session& s) { s.product.DeleteProduct(s.r.product); }, {0x80, 0x20, 0x04}}},
        {"UndeleteProduct",
         {[](Session& s) { s.product.UndeleteProduct(s.r.deletedProduct); }, {0x80, 0x20}}},
        {"GetProduct", {[](Session& s) { s.product.GetProduct(s.r.product); }, kAnyone}},
        {"GetProductList", {[](Session& s) { s.product.GetProductList(); }, kAnyone}},
        {"AddStock",
         {[](Session& s) {
              s.product.AddStock(QStringLiteral("2026/06/01"), s.r.product, QStringLiteral("3"),
                                 {});
          },
          {0x80, 0x20, 0x04}}},
        {"UpdateStock",
         {[](Session& s) {
              s.product.UpdateStock(s.r.receipt, QStringLiteral("2026/06/02"), s.r.product,
                                    QStringLiteral("4"), {});
          },
          {0x80, 0x20, 0x04}}},
        {"DeleteStock",
         {[](Session& s) { s.product.DeleteStock(s.r.receipt); }, {0x80, 0x20, 0x04}}},
        {"UndeleteStock",
         {[](Session& s) { s.product.UndeleteStock(s.r.deletedReceipt); }, {0x80, 0x20}}},
        {"ConfirmStock",
         {[](Session& s) { s.product.ConfirmStock(s.r.receipt); }, {0x80, 0x20, 0x04}}},
        {"CancelStockConfirm",
         {[](Session& s) { s.product.CancelStockConfirm(s.r.confirmedReceipt); }, {0x80, 0x20}}},
        {"GetStock", {[](Session& s) { s.product.GetStock(s.r.receipt); }, kAnyone}},
        {"GetStockList", {[](Session& s) { s.product.GetStockList(0, {}, {}, {}, {}); }, kAnyone}},
        {"CheckStock", {[](Session& s) { s.product.CheckStock(s.r.product, 1); }, kAnyone}},
    };
    return table;
}

// Everything the operations may change, as text.
QStringList snapshot(Database& db)
{
    QStringList rows;
    // An operation that writes to another table needs that table added here, or a refused call
    // could change it unnoticed.
    for (const char* table : {"CUSTOMER", "PRODUCT", "STOCK"}) {
        // A table name cannot be bound as a parameter, so it is put into the text. The order by ID
        // makes two snapshots comparable line by line, since SQL promises no row order without it.
        Query q = db.run(QStringLiteral("SELECT * FROM %1 ORDER BY ID").arg(table));
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < q.columnCount(); ++i)
                cells << q.value(i).toString();
            // The table name leads each row, so a difference reported by QCOMPARE shows where it
            // lies.
            rows << QString::fromLatin1(table) + u':' + cells.join(u'|');
        }
    }
    return rows;
}

} // namespace

class TestRights : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        prepareEnvironment();
        VELMORA_REQUIRE_ENGINE();
    }

    // Yields 22 operations times 9 rights values, 198 rows. For example, "UndeleteCustomer by
    // 0x02" expects a refusal because only 0x80 and 0x10 are listed, while "DeleteCustomer by
    // 0x02" expects success.
    void operationsByRole_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<qint32>("rights");
        QTest::addColumn<bool>("allowed");
        for (const auto& [name, c] : cases()) {
            for (qint32 rights : {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}) {
                QTest::addRow("%s by 0x%02x", qPrintable(name), rights)
                    << name << rights << c.allowed.contains(rights);
            }
        }
    }

    // The administrator prepares the records, then a login holding just the row's rights runs the
    // operation once. An allowed call must finish without error; a refused one must give kDenied
    // and leave the snapshot as it was.
    void operationsByRole()
    {
        QFETCH(QString, operation);
        QFETCH(qint32, rights);
        QFETCH(bool, allowed);

        ComponentFixture f;
        Records r;
        {
            SqlCustomer c(f.admin());
            SqlProduct p(f.admin());
            r.customer = c.AddCustomer(QStringLiteral("山田商事"), {}, {}, {}, {}, {}, {});
            r.deletedCustomer = c.AddCustomer(QStringLiteral("佐藤商店"), {}, {}, {}, {}, {}, {});
            c.DeleteCustomer(r.deletedCustomer);
            r.product = p.AddProduct(QStringLiteral("はさみ"), {}, QStringLiteral("420"), {});
            r.deletedProduct = p.AddProduct(QStringLiteral("のり"), {}, QStringLiteral("100"), {});
            p.DeleteProduct(r.deletedProduct);
            const QString day = QStringLiteral("2026/05/10");
            // Three receipts, because the stock operations need different states: this one stays
            // open for updating, deleting and confirming, the next is confirmed, the last deleted.
            r.receipt = p.AddStock(day, r.product, QStringLiteral("10"), {});
            r.confirmedReceipt = p.AddStock(day, r.product, QStringLiteral("20"), {});
            p.ConfirmStock(r.confirmedReceipt);
            r.deletedReceipt = p.AddStock(day, r.product, QStringLiteral("30"), {});
            p.DeleteStock(r.deletedReceipt);
        }
        // Taken after the preparation, so that only the operation under test can make a
        // difference.
        const QStringList before = snapshot(*f.admin());
        f.pinClock(QDate(2026, 5, 2), QTime(10, 0));

        auto db = f.as(QStringLiteral("user"), rights);
        Session session{SqlCustomer(db), SqlProduct(db), r};
        // at() throws on a name the table lacks, where operator[] is not available on a const map.
        const Case& c = cases().at(operation);
        if (allowed) {
            // Without the catch the exception would escape the slot and end the run; this way the
            // row fails with the component's own message.
            try {
                c.run(session);
            } catch (const ComponentError& e) {
                QFAIL(qPrintable(e.description()));
            }
        } else {
            QString description;
            // The message must be kDenied itself: another error, say about a missing record, would
            // mean the call got past the rights check.
            VELMORA_ERROR_OF(c.run(session), description);
            QCOMPARE(description, kDenied);
            QCOMPARE(snapshot(*f.admin()), before);
        }
    }

    void userRights()
    {
        ComponentFixture f;
        QCOMPARE(SqlUtility(f.admin()).GetUserRights(), 0xff);
        QCOMPARE(SqlUtility(f.as(QStringLiteral("clerk"), 0x24)).GetUserRights(), 0x24);
        // Unknown to the database: rights 0, and asking is not refused; a
        // server lets only the office's logins connect at all.
        if (onPostgres())
            QVERIFY_THROWS_EXCEPTION(ComponentError, f.open(QStringLiteral("stranger")));
        else
            QCOMPARE(SqlUtility(f.open(QStringLiteral("stranger"))).GetUserRights(), 0);
        // A grant takes effect on a connection that is already open.
        auto clerk = f.open(QStringLiteral("clerk"));
        // Created before the grant below. The clerk had 0x24 until then, so reading exactly 0x01
        // shows both that the value is not remembered from the opening and that a grant replaces
        // the old bits; merging them would give 0x25.
        SqlUtility utility(clerk);
        UserRights(*f.admin()).grant(QStringLiteral("clerk"), 0x01);
        QCOMPARE(utility.GetUserRights(), 0x01);
    }

    // A login without the right is told so, whatever else is wrong with the
    // call, and a right taken away from an open session holds at its next
    // operation.
    void refusalComesFirst_data()
    {
        // The row name tells the fault, the value picks the faulty call from the map in
        // refusalComesFirst. The two must be kept in step, since a missing key makes at() throw.
        QTest::addColumn<QString>("operation");
        QTest::addRow("a blank name") << QStringLiteral("UpdateCustomer");
        QTest::addRow("a price that is no number") << QStringLiteral("AddProduct");
        QTest::addRow("a receipt already confirmed") << QStringLiteral("ConfirmStock");
        QTest::addRow("a version that moved on") << QStringLiteral("DeleteCustomer");
    }
    void refusalComesFirst()
    {
        QFETCH(QString, operation);
        ComponentFixture f;
        SqlCustomer admin(f.admin());
        SqlProduct products(f.admin());
        const qint32 customer =
            admin.AddCustomer(QStringLiteral("山田商事"), {}, {}, {}, {}, {}, {});
        const qint32 product =
            products.AddProduct(QStringLiteral("はさみ"), {}, QStringLiteral("420"), {});
        const qint32 receipt =
            products.AddStock(QStringLiteral("2026/05/10"), product, QStringLiteral("10"), {});
        products.ConfirmStock(receipt);
        // The lambdas take the ids from the enclosing function by reference and ignore the
        // session's Records, which is why an all-zero one is passed further down. The faults are
        // an empty name, a price in words, a receipt confirmed just above, and a version of 999 on
        // a customer only just added.
        const std::map<QString, Operation> wrong = {
            {"UpdateCustomer",
             [&](Session& s) { s.customer.UpdateCustomer(customer, {}, {}, {}, {}, {}, {}, {}); }},
            {"AddProduct",
             [&](Session& s) {
                 s.product.AddProduct(QStringLiteral("のり"), {}, QStringLiteral("高い"), {});
             }},
            {"ConfirmStock", [&](Session& s) { s.product.ConfirmStock(receipt); }},
            {"DeleteCustomer", [&](Session& s) { s.customer.DeleteCustomer(customer, 999); }},
        };
        // Compared only at the very end, so it covers the granted attempt too: that one fails on
        // its own fault and must leave nothing behind either.
        const QStringList before = snapshot(*f.admin());

        // Everything but the right in question: the refusal, not the fault.
        auto none = f.as(QStringLiteral("user"), 0x08);
        Records r;
        Session session{SqlCustomer(none), SqlProduct(none), r};
        QString description;
        VELMORA_ERROR_OF(wrong.at(operation)(session), description);
        QCOMPARE(description, kDenied);

        // Granted, the fault itself; taken away again on the open session,
        // the refusal.
        UserRights(*f.admin()).grant(QStringLiteral("user"), 0x80);
        VELMORA_ERROR_OF(wrong.at(operation)(session), description);
        // Proves the call really is faulty. Without this step the refusals before and after would
        // say nothing about which check comes first.
        QVERIFY2(description != kDenied, qPrintable(description));
        UserRights(*f.admin()).grant(QStringLiteral("user"), 0x08);
        VELMORA_ERROR_OF(wrong.at(operation)(session), description);
        QCOMPARE(description, kDenied);
        QCOMPARE(snapshot(*f.admin()), before);
    }

    void onlyAdministratorsGrant()
    {
        ComponentFixture f;
        // 0x7f is every bit of 0xff except 0x80, so the test shows that no combination of the
        // other seven is enough to grant rights, not even to oneself.
        auto manager = f.as(QStringLiteral("manager"), 0x7f);
        QString description;
        VELMORA_ERROR_OF(UserRights(*manager).grant(QStringLiteral("manager"), 0xff), description);
        QCOMPARE(description, kDenied);
        QCOMPARE(manager->rights(), 0x7f);
    }

    // The users window's calls: an administrator who is not the office's
    // owner lists, adds, changes and removes logins; nobody else may; the
    // last administrator stays.
    void managingUsers()
    {
        ComponentFixture f;
        auto deputy = f.as(QStringLiteral("deputy"), Rights::Administrator);
        SqlUtility utility(deputy);
        // The last argument tells adding from changing: true creates the login, false expects it
        // to exist. The misspelt "clrek" below therefore gets an error instead of silently
        // becoming a new login.
        utility.SetUserRights(QStringLiteral("clerk"), Rights::CustomerStaff, true);
        utility.SetUserRights(QStringLiteral("clerk"), Rights::CustomerStaff | Rights::StockStaff,
                              false);
        QString description;
        VELMORA_ERROR_OF(utility.SetUserRights(QStringLiteral("clrek"), 0x01, false), description);
        QVERIFY2(description.contains(QStringLiteral("「clrek」はいません")),
                 qPrintable(description));
        QList<LoginRights> users = utility.ListUsers();
        // The owner, the deputy and the clerk. The clerk was added last yet is expected first, so
        // the list does not follow the order of adding.
        QCOMPARE(users.size(), 3);
        QCOMPARE(users.at(0).login, QStringLiteral("clerk"));
        QCOMPARE(users.at(0).rights, Rights::CustomerStaff | Rights::StockStaff);

        auto clerk = f.open(QStringLiteral("clerk"));
        VELMORA_ERROR_OF(SqlUtility(clerk).ListUsers(), description);
        QCOMPARE(description, kDenied);
        VELMORA_ERROR_OF(SqlUtility(clerk).RemoveUser(QStringLiteral("deputy")), description);
        QCOMPARE(description, kDenied);

        utility.RemoveUser(QStringLiteral("clerk"));
        // The clerk's connection was opened before the removal and still answers, now with no
        // rights.
        QCOMPARE(SqlUtility(clerk).GetUserRights(), 0);
        VELMORA_ERROR_OF(utility.RemoveUser(QStringLiteral("clerk")), description);
        QVERIFY2(description.contains(QStringLiteral("「clerk」はいません")),
                 qPrintable(description));
        // The owner gives up the right; the deputy is then the last one.
        UserRights(*f.admin()).grant(kAdmin, Rights::CustomerStaff);
        VELMORA_ERROR_OF(utility.RemoveUser(QStringLiteral("deputy")), description);
        QCOMPARE(description, UserRights::lastAdministratorMessage());
        // The refused removal must leave the deputy's right in place, not just report an error.
        QCOMPARE(utility.GetUserRights(), Rights::Administrator);
        if (onPostgres()) {
            // The server keeps one too, whatever the client does.
            bool refused = false;
            try {
                // Goes past UserRights with plain SQL on the deputy's own connection, so only the
                // database can refuse it.
                deputy->run(QStringLiteral("DELETE FROM USERS WHERE LOGIN = 'deputy'"));
            } catch (const SqlError& error) {
                refused = true;
                QVERIFY2(error.description().contains(QStringLiteral("管理者がいなくなる")),
                         qPrintable(error.description()));
            }
            QVERIFY(refused);
            QCOMPARE(utility.GetUserRights(), Rights::Administrator);
        }
    }
};

// Qt Test runs each private slot in order of declaration and feeds a slot from the one of the same
// name ending in _data. The moc include has to follow because the Q_OBJECT class is defined in
// this source file rather than in a header.
QTEST_GUILESS_MAIN(TestRights)
#include "tst_rights.moc"
