// Sales slips, their shipments, the closing run, payments and the tax, on
// both engines; on the server, the same rules against direct SQL.

#include "ComponentFixture.h"
#include "OsLogin.h"
#include "SqlSales.h"
#include "SqlUtility.h"
#include "Tax.h"
#include "TestSupport.h"

#include <QRandomGenerator>
#include <QTest>

using namespace velmora;
using namespace velmora::test;

namespace {

// "10:3x15,8:1x1006": rate:quantity x unit price, line by line.
SlipInput slipOf(qint32 customer, qint32 product, const QString& lines,
                 const QString& date = QStringLiteral("2026-04-10"))
{
    // Quantity and price stay text, as a user would type them, so the parsing is left to the
    // component. "10:3x15" gives rate 10, quantity "3" and price "15". All lines name the same
    // product, and no delivery date is set; tests that need something else change the result.
    SlipInput slip;
    slip.customerId = customer;
    slip.slipDate = date;
    // Skipping empty parts lets the random tests end each line with a comma. A part without ':' or
    // 'x' would run past the end at at(1), so the notation must be complete.
    for (const QString& line : lines.split(u',', Qt::SkipEmptyParts)) {
        const QStringList rate = line.split(u':');
        const QStringList qp = rate.at(1).split(u'x');
        slip.lines << SlipLineInput{product, qp.at(0), qp.at(1), rate.at(0).toInt(), {}};
    }
    return slip;
}

// Reads the first column of the first row as a number, so it also serves for single values such as
// a flag or a comparison, where true becomes 1. Without a row it returns -1, which keeps a missing
// record apart from a count or flag of 0.
qint64 count(Database& db, const QString& sql, const QVariantList& values = {})
{
    Query q = db.run(sql, values);
    return q.next() ? q.value(0).toLongLong() : -1;
}

// Just the ids of the records prepare() makes. The office's own settings, such as its name and
// rounding rule, are in OfficeRecord.
struct Office {
    qint32 customer = 0;
    qint32 product = 0;
};

// Gives each test the same start: a customer with a closing day, a product at 420, and 10 pieces
// on hand. The closing day is a day of the month as text; "31" stands for the last day in shorter
// months, so April closes on the 30th.
Office prepare(ComponentFixture& f, const QString& billDay = QStringLiteral("31"))
{
    SqlCustomer c(f.admin());
    SqlProduct p(f.admin());
    Office o;
    o.customer = c.AddCustomer(QStringLiteral("山田商事"), QStringLiteral("やまだしょうじ"), {}, {},
                               {}, {}, {});
    c.SetBillDay(o.customer, billDay);
    o.product = p.AddProduct(QStringLiteral("はさみ"), {}, QStringLiteral("420"), {});
    const qint32 receipt =
        p.AddStock(QStringLiteral("2026/04/01"), o.product, QStringLiteral("10"), {});
    // The receipt is confirmed so that its 10 pieces count as stock in hand; the expectations in
    // slipShipsItsLines start from that figure.
    p.ConfirmStock(receipt);
    return o;
}

void setRounding(ComponentFixture& f, tax::Rounding rounding)
{
    // Reads the whole record, changes one field and writes it back, so the name and the
    // registration number are kept. No version is passed, unlike in officeDetails, where a stale
    // one is refused.
    SqlSales sales(f.admin());
    OfficeRecord office = sales.GetOffice();
    office.rounding = int(rounding);
    sales.SetOffice(office);
}

} // namespace

