// A list window when the server fails or refuses: the message under the
// command's title, and a window that stays usable with or without a list.

#include "BrowserSteps.h"
#include "Design.h"
#include "FailingComponents.h"
#include "FormChkStock.h"
#include "FormSetGrid.h"
#include "FormStockFilter.h"
#include "PrinterModule.h"
#include "SqlUtility.h"
#include "TestSupport.h"
#include "WindowState.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>

using namespace velmora;
using namespace velmora::test;
using fakes::CustomerFails;
using fakes::FailingCustomer;
using fakes::FailingProduct;
using fakes::kServerDown;
using fakes::ProductFails;

namespace {
// The stock list cannot be read at all, neither whole nor its changes.
class StockUnreadable : public FailingProduct {
public:
    using FailingProduct::FailingProduct;
    // The body has no return statement, so it relies on serverDown() not coming back. Without this
    // override the window could still bring its list up to date from the changes alone while the
    // whole list fails.
    ListChanges GetStockListChanges(const ChangeMark&, qint32, const QVariant&, const QVariant&,
                                    const QVariant&, const QVariant&) override
    {
        fakes::serverDown();
    }
};
} // namespace

// A test builds its own BrowserFixture, opens a window on it and clicks buttons as a user would.
// The outcome is read from two places: the messages MessageBox recorded, whose number and order
// count as much as their text, and form->recordSet(), which is null while the window has no list.
// Where a failing component is used, its lifetime decides which calls fail, so moving its
// declaration or its closing brace changes what is tested.
class TestBrowserFailures : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        VELMORA_REQUIRE_ENGINE();
        prepareEnvironment();
        design::installDesignedFonts();
        // In test mode a box is recorded instead of waiting for a person, and a Yes/No question
        // goes on as if answered Yes: the commands below reach the server after their question.
        MessageBox::setTestMode(true);
    }
    // Qt Test calls this before every test function and every data row, so a count of messages
    // cannot include any left by an earlier one.
    void init() { MessageBox::clear(); }

    // A bound the server cannot read fails the filtered load; the window
    // unchecks the filter, which loads the whole list.
    void failedFilteredLoadFallsBackToTheWholeList()
    {
        BrowserFixture db;
        const qint32 p = db.product(QStringLiteral("品"));
        // Two receipts, so that a record count of 2 at the end tells the whole list from an empty
        // one.
        db.receipt(p, QStringLiteral("2026/05/01"), 4);
        db.receipt(p, QStringLiteral("2026/05/02"), 4);
        auto form = openBrowser(BrowserKind::Stock);
        // The handler has to be set before the click on BTN_FILTER, because that click opens a
        // modal dialog and comes back once the dialog is closed.
        whenModal([](QWidget* modal) {
            control<QLineEdit>(modal, "TXT_DATESTART")->setText(QStringLiteral("いつか"));
            button(modal, "BTN_OK")->click();
        });
        button(form.get(), "BTN_FILTER")->click();
        const QList<MessageRecord> shown = MessageBox::takeRecords();
        // One message, not two: the filtered load fails and reports, the second load succeeds in
        // silence.
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, kLoadFailed);
        QVERIFY(!control<QCheckBox>(form.get(), "CHK_FILTER")->isChecked());
        QVERIFY(form->recordSet());
        QCOMPARE(form->recordSet()->RecordCount(), 2);
        // Unchecking the box does not empty the filter; the bound is kept as it was typed.
        QCOMPARE(form->filter().startDate, QVariant(QStringLiteral("いつか")));
    }

    // After a failed reload the grid keeps its rows, the window has no list,
    // and every command answers with a message rather than failing.
    void failedLoadListLeavesAUsableWindow()
    {
        BrowserFixture db;
        db.customer(QStringLiteral("甲"));
        db.customer(QStringLiteral("乙"));
        auto form = openBrowser(BrowserKind::Customer);
        // Lasts to the end of the function and fails just the list call, so the new customer below
        // can still be saved while the reload after it fails.
        CustomerFails failing(kCustomerComponent, FailingCustomer::List);
        button(form.get(), "BTN_REFRESH")->click();
        // messages() gives a record as title|text and empties the store as it reads, so the count
        // of five further down does not include this one.
        QCOMPARE(messages(), QStringList{kLoadFailed + QLatin1Char('|') + kServerDown});
        QVERIFY(!form->recordSet());
        QCOMPARE(form->grid()->rowCountShown(), 2);
        QCOMPARE(form->sortString(), QStringLiteral("ID"));

        // The buttons keep whatever states the last row gave them; try all.
        for (const char* n : {"BTN_NEW", "BTN_EDIT", "BTN_DELETE", "BTN_UNDELETE"})
            button(form.get(), n)->setEnabled(true);

        // With no record set there is no current row to act on. Delete and undelete say so before
        // their usual Yes/No question; a question would add a record and break the count below.
        button(form.get(), "BTN_EDIT")->click();
        button(form.get(), "BTN_DELETE")->click();
        button(form.get(), "BTN_UNDELETE")->click();
        search(form.get(), QStringLiteral("顧客名"), QStringLiteral("甲"));
        // A saved new record: the reload fails again and finding the record
        // afterwards fails quietly.
        whenModal([](QWidget* modal) {
            control<QLineEdit>(modal, "TXT_CUSTOMERNAME")->setText(QStringLiteral("丙"));
            button(modal, "BTN_OK")->click();
        });
        button(form.get(), "BTN_NEW")->click();
        const QStringList shown = messages();
        // One message each for edit, delete, undelete and search, in the order of the clicks, and
        // one for the reload after the save.
        QCOMPARE(shown.size(), 5);
        QVERIFY(shown[0].startsWith(QStringLiteral("顧客情報|")));
        QVERIFY(shown[1].startsWith(QStringLiteral("顧客の削除|")));
        QVERIFY(shown[2].startsWith(QStringLiteral("顧客の復帰|")));
        QVERIFY(shown[3].startsWith(QStringLiteral("検索エラー|")));
        QCOMPARE(shown[4], kLoadFailed + QLatin1Char('|') + kServerDown);
        QVERIFY(!form->recordSet());
        // The customer saved in between is not in the grid, which still shows the two rows of the
        // last good load.
        QCOMPARE(form->grid()->rowCountShown(), 2);
    }

    // A stock window can lose its list before a command, which then stops at once, or during it,
    // when the server has done its work and only the reading afterwards fails. Both are tried here
    // in turn.
    void failedStockCommandsWithoutAList()
    {
        BrowserFixture db;
        const qint32 p = db.product(QStringLiteral("品"));
        const qint32 s = db.receipt(p, QStringLiteral("2026/05/01"), 4);
        auto form = openBrowser(BrowserKind::Stock);
        {
            ProductFails failing(kProductComponent, FailingProduct::List);
            button(form.get(), "BTN_REFRESH")->click();
            QVERIFY(!form->recordSet());
            MessageBox::clear();
            // click() does nothing on a disabled button, and on an open receipt the row rule turns
            // BTN_CANCELDUE off.
            button(form.get(), "BTN_DUE")->setEnabled(true);
            button(form.get(), "BTN_CANCELDUE")->setEnabled(true);
            button(form.get(), "BTN_DUE")->click();
            button(form.get(), "BTN_CANCELDUE")->click();
            const QStringList shown = messages();
            QCOMPARE(shown.size(), 2); // no question: nothing reaches the server
            QVERIFY(shown[0].startsWith(QStringLiteral("入庫施行|")));
            QVERIFY(shown[1].startsWith(QStringLiteral("入庫施行の取り消し|")));
        }
        // Neither the changes nor the whole list can be read after the
        // command: LoadList reports, then the command reports the missing
        // list under its own title.
        button(form.get(), "BTN_REFRESH")->click();
        // The command acts on the current row, which has to be set while the list can still be
        // read.
        moveTo(form->recordSet(), s);
        {
            // The scope opens after one refresh and closes before the next, so both of those read
            // normally.
            fakes::FailWhile<StockUnreadable> failing(kProductComponent, FailingProduct::List);
            button(form.get(), "BTN_DUE")->click();
            const QStringList shown = messages();
            QCOMPARE(shown.size(), 3);
            QVERIFY(shown[0].startsWith(QStringLiteral("入庫施行の確認|")));
            QCOMPARE(shown[1], kLoadFailed + QLatin1Char('|') + kServerDown);
            QVERIFY(shown[2].startsWith(QStringLiteral("入庫施行|")));
        }
        // The confirmation itself went through.
        button(form.get(), "BTN_REFRESH")->click();
        moveTo(form->recordSet(), s);
        QVERIFY(form->recordSet()->Fields(QStringLiteral("CONFIRMEDFLAG")).Value().toBool());
    }

    void failedServerCalls_data()
    {
        QTest::addColumn<BrowserKind>("kind");
        QTest::addColumn<QString>("command");
        // The two Op enums are different types, so the column holds a plain int, which the test
        // casts back to the enum that goes with the kind.
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("title");
        const auto C = BrowserKind::Customer, P = BrowserKind::Product, S = BrowserKind::Stock;
        QTest::newRow("customer delete")
            << C << "BTN_DELETE" << int(FailingCustomer::Delete) << "顧客の削除";
        QTest::newRow("customer undelete")
            << C << "BTN_UNDELETE" << int(FailingCustomer::Undelete) << "顧客の復帰";
        QTest::newRow("product delete")
            << P << "BTN_DELETE" << int(FailingProduct::Delete) << "製品の削除";
        QTest::newRow("product undelete")
            << P << "BTN_UNDELETE" << int(FailingProduct::Undelete) << "製品の復帰";
        // The stock window works through the product component too, so its rows share the Delete
        // and Undelete values with the product rows.
        QTest::newRow("stock delete")
            << S << "BTN_DELETE" << int(FailingProduct::Delete) << "入出庫情報の削除";
        QTest::newRow("stock undelete")
            << S << "BTN_UNDELETE" << int(FailingProduct::Undelete) << "入出庫情報の復帰";
        QTest::newRow("confirm") << S << "BTN_DUE" << int(FailingProduct::Confirm) << "入庫施行";
        QTest::newRow("cancel confirmation")
            << S << "BTN_CANCELDUE" << int(FailingProduct::CancelConfirm) << "入庫施行の取り消し";
    }

    // The server refuses: its description under the command's title, no
    // reload, the record unchanged.
    void failedServerCalls()
    {
        QFETCH(BrowserKind, kind);
        QFETCH(QString, command);
        QFETCH(int, op);
        QFETCH(QString, title);
        BrowserFixture db;
        const qint32 c = db.customer(QStringLiteral("甲"));
        const qint32 p = db.product(QStringLiteral("品"));
        const qint32 s = db.receipt(p, QStringLiteral("2026/05/01"), 4);
        // Undelete needs a record that is already deleted, since BTN_UNDELETE is off on a live
        // row. The deletion has to come before the failure is put in place.
        if (command == QLatin1String("BTN_UNDELETE")) {
            if (kind == BrowserKind::Customer)
                CreateObject<ICustomer>(kCustomerComponent)->DeleteCustomer(c);
            else if (kind == BrowserKind::Product)
                CreateObject<IProduct>(kProductComponent)->DeleteProduct(p);
            else
                CreateObject<IProduct>(kProductComponent)->DeleteStock(s);
        }
        if (command == QLatin1String("BTN_CANCELDUE"))
            CreateObject<IProduct>(kProductComponent)->ConfirmStock(s);
        auto form = openBrowser(kind);
        // The address is kept to show later that the record set was not replaced. Each list holds
        // one record, so the row the window opens on is the one the command acts on.
        RowSet* before = form->recordSet();
        const QVariant deletedBefore = before->Fields(QStringLiteral("DELETEDFLAG")).Value();
        const QVariant confirmedBefore =
            kind == BrowserKind::Stock ? before->Fields(QStringLiteral("CONFIRMEDFLAG")).Value()
                                       : QVariant();
        // Declared outside the branches so that the failure is still in place for the click. It
        // may also last through the refresh at the end, because op names the command's call and
        // not the list.
        std::unique_ptr<CustomerFails> cf;
        std::unique_ptr<ProductFails> pr;
        if (kind == BrowserKind::Customer)
            cf = std::make_unique<CustomerFails>(kCustomerComponent, FailingCustomer::Op(op));
        else
            pr = std::make_unique<ProductFails>(kProductComponent, FailingProduct::Op(op));
        button(form.get(), command.toLatin1().constData())->click();
        const QList<MessageRecord> shown = MessageBox::takeRecords();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[0].buttons, MsgButtons::YesNo);
        QCOMPARE(shown[1].title, title);
        QCOMPARE(shown[1].text, kServerDown);
        QCOMPARE(shown[1].buttons, MsgButtons::Ok);
        QVERIFY(form->recordSet() == before); // not reloaded
        // The record as it was, also on a fresh reading.
        button(form.get(), "BTN_REFRESH")->click();
        // After an undelete the flag has to be set still, after a delete it has to be clear still.
        QCOMPARE(form->recordSet()->Fields(QStringLiteral("DELETEDFLAG")).Value(), deletedBefore);
        if (kind == BrowserKind::Stock)
            QCOMPARE(form->recordSet()->Fields(QStringLiteral("CONFIRMEDFLAG")).Value(),
                     confirmedBefore);
    }

    // No failing component is used here: the ordinary one turns the command down because of the
    // rights, and the window shows that answer as it shows a failure.
    void refusedByTheServer()
    {
        // Registration may add customers only: the server refuses the delete.
        BrowserFixture db;
        const qint32 a = db.customer(QStringLiteral("甲"));
        db.setRights(0x08);
        auto form = openBrowser(BrowserKind::Customer);
        button(form.get(), "BTN_DELETE")->click();
        const QStringList shown = messages();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[1], QStringLiteral("顧客の削除|この操作を行う権限がありません"));
        // No reload: the cursor stays past the row it would have landed on.
        QCOMPARE(currentId(form->recordSet()), -1);
        button(form.get(), "BTN_REFRESH")->click();
        QCOMPARE(ids(form->recordSet()), QList<int>{a});
        // Fields() reads the current row, so the customer is made current before its flag is
        // checked.
        moveTo(form->recordSet(), a);
        QVERIFY(!form->recordSet()->Fields(QStringLiteral("DELETEDFLAG")).Value().toBool());
    }
};

// Q_OBJECT stands in a .cpp file here, so the generated .moc has to be included after the class;
// without it the program does not link.
QTEST_MAIN(TestBrowserFailures)
#include "tst_browserfailures.moc"
