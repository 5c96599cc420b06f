// The sales lists through their windows: a slip entered in its editor with
// the sums it shows against the server's, its shipments in the stock list,
// delivery and the counter-slip from the list's buttons, an edit that meets
// another user's change, and the closing run, a payment and the next
// closing from the invoice list.

#include "BrowserSteps.h"
#include "DataGrid.h"
#include "FormEditSlip.h"
#include "Logins.h"
#include "Rights.h"
#include "SqlSales.h"
#include "TestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

using namespace velmora;
using namespace velmora::test;

namespace {

// Drives the slip, stock and invoice lists like a user: it clicks buttons, fills in the modal
// dialogs and compares what the windows show with what the sales component has stored. Each test
// builds its own BrowserFixture, creates customers and products through it and then opens a
// browser. Dialogs go through withModal, which works on the dialog while the click that opened it
// is still waiting. Message boxes run in test mode, so an answer is queued before the action that
// asks for it, and the recorded messages are read afterwards.
const QString kOther = otherLogin(QStringLiteral("suzuki"));

// Runs `gesture`, which opens a modal dialog, and `inside` on that dialog
// once it shows; false when no dialog showed.
bool withModal(const std::function<void()>& gesture, const std::function<void(QDialog*)>& inside)
{
    // The timer must be set before the gesture, because a modal dialog holds the gesture in its
    // own event loop and the timer fires inside that loop. `inside` must therefore close the
    // dialog, or the gesture does not return.
    bool opened = false, looked = false;
    QTimer::singleShot(0, [&] {
        if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            opened = true;
            inside(modal);
        }
        // Set even when no dialog was found, so that the wait below tells "not looked yet" from
        // "looked and found none".
        looked = true;
    });
    gesture();
    // When the gesture opened nothing, the timer may still be pending. Waiting for it here keeps
    // its lambda from running after the locals it refers to are gone. The wrapper lambda is needed
    // because QTRY_VERIFY returns without a value on failure, which a function returning bool
    // cannot do.
    [&] { QTRY_VERIFY(looked); }();
    return opened;
}

void answerDate(QDialog* modal, const QString& date)
{
    // Accepts the dialog directly instead of clicking its OK button, so the text must be in place
    // first.
    control<QLineEdit>(modal, "TXT_DATE")->setText(date);
    modal->accept();
}

// Reads a field by record ID, so a check does not depend on how the list is sorted or which row is
// current. An ID that is not in the list gives an invalid QVariant, which converts to 0, false or
// an empty string.
QVariant cell(const RowSet* rs, qint32 id, const QString& field)
{
    const int position = rs->positionOfId(rs->columnIndex(QStringLiteral("ID")), id);
    return position < 0 ? QVariant() : rs->value(position, rs->columnIndex(field));
}

// One line of `quantity` of `product`, in the editor's lines grid row `row`.
void setLine(QDialog* editor, int row, qint32 product, const QString& quantity)
{
    // The row must already exist, with a combo box in its product cell and an item in its quantity
    // cell. The tests use row 0, which the editor for a new slip already has.
    auto* grid = control<QTableWidget>(editor, "GRID_LINES");
    auto* combo = qobject_cast<QComboBox*>(grid->cellWidget(row, FormEditSlip::ColProduct));
    combo->setCurrentIndex(combo->findData(product));
    grid->item(row, FormEditSlip::ColQuantity)->setText(quantity);
}

// Builds a slip with one line for the tests that skip the editor. The members after the quantity
// stay empty or 0, and the price and tax are left to the sales component: closingAndPayment
// expects 1,000 in sales and 1,100 due for one unit of a product priced 1000.
SlipInput slip(qint32 customer, const QString& date, qint32 product, int quantity)
{
    SlipInput in;
    in.customerId = customer;
    in.slipDate = date;
    in.lines << SlipLineInput{product, QString::number(quantity), QString(), 0, QString()};
    return in;
}

} // namespace

