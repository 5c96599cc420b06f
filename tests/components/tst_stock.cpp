/*
 * Exercises SqlProduct against a database engine: prices, stock and back order sums, receipts and
 * shipments, refusals, deleted rows, list filters and the delivery date check. Every test that
 * touches data builds its own ComponentFixture, writes through an administrator's SqlProduct, and
 * reads the result back through the records or the lists. Time comes from the fixture's clock, so
 * a test pins it before any step whose stamp it checks. Where rights matter, a second SqlProduct
 * is opened as another user on the same data. Movements carry signed numbers, receipts positive
 * and shipments negative, and the sums checked here build on that sign together with the confirmed
 * and deleted flags.
 */
#include "ComponentFixture.h"
#include "TestSupport.h"

#include <QTest>

using namespace velmora;
using namespace velmora::test;

namespace {
// Returns the ID column in the order the rows come, so comparing the result also checks the list's
// sorting. It moves the cursor of the set it is given and leaves it at the end.
QList<qint32> ids(RowSet& rows)
{
    QList<qint32> result;
    // An empty set is answered before the cursor is touched, so a caller may pass a list that
    // matched nothing.
    if (rows.RecordCount() == 0)
        return result;
    for (rows.MoveFirst(); !rows.IsEOF(); rows.MoveNext())
        result.append(rows.Fields(QStringLiteral("ID")).Value().toInt());
    return result;
}

// Checks name, type and position together: the same columns in another order fail. QCOMPARE
// returns only from this helper, so a mismatch marks the test as failed while the calling test
// carries on with its next line.
void compareColumns(const RowSet& rows, const QList<std::pair<QString, int>>& expected)
{
    // The count comes first because a failed QCOMPARE returns here, which keeps at(i) in range in
    // the loop below.
    QCOMPARE(rows.columnCount(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(rows.columns().at(i).name, expected.at(i).first);
        QCOMPARE(rows.columns().at(i).type, expected.at(i).second);
    }
}
} // namespace

// QtTest runs the private slots as tests. A slot with the suffix _data fills a table for the slot
// of the same name, which then runs once per row, so each row starts on a fresh fixture.
class TestStock : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls this once before the first test. If it fails or skips, none of the test
    // functions run.
    void initTestCase()
    {
        prepareEnvironment();
        VELMORA_REQUIRE_ENGINE();
    }

    // Follows one product through add and update. The price goes in as text, with or without
    // separators, and comes back as a 64-bit integer, while stock and back order of a product
    // without movements read as 0 rather than null.
    void productReadsBackWithColumnsAndStamps()
    {
        ComponentFixture f;
        SqlProduct products(f.admin());
        const qint32 id =
            products.AddProduct(QStringLiteral("電卓 12桁"), QStringLiteral("でんたく"),
                                QStringLiteral("2,480"), QString());
        const ProductRecord r = products.GetProduct(id);
        QCOMPARE(r.productName, QVariant(QStringLiteral("電卓 12桁")));
        QCOMPARE(r.price, QVariant(qint64(2480)));
        QCOMPARE(r.stock, QVariant(qint32(0)));
        QCOMPARE(r.backOrder, QVariant(qint32(0)));
        // The memo was passed as a null string. Qt treats null and empty strings as equal, so the
        // check holds for either.
        QCOMPARE(r.memo, QVariant(QString()));
        QCOMPARE(r.madeUser, QVariant(kAdmin));
        QCOMPARE(r.madeDate, QVariant(f.now()));

        // Moves the clock away from the creation time, so that the two stamps can be told apart
        // after the update.
        f.pinClock(QDate(2026, 5, 3), QTime(14, 0));
        products.UpdateProduct(id, QStringLiteral("電卓 12桁（新型）"), QStringLiteral("でんたく"),
                               QStringLiteral("2980"), QStringLiteral("後継品"));
        const ProductRecord updated = products.GetProduct(id);
        QCOMPARE(updated.price, QVariant(qint64(2980)));
        QCOMPARE(updated.memo, QVariant(QStringLiteral("後継品")));
        // Compared with the first reading and not with f.now(), which has moved on: an update must
        // leave the creation date alone and renew only the last change.
        QCOMPARE(updated.madeDate, r.madeDate);
        QCOMPARE(updated.lastDate, QVariant(f.now()));

        auto rows = products.GetProductList();
        // Fixes the layout of the product list. A column added, moved or retyped in the list has
        // to be changed here in the same place.
        compareColumns(*rows, {
                                  {"ID", FieldType::Integer},
                                  {"PRODUCTNAME", FieldType::VarWChar},
                                  {"YOMIGANA", FieldType::VarWChar},
                                  {"PRICE", FieldType::Currency},
                                  {"STOCK", FieldType::Integer},
                                  {"BACKORDER", FieldType::Integer},
                                  {"MEMO", FieldType::VarWChar},
                                  {"MADEUSER", FieldType::VarWChar},
                                  {"MADEDATE", FieldType::DateTime},
                                  {"LASTUSER", FieldType::VarWChar},
                                  {"LASTDATE", FieldType::DateTime},
                                  {"DELETEDFLAG", FieldType::Boolean},
                                  {"VERSION", FieldType::Integer},
                              });
        rows->MoveFirst();
        QCOMPARE(rows->Fields(QStringLiteral("PRICE")).Value(), QVariant(qint64(2980)));
    }