class TestSales : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { prepareEnvironment(); }
    // Qt Test calls init before every test function and every data row, so the check is repeated
    // for each of them rather than made once for the run.
    void init() { VELMORA_REQUIRE_ENGINE(); }

    // The totals of a slip by each rounding rule; on the server its own
    // check of the same sums lets the slip through only where they agree.
    void taxOfASlip_data()
    {
        // Prices are chosen so that the tax falls on, just above or just below a whole yen. The
        // expected values are written out rather than computed with tax::of, so an error in that
        // function would show.
        QTest::addColumn<QString>("lines");
        QTest::addColumn<int>("rounding");
        QTest::addColumn<qint64>("sales10");
        QTest::addColumn<qint64>("tax10");
        QTest::addColumn<qint64>("sales8");
        QTest::addColumn<qint64>("tax8");
        const int T = int(tax::Rounding::Truncate), R = int(tax::Rounding::HalfUp),
                  U = int(tax::Rounding::Up);
        // 10% of 1234 is 123.4 and 8% of 555 is 44.4; both fractions are dropped.
        QTest::newRow("mixed rates, truncated")
            << "10:1x1234,8:1x555" << T << 1234LL << 123LL << 555LL << 44LL;
        // The three lines sum to 45, whose tax of 4.5 becomes 4. Rounding each line first would
        // give 1 + 1 + 1 = 3.
        QTest::newRow("once per rate, never per line")
            << "10:1x15,10:1x15,10:1x15" << T << 45LL << 4LL << 0LL << 0LL;
        // The tax is exactly 123.5, the one case where truncating and rounding half up must part:
        // 123 here, 124 in the next row.
        QTest::newRow("half, truncated") << "10:1x1235" << T << 1235LL << 123LL << 0LL << 0LL;
        QTest::newRow("half, rounded up") << "10:1x1235" << R << 1235LL << 124LL << 0LL << 0LL;
        QTest::newRow("below half, rounded") << "10:1x1234" << R << 1234LL << 123LL << 0LL << 0LL;
        QTest::newRow("a hair over, up") << "10:1x1231" << U << 1231LL << 124LL << 0LL << 0LL;
        // Rounding up must add nothing when there is no fraction: 10% of 1230 is 123 exactly,
        // while 1231 in the row above gives 123.1 and so 124.
        QTest::newRow("exact, up") << "10:1x1230" << U << 1230LL << 123LL << 0LL << 0LL;
        // 8% of 1006 is 80.48 and of 1007 is 80.56, so the two rows lie on either side of the
        // half. Under the rule that rounds up, 80.48 becomes 81.
        QTest::newRow("reduced .48, rounded") << "8:1x1006" << R << 0LL << 0LL << 1006LL << 80LL;
        QTest::newRow("reduced .56, rounded") << "8:1x1007" << R << 0LL << 0LL << 1007LL << 81LL;
        QTest::newRow("reduced .48, up") << "8:1x1006" << U << 0LL << 0LL << 1006LL << 81LL;
        // The largest amount a line may have must still go through, with a ten-digit tax that no
        // 32-bit integer can hold.
        QTest::newRow("a line at the maximum") << QStringLiteral("10:1x%1").arg(tax::kLineMax) << T
                                               << tax::kLineMax << 9'999'999'999LL << 0LL << 0LL;
        // Each quantity of 2,000,000,000 still fits a signed 32-bit integer, but the line amounts
        // of 6,000,000,000 and 4,000,000,000 do not, so a sum or product kept in 32 bits would
        // show here.
        QTest::newRow("many lines beyond 32 bits")
            << "10:2000000000x3,8:2000000000x2" << R << 6'000'000'000LL << 600'000'000LL
            << 4'000'000'000LL << 320'000'000LL;
    }
    void taxOfASlip()
    {
        QFETCH(QString, lines);
        QFETCH(int, rounding);
        QFETCH(qint64, sales10);
        QFETCH(qint64, tax10);
        QFETCH(qint64, sales8);
        QFETCH(qint64, tax8);
        ComponentFixture f;
        const Office o = prepare(f);
        // Set before the slip is added, because a slip keeps the tax it was given when it was
        // entered, as theRoundingRuleChangesUnderASlip shows.
        setRounding(f, tax::Rounding(rounding));
        SqlSales sales(f.admin());
        // Read back with GetSlip, so the comparison is with what was stored and not with what
        // AddSlip worked out in memory.
        const SlipRecord slip = sales.GetSlip(sales.AddSlip(slipOf(o.customer, o.product, lines)));
        QCOMPARE(slip.sales10, sales10);
        QCOMPARE(slip.tax10, tax10);
        QCOMPARE(slip.sales8, sales8);
        QCOMPARE(slip.tax8, tax8);
        QCOMPARE(slip.total, sales10 + tax10 + sales8 + tax8);

        // Its counter-slip is exactly its opposite.
        sales.DeliverSlip(slip.id);
        // The tax must be mirrored by size. For 1235 under half up the slip has 124 and the
        // counter-slip must have -124; rounding -123.5 towards the larger number would give -123
        // and leave 1 yen over.
        const SlipRecord counter = sales.GetSlip(sales.CounterSlip(slip.id, {}));
        QCOMPARE(counter.state, SlipRecord::Delivered);
        // The counter-slip points back to the slip it reverses, and it counts as delivered at once
        // without a DeliverSlip of its own.
        QCOMPARE(counter.counterSlipId, QVariant(slip.id));
        QCOMPARE(counter.tax10, -tax10);
        QCOMPARE(counter.tax8, -tax8);
        QCOMPARE(counter.total, -slip.total);
        QCOMPARE(counter.lines.size(), slip.lines.size());
        QCOMPARE(counter.lines.first().quantity, -slip.lines.first().quantity);
    }

    void slipShipsItsLines()
    {
        ComponentFixture f;
        const Office o = prepare(f); // 10 on hand
        SqlSales sales(f.admin());
        SqlProduct products(f.admin());
        // Asks for 7 + 1 = 8 of the 10 pieces on hand, leaving 2 free.
        SlipInput input = slipOf(o.customer, o.product, QStringLiteral("10:7x420,8:1x100"));
        input.deliveryDate = QStringLiteral("2026-04-20");
        const qint32 id = sales.AddSlip(input);
        auto shipments = [&] {
            QStringList out;
            Query q = f.admin()->run(QStringLiteral("SELECT NUMBER, CONFIRMEDFLAG, DELETEDFLAG, "
                                                    "SLIPLINENO, DUEDATE FROM STOCK WHERE "
                                                    "SLIPID = ? ORDER BY SLIPLINENO"),
                                     {id});
            while (q.next())
                out << QStringLiteral("%1 %2 %3 %4 %5")
                           .arg(q.value(0).toInt())
                           .arg(q.value(1).toInt())
                           .arg(q.value(2).toInt())
                           .arg(q.value(3).toInt())
                           .arg(f.admin()->fromDatabase(q.value(4)).toDateTime().date().day());
            return out;
        };
        QCOMPARE(shipments(), (QStringList{"-7 0 0 1 20", "-1 0 0 2 20"}));
        // Promised away: 10 − 8 left, and no receipt to wait for.
        QCOMPARE(products.CheckStock(o.product, 2), QVariant(conv::makeDateTime(f.now().date())));
        // With 2 pieces free and no further receipt expected, 3 can be had on no date, so the
        // answer is null; for 2 it is today.
        QVERIFY(products.CheckStock(o.product, 3).isNull());

        // One line fewer and a smaller quantity: its shipments follow.
        input.lines.removeLast();
        input.lines.first().quantity = QStringLiteral("3");
        SlipRecord slip = sales.GetSlip(id);
        sales.UpdateSlip(id, input, slip.version);
        QCOMPARE(shipments(), (QStringList{"-3 0 0 1 20", "-1 0 1 2 20"}));
        QCOMPARE(products.CheckStock(o.product, 7), QVariant(conv::makeDateTime(f.now().date())));
        // The line comes back on the same movement.
        input.lines << SlipLineInput{o.product, QStringLiteral("2"), {}, 8, {}};
        sales.UpdateSlip(id, input);
        QCOMPARE(shipments(), (QStringList{"-3 0 0 1 20", "-2 0 0 2 20"}));

        sales.DeleteSlip(id);
        QCOMPARE(shipments(), (QStringList{"-3 0 1 1 20", "-2 0 1 2 20"}));
        // With both shipments deleted, all 10 pieces can be promised again.
        QCOMPARE(products.CheckStock(o.product, 10), QVariant(conv::makeDateTime(f.now().date())));
        sales.UndeleteSlip(id);
        QCOMPARE(shipments(), (QStringList{"-3 0 0 1 20", "-2 0 0 2 20"}));

        // Delivery confirms the shipments, the second figure becoming 1, and only now does the
        // stock itself fall: 10 - 3 - 2 = 5, with nothing left on back order.
        sales.DeliverSlip(id);
        QCOMPARE(shipments(), (QStringList{"-3 1 0 1 20", "-2 1 0 2 20"}));
        ProductRecord product = products.GetProduct(o.product);
        QCOMPARE(product.stock, QVariant(qint32(5)));
        QCOMPARE(product.backOrder, QVariant(qint32(0)));
        QString description;
        // From here on the slip is fixed. Changing and deleting are both refused, and the message
        // for deleting points to the counter-slip as the way to reverse it.
        VELMORA_ERROR_OF(sales.UpdateSlip(id, input), description);
        QVERIFY2(description.contains(QStringLiteral("出荷済みの伝票は変更できません")),
                 qPrintable(description));
        VELMORA_ERROR_OF(sales.DeleteSlip(id), description);
        QVERIFY2(description.contains(QStringLiteral("赤伝")), qPrintable(description));
        // The counter-slip brings the goods back in.
        sales.CounterSlip(id, QStringLiteral("2026-04-25"));
        product = products.GetProduct(o.product);
        QCOMPARE(product.stock, QVariant(qint32(10)));
        // A slip can be countered only once; a second counter-slip would bring the 5 pieces back
        // in again.
        VELMORA_ERROR_OF(sales.CounterSlip(id, {}), description);
        QVERIFY2(description.contains(QStringLiteral("既に赤伝")), qPrintable(description));
    }

    void badInputIsRefusedWhole_data()
    {
        // The number selects a case of the switch in badInputIsRefusedWhole, so the two must be
        // changed together. The message is only a part of the full text; for faults in a line it
        // starts with the line's number, which is 2 because the first line is always good.
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("no customer") << 0 << "顧客を指定してください";
        QTest::newRow("no lines") << 1 << "明細がありません";
        QTest::newRow("zero quantity") << 2 << "2 行目の数量は 1 から";
        QTest::newRow("negative quantity") << 3 << "2 行目の数量は 1 から";
        QTest::newRow("price out of range") << 4 << "2 行目の単価は 0 から";
        QTest::newRow("amount out of range") << 5 << "2 行目の金額が大きすぎます";
        QTest::newRow("product deleted meanwhile") << 6 << "2 行目の製品: 製品番号";
        QTest::newRow("customer deleted meanwhile") << 7 << "顧客は削除されているため";
        QTest::newRow("no slip date") << 8 << "売上日を日付で入力してください";
        QTest::newRow("tax rate") << 9 << "2 行目の税率は 10 か 8";
    }
    void badInputIsRefusedWhole()
    {
        QFETCH(int, fault);
        QFETCH(QString, message);
        ComponentFixture f;
        const Office o = prepare(f);
        SqlProduct products(f.admin());
        const qint32 other =
            products.AddProduct(QStringLiteral("のり"), {}, QStringLiteral("120"), {});
        SlipInput slip = slipOf(o.customer, o.product, QStringLiteral("10:1x100,10:2x100"));
        slip.lines[1].productId = other;
        // Refers into the list, so it is no longer valid once case 1 has cleared the lines. Only
        // cases that keep them may use it.
        SlipLineInput& line = slip.lines[1];
        switch (fault) {
        case 0:
            slip.customerId = 0;
            break;
        case 1:
            slip.lines.clear();
            break;
        case 2:
            line.quantity = QStringLiteral("0");
            break;
        case 3:
            line.quantity = QStringLiteral("-2");
            break;
        case 4:
            // One above the largest price allowed. taxOfASlip has a row showing that the limit
            // itself is accepted.
            line.unitPrice = QString::number(tax::kLineMax + 1);
            break;
        case 5:
            // Quantity and price are each within their range; only their product, twice the
            // maximum, is too large. A check of the single fields would let it pass.
            line.quantity = QStringLiteral("2");
            line.unitPrice = QString::number(tax::kLineMax);
            break;
        case 6:
            products.DeleteProduct(other);
            break;
        case 7:
            SqlCustomer(f.admin()).DeleteCustomer(o.customer);
            break;
        case 8:
            slip.slipDate = QStringLiteral("いつか");
            break;
        case 9:
            line.taxRate = 5;
            break;
        }
        SqlSales sales(f.admin());
        QString description;
        VELMORA_ERROR_OF(sales.AddSlip(slip), description);
        QVERIFY2(description.contains(message), qPrintable(description));
        // The first line was good, so a slip written piece by piece would leave a header, a line
        // or a shipment behind. The stock count looks only at rows with a slip, because the
        // receipt from prepare() is in the same table.
        QCOMPARE(count(*f.admin(), QStringLiteral("SELECT COUNT(*) FROM SLIP")), 0);
        QCOMPARE(count(*f.admin(), QStringLiteral("SELECT COUNT(*) FROM SLIPLINE")), 0);
        QCOMPARE(count(*f.admin(),
                       QStringLiteral("SELECT COUNT(*) FROM STOCK WHERE SLIPID IS NOT NULL")),
                 0);

        // The same on an existing slip leaves it as it was.
        SlipInput good = slipOf(o.customer, o.product, QStringLiteral("10:1x100"));
        // A good slip has to exist before the customer is deleted, so the customer is brought back
        // for a moment. The update itself carries good input; the deleted customer alone must stop
        // it, and version 1 shows that nothing was written.
        if (fault == 7) {
            SqlCustomer(f.admin()).UndeleteCustomer(o.customer);
            const qint32 id = sales.AddSlip(good);
            SqlCustomer(f.admin()).DeleteCustomer(o.customer);
            VELMORA_ERROR_OF(sales.UpdateSlip(id, good), description);
            QVERIFY2(description.contains(message), qPrintable(description));
            QCOMPARE(sales.GetSlip(id).version, 1);
        } else if (fault != 6) {
            const qint32 id = sales.AddSlip(good);
            VELMORA_ERROR_OF(sales.UpdateSlip(id, slip), description);
            QVERIFY2(description.contains(message), qPrintable(description));
            const SlipRecord kept = sales.GetSlip(id);
            QCOMPARE(kept.lines.size(), 1);
            // The one line of 100 plus 10 tax, as first entered.
            QCOMPARE(kept.total, 110);
        }
    }

    void badPaymentsAreRefused_data()
    {
        // Each row is a good payment, 100 on 2026-04-10 of kind 0, with one thing wrong. Zero, a
        // fraction and an amount one above the limit all get the same message, since it states the
        // permitted range.
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("deletedCustomer");
        QTest::addColumn<QString>("message");
        QTest::newRow("a deleted customer") << "2026-04-10"
                                            << "100" << 0 << true << "顧客は削除";
        QTest::newRow("no amount") << "2026-04-10"
                                   << "0" << 0 << false << "入金額は 1 から";
        QTest::newRow("a fraction") << "2026-04-10"
                                    << "1.5" << 0 << false << "入金額は 1 から";
        QTest::newRow("beyond the limit") << "2026-04-10" << QString::number(tax::kAmountMax + 1)
                                          << 0 << false << "入金額は 1 から";
        // Kind 5 is the first one outside the range; invoiceIdentityHoldsOnRandomData draws its
        // kinds from 0 to 4.
        QTest::newRow("an unknown kind") << "2026-04-10"
                                         << "100" << 5 << false << "入金の種類";
        QTest::newRow("no date") << ""
                                 << "100" << 0 << false << "入金日を日付で";
    }
    void badPaymentsAreRefused()
    {
        QFETCH(QString, date);
        QFETCH(QString, amount);
        QFETCH(int, kind);
        QFETCH(bool, deletedCustomer);
        QFETCH(QString, message);
        ComponentFixture f;
        const Office o = prepare(f);
        if (deletedCustomer)
            SqlCustomer(f.admin()).DeleteCustomer(o.customer);
        SqlSales sales(f.admin());
        QString description;
        VELMORA_ERROR_OF(sales.AddPayment(o.customer, date, amount, kind, {}), description);
        QVERIFY2(description.contains(message), qPrintable(description));
        // Nothing may be stored by a refused payment; each row starts without any, so the list
        // must be empty.
        QCOMPARE(sales.GetPaymentList()->RecordCount(), 0);
    }

    // A slip comes back only with what it names still there.
    void undeletingWaitsForItsProduct()
    {
        ComponentFixture f;
        const Office o = prepare(f);
        SqlSales sales(f.admin());
        const qint32 id = sales.AddSlip(slipOf(o.customer, o.product, QStringLiteral("10:2x100")));
        // The slip goes first, then its product, which leaves a deleted slip naming a product that
        // is gone too.
        sales.DeleteSlip(id);
        SqlProduct(f.admin()).DeleteProduct(o.product);
        QString description;
        VELMORA_ERROR_OF(sales.UndeleteSlip(id), description);
        QVERIFY2(
            description.contains(QStringLiteral("製品は削除されているため伝票を元に戻せません")),
            qPrintable(description));
        // The refusal must come before anything is restored: the slip is still deleted afterwards.
        QVERIFY(sales.GetSlip(id).deleted);
        SqlProduct(f.admin()).UndeleteProduct(o.product);
        sales.UndeleteSlip(id);
        QVERIFY(!sales.GetSlip(id).deleted);
        // Once the product is back, the slip's shipment has to return with it, so its deleted flag
        // reads 0 again.
        QCOMPARE(count(*f.admin(), QStringLiteral("SELECT DELETEDFLAG FROM STOCK WHERE SLIPID = ?"),
                       {id}),
                 0);
    }

    // A slip entered under one rounding rule is deleted, brought back,
    // delivered and invoiced under another; the invoice rounds by the new.
    void theRoundingRuleChangesUnderASlip()
    {
        ComponentFixture f;
        const Office o = prepare(f);
        SqlSales sales(f.admin());
        const qint32 id = sales.AddSlip(slipOf(o.customer, o.product, QStringLiteral("10:1x1235")));
        // Entered under truncation, the rule a new database starts with: 123.5 becomes 123.
        QCOMPARE(sales.GetSlip(id).tax10, 123);
        setRounding(f, tax::Rounding::Up);
        sales.DeleteSlip(id);
        sales.UndeleteSlip(id);
        sales.DeliverSlip(id);
        // Deleting, restoring and delivering do not compute the tax again, so it stays 123
        // although the rule now rounds up.
        QCOMPARE(sales.GetSlip(id).tax10, 123);
        const BillRecord bill =
            sales.GetBill(sales.RunClosing(QStringLiteral("2026-04-30")).made.first());
        // The invoice takes the tax from its own sum of 1235 under the present rule, which gives
        // 124. Its tax can therefore differ from the sum of its slips' taxes, here by 1 yen.
        QCOMPARE(bill.tax10, 124);
        QCOMPARE(bill.due, 1235 + 124);
    }

    // A clerk who may not see deleted customers still sees the slips that
    // name one.
    void slipsOfADeletedCustomerStayListed()
    {
        ComponentFixture f;
        const Office o = prepare(f);
        SqlSales sales(f.admin());
        const qint32 id = sales.AddSlip(slipOf(o.customer, o.product, QStringLiteral("10:2x100")));
        sales.DeliverSlip(id);
        SqlCustomer(f.admin()).DeleteCustomer(o.customer);
        SqlSales clerk(f.as(QStringLiteral("clerk"), Rights::Sales));
        // 2 x 100 plus 20 tax. Both the single read and the list must keep the slip: a join that
        // drops deleted customers for this clerk would lose it.
        QCOMPARE(clerk.GetSlip(id).total, 220);
        QCOMPARE(clerk.GetSlipList()->RecordCount(), 1);
    }

    // The editor's one read gives what the separate reads give; the slip's
    // own deleted customer is offered only to those who see deleted ones.
    void theEditorReadsItsSlipWhole()
    {
        ComponentFixture f;
        const Office o = prepare(f);
        SqlCustomer customers(f.admin());
        const qint32 other = customers.AddCustomer(
            QStringLiteral("佐藤商店"), QStringLiteral("さとうしょうてん"), {}, {}, {}, {}, {});
        setRounding(f, tax::Rounding::Up);
        SqlSales sales(f.admin());
        const qint32 id =
            sales.AddSlip(slipOf(o.customer, o.product, QStringLiteral("10:2x100,8:1x55")));
        customers.DeleteCustomer(o.customer);
        const SlipEditing editing = sales.GetSlipEditing(id);
        QVERIFY(editing.slip);
        QCOMPARE(editing.slip->lines.size(), 2);
        QCOMPARE(editing.slip->total, sales.GetSlip(id).total);
        QCOMPARE(editing.rounding, int(tax::Rounding::Up));
        // Both lines name the same product, so it is offered once. Its price is the product's own
        // 420, not the 100 or 55 agreed on the slip.
        QCOMPARE(editing.products.size(), 1);
        QCOMPARE(editing.products.at(0).id, o.product);
        QCOMPARE(editing.products.at(0).price, 420);
        using Customers = QList<std::pair<qint32, QString>>;
        // The administrator sees the slip's own customer although it is deleted. The comparison
        // covers the order of the entries as well.
        QCOMPARE(editing.customers, (Customers{{o.customer, QStringLiteral("山田商事")},
                                               {other, QStringLiteral("佐藤商店")}}));
        // With no slip given there is nothing that names the deleted customer, so even the
        // administrator is offered only the other one.
        QCOMPARE(sales.GetSlipEditing(std::nullopt).customers,
                 (Customers{{other, QStringLiteral("佐藤商店")}}));
        SqlSales clerk(f.as(QStringLiteral("clerk"), Rights::Sales));
        // The same slip read with only the sales right leaves its deleted customer out.
        QCOMPARE(clerk.GetSlipEditing(id).customers,
                 (Customers{{other, QStringLiteral("佐藤商店")}}));
    }

    void aSlipChangedElsewhereIsAConflict()
    {
        ComponentFixture f;
        const Office o = prepare(f);
        SqlSales mine(f.admin());
        SqlSales theirs(f.as(QStringLiteral("clerk"), Rights::Sales));
        const qint32 id = mine.AddSlip(slipOf(o.customer, o.product, QStringLiteral("10:1x100")));
        // Both sessions start from this version. The clerk's update moves the slip on, so the
        // second update arrives with a version that is out of date.
        const qint32 seen = mine.GetSlip(id).version;
        theirs.UpdateSlip(id, slipOf(o.customer, o.product, QStringLiteral("10:2x100")), seen);
        bool conflict = false;
        try {
            mine.UpdateSlip(id, slipOf(o.customer, o.product, QStringLiteral("10:3x100")), seen);
        } catch (const ConflictError& e) {
            conflict = true;
            QCOMPARE(e.lastUser(), QStringLiteral("clerk"));
        }
        // Needed because an update that simply went through would throw nothing and skip the check
        // in the handler.
        QVERIFY(conflict);
        // The clerk's quantity of 2 stands; a value of 3 would mean the later save had overwritten
        // it.
        QCOMPARE(mine.GetSlip(id).lines.first().quantity, 2);
        // Without the sales right no slip is written at all.
        SqlSales stock(f.as(QStringLiteral("stock"), Rights::StockManager));
        QString description;
        VELMORA_ERROR_OF(stock.AddSlip(slipOf(o.customer, o.product, QStringLiteral("10:1x1"))),
                         description);
        QCOMPARE(description, kDenied);
    }

    // One invoice per customer due that day: the summary, run twice,
    // cancelled and run again.
    // Another PC's open slip and invoice lists learn of a closing from the
    // change marks, row by row: the slips it took read 請求済, its invoice
    // comes in.
    void aClosingReachesOpenLists()
    {
        ComponentFixture f;
        const Office o = prepare(f);
        SqlSales sales(f.admin());
        const qint32 slip = sales.AddSlip(slipOf(o.customer, o.product, QStringLiteral("10:2x1000"),
                                                 QStringLiteral("2026-04-05")));
        sales.DeliverSlip(slip);
        auto watcher = f.as(QStringLiteral("watcher"), Rights::Administrator);
        SqlUtility watching(watcher);
        SqlSales theirs(watcher);
        // Has to be read before the closing, since the change lists further down are asked for
        // everything after this mark.
        const ChangeMark mark = watching.GetChangeMark();
        // value(0) gives 0 when no invoice was made, and the next check catches that, where
        // first() on an empty list would be an error.
        const qint32 bill = sales.RunClosing(QStringLiteral("2026-04-30")).made.value(0);
        QVERIFY(bill > 0);
        // Polls until the mark has moved or the time runs out, so a change that reaches the other
        // session with a delay is accepted.
        QTRY_VERIFY(!(watching.GetChangeMark() == mark));

        const ListChanges slips = theirs.GetSlipListChanges(mark);
        QVERIFY(slips.changed.contains(slip));
        QVERIFY(slips.rows); // named row by row, not the whole list again
        const RowSet& rows = *slips.rows;
        const int at = rows.positionOfId(rows.columnIndex(QStringLiteral("ID")), slip);
        QVERIFY(at >= 0);
        QCOMPARE(rows.value(at, rows.columnIndex(QStringLiteral("STATE"))).toInt(),
                 int(SlipRecord::Invoiced));
        QCOMPARE(rows.value(at, rows.columnIndex(QStringLiteral("BILLID"))).toInt(), bill);

        // For invoices either answer will do: the new one named among the changes, or no rows at
        // all, which tells the list to read itself again in full.
        const ListChanges bills = theirs.GetBillListChanges(mark);
        const bool named = bills.changed.contains(bill);
        const bool whole = !bills.rows;
        QVERIFY(named || whole);
    }

    void closingRunTwiceAndCancelled()
    {
        ComponentFixture f;
        const Office o = prepare(f, QStringLiteral("31")); // April closes on the 30th
        SqlCustomer customers(f.admin());
        const qint32 tenth =
            customers.AddCustomer(QStringLiteral("佐藤商店"), {}, {}, {}, {}, {}, {});
        customers.SetBillDay(tenth, QStringLiteral("10"));
        SqlSales sales(f.admin());
        // Slip a has 3000 at 10% and 1000 at 8%; slip b adds 1005 at 10%. The other two must stay
        // off the April invoice: one is never delivered, one is dated 1 May.
        const qint32 a =
            sales.AddSlip(slipOf(o.customer, o.product, QStringLiteral("10:3x1000,8:2x500"),
                                 QStringLiteral("2026-04-05")));
        const qint32 b = sales.AddSlip(slipOf(o.customer, o.product, QStringLiteral("10:1x1005"),
                                              QStringLiteral("2026-04-28")));
        const qint32 open = sales.AddSlip(
            slipOf(o.customer, o.product, QStringLiteral("10:1x1"), QStringLiteral("2026-04-29")));
        const qint32 may = sales.AddSlip(
            slipOf(o.customer, o.product, QStringLiteral("10:1x7"), QStringLiteral("2026-05-01")));
        for (qint32 id : {a, b, may})
            sales.DeliverSlip(id);
        // Each by a login holding just its own right.
        SqlSales cashier(f.as(QStringLiteral("cashier"), Rights::Billing));
        SqlSales closer(f.as(QStringLiteral("closer"), Rights::Closing));
        QCOMPARE(SqlUtility(f.open(QStringLiteral("closer"))).GetUserRights(), Rights::Closing);
        cashier.AddPayment(o.customer, QStringLiteral("2026-04-15"), QStringLiteral("2000"), 0, {});

        QString description;
        // The first date is still ahead of the fixture's clock. The second is past, but no
        // customer closes on 29 April, so there is nothing to invoice.
        VELMORA_ERROR_OF(sales.RunClosing(QStringLiteral("2026-05-02")), description);
        QVERIFY2(description.contains(QStringLiteral("未来の日付")), qPrintable(description));
        VELMORA_ERROR_OF(sales.RunClosing(QStringLiteral("2026-04-29")), description);
        QVERIFY2(description.contains(QStringLiteral("締める請求はありません")),
                 qPrintable(description));

        const ClosingResult first = closer.RunClosing(QStringLiteral("2026-04-30"));
        QCOMPARE(first.made.size(), 1);
        const BillRecord bill = sales.GetBill(first.made.first());
        QCOMPARE(bill.customerId, o.customer);
        QCOMPARE(bill.previous, 0);
        QCOMPARE(bill.paid, 2000);
        // Nothing was owed before and 2000 was paid, so the customer starts this invoice with a
        // credit. The amount due is -2000 + 4005 + 400 + 1000 + 80 = 3485.
        QCOMPARE(bill.carried, -2000);
        QCOMPARE(bill.sales10, 4005);
        QCOMPARE(bill.tax10, 400); // 400.5, once over the invoice
        QCOMPARE(bill.sales8, 1000);
        QCOMPARE(bill.tax8, 80);
        QCOMPARE(bill.due, -2000 + 4005 + 400 + 1000 + 80);
        QCOMPARE(bill.slips.size(), 2);
        QCOMPARE(sales.GetSlip(a).state, SlipRecord::Invoiced);
        QCOMPARE(sales.GetSlip(open).state, SlipRecord::Entered);
        QCOMPARE(sales.GetSlip(may).state, SlipRecord::Delivered);

        // A second run for the same date is no error: it makes nothing and names the invoices
        // already there, so it can be repeated without billing twice.
        const ClosingResult again = sales.RunClosing(QStringLiteral("2026-04-30"));
        QVERIFY(again.alreadyDone());
        QCOMPARE(again.existing, first.made);
        QCOMPARE(count(*f.admin(), QStringLiteral("SELECT COUNT(*) FROM BILL")), 1);

        // An invoiced slip is only countered.
        VELMORA_ERROR_OF(
            sales.UpdateSlip(a, slipOf(o.customer, o.product, QStringLiteral("10:1x1"))),
            description);
        QVERIFY2(description.contains(QStringLiteral("請求済みの伝票は変更できません")),
                 qPrintable(description));
        // A payment within the closed period would move the invoice.
        VELMORA_ERROR_OF(
            sales.AddPayment(o.customer, QStringLiteral("2026-04-30"), QStringLiteral("1"), 1, {}),
            description);
        QVERIFY2(description.contains(QStringLiteral("締め処理済み")), qPrintable(description));

        // Cancelled and run again: the same sums on a new invoice.
        QCOMPARE(closer.CancelClosing(QStringLiteral("2026-04-30")), 1);
        QCOMPARE(sales.GetSlip(a).state, SlipRecord::Delivered);
        const ClosingResult rerun = closer.RunClosing(QStringLiteral("2026-04-30"));
        QCOMPARE(rerun.made.size(), 1);
        const BillRecord second = sales.GetBill(rerun.made.first());
        // A cancelled invoice is kept with its mark and never used again; the new run writes
        // another one under a new id.
        QVERIFY(second.id != bill.id);
        QCOMPARE(second.due, bill.due);
        QVERIFY(sales.GetBill(bill.id).cancelled);

        // Once a payment is set against it, it stays.
        cashier.AddPayment(o.customer, QStringLiteral("2026-05-01"), QStringLiteral("3000"), 1, {});
        VELMORA_ERROR_OF(closer.CancelBill(second.id), description);
        QVERIFY2(description.contains(QStringLiteral("入金があるため取り消せません")),
                 qPrintable(description));
        // Counts only what came in after the closing. The 2000 from 15 April is already part of
        // the invoice and does not appear here.
        QCOMPARE(sales.GetBill(second.id).paidSince, 3000);

        // Closing needs its right.
        SqlSales clerk(f.as(QStringLiteral("clerk"), Rights::Sales | Rights::Billing));
        // This invoice could not be cancelled anyway because of the payment, so kDenied also shows
        // that the right is checked before the invoice.
        VELMORA_ERROR_OF(clerk.CancelBill(second.id), description);
        QCOMPARE(description, kDenied);
    }

    void aShortMonthClosesOnItsLastDay()
    {
        ComponentFixture f;
        // Closing day 30 in a month of 28 days: the smaller of the two counts, so the customer is
        // due on 28 February and not on the 27th.
        const Office o = prepare(f, QStringLiteral("30"));
        SqlSales sales(f.admin());
        sales.DeliverSlip(sales.AddSlip(slipOf(o.customer, o.product, QStringLiteral("10:1x100"),
                                               QStringLiteral("2026-02-27"))));
        QString description;
        VELMORA_ERROR_OF(sales.RunClosing(QStringLiteral("2026-02-27")), description);
        QCOMPARE(sales.RunClosing(QStringLiteral("2026-02-28")).made.size(), 1);
    }

    // 前回 − 入金 = 繰越 and 繰越 + 今回御買上額 + 消費税 = 今回御請求額 on
    // random months of slips and payments; each invoice's previous is the
    // one before's amount due.
    void invoiceIdentityHoldsOnRandomData()
    {
        ComponentFixture f;
        const Office o = prepare(f, QStringLiteral("31"));
        // The clock stands after all the months used, because a closing dated in the future is
        // refused.
        f.pinClock(QDate(2026, 12, 31), QTime(18, 0));
        SqlCustomer customers(f.admin());
        QList<qint32> ids{o.customer};
        for (int i = 0; i < 3; ++i) {
            ids << customers.AddCustomer(QStringLiteral("顧客%1").arg(i), {}, {}, {}, {}, {}, {});
            // With the 31st from prepare() this gives four closing days, so slips written late in
            // a month fall partly into this month's invoice and partly into the next one.
            customers.SetBillDay(ids.last(), QString::number(20 + i * 5)); // 20, 25, 30
        }
        SqlSales sales(f.admin());
        setRounding(f, tax::Rounding::HalfUp);
        // A fixed seed makes each run draw the same data, so a failure can be repeated. Adding or
        // moving a draw changes everything drawn after it.
        QRandomGenerator random(20260430);
        for (int month = 1; month <= 6; ++month) {
            for (qint32 customer : ids) {
                // bounded(n) excludes n, so a customer gets 0 to 3 slips a month, each with 1 to 3
                // lines. A month without slips is wanted, as it leaves an invoice to payments and
                // the carried amount.
                for (int n = int(random.bounded(4)); n > 0; --n) {
                    QString lines;
                    for (int l = int(random.bounded(1, 4)); l > 0; --l)
                        lines += QStringLiteral("%1:%2x%3,")
                                     .arg(random.bounded(2) ? 10 : 8)
                                     .arg(random.bounded(1, 50))
                                     .arg(random.bounded(1, 100000));
                    // Days 1 to 28, which exist in every month, February included.
                    const QString date =
                        QDate(2026, month, int(random.bounded(1, 29))).toString(Qt::ISODate);
                    const qint32 slip = sales.AddSlip(slipOf(customer, o.product, lines, date));
                    // About one slip in five is left undelivered and must stay off the invoices.
                    if (random.bounded(5) != 0)
                        sales.DeliverSlip(slip);
                }
            }
            const QDate first(2026, month, 1);
            // Tries every day instead of computing the closing days, so the rule for short months
            // is left to the component. Days on which no one is due raise an error, which is
            // expected here.
            for (int day = 1; day <= first.daysInMonth(); ++day) {
                try {
                    sales.RunClosing(QDate(2026, month, day).toString(Qt::ISODate));
                } catch (const ComponentError&) {
                    // nothing due that day
                }
                // Payments are tried on the 9th, 18th and 27th. Some come after a customer's
                // closing and so belong to the next invoice.
                if (day % 9 == 0)
                    for (qint32 customer : ids)
                        if (random.bounded(2))
                            try {
                                sales.AddPayment(customer,
                                                 QDate(2026, month, day).toString(Qt::ISODate),
                                                 QString::number(random.bounded(1, 500000)),
                                                 int(random.bounded(5)), {});
                            } catch (const ComponentError&) {
                                // closed already that day
                            }
            }
        }
        auto list = sales.GetBillList();
        // Four customers over six months make 24 invoices at most; the lower bound keeps the loop
        // below from passing on next to no data.
        QVERIFY(list->RecordCount() >= 20);
        // The amount due on each customer's latest invoice so far. The walk needs the list to give
        // a customer's invoices oldest first, since each one is checked against the one before.
        QMap<qint32, qint64> lastDue;
        for (list->MoveFirst(); !list->IsEOF(); list->MoveNext()) {
            const BillRecord b = sales.GetBill(list->Fields(QStringLiteral("ID")).Value().toInt());
            QCOMPARE(b.carried, b.previous - b.paid);
            QCOMPARE(b.due, b.carried + b.sales10 + b.tax10 + b.sales8 + b.tax8);
            qint64 sales10 = 0, sales8 = 0;
            for (const SlipRecord& s : b.slips) {
                sales10 += s.sales10;
                sales8 += s.sales8;
                // A slip dated after the closing would belong to the next invoice.
                QVERIFY(s.slipDate <= b.closingDate);
            }
            QCOMPARE(b.sales10, sales10);
            QCOMPARE(b.sales8, sales8);
            // Worked out from the sum of the slips' sales, not from their taxes: two slips of 15
            // give 3 yen on 30, while rounding each 1.5 first would give 4.
            QCOMPARE(b.tax10, tax::of(sales10, 10, tax::Rounding::HalfUp));
            QCOMPARE(b.tax8, tax::of(sales8, 8, tax::Rounding::HalfUp));
            // A customer's first invoice finds nothing in the map and must start from 0.
            QCOMPARE(b.previous, lastDue.value(b.customerId, 0));
            lastDue[b.customerId] = b.due;
        }
    }

    // A closing of more customers and slips than one statement takes: each
    // invoice holds exactly its customer's delivered slips with the sums the
    // customer's own computation gives, each slip it took moved on one
    // version (an editor holding the old one meets a conflict), and the
    // slips it left (not delivered, another closing day) stay as they were.
    void aClosingOfManyCustomersBillsEachItsOwn()
    {
        ComponentFixture f;
        const Office o = prepare(f, QStringLiteral("31"));
        SqlCustomer customers(f.admin());
        SqlSales sales(f.admin());
        setRounding(f, tax::Rounding::Up);
        // What one customer's invoice should hold, added up slip by slip while the data is made.
        struct Expected {
            qint64 sales10 = 0, sales8 = 0;
            QList<qint32> slips;
        };
        QMap<qint32, Expected> expected;
        QMap<qint32, qint32> versions; // every slip's version before the closing
        QList<qint32> left;
        QRandomGenerator random(20260430);
        // One transaction around the whole preparation, so the several hundred slips are committed
        // together rather than one by one.
        f.admin()->transact(Transaction::Write, [&] {
            for (int i = 0; i < 130; ++i) {
                const qint32 customer =
                    customers.AddCustomer(QStringLiteral("顧客%1").arg(i), {}, {}, {}, {}, {}, {});
                // Every 13th customer, ten of the 130, closes on the 10th instead and must be
                // passed over, which leaves 120 that are due.
                const bool due = i % 13 != 0;
                customers.SetBillDay(customer, due ? QStringLiteral("31") : QStringLiteral("10"));
                for (int n = 2 + int(random.bounded(9)); n > 0; --n) {
                    QString lines;
                    for (int l = int(random.bounded(1, 4)); l > 0; --l)
                        lines += QStringLiteral("%1:%2x%3,")
                                     .arg(random.bounded(2) ? 10 : 8)
                                     .arg(random.bounded(1, 20))
                                     .arg(random.bounded(1, 5000));
                    const qint32 slip = sales.AddSlip(
                        slipOf(customer, o.product, lines,
                               QDate(2026, 4, int(random.bounded(1, 31))).toString(Qt::ISODate)));
                    const bool delivered = random.bounded(6) != 0;
                    if (delivered)
                        sales.DeliverSlip(slip);
                    // Read after the delivery, which may have moved the version on, so the
                    // recorded number is the one the closing meets.
                    const SlipRecord r = sales.GetSlip(slip);
                    versions.insert(slip, r.version);
                    if (due && delivered) {
                        // The entry is made by the first delivered slip. A customer without one
                        // has no entry, so the number of entries is also the number of invoices
                        // expected.
                        Expected& e = expected[customer];
                        e.sales10 += r.sales10;
                        e.sales8 += r.sales8;
                        e.slips << slip;
                    } else {
                        left << slip;
                    }
                }
            }
        });
        qsizetype taken = 0;
        for (const Expected& e : expected)
            taken += e.slips.size();
        // Guards the purpose of the test: if the random data shrank, the closing might fit into
        // one statement and the case would no longer be covered.
        QVERIFY2(expected.size() > 100 && taken > 500, "the closing spans several statements");

        const ClosingResult result = sales.RunClosing(QStringLiteral("2026-04-30"));
        // The customer from prepare() also closes on this day but has no slips, so equal numbers
        // show that it gets no empty invoice.
        QCOMPARE(result.made.size(), expected.size());
        for (qint32 id : result.made) {
            const BillRecord b = sales.GetBill(id);
            // Checked first because operator[] on the map would otherwise add an empty entry for
            // an unknown customer.
            QVERIFY(expected.contains(b.customerId));
            const Expected& e = expected[b.customerId];
            QCOMPARE(b.sales10, e.sales10);
            QCOMPARE(b.sales8, e.sales8);
            QCOMPARE(b.tax10, tax::of(e.sales10, 10, tax::Rounding::Up));
            QCOMPARE(b.tax8, tax::of(e.sales8, 8, tax::Rounding::Up));
            // There is neither an earlier invoice nor a payment, so nothing is carried into the
            // amount due.
            QCOMPARE(b.due, b.sales10 + b.tax10 + b.sales8 + b.tax8);
            QList<qint32> held;
            for (const SlipRecord& s : b.slips) {
                held << s.id;
                QCOMPARE(s.state, int(SlipRecord::Invoiced));
                QCOMPARE(s.billId, QVariant(id));
                // Exactly one step: a slip updated twice by the closing, or not at all, would show
                // here.
                QCOMPARE(s.version, versions.value(s.id) + 1);
            }
            // The expected ids were collected in the order the slips were made; sorting makes the
            // comparison independent of the order in which the invoice lists them.
            std::sort(held.begin(), held.end());
            QCOMPARE(held, e.slips);
        }
        for (qint32 slip : left)
            QCOMPARE(sales.GetSlip(slip).version, versions.value(slip));
        const qint32 invoiced = expected.first().slips.first();
        QString description;
        // Plays an editor that read the slip before the closing: its version is now one behind, so
        // the deletion is refused.
        VELMORA_ERROR_OF(sales.DeleteSlip(invoiced, versions.value(invoiced)), description);
        QVERIFY2(description.contains(QStringLiteral("変更")), qPrintable(description));
    }

    // velmora-admin closing: one line per invoice, the server's sums; safe
    // to run twice.
    void closingFromTheCommandLine()
    {
        ComponentFixture f;
        const Office o = prepare(f, QStringLiteral("31"));
        SqlSales sales(f.admin());
        sales.DeliverSlip(sales.AddSlip(
            slipOf(o.customer, o.product, QStringLiteral("10:1x3000000000,8:3x1001"))));
        // Never delivered, so neither the invoice nor the printed line may include its 5 yen.
        sales.AddSlip(slipOf(o.customer, o.product, QStringLiteral("10:1x5")));
        // On a file the tool acts as the system's user.
        if (!onPostgres())
            UserRights(*f.admin()).grant(osLoginName(), Rights::Creator);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The tool runs as a separate process and finds the test's database through this variable,
        // beside the rest of the system's environment.
        environment.insert(QStringLiteral("VELMORA_DATABASE"), f.path());
        auto admin = [&](const QStringList& arguments) {
            return runProcess(QStringLiteral(VELMORA_ADMIN), arguments, environment, 60000);
        };
        ProcessResult r = admin({QStringLiteral("closing"), QStringLiteral("2026-04-30")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
        // One line for the single invoice and a closing line with the count.
        QCOMPARE(lines.size(), 2);
        auto bills = sales.GetBillList();
        QCOMPARE(bills->RecordCount(), 1);
        bills->MoveFirst();
        // The line to compare names the invoice by id, and a second run has to print the same line
        // for the same invoice. The sums add up as 3,000,000,000 + 300,000,000 + 3003 + 240, the
        // last being 240.24 cut to whole yen.
        const qint32 id = bills->Fields(QStringLiteral("ID")).Value().toInt();
        // 3,000,000,000 yen at 10% and 3,003 at 8%: beyond 32 bits, whole.
        QCOMPARE(lines.first(), QStringLiteral("INVOICE %1 %2 0 0 0 3000000000 300000000 3003 240 "
                                               "3300003243")
                                    .arg(id)
                                    .arg(o.customer));
        QVERIFY2(lines.last().contains(QStringLiteral("1 件")), qPrintable(lines.last()));

        // Running again succeeds with exit code 0, so a scheduled repeat is not taken for a
        // failure.
        r = admin({QStringLiteral("closing"), QStringLiteral("2026-04-30")});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out.split(u'\n', Qt::SkipEmptyParts).first(), lines.first());
        QVERIFY2(r.out.contains(QStringLiteral("既に済んでいます")), qPrintable(r.out));
        QCOMPARE(sales.GetBillList()->RecordCount(), 1);

        // Exit code 2 answers a date in the wrong form; code 1 below answers a well-formed request
        // that could not be carried out, here because March has nothing to invoice.
        QCOMPARE(admin({QStringLiteral("closing"), QStringLiteral("2026/04/30")}).exitCode, 2);
        r = admin({QStringLiteral("closing"), QStringLiteral("2026-03-31")});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("締める請求はありません")), qPrintable(r.err));

        r = admin({QStringLiteral("office"), QStringLiteral("--name"),
                   QStringLiteral("ベルモラ商会"), QStringLiteral("--rounding"),
                   QStringLiteral("round")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(sales.GetOffice().rounding, int(tax::Rounding::HalfUp));
        // Only the registration number is given, and it is refused. The name set by the call
        // before must still be there afterwards.
        r = admin(
            {QStringLiteral("office"), QStringLiteral("--registration"), QStringLiteral("T12")});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("登録番号")), qPrintable(r.err));
        QCOMPARE(sales.GetOffice().name, QStringLiteral("ベルモラ商会"));
    }

    void officeDetails()
    {
        ComponentFixture f;
        SqlSales sales(f.admin());
        OfficeRecord office = sales.GetOffice();
        QCOMPARE(office.rounding, int(tax::Rounding::Truncate));
        office.name = QStringLiteral("ベルモラ商会");
        // A T with 12 digits, one too few; the number accepted below has 13.
        office.registration = QStringLiteral("T123456789012");
        QString description;
        VELMORA_ERROR_OF(sales.SetOffice(office), description);
        QVERIFY2(description.contains(QStringLiteral("登録番号")), qPrintable(description));
        office.registration = QStringLiteral("T1234567890123");
        // The save moves the stored version on, but the local record keeps the old one. Sending it
        // a second time is therefore a conflict.
        sales.SetOffice(office, office.version);
        QCOMPARE(sales.GetOffice().name, office.name);
        QVERIFY_THROWS_EXCEPTION(ConflictError, sales.SetOffice(office, office.version));
        // Even sales and billing rights together do not allow changing the office's details.
        SqlSales clerk(f.as(QStringLiteral("clerk"), Rights::Sales | Rights::Billing));
        VELMORA_ERROR_OF(clerk.SetOffice(office), description);
        QCOMPARE(description, kDenied);
    }

    // Direct SQL on the server meets the same rules.
    void directSqlMeetsTheSalesRules_data()
    {
        // Words in braces are replaced by real ids before the statement is sent: {BILLED} is an
        // invoiced slip of 1 x 1000, {OPEN} an entered one of the same size dated 1 May. Each
        // statement is meant to break a single rule, so the other values in it should be kept
        // right when a row is added.
        QTest::addColumn<qint32>("rights");
        QTest::addColumn<QString>("sql");
        // Holds sales, billing, closing and stock rights together, so that a row using it is
        // stopped by the rule it names and not by a missing right.
        const qint32 all = Rights::Sales | Rights::Billing | Rights::Closing |
                           Rights::StockManager | Rights::StockStaff;
        QTest::newRow("no sales right, no slip")
            << qint32(Rights::StockManager)
            << "INSERT INTO SLIP (CUSTOMERID, SLIPDATE, DELIVERYDATE, MEMO, MADEUSER, MADEDATE, "
               "LASTUSER, LASTDATE) VALUES ({CUSTOMER}, now(), now(), '', '', now(), '', now())";
        // Line number 9 is not taken on the slip, so the statement cannot fail merely on a
        // duplicate key.
        QTest::newRow("no sales right, no line")
            << qint32(Rights::StockManager | Rights::Closing)
            << "INSERT INTO SLIPLINE (SLIPID, LINENO, PRODUCTID, QUANTITY, UNITPRICE, TAXRATE, "
               "AMOUNT, MEMO) VALUES ({OPEN}, 9, {PRODUCT}, 1, 1, 10, 1, '')";
        QTest::newRow("an invoiced slip's memo")
            << all << "UPDATE SLIP SET MEMO = 'x' WHERE ID = {BILLED}";
        QTest::newRow("an invoiced slip's line")
            << all << "UPDATE SLIPLINE SET QUANTITY = 9, AMOUNT = 9000 WHERE SLIPID = {BILLED}";
        QTest::newRow("an invoiced slip's line removed")
            << all << "DELETE FROM SLIPLINE WHERE SLIPID = {BILLED}";
        // Both columns are changed to fit each other; what breaks is the invoice, whose sums would
        // no longer be those of its slips.
        QTest::newRow("an invoiced slip let out alone")
            << all << "UPDATE SLIP SET STATE = 1, BILLID = NULL WHERE ID = {BILLED}";
        // Previous, paid and carried agree at 0, but the sales and tax of 1000 + 100 stay, so an
        // amount due of 0 cannot be right.
        QTest::newRow("an invoice's total")
            << all << "UPDATE BILL SET DUE = 0, CARRIED = 0, PREVIOUS = 0, PAID = 0";
        // The row adds up in itself, 0 + 5 = 5, and 10% of 5 truncates to no tax. What it lacks is
        // any slip that makes up the 5.
        QTest::newRow("an invoice that disagrees with its slips")
            << all
            << "INSERT INTO BILL (CUSTOMERID, CLOSINGDATE, PREVIOUS, PAID, CARRIED, SALES10, DUE, "
               "MADEUSER, MADEDATE, LASTUSER, LASTDATE) VALUES ({CUSTOMER}, '2026-04-20', 0, 0, "
               "0, 5, 5, '', now(), '', now())";
        // An invoice is checked again after every statement that touches
        // it, whenever its checks run.
        QTest::newRow("an invoiced slip let out, checks immediate")
            << all
            << "BEGIN; SET CONSTRAINTS ALL IMMEDIATE; UPDATE SLIP SET STATE = 1, BILLID = NULL "
               "WHERE ID = {BILLED}; COMMIT";
        // The first update changes nothing and passes its check at once. The second must be
        // checked afresh and not be skipped because the invoice was already found good in this
        // transaction.
        QTest::newRow("an invoice checked, then its slip let out")
            << all
            << "BEGIN; SET CONSTRAINTS ALL IMMEDIATE; UPDATE SLIP SET BILLID = BILLID WHERE "
               "ID = {BILLED}; UPDATE SLIP SET STATE = 1, BILLID = NULL WHERE ID = {BILLED}; "
               "COMMIT";
        // The same pair with the checks left to COMMIT: the harmless first update must not hide
        // the second.
        QTest::newRow("an invoice touched, then its slip let out")
            << all
            << "BEGIN; UPDATE SLIP SET BILLID = BILLID WHERE ID = {BILLED}; UPDATE SLIP SET "
               "STATE = 1, BILLID = NULL WHERE ID = {BILLED}; COMMIT";
        // SET CONSTRAINTS runs the waiting check inside the savepoint, and the rollback undoes
        // whatever that check recorded. The invoice still has to be checked for the update that
        // follows.
        QTest::newRow("an invoice checked under a savepoint undone")
            << all
            << "BEGIN; UPDATE SLIP SET BILLID = BILLID WHERE ID = {BILLED}; SAVEPOINT a; "
               "SET CONSTRAINTS ALL IMMEDIATE; ROLLBACK TO a; UPDATE SLIP SET STATE = 1, "
               "BILLID = NULL WHERE ID = {BILLED}; COMMIT";
        // The invoice is made to agree with itself, so only a comparison with its slip of 1000 can
        // show the change.
        QTest::newRow("an invoice's total, checks immediate")
            << all
            << "BEGIN; SET CONSTRAINTS ALL IMMEDIATE; UPDATE BILL SET SALES10 = 0, TAX10 = 0, "
               "DUE = PREVIOUS - PAID; COMMIT";
        QTest::newRow("an invoice that disagrees, checks immediate")
            << all
            << "BEGIN; SET CONSTRAINTS ALL IMMEDIATE; INSERT INTO BILL (CUSTOMERID, CLOSINGDATE, "
               "PREVIOUS, PAID, CARRIED, SALES10, DUE, MADEUSER, MADEDATE, LASTUSER, LASTDATE) "
               "VALUES ({CUSTOMER}, '2026-05-20', 0, 0, 0, 5, 5, '', now(), '', now()); COMMIT";
        // Deletes the rows of the database's own marking tables before COMMIT. Doing so must not
        // let the released slip through.
        QTest::newRow("an invoice's marks cleared by hand")
            << all
            << "BEGIN; UPDATE SLIP SET STATE = 1, BILLID = NULL WHERE ID = {BILLED}; "
               "DELETE FROM VELMORA_BILLMARK; DELETE FROM VELMORA_CHECKDUE; COMMIT";
        // All sums are 0 and so agree with an invoice without slips; the missing closing right is
        // the only thing left to refuse.
        QTest::newRow("no closing right, no invoice")
            << qint32(Rights::Sales | Rights::Billing)
            << "INSERT INTO BILL (CUSTOMERID, CLOSINGDATE, PREVIOUS, PAID, CARRIED, DUE, MADEUSER, "
               "MADEDATE, LASTUSER, LASTDATE) VALUES ({CUSTOMER}, '2026-05-20', 0, 0, 0, 0, '', "
               "now(), '', now())";
        // The slip is checked once after a change that alters nothing, then its quantity is
        // changed without its totals: lines of 5000 against sales of 1000.
        QTest::newRow("a slip's lines checked, then changed")
            << all
            << "BEGIN; SET CONSTRAINTS ALL IMMEDIATE; UPDATE SLIPLINE SET MEMO = MEMO WHERE "
               "SLIPID = {OPEN}; UPDATE SLIPLINE SET QUANTITY = 5, AMOUNT = 5 * UNITPRICE WHERE "
               "SLIPID = {OPEN}; COMMIT";
        QTest::newRow("a slip's marks cleared by hand")
            << all
            << "BEGIN; UPDATE SLIPLINE SET QUANTITY = 5, AMOUNT = 5 * UNITPRICE WHERE "
               "SLIPID = {OPEN}; DELETE FROM VELMORA_SLIPMARK; COMMIT";
        // TOTAL is worked out again with the new figure, so the slip adds up in itself and is
        // wrong only against its line of 1000.
        QTest::newRow("a slip whose totals disagree with its lines")
            << all
            << "UPDATE SLIP SET SALES10 = 1, TOTAL = 1 + TAX10 + SALES8 + TAX8 WHERE ID = {OPEN}";
        QTest::newRow("a line whose slip's totals stay")
            << all
            << "UPDATE SLIPLINE SET QUANTITY = 5, AMOUNT = 5 * UNITPRICE WHERE SLIPID = {OPEN}";
        // Line, tax and total all agree, at -1000, -100 and -1100. Only the negative quantity is
        // wrong, since goods come back through a counter-slip.
        QTest::newRow("a sales line taking goods back")
            << all
            << "BEGIN; UPDATE SLIPLINE SET QUANTITY = -1, AMOUNT = -1000 WHERE SLIPID = {OPEN}; "
               "UPDATE SLIP SET SALES10 = -1000, TAX10 = -100, TOTAL = -1100 WHERE ID = {OPEN}; "
               "COMMIT";
        QTest::newRow("a payment beyond the limit")
            << all
            << "INSERT INTO PAYMENT (CUSTOMERID, PAYDATE, AMOUNT, KIND, MEMO, MADEUSER, MADEDATE, "
               "LASTUSER, LASTDATE) VALUES ({CUSTOMER}, '2026-05-01', 1000000000000000, 0, '', '', "
               "now(), '', now())";
        QTest::newRow("a slip's shipment changed alone")
            << all << "UPDATE STOCK SET NUMBER = -1 WHERE SLIPID = {OPEN}";
        // Tries the same through the database function that sets the deleted flag, not with a
        // plain UPDATE.
        QTest::newRow("a slip's shipment marked deleted")
            << all
            << "SELECT velmora_set_deleted('STOCK', (SELECT ID FROM STOCK WHERE SLIPID = {OPEN}), "
               "1)";
        QTest::newRow("a shipment without its slip")
            << all
            << "INSERT INTO STOCK (PRODUCTID, DATE, NUMBER, MEMO, SLIPID, MADEUSER, MADEDATE, "
               "LASTUSER, LASTDATE) VALUES ({PRODUCT}, now(), -3, '', {OPEN}, '', now(), '', "
               "now())";
        // Dated on the closing day itself, the last day of the closed period. The next row uses 1
        // May, where only the billing right is missing.
        QTest::newRow("a payment in a closed period")
            << all
            << "INSERT INTO PAYMENT (CUSTOMERID, PAYDATE, AMOUNT, KIND, MEMO, MADEUSER, MADEDATE, "
               "LASTUSER, LASTDATE) VALUES ({CUSTOMER}, '2026-04-30', 5, 0, '', '', now(), '', "
               "now())";
        QTest::newRow("no billing right, no payment")
            << qint32(Rights::Sales | Rights::Closing)
            << "INSERT INTO PAYMENT (CUSTOMERID, PAYDATE, AMOUNT, KIND, MEMO, MADEUSER, MADEDATE, "
               "LASTUSER, LASTDATE) VALUES ({CUSTOMER}, '2026-05-01', 5, 0, '', '', now(), '', "
               "now())";
        QTest::newRow("the office without the closing right")
            << qint32(Rights::Sales | Rights::Billing) << "UPDATE OFFICE SET ROUNDING = 2";
        QTest::newRow("a registration number of the wrong form")
            << all << "UPDATE OFFICE SET REGISTRATION = 'T12'";
    }
    void directSqlMeetsTheSalesRules()
    {
        QFETCH(qint32, rights);
        QFETCH(QString, sql);
        if (!onPostgres())
            QSKIP("the server's own rules");
        ComponentFixture f;
        const Office o = prepare(f, QStringLiteral("31"));
        SqlSales sales(f.admin());
        // Entered, delivered and closed through the component, so the state the statements meet is
        // one the program itself produces.
        const qint32 billed = sales.AddSlip(slipOf(
            o.customer, o.product, QStringLiteral("10:1x1000"), QStringLiteral("2026-04-05")));
        sales.DeliverSlip(billed);
        sales.RunClosing(QStringLiteral("2026-04-30"));
        const qint32 open = sales.AddSlip(slipOf(o.customer, o.product, QStringLiteral("10:1x1000"),
                                                 QStringLiteral("2026-05-01")));
        // Granted only after the preparation; the login then connects on its own, below the
        // components, as any database client could.
        UserRights(*f.admin()).grant(QStringLiteral("direct"), rights);
        auto snapshot = [&] {
            QStringList rows;
            for (const char* table : {"SLIP", "SLIPLINE", "BILL", "PAYMENT", "STOCK", "OFFICE"}) {
                // Ordering by column position lets one query text serve all six tables. The rows
                // are read through the administrator's connection, so what the policies hide from
                // the other login is still compared.
                Query q =
                    f.admin()->run(QStringLiteral("SELECT * FROM %1 ORDER BY 1, 2").arg(table));
                while (q.next()) {
                    QStringList cells;
                    for (int i = 0; i < q.columnCount(); ++i)
                        cells << q.value(i).toString();
                    rows << QString::fromLatin1(table) + u':' + cells.join(u'|');
                }
            }
            return rows;
        };
        const QStringList before = snapshot();
        // replace() changes the fetched text in place and returns it, which allows the chain; a
        // statement without one of the words is left as it is.
        sql.replace(QStringLiteral("{CUSTOMER}"), QString::number(o.customer))
            .replace(QStringLiteral("{PRODUCT}"), QString::number(o.product))
            .replace(QStringLiteral("{BILLED}"), QString::number(billed))
            .replace(QStringLiteral("{OPEN}"), QString::number(open));
        PgConnection direct(f.locationFor(QStringLiteral("direct")));
        try {
            // The rows with BEGIN hold several statements in one text. Checks put off to COMMIT
            // raise their error there, and the transaction is then rolled back as a whole.
            direct.execute(sql, {});
        } catch (const SqlError&) {
            // refused outright; a row the policies hide is simply not changed
        }
        // The real test: whether the server raised an error or just matched no row, the six tables
        // must read as before.
        QCOMPARE(snapshot(), before);
    }

    // What the refusals above keep out is let through in the right way.
    void directSqlOfTheRightShapeIsTaken()
    {
        if (!onPostgres())
            QSKIP("the server's own rules");
        ComponentFixture f;
        const Office o = prepare(f, QStringLiteral("31"));
        SqlSales sales(f.admin());
        const qint32 open =
            sales.AddSlip(slipOf(o.customer, o.product, QStringLiteral("10:1x1000")));
        // The sales right alone is enough to change an entered slip, as long as the result is
        // consistent.
        UserRights(*f.admin()).grant(QStringLiteral("direct"), Rights::Sales);
        PgConnection direct(f.locationFor(QStringLiteral("direct")));
        // A line and the slip's totals together.
        direct.execute(QStringLiteral("BEGIN"), {});
        direct.execute(
            QStringLiteral("UPDATE SLIPLINE SET QUANTITY = 2, AMOUNT = 2000 WHERE SLIPID = ?"),
            {open});
        direct.execute(QStringLiteral("UPDATE SLIP SET SALES10 = 2000, TAX10 = 200, TOTAL = 2200 "
                                      "WHERE ID = ?"),
                       {open});
        direct.execute(QStringLiteral("COMMIT"), {});
        // No statement touched STOCK, yet the shipment has followed the line from -1 to -2, so the
        // server keeps it in step by itself.
        QCOMPARE(
            count(*f.admin(), QStringLiteral("SELECT NUMBER FROM STOCK WHERE SLIPID = ?"), {open}),
            -2);
        // The login's updates did not set LASTUSER either; the server fills in who made the
        // change. The comparison comes back as true, which count() returns as 1.
        QCOMPARE(count(*f.admin(),
                       QStringLiteral("SELECT LASTUSER = 'direct' FROM SLIP WHERE ID = ?"), {open}),
                 1);
    }
};

// Each test builds its own ComponentFixture, and so does each data row, so a single one can be run
// by giving its name on the command line.
QTEST_GUILESS_MAIN(TestSales)
#include "tst_sales.moc"