class TestSalesWindows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Stands first, before the environment is prepared or any window is opened.
        VELMORA_REQUIRE_ENGINE();
        prepareEnvironment();
        // Must be on before the first click, since the tests queue their answers and no user is
        // there to close a real message box.
        MessageBox::setTestMode(true);
    }
    // Qt Test calls this before every test function and every data row, so the messages counted in
    // a row are its own.
    void init() { MessageBox::clear(); }

    // The editor's sums before saving are what the server stores; the slip
    // comes into the list and its line into the stock list as a shipment.
    void newSlipThroughTheEditor_data()
    {
        QTest::addColumn<QString>("price");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("quantity");
        // The total includes tax: 3 × 1000 = 3000 plus 10% gives 3300. In the second row 999 plus
        // 79 gives 1078, where rounding up would give 1079.
        QTest::addColumn<qint64>("total");
        QTest::newRow("standard") << QStringLiteral("1000") << 10 << QStringLiteral("3") << 3300LL;
        // 8% of 999 is 79.92: truncated once.
        QTest::newRow("reduced, truncated")
            << QStringLiteral("999") << 8 << QStringLiteral("1") << 1078LL;
    }
    void newSlipThroughTheEditor()
    {
        QFETCH(QString, price);
        QFETCH(int, rate);
        QFETCH(QString, quantity);
        QFETCH(qint64, total);
        BrowserFixture f;
        const qint32 customer = f.customer(QStringLiteral("山田商店"));
        const qint32 product = f.product(QStringLiteral("緑茶"), price);
        auto slips = openBrowser(BrowserKind::Slip);
        // The record set can be null, so this is checked before it is used.
        QVERIFY(slips->recordSet());
        QCOMPARE(slips->recordSet()->RecordCount(), 0);

        // Filled inside the dialog and compared after it, because the editor's controls can only
        // be relied on while it is open.
        QString shownTotal;
        QVERIFY(withModal([&] { button(slips.get(), "BTN_NEW")->click(); },
                          [&](QDialog* editor) {
                              auto* customers = control<QComboBox>(editor, "COMBO_CUSTOMER");
                              customers->setCurrentIndex(customers->findData(customer));
                              // Only product and quantity are entered. The price is never typed,
                              // so the expected total also shows that the editor takes it from the
                              // product.
                              setLine(editor, 0, product, quantity);
                              auto* grid = control<QTableWidget>(editor, "GRID_LINES");
                              auto* rates = qobject_cast<QComboBox*>(
                                  grid->cellWidget(0, FormEditSlip::ColRate));
                              rates->setCurrentIndex(rates->findData(rate));
                              // Read before OK is clicked, so this is the editor's own sum and not
                              // one that came back from saving.
                              shownTotal = control<QLineEdit>(editor, "TXT_TOTAL")->text();
                              button(editor, "BTN_OK")->click();
                          }));
        QVERIFY2(MessageBox::takeRecords().isEmpty(), "no message");
        // QString::toLongLong does not accept group separators: "3,300" would read as 0, while
        // "3300" gives 3300.
        shownTotal.remove(u',');
        QCOMPARE(shownTotal.toLongLong(), total);

        const RowSet* rs = slips->recordSet();
        QCOMPARE(rs->RecordCount(), 1);
        // After saving, the list has to stand on the new slip, as its ID is taken from the current
        // record.
        const qint32 id = currentId(rs);
        QVERIFY(id > 0);
        QCOMPARE(cell(rs, id, QStringLiteral("TOTAL")).toLongLong(), total);
        QCOMPARE(cell(rs, id, QStringLiteral("STATENAME")).toString(), QStringLiteral("未出荷"));
        // The third look at the same sum: the editor, the list and the stored slip must agree to
        // the yen.
        QCOMPARE(CreateObject<ISales>(kSalesComponent)->GetSlip(id).total, total);

        auto stock = openBrowser(BrowserKind::Stock);
        const RowSet* moves = stock->recordSet();
        QCOMPARE(moves->RecordCount(), 1);
        moves = stock->recordSet();
        QCOMPARE(moves->value(0, moves->columnIndex(QStringLiteral("SLIPID"))).toInt(), id);
        // A shipment takes goods out of stock, so a quantity of 3 on the slip is -3 here.
        QCOMPARE(moves->value(0, moves->columnIndex(QStringLiteral("NUMBER"))).toInt(),
                 -quantity.toInt());
    }

    // 出荷 and 赤伝 from the list: each only in its state, each asked first;
    // a delivered slip opens read only.
    void deliverAndCounterSlip()
    {
        BrowserFixture f;
        const qint32 customer = f.customer(QStringLiteral("山田商店"));
        const qint32 product = f.product(QStringLiteral("緑茶"), QStringLiteral("500"));
        const qint32 id = CreateObject<ISales>(kSalesComponent)
                              ->AddSlip(slip(customer, QStringLiteral("2026/11/10"), product, 2));
        auto slips = openBrowser(BrowserKind::Slip);
        const QStringList commands{QStringLiteral("BTN_DELIVER"), QStringLiteral("BTN_COUNTER"),
                                   QStringLiteral("BTN_DELETE")};
        // Puts the list on the slip, so that the button states and the clicks below apply to it.
        slips->recordSet()->MoveFirst();
        QCOMPARE(states(slips.get(), commands),
                 QStringLiteral("BTN_DELIVER+ BTN_COUNTER- BTN_DELETE+"));

        // Answered No, nothing happens.
        MessageBox::queueAnswer(MsgAnswer::No);
        button(slips.get(), "BTN_DELIVER")->click();
        // Asks the sales component and not the list, so an out-of-date list cannot hide a delivery
        // that went through despite the No.
        QCOMPARE(CreateObject<ISales>(kSalesComponent)->GetSlip(id).state, SlipRecord::Entered);
        MessageBox::queueAnswer(MsgAnswer::Yes);
        button(slips.get(), "BTN_DELIVER")->click();
        QCOMPARE(cell(slips->recordSet(), id, QStringLiteral("STATENAME")).toString(),
                 QStringLiteral("出荷済"));
        // The list must keep its place after the delivery, because the edit and counter-slip
        // clicks below act on the current slip.
        QCOMPARE(currentId(slips->recordSet()), id);
        QCOMPARE(states(slips.get(), commands),
                 QStringLiteral("BTN_DELIVER- BTN_COUNTER+ BTN_DELETE-"));

        // Taken from two kinds of control, a header field and a line command, since both parts of
        // the editor have to be locked.
        bool readOnly = false;
        QVERIFY(withModal([&] { button(slips.get(), "BTN_EDIT")->click(); },
                          [&](QDialog* editor) {
                              readOnly =
                                  !control<QComboBox>(editor, "COMBO_CUSTOMER")->isEnabled() &&
                                  !button(editor, "BTN_ADDLINE")->isEnabled();
                              editor->reject();
                          }));
        QVERIFY(readOnly);

        QVERIFY(withModal([&] { button(slips.get(), "BTN_COUNTER")->click(); },
                          [&](QDialog* ask) { answerDate(ask, QStringLiteral("2026/11/12")); }));
        // Messages have been collecting since the test began: one delivery question answered No
        // and one answered Yes make 2. Opening the read-only editor and entering the
        // counter-slip's date must add none, as the date is asked for in a dialog and not in a
        // message box.
        QVERIFY2(MessageBox::takeRecords().size() == 2, "the two questions only");
        const RowSet* rs = slips->recordSet();
        QCOMPARE(rs->RecordCount(), 2);
        // The list now stands on the counter-slip, which is a record of its own beside the
        // delivered slip.
        const qint32 counter = currentId(rs);
        QVERIFY(counter != id);
        QCOMPARE(cell(rs, counter, QStringLiteral("STATENAME")).toString(),
                 QStringLiteral("赤伝・出荷済"));
        // The counter-slip cancels the sum exactly: against a slip of 1,100 it shows -1,100.
        QCOMPARE(cell(rs, counter, QStringLiteral("TOTAL")).toLongLong(),
                 -cell(rs, id, QStringLiteral("TOTAL")).toLongLong());
        // Neither can be reversed again.
        QCOMPARE(states(slips.get(), {QStringLiteral("BTN_COUNTER")}),
                 QStringLiteral("BTN_COUNTER-"));
    }

    // Another user changed the slip while it was open: their memo merged
    // with these lines, or, both having changed the memo, the user's
    // choice.
    void conflictWhileEditing_data()
    {
        QTest::addColumn<QString>("myMemo");
        QTest::addColumn<int>("choice"); // -1: no question
        QTest::addColumn<QString>("storedMemo");
        QTest::addColumn<int>("storedQuantity");
        // Only the other user touched the memo and only this user touched the line, so both
        // changes survive: their memo and the quantity 5.
        QTest::newRow("merged") << QString() << -1 << QStringLiteral("相手") << 5;
        QTest::newRow("both, mine saved")
            << QStringLiteral("自分") << 1 << QStringLiteral("自分") << 5;
        // Going back to editing saves nothing. The test then leaves the editor, so the other
        // user's memo and the original quantity 2 remain.
        QTest::newRow("both, back to editing")
            << QStringLiteral("自分") << 2 << QStringLiteral("相手") << 2;
    }
    void conflictWhileEditing()
    {
        QFETCH(QString, myMemo);
        QFETCH(int, choice);
        QFETCH(QString, storedMemo);
        QFETCH(int, storedQuantity);
        BrowserFixture f;
        const qint32 customer = f.customer(QStringLiteral("山田商店"));
        const qint32 product = f.product(QStringLiteral("緑茶"), QStringLiteral("500"));
        const qint32 id = CreateObject<ISales>(kSalesComponent)
                              ->AddSlip(slip(customer, QStringLiteral("2026/11/10"), product, 2));
        auto other = f.as(kOther, 0xff);
        auto slips = openBrowser(BrowserKind::Slip);
        slips->recordSet()->MoveFirst();
        // Queued before the editor opens, because the question comes up during the OK click inside
        // the dialog.
        if (choice >= 0)
            MessageBox::queueChoice(choice);
        QVERIFY(withModal([&] { button(slips.get(), "BTN_EDIT")->click(); },
                          [&](QDialog* editor) {
                              // The other user saves after this editor has loaded the slip, so the
                              // OK below starts from an outdated copy. Their quantity stays at 2,
                              // which leaves the memo as the only field both sides can have
                              // changed.
                              SqlSales theirs(other);
                              SlipInput changed =
                                  slip(customer, QStringLiteral("2026/11/10"), product, 2);
                              changed.memo = QStringLiteral("相手");
                              theirs.UpdateSlip(id, changed);
                              // An empty myMemo means that the field is not touched, not that it
                              // is cleared.
                              if (!myMemo.isEmpty())
                                  control<QLineEdit>(editor, "TXT_MEMO")->setText(myMemo);
                              setLine(editor, 0, product, QStringLiteral("5"));
                              button(editor, "BTN_OK")->click();
                              // A successful save closes the editor. After "back to editing" it is
                              // still open and must be closed here, or the BTN_EDIT click would
                              // never return.
                              if (editor->isVisible())
                                  editor->reject();
                          }));
        const QList<MessageRecord> shown = MessageBox::takeRecords();
        QCOMPARE(shown.size(), choice >= 0 ? 1 : 0);
        const SlipRecord stored = CreateObject<ISales>(kSalesComponent)->GetSlip(id);
        QCOMPARE(stored.memo, storedMemo);
        // value(0) gives a default line when the slip has none, so a lost line fails the
        // comparison instead of crashing the test.
        QCOMPARE(stored.lines.value(0).quantity, storedQuantity);
    }

    // The closing run from the invoice list, again (nothing changes), a
    // payment, and the next closing, which shows it.
    void closingAndPayment()
    {
        BrowserFixture f;
        const qint32 customer = f.customer(QStringLiteral("山田商店"));
        // The closing dates below fall on this bill day: the slip of 2026/11/10 belongs to the
        // closing of 11/20 and the one of 12/05 to that of 12/20.
        CreateObject<ICustomer>(kCustomerComponent)->SetBillDay(customer, QStringLiteral("20"));
        const qint32 product = f.product(QStringLiteral("緑茶"), QStringLiteral("1000"));
        auto sales = CreateObject<ISales>(kSalesComponent);
        sales->DeliverSlip(
            sales->AddSlip(slip(customer, QStringLiteral("2026/11/10"), product, 1)));
        auto bills = openBrowser(BrowserKind::Bill);
        QCOMPARE(bills->recordSet()->RecordCount(), 0);
        // Invoices come from the closing run, so their list offers no button for entering one by
        // hand.
        QVERIFY(!button(bills.get(), "BTN_NEW")->isVisible());

        // Runs one closing for `date` and returns the last message it showed, or an empty string
        // if there was none. Older messages are cleared first so that the text belongs to this
        // run.
        const auto closing = [&](const QString& date) {
            MessageBox::clear();
            [&] {
                // QVERIFY returns without a value when it fails, which does not fit a lambda
                // returning QString, hence the inner one. A failure here is recorded, but leaves
                // only that inner lambda.
                QVERIFY(withModal([&] { button(bills.get(), "BTN_CLOSING")->click(); },
                                  [&](QDialog* ask) { answerDate(ask, date); }));
            }();
            const QList<MessageRecord> shown = MessageBox::takeRecords();
            return shown.isEmpty() ? QString() : shown.constLast().text;
        };
        QCOMPARE(closing(QStringLiteral("2026/11/20")), QStringLiteral("1 件の請求書を作りました"));
        const RowSet* rs = bills->recordSet();
        QCOMPARE(rs->RecordCount(), 1);
        const qint32 first = currentId(rs);
        // One unit at 1000 gives 1,000 in sales, and 10% tax brings the amount due to 1,100.
        QCOMPARE(cell(rs, first, QStringLiteral("DUE")).toLongLong(), 1100LL);
        QCOMPARE(cell(rs, first, QStringLiteral("SALES")).toLongLong(), 1000LL);
        // 詳細 shows the invoice as stored, with its slip.
        QString due;
        // Starts at -1 so that a dialog that was never read cannot pass for an empty grid.
        int slipRows = -1;
        QVERIFY(withModal([&] { button(bills.get(), "BTN_EDIT")->click(); },
                          [&](QDialog* detail) {
                              due = control<QLabel>(detail, "LBL_DUE")->text();
                              slipRows = control<QTableWidget>(detail, "GRID_SLIPS")->rowCount();
                              detail->reject();
                          }));
        QCOMPARE(due, QStringLiteral("¥1,100"));
        QCOMPARE(slipRows, 1);
        // Running the same date twice must neither add an invoice nor replace the first, so the
        // count stays at 1.
        QVERIFY(closing(QStringLiteral("2026/11/20")).contains(QStringLiteral("変更はありません")));
        QCOMPARE(bills->recordSet()->RecordCount(), 1);

        QVERIFY(withModal(
            [&] { button(bills.get(), "BTN_PAYMENT")->click(); },
            [&](QDialog* payment) {
                // The date lies between the two closings. The payment therefore counts as paid
                // since the first invoice and appears as paid on the second.
                control<QLineEdit>(payment, "TXT_DATE")->setText(QStringLiteral("2026/11/25"));
                control<QLineEdit>(payment, "TXT_AMOUNT")->setText(QStringLiteral("1100"));
                button(payment, "BTN_OK")->click();
            }));
        QVERIFY(MessageBox::takeRecords().isEmpty());
        QCOMPARE(cell(bills->recordSet(), first, QStringLiteral("PAIDSINCE")).toLongLong(), 1100LL);

        sales->DeliverSlip(
            sales->AddSlip(slip(customer, QStringLiteral("2026/12/05"), product, 2)));
        QCOMPARE(closing(QStringLiteral("2026/12/20")), QStringLiteral("1 件の請求書を作りました"));
        rs = bills->recordSet();
        const qint32 second = currentId(rs);
        QVERIFY(second != first);
        // The second invoice carries on from the first: 1,100 previous less 1,100 paid leaves 0
        // carried over, and the new slip of 2 × 1000 plus 10% makes 2,200 due.
        QCOMPARE(cell(rs, second, QStringLiteral("PREVIOUS")).toLongLong(), 1100LL);
        QCOMPARE(cell(rs, second, QStringLiteral("PAID")).toLongLong(), 1100LL);
        QCOMPARE(cell(rs, second, QStringLiteral("CARRIED")).toLongLong(), 0LL);
        QCOMPARE(cell(rs, second, QStringLiteral("DUE")).toLongLong(), 2200LL);

        // 締め取消 of that invoice alone, then the same closing once more.
        MessageBox::clear();
        // Choice 0 is the answer that cancels this one invoice.
        MessageBox::queueChoice(0);
        button(bills.get(), "BTN_CANCELBILL")->click();
        QCOMPARE(MessageBox::takeRecords().size(), 1);
        // A cancelled invoice is kept and marked, so it can still be read by its ID.
        QVERIFY(sales->GetBill(second).cancelled);
        // With its invoice cancelled, the date can be closed again: the run makes a new invoice
        // under a new ID instead of reporting no changes. The amount due is again 2,200, so the
        // payment is neither lost nor counted twice.
        QCOMPARE(closing(QStringLiteral("2026/12/20")), QStringLiteral("1 件の請求書を作りました"));
        QVERIFY(currentId(bills->recordSet()) != second);
        QCOMPARE(cell(bills->recordSet(), currentId(bills->recordSet()), QStringLiteral("DUE"))
                     .toLongLong(),
                 2200LL);
    }

    // What the server refuses is shown in its words, naming the field; the
    // editor stays open and nothing is stored.
    void refusedSlip_data()
    {
        QTest::addColumn<bool>("withCustomer");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("quantity"); // empty: the line removed
        QTest::addColumn<QString>("named");
        // Each row breaks one thing and keeps the rest valid, so the single message expected can
        // only be about the field in `named`.
        QTest::newRow("no customer") << false << QStringLiteral("2026/11/10") << QStringLiteral("1")
                                     << QStringLiteral("顧客");
        QTest::newRow("zero quantity") << true << QStringLiteral("2026/11/10")
                                       << QStringLiteral("0") << QStringLiteral("数量");
        QTest::newRow("no lines") << true << QStringLiteral("2026/11/10") << QString()
                                  << QStringLiteral("明細");
        QTest::newRow("bad date") << true << QStringLiteral("2026/13/40") << QStringLiteral("1")
                                  << QStringLiteral("売上日");
    }
    void refusedSlip()
    {
        QFETCH(bool, withCustomer);
        QFETCH(QString, date);
        QFETCH(QString, quantity);
        QFETCH(QString, named);
        BrowserFixture f;
        const qint32 customer = f.customer(QStringLiteral("山田商店"));
        const qint32 product = f.product(QStringLiteral("緑茶"), QStringLiteral("500"));
        auto slips = openBrowser(BrowserKind::Slip);
        bool stayed = false;
        QVERIFY(withModal([&] { button(slips.get(), "BTN_NEW")->click(); },
                          [&](QDialog* editor) {
                              if (withCustomer) {
                                  auto* customers = control<QComboBox>(editor, "COMBO_CUSTOMER");
                                  customers->setCurrentIndex(customers->findData(customer));
                              }
                              control<QLineEdit>(editor, "TXT_SLIPDATE")->setText(date);
                              if (quantity.isEmpty()) {
                                  // Makes the first line current before the remove button is
                                  // clicked.
                                  control<QTableWidget>(editor, "GRID_LINES")->setCurrentCell(0, 1);
                                  button(editor, "BTN_REMOVELINE")->click();
                              } else {
                                  setLine(editor, 0, product, quantity);
                              }
                              button(editor, "BTN_OK")->click();
                              // Has to be read before reject(), which hides the editor in any
                              // case.
                              stayed = editor->isVisible();
                              editor->reject();
                          }));
        QVERIFY(stayed);
        const QList<MessageRecord> shown = MessageBox::takeRecords();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.constFirst().text.contains(named), qPrintable(shown.constFirst().text));
        // Looks past the message at the stored data: a refused slip must leave neither a slip nor
        // a stock movement behind.
        QCOMPARE(CreateObject<ISales>(kSalesComponent)->GetSlipList()->RecordCount(), 0);
        QCOMPARE(CreateObject<IProduct>(kProductComponent)
                     ->GetStockList(0, {}, {}, {}, {})
                     ->RecordCount(),
                 0);
    }

    // Esc asks before a changed line is thrown away, and only then.
    void escapeAsksForChangedLines_data()
    {
        QTest::addColumn<bool>("changed");
        QTest::newRow("line changed") << true;
        QTest::newRow("untouched") << false;
    }
    void escapeAsksForChangedLines()
    {
        QFETCH(bool, changed);
        BrowserFixture f;
        f.customer(QStringLiteral("山田商店"));
        const qint32 product = f.product(QStringLiteral("緑茶"), QStringLiteral("500"));
        auto slips = openBrowser(BrowserKind::Slip);
        bool open = false;
        // No means "do not throw away". In the untouched row the question must not come up, so
        // this answer goes unused.
        MessageBox::queueAnswer(MsgAnswer::No);
        QVERIFY(withModal([&] { button(slips.get(), "BTN_NEW")->click(); },
                          [&](QDialog* editor) {
                              if (changed)
                                  setLine(editor, 0, product, QStringLiteral("2"));
                              QTest::keyClick(editor, Qt::Key_Escape);
                              // With a changed line, the No keeps the editor open after Esc.
                              // Without a change, Esc closes it at once, so `open` has to equal
                              // `changed`.
                              open = editor->isVisible();
                              // Ends the dialog in the row where Esc left it open. The count of 1
                              // below allows no second question from this call.
                              editor->reject();
                          }));
        QCOMPARE(open, changed);
        QCOMPARE(MessageBox::takeRecords().size(), changed ? 1 : 0);
    }

    // A slip another user enters comes into the open list by itself.
    void othersSlipComesIn()
    {
        BrowserFixture f;
        const qint32 customer = f.customer(QStringLiteral("山田商店"));
        const qint32 product = f.product(QStringLiteral("緑茶"), QStringLiteral("500"));
        auto other = f.as(kOther, 0xff);
        auto slips = openBrowser(BrowserKind::Slip);
        QCOMPARE(slips->recordSet()->RecordCount(), 0);
        // Saved through the other user's session, so nothing in this window triggers a reload.
        const qint32 id =
            SqlSales(other).AddSlip(slip(customer, QStringLiteral("2026/11/10"), product, 1));
        // Keeps the event loop running until the list has refreshed itself. The record set may be
        // null in the meantime; -1 stands for that and simply keeps the wait going.
        QTRY_COMPARE(slips->recordSet() ? slips->recordSet()->RecordCount() : -1, 1);
        QCOMPARE(ids(slips->recordSet()), QList<int>{id});
        QCOMPARE(cell(slips->recordSet(), id, QStringLiteral("STATENAME")).toString(),
                 QStringLiteral("未出荷"));
    }

    // The commands a user's rights show, in both lists.
    void commandsFollowRights_data()
    {
        QTest::addColumn<BrowserKind>("kind");
        QTest::addColumn<int>("rights");
        QTest::addColumn<QStringList>("shown");
        const QStringList slipCommands{QStringLiteral("BTN_NEW"), QStringLiteral("BTN_DELETE"),
                                       QStringLiteral("BTN_DELIVER"),
                                       QStringLiteral("BTN_COUNTER")};
        // CustomerStaff alone opens the list but shows none of the commands checked. The other
        // rows add one right each, so the buttons they list come from that right.
        QTest::newRow("slips, customer staff")
            << BrowserKind::Slip << int(Rights::CustomerStaff) << QStringList();
        QTest::newRow("slips, sales")
            << BrowserKind::Slip << int(Rights::CustomerStaff | Rights::Sales) << slipCommands;
        QTest::newRow("invoices, billing")
            << BrowserKind::Bill << int(Rights::CustomerStaff | Rights::Billing)
            << QStringList{QStringLiteral("BTN_PAYMENT")};
        QTest::newRow("invoices, closing")
            << BrowserKind::Bill << int(Rights::CustomerStaff | Rights::Closing)
            << QStringList{QStringLiteral("BTN_CLOSING"), QStringLiteral("BTN_CANCELBILL")};
    }
    void commandsFollowRights()
    {
        QFETCH(BrowserKind, kind);
        QFETCH(int, rights);
        QFETCH(QStringList, shown);
        BrowserFixture f;
        // Set before the window opens, so that the list is built with these rights.
        f.setRights(rights);
        auto form = openBrowser(kind);
        QVERIFY(form->recordSet());
        QStringList visible;
        // The names are tried in this order and the lists are compared in order, so the expected
        // lists above must follow it too.
        for (const char* name : {"BTN_NEW", "BTN_DELETE", "BTN_DELIVER", "BTN_COUNTER",
                                 "BTN_CLOSING", "BTN_CANCELBILL", "BTN_PAYMENT"}) {
            // A button that does not exist counts the same as a hidden one, since the two lists
            // have different commands. isHidden() looks at the button's own state and does not
            // depend on whether its window is on screen.
            if (auto* b = form->findChild<QAbstractButton*>(QString::fromLatin1(name));
                b && !b->isHidden())
                visible << QString::fromLatin1(name);
        }
        QCOMPARE(visible, shown);
    }

    // Deleting a slip takes its shipments with it, and undeleting brings them back.
    void deleteAndUndeleteSlip()
    {
        BrowserFixture f;
        const qint32 customer = f.customer(QStringLiteral("山田商店"));
        const qint32 product = f.product(QStringLiteral("緑茶"), QStringLiteral("500"));
        const qint32 id = CreateObject<ISales>(kSalesComponent)
                              ->AddSlip(slip(customer, QStringLiteral("2026/11/10"), product, 2));
        auto slips = openBrowser(BrowserKind::Slip);
        slips->recordSet()->MoveFirst();
        // Fetches the stock list anew on each call, so it sees the state after the latest click.
        // The only slip has one line, so its shipment is row 0.
        const auto shipmentDeleted = [] {
            std::unique_ptr<RowSet> moves =
                CreateObject<IProduct>(kProductComponent)->GetStockList(0, {}, {}, {}, {});
            return moves->value(0, moves->columnIndex(QStringLiteral("DELETEDFLAG"))).toBool();
        };
        MessageBox::queueAnswer(MsgAnswer::Yes);
        button(slips.get(), "BTN_DELETE")->click();
        const QList<MessageRecord> asked = MessageBox::takeRecords();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.constFirst().text,
                 QStringLiteral("伝票番号%1の伝票を削除してよろしいですか").arg(id));
        // Deleting only sets a flag. The slip stays in the list and stays current, which is what
        // lets the undelete button act on it.
        QVERIFY(cell(slips->recordSet(), id, QStringLiteral("DELETEDFLAG")).toBool());
        QVERIFY(shipmentDeleted());
        // Undeleting takes a Yes of its own; the one queued before was used up by the deletion.
        MessageBox::queueAnswer(MsgAnswer::Yes);
        button(slips.get(), "BTN_UNDELETE")->click();
        QVERIFY(!cell(slips->recordSet(), id, QStringLiteral("DELETEDFLAG")).toBool());
        QVERIFY(!shipmentDeleted());
    }
};

// The windows need a QApplication, which QTEST_MAIN creates before it runs the tests.
QTEST_MAIN(TestSalesWindows)
#include "tst_saleswindows.moc"