    // Amounts from 0 up are expected to be stored, and -1 sends price() down its refusal branch.
    // The limit is a whole number and not the absence of a decimal point: "300.0" is stored as
    // 300, while "99.5" is refused. 5000000000 lies above 2147483647, so a price squeezed through
    // 32 bits would fail.
    void price_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("amount"); // -1: refused
        QTest::newRow("plain") << QStringLiteral("1500") << qint64(1500);
        QTest::newRow("separators") << QStringLiteral("1,234,567") << qint64(1234567);
        QTest::newRow("blanks around") << QStringLiteral(" 80 ") << qint64(80);
        QTest::newRow("zero") << QStringLiteral("0") << qint64(0);
        QTest::newRow("beyond 32 bits") << QStringLiteral("5000000000") << qint64(5000000000);
        QTest::newRow("whole decimal") << QStringLiteral("300.0") << qint64(300);
        QTest::newRow("empty") << QString() << qint64(-1);
        QTest::newRow("negative") << QStringLiteral("-1") << qint64(-1);
        QTest::newRow("fraction of a yen") << QStringLiteral("99.5") << qint64(-1);
        QTest::newRow("letters") << QStringLiteral("千円") << qint64(-1);
    }

    // An accepted text is checked by reading the price back. A refused one is tried through both
    // AddProduct and UpdateProduct, because each takes the price as text and must name the field
    // 価格 in its error.
    void price()
    {
        QFETCH(QString, text);
        QFETCH(qint64, amount);
        ComponentFixture f;
        SqlProduct products(f.admin());
        // Zero is a valid price, so the test is for 0 or more, not for a positive amount.
        if (amount >= 0) {
            const qint32 id = products.AddProduct(QStringLiteral("朱肉"), {}, text, {});
            QCOMPARE(products.GetProduct(id).price, QVariant(amount));
        } else {
            // A product with a good price is needed first, so that the refused update has
            // something it could damage.
            const qint32 id =
                products.AddProduct(QStringLiteral("朱肉"), {}, QStringLiteral("450"), {});
            QString description;
            VELMORA_ERROR_OF(products.AddProduct(QStringLiteral("朱肉"), {}, text, {}),
                             description);
            QVERIFY2(description.contains(QStringLiteral("価格")), qPrintable(description));
            VELMORA_ERROR_OF(products.UpdateProduct(id, QStringLiteral("朱肉"), {}, text, {}),
                             description);
            QVERIFY2(description.contains(QStringLiteral("価格")), qPrintable(description));
            // The refusals must leave nothing behind: the price is still 450, and the one product
            // listed is the seeded one, so the refused add created no row.
            QCOMPARE(products.GetProduct(id).price, QVariant(qint64(450)));
            QCOMPARE(products.GetProductList()->RecordCount(), 1);
        }
    }

    // Stock counts confirmed movements only: receipts add and shipments subtract. Back order
    // counts shipments not yet confirmed. Scheduled receipts and deleted movements enter neither
    // sum. The quantities differ from one another, so a wrong sum points to the movement that
    // slipped in.
    void stockAndBackOrder()
    {
        ComponentFixture f;
        SqlProduct p(f.admin());
        const qint32 id = p.AddProduct(QStringLiteral("コピー用紙"), {}, QStringLiteral("550"), {});
        const qint32 other = p.AddProduct(QStringLiteral("封筒"), {}, QStringLiteral("780"), {});
        const QString day = QStringLiteral("2026/05/10");

        const qint32 r100 = p.AddStock(day, id, QStringLiteral("100"), {});
        p.ConfirmStock(r100);
        p.AddStock(day, id, QStringLiteral("40"), {}); // scheduled only
        const qint32 r7 = p.AddStock(day, id, QStringLiteral("7"), {});
        p.ConfirmStock(r7);
        const qint32 wrong = p.AddStock(day, id, QStringLiteral("500"), {});
        p.DeleteStock(wrong); // never confirmed, never counted
        // A receipt for the second product, left unconfirmed. It must change neither the first
        // product's sums nor its own product's stock, which stays 0.
        p.AddStock(day, other, QStringLiteral("9"), {});
        f.addShipment(id, QStringLiteral("2026-05-11 00:00:00"), 30, true, 5001);  // out
        f.addShipment(id, QStringLiteral("2026-05-12 00:00:00"), 12, false, 5002); // promised
        f.addShipment(id, QStringLiteral("2026-05-13 00:00:00"), 5, false, 5003);  // promised
        // These last two pass a trailing true and must not count: 8 stays out of the back order
        // although unconfirmed, and 4 stays out of the stock although confirmed.
        f.addShipment(id, QStringLiteral("2026-05-13 00:00:00"), 8, false, 5004, true);
        f.addShipment(id, QStringLiteral("2026-05-14 00:00:00"), 4, true, 5005, true);

        const ProductRecord r = p.GetProduct(id);
        // 100 + 7 - 30 = 77 in stock. The scheduled 40 and the deleted 500 are left out.
        QCOMPARE(r.stock, QVariant(qint32(100 + 7 - 30)));
        QCOMPARE(r.backOrder, QVariant(qint32(12 + 5)));
        QCOMPARE(p.GetProduct(other).stock, QVariant(qint32(0)));

        auto rows = p.GetProductList();
        // The first row is taken to be the product added first, so the list must keep products in
        // that order.
        rows->MoveFirst();
        QCOMPARE(rows->Fields(QStringLiteral("STOCK")).Value(), r.stock);
        QCOMPARE(rows->Fields(QStringLiteral("BACKORDER")).Value(), r.backOrder);

        // Cancelling a confirmation takes the receipt out of the stock again.
        p.CancelStockConfirm(r7);
        QCOMPARE(p.GetProduct(id).stock, QVariant(qint32(100 - 30)));
    }

    // The list's STOCK and BACKORDER of every product agree with the sums of
    // its movements (which GetProduct adds up) after each kind of change.
    void listSumsFollowEveryChange()
    {
        ComponentFixture f;
        SqlProduct p(f.admin());
        const qint32 a = p.AddProduct(QStringLiteral("コピー用紙"), {}, QStringLiteral("550"), {});
        const qint32 b = p.AddProduct(QStringLiteral("封筒"), {}, QStringLiteral("780"), {});
        const QString day = QStringLiteral("2026/05/10");
        // Compares each listed product with GetProduct and returns the first difference as text,
        // or an empty string when all agree. It returns text because the QtTest macros leave a
        // function without a value, which a lambda returning QString does not allow.
        auto agree = [&](const char* step) -> QString {
            auto rows = p.GetProductList();
            // Two products are expected at every step, also after one has been deleted, because
            // the administrator's list keeps deleted products.
            if (rows->RecordCount() != 2)
                return QStringLiteral("%1: %2 products listed")
                    .arg(QLatin1String(step))
                    .arg(rows->RecordCount());
            for (rows->MoveFirst(); !rows->IsEOF(); rows->MoveNext()) {
                const qint32 id = rows->Fields(QStringLiteral("ID")).Value().toInt();
                const ProductRecord r = p.GetProduct(id);
                if (rows->Fields(QStringLiteral("STOCK")).Value() != r.stock ||
                    rows->Fields(QStringLiteral("BACKORDER")).Value() != r.backOrder)
                    return QStringLiteral("%1: product %2 listed %3/%4, movements %5/%6")
                        .arg(QLatin1String(step))
                        .arg(id)
                        .arg(rows->Fields(QStringLiteral("STOCK")).Value().toInt())
                        .arg(rows->Fields(QStringLiteral("BACKORDER")).Value().toInt())
                        .arg(r.stock.toInt())
                        .arg(r.backOrder.toInt());
            }
            return QString();
        };
        QStringList wrong;
        // Collects the differences instead of stopping at the first, so a single run names every
        // step after which the sums disagree.
        auto after = [&](const char* step) {
            if (const QString w = agree(step); !w.isEmpty())
                wrong << w;
        };

        // From here product a goes to 100 in stock on confirmation, has 30 on back order while the
        // shipment is only promised, and reaches 70 in stock and 0 on back order once the shipment
        // is confirmed.
        const qint32 in = p.AddStock(day, a, QStringLiteral("100"), {});
        after("receipt added");
        p.ConfirmStock(in);
        after("receipt confirmed");
        const qint32 out = f.addShipment(a, QStringLiteral("2026-05-11 00:00:00"), 30, false, 1);
        after("shipment promised");
        const qint32 moved = p.AddStock(day, a, QStringLiteral("20"), {});
        // Changes product and quantity in one update. The receipt is still unconfirmed, so no
        // stock moves yet; confirming it must add 25 to b and nothing to a.
        p.UpdateStock(moved, QStringLiteral("2026/05/12"), b, QStringLiteral("25"), {});
        after("receipt moved to another product");
        p.ConfirmStock(moved);
        // Shipments are confirmed by the slips, around the client.
        f.admin()->run(QStringLiteral("UPDATE STOCK SET CONFIRMEDFLAG = 1 WHERE ID = ?"), {out});
        after("shipment confirmed");
        // The 30 have already gone out, so a's stock falls to -30 here. The sums must agree below
        // zero as well.
        p.CancelStockConfirm(in);
        after("receipt confirmation cancelled");
        // UpdateStock refuses a confirmed receipt, so its quantity can be changed only between
        // cancelling and confirming again.
        p.UpdateStock(in, day, a, QStringLiteral("60"), {});
        after("receipt changed");
        p.ConfirmStock(in);
        after("receipt confirmed again");
        const qint32 promised =
            f.addShipment(a, QStringLiteral("2026-05-13 00:00:00"), 8, false, 2);
        // Flips the flag directly in the table, past SqlProduct. The list has to follow such
        // changes too, with a's back order going from 8 to 0 and back to 8.
        const QString flag = QStringLiteral("UPDATE STOCK SET DELETEDFLAG = ? WHERE ID = ?");
        f.admin()->run(flag, {1, promised});
        after("promised shipment deleted");
        f.admin()->run(flag, {0, promised});
        after("promised shipment undeleted");
        const qint32 scheduled = p.AddStock(day, b, QStringLiteral("5"), {});
        p.DeleteStock(scheduled);
        after("scheduled receipt deleted");
        p.DeleteProduct(b);
        after("product deleted");
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
        // The steps above only compare two readings with each other, which could both be wrong in
        // the same way. These fixed numbers settle it: 60 received less 30 shipped, and 8 still
        // promised.
        QCOMPARE(p.GetProduct(a).stock, QVariant(qint32(60 - 30)));
        QCOMPARE(p.GetProduct(a).backOrder, QVariant(qint32(8)));
        // Deleting a product leaves its movements alone, so its confirmed 25 can still be read.
        QCOMPARE(p.GetProduct(b).stock, QVariant(qint32(25)));
    }

    // Takes one receipt through add, confirm, cancel and update, and checks at each step which
    // fields change and which stay.
    void movementReadsBack()
    {
        ComponentFixture f;
        SqlProduct p(f.admin());
        const qint32 product =
            p.AddProduct(QStringLiteral("はさみ"), {}, QStringLiteral("420"), {});
        // The date is written without zero padding and with a time, and the quantity with a
        // separator. They must arrive as 2026-05-20 13:30 and 1200.
        const qint32 receipt = p.AddStock(QStringLiteral("2026/5/20 13:30"), product,
                                          QStringLiteral("1,200"), QStringLiteral("定期発注"));
        StockRecord r = p.GetStock(receipt);
        QCOMPARE(r.date, QVariant(at(2026, 5, 20, 13, 30)));
        QCOMPARE(r.confirmedFlag, QVariant(false));
        // The due date is null for as long as a movement is unconfirmed. It records when the
        // confirmation took place, not when the receipt was planned.
        QVERIFY(r.dueDate.isNull());
        QCOMPARE(r.productId, QVariant(qint32(product)));
        QCOMPARE(r.number, QVariant(qint32(1200)));
        QCOMPARE(r.memo, QVariant(QStringLiteral("定期発注")));
        QVERIFY(r.slipId.isNull());
        QCOMPARE(r.madeUser, QVariant(kAdmin));
        QCOMPARE(r.lastDate, QVariant(f.now()));

        // Later than the planned 13:30 and with odd seconds, so the due date cannot be mistaken
        // for the scheduled date or for a time cut to minutes.
        f.pinClock(QDate(2026, 5, 20), QTime(16, 45, 10));
        p.ConfirmStock(receipt);
        r = p.GetStock(receipt);
        QCOMPARE(r.confirmedFlag, QVariant(true));
        QCOMPARE(r.dueDate, QVariant(f.now()));
        QCOMPARE(r.lastDate, QVariant(f.now()));
        // The fixture's clock starts at 2026-05-01 09:00, which is when the receipt was added.
        // Confirming must not touch that stamp.
        QCOMPARE(r.madeDate, QVariant(at(2026, 5, 1, 9, 0)));

        f.pinClock(QDate(2026, 5, 21), QTime(8, 0));
        p.CancelStockConfirm(receipt);
        r = p.GetStock(receipt);
        QCOMPARE(r.confirmedFlag, QVariant(false));
        // Cancelling clears the due date rather than restoring an earlier value, yet it counts as
        // a change itself and renews the last date.
        QVERIFY(r.dueDate.isNull());
        QCOMPARE(r.lastDate, QVariant(f.now()));

        const qint32 shipment =
            f.addShipment(product, QStringLiteral("2026-05-22 00:00:00"), 3, false, 7777);
        r = p.GetStock(shipment);
        // The fixture was given 3 and the movement reads -3. The sign tells a shipment from a
        // receipt, and the slip id is filled only here.
        QCOMPARE(r.number, QVariant(qint32(-3)));
        QCOMPARE(r.slipId, QVariant(qint32(7777)));

        // A date with dashes and no time means midnight of that day. A quantity of 0 is allowed,
        // since refusals start below zero.
        p.UpdateStock(receipt, QStringLiteral("2026-06-01"), product, QStringLiteral("0"), {});
        r = p.GetStock(receipt);
        QCOMPARE(r.date, QVariant(at(2026, 6, 1)));
        QCOMPARE(r.number, QVariant(qint32(0)));
        QCOMPARE(r.memo, QVariant(QString()));
    }

    // The first column is a key into the operations of movementRefusals, the second a piece of
    // text the error must contain. A new row needs an entry under the same key there, because
    // std::map::at throws on an unknown key.
    void movementRefusals_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("needle");
        QTest::newRow("add: empty date") << "add-date-empty" << QStringLiteral("施行予定日");
        QTest::newRow("add: impossible date") << "add-date-0230" << QStringLiteral("施行予定日");
        QTest::newRow("add: a time alone") << "add-date-time" << QStringLiteral("施行予定日");
        QTest::newRow("add: empty quantity") << "add-number-empty" << QStringLiteral("数量");
        QTest::newRow("add: fraction") << "add-number-fraction" << QStringLiteral("数量");
        // The quantity used is 3000000000, above 2147483647. Quantities are limited to 32 bits,
        // unlike prices.
        QTest::newRow("add: beyond 32 bits") << "add-number-big" << QStringLiteral("数量");
        // A negative number is readable but out of range, so it is expected to give a different
        // message from the unreadable quantities above.
        QTest::newRow("add: negative") << "add-number-negative" << QStringLiteral("0 以上");
        QTest::newRow("add: unknown product")
            << "add-product-unknown" << QStringLiteral("製品番号 999");
        QTest::newRow("add: deleted product") << "add-product-deleted" << QStringLiteral("削除");
        QTest::newRow("update: negative") << "update-negative" << QStringLiteral("0 以上");
        QTest::newRow("update: deleted product")
            << "update-product-deleted" << QStringLiteral("削除");
        QTest::newRow("update: confirmed") << "update-confirmed" << QStringLiteral("入庫施行ずみ");
        QTest::newRow("update: deleted") << "update-deleted" << QStringLiteral("削除された");
        // Shipments belong to their slips: updating, deleting, confirming or cancelling one
        // through the stock methods must be refused.
        QTest::newRow("update: shipment") << "update-shipment" << QStringLiteral("出庫");
        QTest::newRow("update: unknown") << "update-unknown" << QStringLiteral("入出庫番号 999");
        QTest::newRow("delete: confirmed") << "delete-confirmed" << QStringLiteral("入庫施行ずみ");
        QTest::newRow("delete: shipment") << "delete-shipment" << QStringLiteral("出庫");
        QTest::newRow("confirm: shipment") << "confirm-shipment" << QStringLiteral("出庫");
        QTest::newRow("confirm: twice") << "confirm-confirmed" << QStringLiteral("既に");
        QTest::newRow("cancel: unconfirmed")
            << "cancel-unconfirmed" << QStringLiteral("取り消せません");
        QTest::newRow("cancel: shipment") << "cancel-shipment" << QStringLiteral("取り消せません");
        QTest::newRow("get: unknown") << "get-unknown" << QStringLiteral("入出庫番号 999");
        QTest::newRow("product update: deleted")
            << "product-update-deleted" << QStringLiteral("削除された製品");
        QTest::newRow("product: no name") << "product-no-name" << QStringLiteral("製品名を入力");
        QTest::newRow("product: unknown") << "product-unknown" << QStringLiteral("製品番号 999");
        QTest::newRow("check: unknown product")
            << "check-unknown" << QStringLiteral("製品番号 999");
    }

    // Runs one forbidden operation per row, then checks three things: the error text, the four
    // movements field by field, and the number of rows in both lists.
    void movementRefusals()
    {
        QFETCH(QString, operation);
        QFETCH(QString, needle);
        ComponentFixture f;
        SqlProduct p(f.admin());
        const qint32 product = p.AddProduct(QStringLiteral("付箋"), {}, QStringLiteral("250"), {});
        const qint32 gone = p.AddProduct(QStringLiteral("旧型付箋"), {}, QStringLiteral("200"), {});
        const QString day = QStringLiteral("2026/05/10");
        // One movement in each state an operation may meet: open, confirmed, deleted and a
        // promised shipment.
        const qint32 open = p.AddStock(day, product, QStringLiteral("10"), {});
        const qint32 confirmed = p.AddStock(day, product, QStringLiteral("20"), {});
        p.ConfirmStock(confirmed);
        const qint32 deleted = p.AddStock(day, product, QStringLiteral("30"), {});
        p.DeleteStock(deleted);
        const qint32 shipment =
            f.addShipment(product, QStringLiteral("2026-05-11 00:00:00"), 4, false, 8001);
        // The product is deleted only now, after it was added normally, so the rows that use it
        // meet an existing but deleted product rather than an unknown number.
        p.DeleteProduct(gone);
        // A snapshot of the four movements, taken once before and once after the refused call. It
        // includes the stamps, so an operation that fails but has already touched the row shows
        // up.
        const auto before = [&] {
            QList<QVariant> state;
            for (qint32 id : {open, confirmed, deleted, shipment}) {
                const StockRecord r = p.GetStock(id);
                state << r.date << r.number << r.confirmedFlag << r.productId << r.lastDate
                      << r.dueDate;
            }
            return state;
        };
        const QList<QVariant> initial = before();
        // The clock moves on after the snapshot. Without this, a last date written by a refused
        // call would equal the old one and go unnoticed.
        f.pinClock(QDate(2026, 5, 2), QTime(9, 0));

        // The lambdas only capture here; the one picked by the row is the only one that runs. The
        // number 999 relies on a fresh fixture having no product or movement with so high an id.
        const std::map<QString, std::function<void()>> operations = {
            {"add-date-empty", [&] { p.AddStock({}, product, QStringLiteral("1"), {}); }},
            {"add-date-0230",
             [&] { p.AddStock(QStringLiteral("2026/02/30"), product, QStringLiteral("1"), {}); }},
            {"add-date-time",
             [&] { p.AddStock(QStringLiteral("10:30"), product, QStringLiteral("1"), {}); }},
            {"add-number-empty", [&] { p.AddStock(day, product, {}, {}); }},
            {"add-number-fraction", [&] { p.AddStock(day, product, QStringLiteral("2.5"), {}); }},
            {"add-number-big", [&] { p.AddStock(day, product, QStringLiteral("3000000000"), {}); }},
            {"add-number-negative", [&] { p.AddStock(day, product, QStringLiteral("-5"), {}); }},
            {"add-product-unknown", [&] { p.AddStock(day, 999, QStringLiteral("1"), {}); }},
            {"add-product-deleted", [&] { p.AddStock(day, gone, QStringLiteral("1"), {}); }},
            {"update-negative",
             [&] { p.UpdateStock(open, day, product, QStringLiteral("-1"), {}); }},
            {"update-product-deleted",
             [&] { p.UpdateStock(open, day, gone, QStringLiteral("1"), {}); }},
            {"update-confirmed",
             [&] { p.UpdateStock(confirmed, day, product, QStringLiteral("1"), {}); }},
            {"update-deleted",
             [&] { p.UpdateStock(deleted, day, product, QStringLiteral("1"), {}); }},
            {"update-shipment",
             [&] { p.UpdateStock(shipment, day, product, QStringLiteral("1"), {}); }},
            {"update-unknown", [&] { p.UpdateStock(999, day, product, QStringLiteral("1"), {}); }},
            {"delete-confirmed", [&] { p.DeleteStock(confirmed); }},
            {"delete-shipment", [&] { p.DeleteStock(shipment); }},
            {"confirm-shipment", [&] { p.ConfirmStock(shipment); }},
            {"confirm-confirmed", [&] { p.ConfirmStock(confirmed); }},
            {"cancel-unconfirmed", [&] { p.CancelStockConfirm(open); }},
            {"cancel-shipment", [&] { p.CancelStockConfirm(shipment); }},
            {"get-unknown", [&] { p.GetStock(999); }},
            {"product-update-deleted",
             [&] { p.UpdateProduct(gone, QStringLiteral("新型"), {}, QStringLiteral("1"), {}); }},
            {"product-no-name",
             [&] { p.AddProduct(QStringLiteral("  "), {}, QStringLiteral("1"), {}); }},
            {"product-unknown", [&] { p.GetProduct(999); }},
            {"check-unknown", [&] { p.CheckStock(999, 1); }},
        };
        QString description;
        VELMORA_ERROR_OF(operations.at(operation)(), description);
        QVERIFY2(description.contains(needle), qPrintable(description));
        QCOMPARE(before(), initial);
        // Four movements and two products, deleted ones included, as the administrator lists them.
        // A refused add that still inserted a row would raise one of these counts.
        QCOMPARE(p.GetStockList(0, {}, {}, {}, {})->RecordCount(), 4);
        QCOMPARE(p.GetProductList()->RecordCount(), 2);
    }

    // Deleting a receipt does not block its confirmation. Who may confirm it depends on the
    // engine, because on PostgreSQL a deleted movement is out of reach for stock staff.
    void deletedReceiptCanStillBeConfirmed()
    {
        ComponentFixture f;
        SqlProduct p(f.admin());
        const qint32 product = p.AddProduct(QStringLiteral("朱肉"), {}, QStringLiteral("450"), {});
        const qint32 receipt =
            p.AddStock(QStringLiteral("2026/05/10"), product, QStringLiteral("5"), {});
        SqlProduct staff(f.as(QStringLiteral("staff"), 0x04));
        staff.DeleteStock(receipt);
        if (onPostgres()) {
            // The shared server hides deleted movements from staff, also from
            // this operation; a stock manager sees and confirms them.
            QString description;
            VELMORA_ERROR_OF(staff.ConfirmStock(receipt), description);
            QVERIFY2(description.contains(QStringLiteral("見つかりません")),
                     qPrintable(description));
            // Confirms as a user whose rights include deleted movements, so both branches reach
            // the checks below with the receipt confirmed.
            SqlProduct(f.as(QStringLiteral("manager"), 0x20)).ConfirmStock(receipt);
        } else {
            staff.ConfirmStock(receipt);
        }
        // Read through the administrator, who can see the deleted movement on either engine.
        const StockRecord r = p.GetStock(receipt);
        QCOMPARE(r.confirmedFlag, QVariant(true));
        // Deleted movements never count.
        QCOMPARE(p.GetProduct(product).stock, QVariant(qint32(0)));
    }

    // Only 0x80 and 0x20 show deleted rows. Stock staff may delete a receipt, as the test above
    // does, but no longer see it in the list.
    void deletedRowsListedOnlyForStockManagers_data()
    {
        QTest::addColumn<qint32>("rights");
        QTest::addColumn<bool>("seesDeleted");
        QTest::newRow("administrator 0x80") << 0x80 << true;
        QTest::newRow("stock manager 0x20") << 0x20 << true;
        QTest::newRow("stock staff 0x04") << 0x04 << false;
        QTest::newRow("customer manager 0x10") << 0x10 << false;
        QTest::newRow("customer staff 0x01") << 0x01 << false;
    }

    // The administrator creates and deletes everything, then a user with the row's rights reads
    // both lists. The expected ids ascend, so the order of the lists is checked too.
    void deletedRowsListedOnlyForStockManagers()
    {
        QFETCH(qint32, rights);
        QFETCH(bool, seesDeleted);
        ComponentFixture f;
        SqlProduct p(f.admin());
        const qint32 a = p.AddProduct(QStringLiteral("はさみ"), {}, QStringLiteral("420"), {});
        const qint32 b = p.AddProduct(QStringLiteral("のり"), {}, QStringLiteral("100"), {});
        const qint32 s1 = p.AddStock(QStringLiteral("2026/05/10"), a, QStringLiteral("1"), {});
        const qint32 s2 = p.AddStock(QStringLiteral("2026/05/10"), a, QStringLiteral("2"), {});
        const qint32 s3 = p.AddStock(QStringLiteral("2026/05/10"), b, QStringLiteral("3"), {});
        p.DeleteProduct(b);
        p.DeleteStock(s2);
        SqlProduct user(f.as(QStringLiteral("user"), rights));
        auto products = user.GetProductList();
        auto movements = user.GetStockList(0, {}, {}, {}, {});
        const QList<qint32> expectedProducts = seesDeleted ? QList<qint32>{a, b} : QList<qint32>{a};
        // A movement of a deleted product is not itself deleted.
        const QList<qint32> expectedMovements =
            seesDeleted ? QList<qint32>{s1, s2, s3} : QList<qint32>{s1, s3};
        QCOMPARE(ids(*products), expectedProducts);
        QCOMPARE(ids(*movements), expectedMovements);
    }

    // Uses a confirmed shipment because it fills the columns that an open receipt leaves null,
    // namely the slip id and the due date.
    void stockListColumns()
    {
        ComponentFixture f;
        SqlProduct p(f.admin());
        const qint32 product =
            p.AddProduct(QStringLiteral("ガムテープ"), {}, QStringLiteral("380"), {});
        f.addShipment(product, QStringLiteral("2026-05-11 00:00:00"), 6, true, 9001);
        auto rows = p.GetStockList(0, {}, {}, {}, {});
        compareColumns(*rows, {
                                  {"ID", FieldType::Integer},
                                  {"PRODUCTID", FieldType::Integer},
                                  {"CONFIRMEDFLAG", FieldType::Boolean},
                                  {"DATE", FieldType::DateTime},
                                  {"DUEDATE", FieldType::DateTime},
                                  {"PRODUCTNAME", FieldType::VarWChar},
                                  {"NUMBER", FieldType::Integer},
                                  {"MEMO", FieldType::VarWChar},
                                  {"SLIPID", FieldType::Integer},
                                  {"MADEUSER", FieldType::VarWChar},
                                  {"MADEDATE", FieldType::DateTime},
                                  {"LASTUSER", FieldType::VarWChar},
                                  {"LASTDATE", FieldType::DateTime},
                                  {"DELETEDFLAG", FieldType::Boolean},
                                  {"VERSION", FieldType::Integer},
                              });
        rows->MoveFirst();
        QCOMPARE(rows->Fields(QStringLiteral("PRODUCTNAME")).Value(),
                 QVariant(QStringLiteral("ガムテープ")));
        QCOMPARE(rows->Fields(QStringLiteral("NUMBER")).Value(), QVariant(qint32(-6)));
        QCOMPARE(rows->Fields(QStringLiteral("SLIPID")).Value(), QVariant(qint32(9001)));
        QCOMPARE(rows->Fields(QStringLiteral("CONFIRMEDFLAG")).Value(), QVariant(true));
        QCOMPARE(rows->Fields(QStringLiteral("DATE")).Value(), QVariant(at(2026, 5, 11)));
        // The clock has not moved since the shipment was added as confirmed, so its due date is
        // still the current time.
        QCOMPARE(rows->Fields(QStringLiteral("DUEDATE")).Value(), QVariant(f.now()));
    }

    // Flags narrow the list together: 0x01 own, 0x02 receipts, 0x04 shipments, 0x08 confirmed,
    // 0x10 unconfirmed. The bounds are start and end of the scheduled date, then start and end of
    // the due date. Expected names stand in the order filter() adds the movements, since the
    // comparison respects order.
    void filter_data()
    {
        // Movements of the fixture below, by name, as stock staff tanaka sees
        // them (a deleted receipt of tanaka's that every filter would keep is
        // not listed for tanaka):
        //  mine1  receipt  by tanaka, 2026-05-10 00:00, confirmed 2026-05-12 17:00
        //  mine2  receipt  by tanaka, 2026-05-20 15:00, unconfirmed
        //  other1 receipt  by kanri, 2026-05-31 23:59:59, confirmed 2026-06-01 00:00
        //  other2 receipt  by kanri, 2026-06-01 00:00, unconfirmed
        //  ship1  shipment by kanri, 2026-05-15, confirmed
        //  ship2  shipment by kanri, 2026-05-31, unconfirmed
        QTest::addColumn<qint32>("flag");
        QTest::addColumn<QVariantList>("bounds");
        QTest::addColumn<QStringList>("expected");
        const QVariantList none{QVariant(), QVariant(), QVariant(), QVariant()};
        const QStringList all{"mine1", "mine2", "other1", "other2", "ship1", "ship2"};
        auto bounds = [](QVariant a, QVariant b, QVariant c, QVariant d) {
            return QVariantList{a, b, c, d};
        };
        // An invalid QVariant means no bound at all. An empty text is something else and is
        // refused, as unreadableBoundFails shows.
        const QVariant null;
        QTest::newRow("no filter") << 0 << none << all;
        QTest::newRow("own") << 0x01 << none << QStringList{"mine1", "mine2"};
        QTest::newRow("receipts") << 0x02 << none
                                  << QStringList{"mine1", "mine2", "other1", "other2"};
        QTest::newRow("shipments") << 0x04 << none << QStringList{"ship1", "ship2"};
        QTest::newRow("confirmed") << 0x08 << none << QStringList{"mine1", "other1", "ship1"};
        QTest::newRow("unconfirmed") << 0x10 << none << QStringList{"mine2", "other2", "ship2"};
        QTest::newRow("own unconfirmed receipts")
            << (0x01 | 0x02 | 0x10) << none << QStringList{"mine2"};
        // No movement is both a receipt and a shipment, so the two bits cancel each other out
        // instead of listing everything.
        QTest::newRow("receipts and shipments") << (0x02 | 0x04) << none << QStringList{};
        // The bound equals mine2's date to the minute, and mine2 must stay in the result.
        QTest::newRow("start date inclusive") << 0 << bounds("2026/05/20 15:00", null, null, null)
                                              << QStringList{"mine2", "other1", "other2", "ship2"};
        // The end stretches to the close of 05-31: other1 at 23:59:59 is kept, while other2, one
        // second later at 06-01 00:00, is not.
        QTest::newRow("end date without time takes the whole day")
            << 0 << bounds(null, "2026/5/31", null, null)
            << QStringList{"mine1", "mine2", "other1", "ship1", "ship2"};
        // With a time given the end is not stretched, so mine2 at 15:00 drops out one minute past
        // the bound.
        QTest::newRow("end date with a time is exact")
            << 0 << bounds(null, "2026-05-20 14:59", null, null) << QStringList{"mine1", "ship1"};
        QTest::newRow("one day") << 0 << bounds("2026/05/31", "2026/05/31", null, null)
                                 << QStringList{"other1", "ship2"};
        // Unconfirmed movements have no due date and so never meet a due bound. mine1, confirmed
        // at exactly 17:00, shows that the start is inclusive here as well.
        QTest::newRow("due bounds skip unconfirmed")
            << 0 << bounds(null, null, "2026/05/12 17:00", null)
            << QStringList{"mine1", "other1", "ship1"};
        // ship1 is confirmed at 10:00 on 05-15, so it is kept only if the end covers the whole
        // day.
        QTest::newRow("due end whole day")
            << 0 << bounds(null, null, null, "2026/05/15") << QStringList{"mine1", "ship1"};
        QTest::newRow("due one day")
            << 0 << bounds(null, null, "2026/06/01", "2026/06/01") << QStringList{"other1"};
        // Flag and dates apply together: mine1 is confirmed but scheduled on 05-10, before the
        // start, and falls out.
        QTest::newRow("bounds and bits") << 0x08 << bounds("2026/05/11", "2026/06/30", null, null)
                                         << QStringList{"other1", "ship1"};
    }

    void filter()
    {
        QFETCH(qint32, flag);
        QFETCH(QVariantList, bounds);
        QFETCH(QStringList, expected);
        ComponentFixture f;
        SqlProduct p(f.admin());
        SqlProduct tanaka(f.as(QStringLiteral("tanaka"), 0x04));
        const qint32 product =
            p.AddProduct(QStringLiteral("はさみ"), {}, QStringLiteral("420"), {});
        // Maps ids to the names used in the table, since ids are known only after adding. key()
        // looks up the other way, from name to id.
        QMap<qint32, QString> names;
        names[tanaka.AddStock(QStringLiteral("2026/05/10"), product, QStringLiteral("5"), {})] =
            "mine1";
        names[tanaka.AddStock(QStringLiteral("2026/05/20 15:00"), product, QStringLiteral("5"),
                              {})] = "mine2";
        names[p.AddStock(QStringLiteral("2026/05/31 23:59:59"), product, QStringLiteral("5"), {})] =
            "other1";
        names[p.AddStock(QStringLiteral("2026/06/01"), product, QStringLiteral("5"), {})] =
            "other2";
        f.pinClock(QDate(2026, 5, 12), QTime(17, 0));
        // Each confirmation is made by the user who did not add the receipt. The row "own" expects
        // mine1 and mine2 only, so ownership goes by who added a movement and not by who confirmed
        // it.
        p.ConfirmStock(names.key("mine1"));
        f.pinClock(QDate(2026, 6, 1), QTime(0, 0));
        tanaka.ConfirmStock(names.key("other1"));
        // Sets the clock back, because ship1 takes its due date from the time it is added as
        // confirmed.
        f.pinClock(QDate(2026, 5, 15), QTime(10, 0));
        names[f.addShipment(product, QStringLiteral("2026-05-15 00:00:00"), 1, true, 1)] = "ship1";
        names[f.addShipment(product, QStringLiteral("2026-05-31 00:00:00"), 1, false, 2)] = "ship2";
        const qint32 deleted =
            tanaka.AddStock(QStringLiteral("2026/05/20"), product, QStringLiteral("5"), {});
        tanaka.DeleteStock(deleted);

        QStringList got;
        auto rows =
            tanaka.GetStockList(flag, bounds.at(0), bounds.at(1), bounds.at(2), bounds.at(3));
        for (qint32 id : ids(*rows))
            got << names.value(id, QStringLiteral("deleted"));
        QCOMPARE(got, expected);
    }

    // A bound that is given but is not a date must fail instead of being ignored, which would
    // silently widen the list. The position is the index among the four bounds, and each needle
    // names its own bound, so an error blaming the wrong one does not pass.
    void unreadableBoundFails_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("needle");
        QTest::newRow("start date")
            << 0 << QStringLiteral("あした") << QStringLiteral("施行予定日の開始");
        QTest::newRow("end date") << 1 << QStringLiteral("2026/13/01")
                                  << QStringLiteral("施行予定日の終了");
        QTest::newRow("start due") << 2 << QStringLiteral("  ") << QStringLiteral("施行日の開始");
        QTest::newRow("end due") << 3 << QString() << QStringLiteral("施行日の終了");
    }

    void unreadableBoundFails()
    {
        QFETCH(int, position);
        QFETCH(QString, text);
        QFETCH(QString, needle);
        ComponentFixture f;
        SqlProduct p(f.admin());
        QVariantList bounds{QVariant(), QVariant(), QVariant(), QVariant()};
        // A null text from the table becomes an empty, non-null one, so the bound counts as given
        // and blank rather than as a null string.
        bounds[position] = QVariant(text.isNull() ? QStringLiteral("") : text);
        QString description;
        VELMORA_ERROR_OF(p.GetStockList(0, bounds.at(0), bounds.at(1), bounds.at(2), bounds.at(3)),
                         description);
        QVERIFY2(description.contains(needle), qPrintable(description));
    }

    // The running total decides the date: 15 on hand, 25 from 06-10, 35 from 06-20 09:30. The
    // quantities sit on both sides of each step, so 15 and 16, 25 and 26, 35 and 36 give different
    // answers.
    void checkStock_data()
    {
        // Every case starts from: 20 confirmed in stock, 5 promised to a
        // customer (so 15 on hand), and scheduled receipts of 10 on 06-20, 10
        // on 06-10 (entered later, scheduled earlier) and 100 on 07-01 that was
        // deleted.
        // An overdue receipt (its date gone by, not yet confirmed) arrives
        // today at the earliest.
        QTest::addColumn<QDate>("today");
        QTest::addColumn<qint32>("quantity");
        QTest::addColumn<QVariant>("expected");
        const QDate may1(2026, 5, 1), jun15(2026, 6, 15);
        // The clock stands at 15:20, yet the answer is midnight: stock on hand is available today
        // as a day, not from this minute.
        QTest::newRow("on hand now") << may1 << 15 << QVariant(at(2026, 5, 1));
        QTest::newRow("nothing asked") << may1 << 0 << QVariant(at(2026, 5, 1));
        QTest::newRow("first scheduled receipt") << may1 << 16 << QVariant(at(2026, 6, 10));
        QTest::newRow("exactly the first receipt") << may1 << 25 << QVariant(at(2026, 6, 10));
        QTest::newRow("second receipt") << may1 << 26 << QVariant(at(2026, 6, 20, 9, 30));
        QTest::newRow("all receipts") << may1 << 35 << QVariant(at(2026, 6, 20, 9, 30));
        // Even all the receipts reach only 35, and the answer is an invalid QVariant instead of a
        // date.
        QTest::newRow("never, deleted receipt not counted") << may1 << 36 << QVariant();
        // On 06-15 the receipt planned for 06-10 is still open. 15 + 10 covers the 16, but the
        // date given is today, not the one that has passed.
        QTest::newRow("overdue receipt counts as today")
            << jun15 << 16 << QVariant(at(2026, 6, 15));
        QTest::newRow("overdue, then a later receipt")
            << jun15 << 26 << QVariant(at(2026, 6, 20, 9, 30));
    }

    // Builds the stock on 05-01 and only then moves the clock to the row's day, so every row asks
    // about the same data from a different today.
    void checkStock()
    {
        QFETCH(QDate, today);
        QFETCH(qint32, quantity);
        QFETCH(QVariant, expected);
        ComponentFixture f;
        f.pinClock(QDate(2026, 5, 1), QTime(15, 20));
        SqlProduct p(f.admin());
        const qint32 product =
            p.AddProduct(QStringLiteral("トナー"), {}, QStringLiteral("12800"), {});
        const qint32 other = p.AddProduct(QStringLiteral("インク"), {}, QStringLiteral("1980"), {});
        p.ConfirmStock(p.AddStock(QStringLiteral("2026/04/01"), product, QStringLiteral("20"), {}));
        f.addShipment(product, QStringLiteral("2026-05-03 00:00:00"), 5, false, 100);
        // This one passes a trailing true and must not count. If it did, the stock on hand would
        // drop from 15 to -35 and even the first case would fail.
        f.addShipment(product, QStringLiteral("2026-05-03 00:00:00"), 50, false, 101, true);
        p.AddStock(QStringLiteral("2026/06/20 9:30"), product, QStringLiteral("10"), {});
        // Entered after the receipt of 06-20 but due before it, so CheckStock has to go by date
        // and not by order of entry.
        p.AddStock(QStringLiteral("2026/06/10"), product, QStringLiteral("10"), {});
        p.DeleteStock(p.AddStock(QStringLiteral("2026/07/01"), product, QStringLiteral("100"), {}));
        // A large early receipt for the other product. If products were mixed, a request for 16
        // would be answered with 05-02.
        p.AddStock(QStringLiteral("2026/05/02"), other, QStringLiteral("1000"), {});

        f.pinClock(today, QTime(15, 20));
        QCOMPARE(p.CheckStock(product, quantity), expected);
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The moc file is included
// below because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestStock)
#include "tst_stock.moc"
