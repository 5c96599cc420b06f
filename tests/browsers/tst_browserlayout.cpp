// The order and the layout a list window keeps: header clicks and the sort
// key, the column chooser, and what a window remembers per login.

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

// The tests follow three pieces of state: the sort string, the direction the next sort will take
// (sortAscending()), and the set of shown columns, which also fills the search combo. Header
// clicks and F6 change the first two, the column chooser changes the third. The tests then reload,
// close or reopen the window to see which of them last. A window starts with sortAscending()
// false, which is why the first sort in a fresh window is a descending one.
class TestBrowserLayout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        prepareEnvironment();
        design::installDesignedFonts();
        MessageBox::setTestMode(true);
    }
    void init() { MessageBox::clear(); }

    // F6 sorts by the column the cursor is in, as a click on its header
    // does; the cursor stays there, so that F6 again reverses the order.
    void sortKeyFollowsTheCurrentColumn()
    {
        BrowserFixture db;
        for (const char* name : {"乙", "甲", "丙"})
            db.customer(QString::fromUtf8(name));
        auto form = openBrowser(BrowserKind::Customer);
        form->activateWindow();
        // The grid can take the keyboard focus only in an active window, so the test waits for
        // that before it sends keys.
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        DataGrid* grid = form->grid();
        grid->setFocus();
        // Column 2 is the NAME column; F6 takes its column from this index.
        grid->setCurrentIndex(grid->model()->index(0, 2));
        QTest::keyClick(grid, Qt::Key_F6);
        QCOMPARE(form->sortString(), QStringLiteral("NAME DESC"));
        // The window's own string and the sort of the record set are separate values, so both are
        // checked.
        QCOMPARE(form->recordSet()->Sort(), QStringLiteral("NAME DESC"));
        QCOMPARE(grid->currentIndex().column(), 2);
        QTest::keyClick(grid, Qt::Key_F6);
        QCOMPARE(form->sortString(), QStringLiteral("NAME"));
        QTest::keyClick(grid, Qt::Key_Right);
        QTest::keyClick(grid, Qt::Key_F6);
        // The direction belongs to the window and not to a column. Three presses give descending,
        // ascending, descending, so the first press on ZIP sorts downwards although ZIP was not
        // sorted before.
        QCOMPARE(form->sortString(), QStringLiteral("ZIP DESC"));
        QVERIFY(grid->horizontalHeader()->toolTip().contains(QStringLiteral("F6")));
        QVERIFY(messages().isEmpty());
    }

    void headerClicksAlternateTheDirection()
    {
        BrowserFixture db;
        // Names and readings run in the same order but differ from the order of entry: by ID a, b,
        // c; by name or reading b, a, c, because customer b is called "a". So each sort below can
        // be told from the order by ID.
        const qint32 a = db.customer(QStringLiteral("b"), QStringLiteral("い"));
        const qint32 b = db.customer(QStringLiteral("a"), QStringLiteral("あ"));
        const qint32 c = db.customer(QStringLiteral("c"), QStringLiteral("う"));
        auto form = openBrowser(BrowserKind::Customer);
        QCOMPARE(ids(form->recordSet()), (QList<int>{a, b, c}));
        QCOMPARE(form->sortString(), QStringLiteral("ID"));
        DataGrid* grid = form->grid();
        // Descending by name gives "c", "b", "a", which are the customers c, a, b.
        clickHeader(grid, 2); // 顧客名, first click descending
        QCOMPARE(form->sortString(), QStringLiteral("NAME DESC"));
        QCOMPARE(ids(form->recordSet()), (QList<int>{c, a, b}));
        clickHeader(grid, 2);
        QCOMPARE(ids(form->recordSet()), (QList<int>{b, a, c}));
        clickHeader(grid, 1); // another column goes on alternating: descending
        QCOMPARE(form->sortString(), QStringLiteral("YOMIGANA DESC"));
        QCOMPARE(ids(form->recordSet()), (QList<int>{c, a, b}));
        clickHeader(grid, -1); // no column: nothing happens
        QCOMPARE(form->sortString(), QStringLiteral("YOMIGANA DESC"));
        // The grid shows the new order, and a reload keeps it.
        QCOMPARE(grid->model()->index(0, 0).data().toString(), QString::number(c));
        // The cursor is put on a, which is neither the first row nor the last. After the reload it
        // has to be on a again, at row 1 of c, a, b, so a cursor that merely went back to the top
        // would be noticed.
        moveTo(form->recordSet(), a);
        button(form.get(), "BTN_REFRESH")->click();
        QCOMPARE(ids(form->recordSet()), (QList<int>{c, a, b}));
        QCOMPARE(currentId(form->recordSet()), a);
        QCOMPARE(grid->currentIndex().row(), 1);
    }

    void stockStartsNewestFirst()
    {
        BrowserFixture db;
        const qint32 p = db.product(QStringLiteral("品"));
        // s1 is entered first and gets the lower ID, so a descending sort by ID puts s2 on top.
        // The key is the ID, not the date.
        const qint32 s1 = db.receipt(p, QStringLiteral("2026/05/01"), 1);
        const qint32 s2 = db.receipt(p, QStringLiteral("2026/05/02"), 1);
        auto form = openBrowser(BrowserKind::Stock);
        QCOMPARE(form->sortString(), QStringLiteral("ID DESC"));
        QCOMPARE(ids(form->recordSet()), (QList<int>{s2, s1}));
        QVERIFY(!control<QCheckBox>(form.get(), "CHK_FILTER")->isChecked());
    }

    // Follows one window through three uses of the chooser: OK with two changes, Cancel, and OK
    // with nothing ticked. After each, the search combo has to match the columns shown. The list
    // in the dialog has one entry for each grid column, hidden ones included, so its row numbers
    // are the grid's column numbers.
    void columnChooserChangesTheSearchColumns()
    {
        BrowserFixture db;
        db.customer(QStringLiteral("甲"));
        auto form = openBrowser(BrowserKind::Customer);
        auto* combo = control<QComboBox>(form.get(), "COMBO_SEARCHFIELD");
        QCOMPARE(combo->currentText(), QStringLiteral("顧客名"));
        QStringList listed;
        // The state of the list is noted before it is changed, so that listed holds the columns as
        // designed. It is captured by reference and filled during the click on BTN_VIEW, and so
        // may be read only after that click.
        whenModal([&listed](QWidget* modal) {
            auto* list = control<QListWidget>(modal, "LIST_GRIDCAPTION");
            for (int i = 0; i < list->count(); ++i)
                listed << list->item(i)->text() + (list->item(i)->checkState() == Qt::Checked
                                                       ? QStringLiteral("+")
                                                       : QStringLiteral("-"));
            list->item(13)->setCheckState(Qt::Checked);  // 削除ずみ
            list->item(2)->setCheckState(Qt::Unchecked); // 顧客名
            button(modal, "BTN_OK")->click();
        });
        button(form.get(), "BTN_VIEW")->click();
        // Entries 8 to 13 cover the border between shown and hidden: 締め日 is ticked, the five after
        // it are not.
        QCOMPARE(listed.mid(8), (QStringList{"締め日+", "作成者-", "作成日-", "最終更新者-",
                                             "最終更新日-", "削除ずみ-"}));
        QStringList items = comboItems(combo);
        QVERIFY(!items.contains(QStringLiteral("顧客名")));
        // The combo follows the order of the columns, so column 13 comes last although it was
        // ticked before column 2 was unticked.
        QCOMPARE(items.last(), QStringLiteral("削除ずみ"));
        // The search column went with its column: the first shown one stands in.
        QCOMPARE(combo->currentIndex(), 0);
        // The cell of the newly shown column already has its text, without a reload: the customer
        // is live, so the deleted flag reads いいえ.
        QCOMPARE(form->grid()->Columns().Item(13).CellText(form->grid()->Bookmark()),
                 QStringLiteral("いいえ"));
        // A reload keeps the choice; Cancel refills the list all the same.
        button(form.get(), "BTN_REFRESH")->click();
        QVERIFY(!form->grid()->Columns().Item(2).Visible());
        QVERIFY(form->grid()->Columns().Item(13).Visible());
        // A search column still shown stays chosen.
        combo->setCurrentIndex(1);
        // Index 1 is よみがな, after the customer number. Cancel fills the combo again, which would
        // lose the choice if the window did not pick the same column out once more.
        whenModal([](QWidget* modal) { button(modal, "BTN_CANCEL")->click(); });
        button(form.get(), "BTN_VIEW")->click();
        QCOMPARE(comboItems(combo), items);
        QCOMPARE(combo->currentText(), QStringLiteral("よみがな"));
        // With no column shown there is nothing to search in.
        whenModal([](QWidget* modal) {
            auto* list = control<QListWidget>(modal, "LIST_GRIDCAPTION");
            for (int i = 0; i < list->count(); ++i)
                list->item(i)->setCheckState(Qt::Unchecked);
            button(modal, "BTN_OK")->click();
        });
        button(form.get(), "BTN_VIEW")->click();
        // An empty combo has index -1, and a search then answers with a message instead of looking
        // in some column.
        QCOMPARE(combo->currentIndex(), -1);
        button(form.get(), "BTN_SEARCH")->click();
        QCOMPARE(messages(), QStringList{QStringLiteral("検索エラー|検索列が選択されていません")});
    }

    // Closed, a window keeps the columns chosen in the chooser, its sort and
    // its search column for the login it ran for; another login at the same
    // desk opens it as designed.
    void layoutIsKeptPerLogin()
    {
        // Everything is stored for the login name, so the test opens the same kind of window three
        // times: to change it, to see it again as the same login, and to see it as another one.
        BrowserFixture db;
        db.customer(QStringLiteral("甲"));
        db.customer(QStringLiteral("乙"));
        {
            // The first window lives in its own scope so that it is closed and gone before the
            // second opens.
            auto form = openBrowser(BrowserKind::Customer);
            QCOMPARE(form->login(), osLoginName());
            whenModal([](QWidget* modal) {
                auto* list = control<QListWidget>(modal, "LIST_GRIDCAPTION");
                list->item(9)->setCheckState(Qt::Checked);   // 作成者
                list->item(4)->setCheckState(Qt::Unchecked); // 住所
                button(modal, "BTN_OK")->click();
            });
            button(form.get(), "BTN_VIEW")->click();
            clickHeader(form->grid(), 2);
            auto* combo = control<QComboBox>(form.get(), "COMBO_SEARCHFIELD");
            // Looked up by its text, because the place in the combo depends on which columns are
            // shown: with 住所 hidden, 電話番号 has moved up by one.
            combo->setCurrentIndex(combo->findText(QStringLiteral("電話番号")));
            QVERIFY(form->close());
        }
        // Puts the layout into five strings, so that one comparison covers it: the shown fields in
        // column order, the window's sort, the record set's sort, the direction for the next
        // click, and the search column.
        const auto layoutOf = [](FormBrowser* form) {
            const DataGridColumns& columns = form->grid()->Columns();
            QStringList shown;
            for (int i = 0; i < columns.Count(); ++i) {
                if (columns.Item(i).Visible())
                    shown << columns.Item(i).DataField();
            }
            return QStringList{
                shown.join(QLatin1Char(',')), form->sortString(), form->recordSet()->Sort(),
                form->sortAscending() ? QStringLiteral("asc") : QStringLiteral("desc"),
                control<QComboBox>(form, "COMBO_SEARCHFIELD")->currentText()};
        };
        auto again = openBrowser(BrowserKind::Customer);
        // ADDRESS is gone and MADEUSER added at its place in the column order. The sort is NAME
        // DESC and yet the direction is "asc", because the one header click sorted downwards and
        // then turned the direction for the next.
        QCOMPARE(layoutOf(again.get()),
                 (QStringList{"ID,YOMIGANA,NAME,ZIP,TELEPHONE,FAX,MEMO,BILLDAY,MADEUSER",
                              "NAME DESC", "NAME DESC", "asc", "電話番号"}));
        // Widths as designed for the column shown again.
        QCOMPARE(again->grid()->horizontalHeader()->sectionSize(9),
                 design::px(again->grid(), 1515));
        again.reset();

        // The same data opened as another login with full rights. The window takes its login from
        // the utility component, so replacing that component is enough to change the user. The
        // lambda holds its own shared pointer, which keeps the database alive for as long as the
        // override may be asked for a component.
        std::shared_ptr<Database> other = db.as(otherLogin(QStringLiteral("tanaka")), 0xff);
        ComponentRegistry::Override utility(
            kUtilityComponent, [other] { return std::make_unique<SqlUtility>(other); });
        auto theirs = openBrowser(BrowserKind::Customer);
        QCOMPARE(theirs->login(), otherLogin(QStringLiteral("tanaka")));
        QCOMPARE(layoutOf(theirs.get()),
                 (QStringList{"ID,YOMIGANA,NAME,ZIP,ADDRESS,TELEPHONE,FAX,MEMO,BILLDAY", "ID", "ID",
                              "desc", "顧客名"}));
        QVERIFY(messages().isEmpty());
    }

    // A layout naming columns the window does not have (an older or damaged
    // file) is passed over quietly.
    void unknownLayoutOpensAsDesigned()
    {
        BrowserFixture db;
        db.product(QStringLiteral("鉛筆"));
        // Each part of the layout is wrong in its own way of use: the shown fields, the sort and
        // the search field all name a column that is not there.
        ListLayout junk;
        junk.shownFields = QStringList{QStringLiteral("COLOUR")};
        junk.sort = QStringLiteral("COLOUR DESC");
        // Differs from the starting value on purpose of the check below: when the sort is passed
        // over, its direction has to be passed over with it.
        junk.sortAscending = true;
        junk.searchField = QStringLiteral("COLOUR");
        // Has to be saved before the window opens, and under the login the window will run for, or
        // it would not be read at all.
        ListLayout::save(QStringLiteral("FormProduct"), osLoginName(), junk);
        auto form = openBrowser(BrowserKind::Product);
        QVERIFY(form->recordSet());
        QCOMPARE(form->sortString(), QStringLiteral("ID"));
        QVERIFY(!form->sortAscending());
        // A list of shown fields without one known name must not end in a grid with every column
        // hidden.
        QVERIFY(form->grid()->Columns().Item(2).Visible());
        QCOMPARE(control<QComboBox>(form.get(), "COMBO_SEARCHFIELD")->currentText(),
                 QStringLiteral("製品名"));
        QVERIFY(messages().isEmpty());
    }

    // Columns hidden at start, ticked after the list has loaded, show at
    // their designed widths, also after a reload.
    void tickedColumnsShowAtTheirDesignedWidth_data()
    {
        QTest::addColumn<BrowserKind>("kind");
        QTest::newRow("customers") << BrowserKind::Customer;
        QTest::newRow("products") << BrowserKind::Product;
        QTest::newRow("stock") << BrowserKind::Stock;
    }

    void tickedColumnsShowAtTheirDesignedWidth()
    {
        QFETCH(BrowserKind, kind);
        BrowserFixture db;
        seed(db, kind);
        auto form = openBrowser(kind);
        QVERIFY(form->recordSet());
        // These are the definitions of the design, so visible here tells how a column starts and
        // stays the same when the chooser shows or hides it. Definition i belongs to grid column
        // i.
        const QList<GridColumnDef>& columns = form->table().columns;
        QList<int> hidden;
        for (int i = 0; i < columns.size(); ++i) {
            if (!columns[i].visible)
                hidden << i;
        }
        // Guards the test itself: if no column started hidden, ticking them all would prove
        // nothing.
        QVERIFY(!hidden.isEmpty());
        whenModal([](QWidget* modal) {
            auto* list = control<QListWidget>(modal, "LIST_GRIDCAPTION");
            for (int i = 0; i < list->count(); ++i)
                list->item(i)->setCheckState(Qt::Checked);
            button(modal, "BTN_OK")->click();
        });
        button(form.get(), "BTN_VIEW")->click();
        DataGrid* grid = form->grid();
        // The first pass checks the grid right after the chooser, the second after the refresh
        // that ends the first pass. Widths are compared in pixels, converted from the design's
        // units for this grid.
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < columns.size(); ++i) {
                QVERIFY2(grid->Columns().Item(i).Visible(), qPrintable(columns[i].caption));
                QCOMPARE(grid->horizontalHeader()->sectionSize(i),
                         design::px(grid, columns[i].width));
            }
            button(form.get(), "BTN_REFRESH")->click();
        }
        QVERIFY(messages().isEmpty());
    }

    // Without a list a header click still sets the order and turns the
    // direction; the next load that succeeds applies it.
    void headerClickWithoutAListIsKept()
    {
        // The same three customers as in headerClicksAlternateTheDirection, so the orders to
        // expect are the same: upwards b, a, c and downwards c, a, b.
        BrowserFixture db;
        const qint32 a = db.customer(QStringLiteral("b"), QStringLiteral("い"));
        const qint32 b = db.customer(QStringLiteral("a"), QStringLiteral("あ"));
        const qint32 c = db.customer(QStringLiteral("c"), QStringLiteral("う"));
        auto form = openBrowser(BrowserKind::Customer);
        {
            CustomerFails failing(kCustomerComponent, FailingCustomer::List);
            button(form.get(), "BTN_REFRESH")->click();
            QCOMPARE(messages().size(), 1);
            QVERIFY(!form->recordSet());
            // The first click writes NAME DESC and turns the direction to ascending; the second
            // uses that for YOMIGANA, without DESC, and turns it back. Both happen with no record
            // set to sort.
            clickHeader(form->grid(), 2);
            QCOMPARE(form->sortString(), QStringLiteral("NAME DESC"));
            QVERIFY(form->sortAscending());
            clickHeader(form->grid(), 1);
            QCOMPARE(form->sortString(), QStringLiteral("YOMIGANA"));
            QVERIFY(!form->sortAscending());
            QVERIFY(messages().isEmpty());
        }
        // The failure has ended with its scope. The list comes back in the order of the last
        // click, and the click after it goes on with DESC.
        button(form.get(), "BTN_REFRESH")->click();
        QVERIFY(messages().isEmpty());
        QCOMPARE(ids(form->recordSet()), (QList<int>{b, a, c}));
        clickHeader(form->grid(), 1);
        QCOMPARE(ids(form->recordSet()), (QList<int>{c, a, b}));
    }
};

QTEST_MAIN(TestBrowserLayout)
#include "tst_browserlayout.moc"
