// The list windows as designed, and what the user's rights show: the
// buttons each window's masks show, the captions and formats, and the rules
// that keep the row commands in step with the current row.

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

// Two kinds of rule are tested apart. The rights decide once, when the window opens, which buttons
// are visible and how BTN_EDIT is called; the current row decides again at each move which buttons
// are enabled. A button can therefore be enabled and hidden at once, and the expected strings of
// the row tests speak of enabling alone. Data is prepared first, then the rights are set, then the
// window is opened, since it takes its rights at that point.
class TestBrowserRights : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        prepareEnvironment();
        design::installDesignedFonts();
        MessageBox::setTestMode(true);
    }
    void init() { MessageBox::clear(); }

    void designOfTheWindow_data()
    {
        QTest::addColumn<BrowserKind>("kind");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("gridName");
        // In the units of the design, which design::px() turns into pixels for the widget at hand.
        QTest::addColumn<int>("naviHeight");
        // Captions of the columns visible at the start, in grid order; the search combo has to
        // hold just these.
        QTest::addColumn<QStringList>("shownColumns");
        QTest::addColumn<QString>("searchColumn");
        QTest::newRow("customers")
            << BrowserKind::Customer << "顧客情報"
            << "DGrid_Customer" << 2535
            << QStringList{"顧客番号", "よみがな", "顧客名", "郵便番号", "住所",
                           "電話番号", "FAX番号",  "摘要",   "締め日"}
            << "顧客名";
        QTest::newRow("products") << BrowserKind::Product << "製品情報"
                                  << "DGrid_Product" << 3135
                                  << QStringList{"製品番号", "よみがな", "製品名", "価格",
                                                 "在庫数",   "予約数",   "摘要"}
                                  << "製品名";
        QTest::newRow("stock") << BrowserKind::Stock << "入出庫情報"
                               << "DGrid_Stock" << 3375
                               << QStringList{"入出庫番号", "施行ずみ", "施行予定日", "施行日",
                                              "製品名",     "数量",     "摘要",       "伝票番号"}
                               << "製品名";
    }

    void designOfTheWindow()
    {
        QFETCH(BrowserKind, kind);
        QFETCH(QString, caption);
        QFETCH(QString, gridName);
        QFETCH(int, naviHeight);
        QFETCH(QStringList, shownColumns);
        QFETCH(QString, searchColumn);
        BrowserFixture db;
        auto form = openBrowser(kind);
        QCOMPARE(form->windowTitle(), caption);
        // The grid is looked up by the name the design gives it in this window, not through
        // form->grid(), so the name is tested too.
        auto* grid = control<DataGrid>(form.get(), gridName.toLatin1().constData());
        QVERIFY(grid);
        // Heading and cells share one face on the screen, while the printout uses another.
        QCOMPARE(grid->HeadFont().family(), design::kPGothic);
        QCOMPARE(grid->Font().family(), design::kPGothic);
        QCOMPARE(grid->PrintFont().family(), design::kPMincho); // the printout keeps its face
        QCOMPARE(grid->Font().pointSizeF(), 9.0);
        // Captions as designed, in the places designed.
        const QList<std::pair<const char*, QString>> captions{{"BTN_NEW", "新規"},
                                                              {"BTN_DELETE", "削除"},
                                                              {"BTN_UNDELETE", "復帰"},
                                                              {"BTN_PRINT", "印刷..."},
                                                              {"BTN_REFRESH", "最新の状態に更新"},
                                                              {"BTN_SEARCH", "検索"},
                                                              {"OPT_UP", "上へ"},
                                                              {"OPT_DOWN", "下へ"},
                                                              {"BTN_VIEW", "表示項目..."}};
        // BTN_EDIT is missing from this list because its caption depends on the rights;
        // loadFollowsRights checks it.
        for (const auto& [name, text] : captions)
            QCOMPARE(button(form.get(), name)->text(), text);
        QCOMPARE(control<QGroupBox>(form.get(), "Frame1")->title(), QStringLiteral("検索"));
        QVERIFY(control<QRadioButton>(form.get(), "OPT_DOWN")->isChecked());
        QCOMPARE(button(form.get(), "BTN_PRINT")->geometry(),
                 QRect(design::px(form.get(), 6360), design::px(form.get(), 360),
                       design::px(form.get(), 1455), design::px(form.get(), 615)));
        auto* navi = control<QGroupBox>(form.get(), "FRAME_NAVI");
        QCOMPARE(navi->height(), design::px(form.get(), naviHeight));
        // The resize rule: frame across the top, grid below it to the bottom.
        form->resize(design::px(form.get(), 12000), design::px(form.get(), 6000));
        // After the resize the frame spans the window and the grid takes what is left below it, so
        // frame and grid together fill the height with no gap.
        QCOMPARE(navi->width(), form->width());
        QCOMPARE(grid->geometry(),
                 QRect(0, navi->height(), form->width(), form->height() - navi->height()));
        // Lower than the frame: the grid keeps its last height.
        const int gridHeight = grid->height();
        form->resize(form->width(), navi->height() / 2);
        QCOMPARE(grid->height(), gridHeight);
        QCOMPARE(navi->height(), design::px(form.get(), naviHeight));
        // The search columns are the shown columns, starting on the name.
        auto* combo = control<QComboBox>(form.get(), "COMBO_SEARCHFIELD");
        QCOMPARE(comboItems(combo), shownColumns);
        QCOMPARE(combo->currentText(), searchColumn);
        QVERIFY(messages().isEmpty());
    }

    // A right counts differently from window to window. 0x20 brings every command in the product
    // and stock windows but leaves the customer window with BTN_EDIT alone, and 0x10 does the
    // reverse for customers and stock. BTN_EDIT is visible in each row of the table; where it
    // stands alone it is called 詳細 instead of 編集.
    void loadFollowsRights_data()
    {
        QTest::addColumn<BrowserKind>("kind");
        QTest::addColumn<int>("rights");
        QTest::addColumn<QString>("visible"); // the buttons shown, in this order
        QTest::addColumn<QString>("editCaption");
        const auto C = BrowserKind::Customer, P = BrowserKind::Product, S = BrowserKind::Stock;
        QTest::newRow("customer admin") << C << 0xff << "NEW EDIT DELETE UNDELETE"
                                        << "編集";
        QTest::newRow("customer manager") << C << 0x10 << "NEW EDIT DELETE UNDELETE"
                                          << "編集";
        QTest::newRow("customer staff") << C << 0x01 << "NEW EDIT DELETE"
                                        << "編集";
        QTest::newRow("customer registration") << C << 0x40 << "NEW EDIT DELETE"
                                               << "編集";
        QTest::newRow("customer, stock manager only") << C << 0x20 << "EDIT"
                                                      << "詳細";
        QTest::newRow("product staff") << P << 0x04 << "NEW EDIT DELETE"
                                       << "編集";
        QTest::newRow("product manager") << P << 0x20 << "NEW EDIT DELETE UNDELETE"
                                         << "編集";
        QTest::newRow("product, customer staff only") << P << 0x01 << "EDIT"
                                                      << "詳細";
        // Staff may confirm a receipt, but undelete and the cancelling of a confirmation appear
        // only with the manager's right in the next row.
        QTest::newRow("stock staff") << S << 0x04 << "NEW EDIT DELETE DUE"
                                     << "編集";
        QTest::newRow("stock manager") << S << 0x20 << "NEW EDIT DELETE UNDELETE DUE CANCELDUE"
                                       << "編集";
        QTest::newRow("stock, customer manager only") << S << 0x10 << "EDIT"
                                                      << "詳細";
    }

    void loadFollowsRights()
    {
        QFETCH(BrowserKind, kind);
        QFETCH(int, rights);
        QFETCH(QString, visible);
        QFETCH(QString, editCaption);
        BrowserFixture db;
        // Has to come before openBrowser(), or the window would open with the fixture's starting
        // rights.
        db.setRights(rights);
        auto form = openBrowser(kind);
        QStringList shown;
        for (const char* n : {"NEW", "EDIT", "DELETE", "UNDELETE", "DUE", "CANCELDUE"}) {
            const QString name = QStringLiteral("BTN_") + QString::fromLatin1(n);
            // findChild() gives null where a window has no such button, so the same six names can
            // be tried in all three windows. isVisible() also asks whether the window itself is
            // shown, so this works on an opened window only.
            auto* b = form->findChild<QAbstractButton*>(name);
            if (b && b->isVisible())
                shown << QString::fromLatin1(n);
        }
        QCOMPARE(shown.join(QLatin1Char(' ')), visible);
        QCOMPARE(button(form.get(), "BTN_EDIT")->text(), editCaption);
        QCOMPARE(form->rights(), rights);
        QVERIFY(form->recordSet());
        QVERIFY(messages().isEmpty());
    }

    // One product and one confirmed receipt are enough to see the formats side by side: the price
    // with a currency sign and grouping, the product's stock without grouping, the quantity of the
    // movement with it.
    void cellsShowTheDesignedFormats()
    {
        BrowserFixture db;
        const qint32 p = db.product(QStringLiteral("ボールペン"), QStringLiteral("1,234"));
        const qint32 s = db.receipt(p, QStringLiteral("2026/05/01"), 1500);
        // Confirmed before either window opens, so that the stock list has a flag and a
        // confirmation date to show.
        CreateObject<IProduct>(kProductComponent)->ConfirmStock(s);

        auto products = openBrowser(BrowserKind::Product);
        DataGrid* grid = products->grid();
        // CellText() wants the bookmark of a row. The list has one row, and the window opens on
        // it.
        QVariant bookmark = grid->Bookmark();
        QCOMPARE(grid->Columns().Item(3).CellText(bookmark), QStringLiteral("¥1,234"));
        QCOMPARE(grid->Columns().Item(4).CellText(bookmark), QStringLiteral("1500"));
        QCOMPARE(grid->Columns().Item(3).Alignment(), 1);

        auto stock = openBrowser(BrowserKind::Stock);
        grid = stock->grid();
        // Taken again, because a bookmark belongs to the list it came from and grid now points to
        // the stock window.
        bookmark = grid->Bookmark();
        // Column numbers count hidden columns as well: 施行ずみ is the second caption shown but column
        // 2, counting from 0.
        QCOMPARE(grid->Columns().Item(2).CellText(bookmark), QStringLiteral("済"));
        QCOMPARE(grid->Columns().Item(3).CellText(bookmark), QStringLiteral("2026/05/01"));
        QCOMPARE(grid->Columns().Item(6).CellText(bookmark), QStringLiteral("1,500"));
        QCOMPARE(grid->Columns().Item(5).CellText(bookmark), QStringLiteral("ボールペン"));
        // The date is the day the test runs, so no fixed text can be expected here.
        QVERIFY(!grid->Columns().Item(4).CellText(bookmark).isEmpty()); // confirmed today
    }

    // In the expected strings a plus means enabled and a minus disabled. In these windows a
    // deleted row closes editing and opens undelete, while BTN_DELETE stays enabled on it. An
    // empty list closes editing too, yet leaves undelete enabled. BTN_CHKSTOCK is off only in the
    // row with an empty list, so a deleted product can still have its stock checked.
    void listRowRule_data()
    {
        QTest::addColumn<BrowserKind>("kind");
        QTest::addColumn<int>("rights");
        QTest::addColumn<QString>("row"); // live, deleted, none (empty list)
        QTest::addColumn<QString>("expected");
        const auto C = BrowserKind::Customer, P = BrowserKind::Product;
        // Shared by the live rows of the customer window: admin, staff and reader get the same
        // states, because on a live row the rule does not depend on the rights.
        const QString e = QStringLiteral("BTN_EDIT+ BTN_DELETE+ BTN_UNDELETE-");
        QTest::newRow("customer admin, live") << C << 0xff << "live" << e;
        QTest::newRow("customer admin, deleted") << C << 0xff << "deleted"
                                                 << "BTN_EDIT- BTN_DELETE+ BTN_UNDELETE+";
        QTest::newRow("customer manager, deleted") << C << 0x10 << "deleted"
                                                   << "BTN_EDIT- BTN_DELETE+ BTN_UNDELETE+";
        QTest::newRow("customer staff, live") << C << 0x01 << "live" << e;
        QTest::newRow("customer staff, empty list") << C << 0x01 << "none"
                                                    << "BTN_EDIT- BTN_DELETE- BTN_UNDELETE+";
        // Registration passes the visibility mask but not the row mask: the
        // rule never touches BTN_DELETE.
        QTest::newRow("customer registration, empty list") << C << 0x08 << "none"
                                                           << "BTN_EDIT- BTN_DELETE+ BTN_UNDELETE+";
        QTest::newRow("customer reader, live") << C << 0x20 << "live" << e;
        QTest::newRow("product manager, deleted")
            << P << 0x20 << "deleted"
            << "BTN_EDIT- BTN_DELETE+ BTN_UNDELETE+ BTN_CHKSTOCK+";
        QTest::newRow("product staff, live") << P << 0x04 << "live"
                                             << "BTN_EDIT+ BTN_DELETE+ BTN_UNDELETE- BTN_CHKSTOCK+";
        QTest::newRow("product staff, empty list")
            << P << 0x04 << "none"
            << "BTN_EDIT- BTN_DELETE- BTN_UNDELETE+ BTN_CHKSTOCK-";
    }

    void listRowRule()
    {
        QFETCH(BrowserKind, kind);
        QFETCH(int, rights);
        QFETCH(QString, row);
        QFETCH(QString, expected);
        BrowserFixture db;
        const bool customer = kind == BrowserKind::Customer;
        // -1 stands for no record; it is the sign further down not to move the cursor in an empty
        // list.
        qint32 id = -1;
        if (row != QLatin1String("none")) {
            // A record goes in ahead of the tested one, so the window opens on another row and the
            // states come from the move to the tested row, not from the opening. Both kinds are
            // entered, whichever window is tested.
            db.customer(QStringLiteral("先頭"));
            db.product(QStringLiteral("先頭"));
            id =
                customer ? db.customer(QStringLiteral("対象")) : db.product(QStringLiteral("対象"));
            // Deleted while the fixture still has its starting rights; the rights of the test are
            // set after this, since the server checks them on each command.
            if (row == QLatin1String("deleted")) {
                if (customer)
                    CreateObject<ICustomer>(kCustomerComponent)->DeleteCustomer(id);
                else
                    CreateObject<IProduct>(kProductComponent)->DeleteProduct(id);
            }
        }
        db.setRights(rights);
        auto form = openBrowser(kind);
        if (id != -1)
            moveTo(form->recordSet(), id);
        QStringList names{"BTN_EDIT", "BTN_DELETE", "BTN_UNDELETE"};
        if (!customer)
            names << QStringLiteral("BTN_CHKSTOCK");
        // The names go in the order of the expected text, which states() builds from them.
        QCOMPARE(states(form.get(), names), expected);
    }

    // Clicking a row in the grid makes it current and runs the rule.
    void clickingARowRunsTheRule()
    {
        BrowserFixture db;
        db.customer(QStringLiteral("甲"));
        // Entered second and then deleted, so it stands at row 1 under the starting sort by ID,
        // while the window opens on the live customer at row 0.
        const qint32 b = db.customer(QStringLiteral("乙"));
        CreateObject<ICustomer>(kCustomerComponent)->DeleteCustomer(b);
        auto form = openBrowser(BrowserKind::Customer);
        DataGrid* grid = form->grid();
        QVERIFY(button(form.get(), "BTN_EDIT")->isEnabled());
        const QRect row = grid->visualRect(grid->model()->index(1, 2));
        // An item view takes its mouse events on the viewport, and visualRect() is measured there
        // too; a click sent to the grid itself would miss the row by the height of the header.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, row.center());
        QCOMPARE(currentId(form->recordSet()), b);
        QCOMPARE(states(form.get(), {"BTN_EDIT", "BTN_UNDELETE"}),
                 QStringLiteral("BTN_EDIT- BTN_UNDELETE+"));
    }

    // One table for the two things that decide the states of a movement: what the row is, and for
    // a shipment also which row was current before it. A confirmed receipt is closed to editing
    // and deleting, and the two confirmation buttons change places: BTN_DUE goes off and
    // BTN_CANCELDUE comes on.
    void stockRowRule_data()
    {
        QTest::addColumn<int>("rights");
        // Matters for shipments, where BTN_UNDELETE is left as the earlier row had it. For
        // receipts the rule sets every button, so the earlier row has no effect.
        QTest::addColumn<QString>("before"); // the row visited first
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("expected");
        // Receipts for a stock manager, as the design's table lists them.
        QTest::newRow("open receipt")
            << 0x20 << "open"
            << "open"
            << "BTN_EDIT+ BTN_DELETE+ BTN_UNDELETE- BTN_DUE+ BTN_CANCELDUE-";
        QTest::newRow("confirmed receipt")
            << 0x20 << "open"
            << "confirmed"
            << "BTN_EDIT- BTN_DELETE- BTN_UNDELETE- BTN_DUE- BTN_CANCELDUE+";
        // Deleting does not close BTN_DUE: it depends on the confirmation and not on the deleted
        // flag, as the next row shows with both flags set.
        QTest::newRow("deleted receipt")
            << 0x20 << "open"
            << "deleted"
            << "BTN_EDIT- BTN_DELETE+ BTN_UNDELETE+ BTN_DUE+ BTN_CANCELDUE-";
        QTest::newRow("deleted confirmed receipt")
            << 0x20 << "open"
            << "deletedConfirmed"
            << "BTN_EDIT- BTN_DELETE- BTN_UNDELETE+ BTN_DUE- BTN_CANCELDUE+";
        // A quantity of 0 gives the same states as an open receipt of 5, so a comparison that let
        // 0 fall on the side of the shipments would fail here.
        QTest::newRow("receipt of nothing counts as a receipt")
            << 0x20 << "open"
            << "zero"
            << "BTN_EDIT+ BTN_DELETE+ BTN_UNDELETE- BTN_DUE+ BTN_CANCELDUE-";
        // A shipment closes the row commands; undelete keeps the previous state.
        QTest::newRow("shipment after a deleted receipt")
            << 0x20 << "deleted"
            << "shipment"
            << "BTN_EDIT- BTN_DELETE- BTN_UNDELETE+ BTN_DUE- BTN_CANCELDUE-";
        // The same shipment as in the row above, reached from an open receipt: that one turned
        // undelete off, and off it stays.
        QTest::newRow("shipment after an open receipt")
            << 0x20 << "open"
            << "shipment"
            << "BTN_EDIT- BTN_DELETE- BTN_UNDELETE- BTN_DUE- BTN_CANCELDUE-";
        // Stock staff: confirmation cannot be cancelled by them, the button
        // keeps what the first step gave it (and stays hidden).
        QTest::newRow("staff, confirmed receipt")
            << 0x04 << "open"
            << "confirmed"
            << "BTN_EDIT- BTN_DELETE- BTN_UNDELETE- BTN_DUE- BTN_CANCELDUE+";
        QTest::newRow("staff, open receipt")
            << 0x04 << "open"
            << "open"
            << "BTN_EDIT+ BTN_DELETE+ BTN_UNDELETE- BTN_DUE+ BTN_CANCELDUE-";
        // Without stock rights the rule leaves BTN_DELETE as it was designed.
        QTest::newRow("reader, shipment")
            << 0x01 << "open"
            << "shipment"
            << "BTN_EDIT- BTN_DELETE+ BTN_UNDELETE- BTN_DUE- BTN_CANCELDUE-";
    }

    // Builds one movement of each sort, then visits two of them in the window. All six are in the
    // list for each row of the table, so that the list itself is not what makes the difference.
    void stockRowRule()
    {
        QFETCH(int, rights);
        QFETCH(QString, before);
        QFETCH(QString, row);
        QFETCH(QString, expected);
        BrowserFixture db;
        auto product = CreateObject<IProduct>(kProductComponent);
        const qint32 p = db.product(QStringLiteral("品"));
        // The keys are the words used in the table's before and row columns.
        QHash<QString, qint32> id;
        id[QStringLiteral("open")] = db.receipt(p, QStringLiteral("2026/05/01"), 5);
        id[QStringLiteral("confirmed")] = db.receipt(p, QStringLiteral("2026/05/02"), 5);
        product->ConfirmStock(id[QStringLiteral("confirmed")]);
        id[QStringLiteral("deleted")] = db.receipt(p, QStringLiteral("2026/05/03"), 5);
        product->DeleteStock(id[QStringLiteral("deleted")]);
        id[QStringLiteral("deletedConfirmed")] = db.receipt(p, QStringLiteral("2026/05/04"), 5);
        product->ConfirmStock(id[QStringLiteral("deletedConfirmed")]);
        id[QStringLiteral("zero")] = db.receipt(p, QStringLiteral("2026/05/05"), 0);
        // Entered last, so it has the highest ID and heads the list under the starting sort by ID
        // DESC. The window therefore opens on the shipment, and a visit to another row is needed
        // to give BTN_UNDELETE a known state first.
        id[QStringLiteral("shipment")] = db.shipment(p, QStringLiteral("2026/05/06"), 3, 900);
        // A confirmed movement cannot be deleted through the server; mark it
        // deleted as an older database may hold it.
        Database(db.path(), kAdmin)
            .run(QStringLiteral("UPDATE STOCK SET DELETEDFLAG = 1 WHERE ID = ?"),
                 {id[QStringLiteral("deletedConfirmed")]});
        // The component was made under the starting rights and is let go before they change.
        product.reset();
        db.setRights(rights);
        auto form = openBrowser(BrowserKind::Stock);
        // contains() is asked first because operator[] on a QHash adds a missing key with the
        // value 0. The row is visited only if the list holds it, as moveTo() is meant for an ID
        // that can be found.
        if (id.contains(before) && form->recordSet()->RecordCount() > 0) {
            if (ids(form->recordSet()).contains(id[before]))
                moveTo(form->recordSet(), id[before]);
        }
        moveTo(form->recordSet(), id[row]);
        // Makes sure that the cursor got there before the buttons are compared; otherwise the
        // states of another row could pass for this one's.
        QCOMPARE(currentId(form->recordSet()), id[row]);
        QCOMPARE(states(form.get(),
                        {"BTN_EDIT", "BTN_DELETE", "BTN_UNDELETE", "BTN_DUE", "BTN_CANCELDUE"}),
                 expected);
    }

    void failedRightsRead_data()
    {
        QTest::addColumn<BrowserKind>("kind");
        QTest::addColumn<QString>("title");
        QTest::newRow("customers") << BrowserKind::Customer << "顧客情報の環境設定エラー";
        QTest::newRow("products") << BrowserKind::Product << "製品情報の環境設定エラー";
        QTest::newRow("stock") << BrowserKind::Stock << "入出庫情報の環境設定エラー";
    }

    // The utility component is where the window gets its rights, and here it cannot even be
    // created. The window still opens, treats the user as one without rights and skips the loading
    // of the list.
    void failedRightsRead()
    {
        QFETCH(BrowserKind, kind);
        QFETCH(QString, title);
        BrowserFixture db;
        // With a customer in the database, the empty grid at the end shows for the customer window
        // that the list was not read, and not that there was nothing to read.
        db.customer(QStringLiteral("甲"));
        // The return type is written out because the lambda has no return statement: serverDown()
        // does not come back, and without the type the lambda would count as returning void.
        ComponentRegistry::Override utility(
            kUtilityComponent, []() -> std::unique_ptr<Component> { fakes::serverDown(); });
        auto form = openBrowser(kind);
        QCOMPARE(messages(), QStringList{title + QLatin1Char('|') + kServerDown});
        QCOMPARE(form->rights(), 0);
        // The same caption as for a user who may only look, which fits the rights of 0.
        QCOMPARE(button(form.get(), "BTN_EDIT")->text(), QStringLiteral("詳細"));
        for (const char* n : {"BTN_NEW", "BTN_DELETE", "BTN_UNDELETE"})
            QVERIFY2(!button(form.get(), n)->isVisible(), n);
        // The two confirmation buttons are looked for in the stock window alone.
        if (kind == BrowserKind::Stock) {
            QVERIFY(!button(form.get(), "BTN_DUE")->isVisible());
            QVERIFY(!button(form.get(), "BTN_CANCELDUE")->isVisible());
        }
        QVERIFY(!form->recordSet()); // the list was not loaded
        QCOMPARE(form->grid()->rowCountShown(), 0);
        // Nothing fails in that state.
        button(form.get(), "BTN_EDIT")->click();
        button(form.get(), "BTN_SEARCH")->click();
        clickHeader(form->grid(), 0);
        // One message from BTN_EDIT and one from BTN_SEARCH. The header click adds none, as a sort
        // without a list is simply kept for the next load.
        QCOMPARE(messages().size(), 2);
    }
};

// Each of these test files has its own main and runs as a program of its own, so initTestCase()
// has to set up fonts, environment and test mode anew in each.
QTEST_MAIN(TestBrowserRights)
#include "tst_browserrights.moc"
