// The three list windows against a real temporary database: their load by
// rights, the row-move rules, sorting, the commands that change records, the
// column chooser, the search box, the stock commands and filter, and what
// happens when the server fails.

#include "BrowserFixture.h"
#include "DataGrid.h"
#include "Design.h"
#include "EditorDialog.h"
#include "FailingComponents.h"
#include "FormChkStock.h"
#include "FormEditCustomer.h"
#include "FormEditProduct.h"
#include "FormEditStock.h"
#include "FormSetGrid.h"
#include "FormStockFilter.h"
#include "PrinterModule.h"
#include "SqlCustomer.h"
#include "SqlProduct.h"
#include "SqlUtility.h"
#include "TestSupport.h"
#include "WindowState.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

using namespace velmora;
using namespace velmora::test;
using fakes::CustomerFails;
using fakes::FailingCustomer;
using fakes::FailingProduct;
using fakes::kServerDown;
using fakes::ProductFails;

Q_DECLARE_METATYPE(velmora::BrowserKind)

namespace {

const QString kLoadFailed = QStringLiteral("サーバーとの接続に失敗");

// Enabled state of the named buttons, as a text such as "EDIT+ DELETE- ".
QString states(QWidget* form, const QStringList& names)
{
    QString s;
    for (const QString& n : names) {
        QAbstractButton* b = button(form, n.toLatin1().constData());
        s += n + (b->isEnabled() ? QStringLiteral("+ ") : QStringLiteral("- "));
    }
    return s.trimmed();
}

QStringList comboItems(QComboBox* combo)
{
    QStringList v;
    for (int i = 0; i < combo->count(); ++i)
        v << combo->itemText(i);
    return v;
}

void clickHeader(DataGrid* grid, int column)
{
    Q_EMIT grid->horizontalHeader()->sectionClicked(column);
}

// The three windows' editor cases: the box a test types into, its field in
// the list and its grid column, the grid row a new record is sorted to (stock
// movements are listed newest first), rights the server refuses a save for,
// and the editor's title for a failed save.
struct EditorCase {
    const char* name;
    BrowserKind kind;
    QString box;
    QString field;
    int column;
    int newRow;
    int refusedRights;
    QString saveTitle;
};

const QList<EditorCase>& editorCases()
{
    static const QList<EditorCase> cases{
        {"customers", BrowserKind::Customer, QStringLiteral("TXT_CUSTOMERNAME"),
         QStringLiteral("NAME"), 2, 2, Rights::StockManager, QStringLiteral("顧客の更新エラー")},
        {"products", BrowserKind::Product, QStringLiteral("TXT_PRODUCTNAME"),
         QStringLiteral("PRODUCTNAME"), 2, 2, Rights::CustomerStaff,
         QStringLiteral("製品の更新エラー")},
        {"stock", BrowserKind::Stock, QStringLiteral("TXT_MEMO"), QStringLiteral("MEMO"), 7, 0,
         Rights::CustomerStaff, QStringLiteral("入庫情報の更新エラー")},
    };
    return cases;
}

// Two records for the window `kind`, the older first.
QList<qint32> seed(BrowserFixture& db, BrowserKind kind)
{
    switch (kind) {
    case BrowserKind::Customer:
        return {db.customer(QStringLiteral("一")), db.customer(QStringLiteral("二"))};
    case BrowserKind::Product:
        return {db.product(QStringLiteral("一")), db.product(QStringLiteral("二"))};
    case BrowserKind::Stock:
        break;
    }
    const qint32 p = db.product(QStringLiteral("品"));
    return {db.receipt(p, QStringLiteral("2026/05/01"), 4),
            db.receipt(p, QStringLiteral("2026/05/02"), 4)};
}

// Fills an editor's new record: `text` in `box`, and for a stock movement
// the product, date and quantity it needs.
void fillNewRecord(QWidget* editor, BrowserKind kind, const QString& box, const QString& text)
{
    if (kind == BrowserKind::Stock) {
        auto* combo = control<QComboBox>(editor, "COMBO_PRODUCT");
        combo->setCurrentIndex(combo->findText(QStringLiteral("品")));
        control<QLineEdit>(editor, "TXT_WILLDATE")->setText(QStringLiteral("2026/05/10"));
        control<QLineEdit>(editor, "TXT_NUMBER")->setText(QStringLiteral("3"));
    }
    control<QLineEdit>(editor, box.toLatin1().constData())->setText(text);
}

qint32 editorId(BrowserKind kind)
{
    switch (kind) {
    case BrowserKind::Customer:
        return FormEditCustomer::instance()->CustomerID;
    case BrowserKind::Product:
        return FormEditProduct::instance()->PRODUCTID;
    case BrowserKind::Stock:
        break;
    }
    return FormEditStock::instance()->StockID;
}

QString componentOf(BrowserKind kind)
{
    return kind == BrowserKind::Customer ? kCustomerComponent : kProductComponent;
}

// The window's component working on `database`, for the login it was opened for.
ComponentRegistry::Factory sqlComponentOn(BrowserKind kind, std::shared_ptr<Database> database)
{
    if (kind == BrowserKind::Customer)
        return [database]() -> std::unique_ptr<Component> {
            return std::make_unique<SqlCustomer>(database);
        };
    return [database]() -> std::unique_ptr<Component> {
        return std::make_unique<SqlProduct>(database);
    };
}

// The text the grid shows in `column` of its one selected row.
QString selectedCell(DataGrid* grid, int column)
{
    const QModelIndexList rows = grid->selectionModel()->selectedRows();
    if (rows.size() != 1)
        return QStringLiteral("<%1 rows selected>").arg(rows.size());
    return grid->model()->index(rows[0].row(), column).data().toString();
}

// The editors live on from test to test; these tests start with fresh ones,
// which read the rights on the test's own database.
void discardEditors()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (qobject_cast<EditorDialog*>(window))
            delete window;
    }
}

void search(QWidget* form, const QString& caption, const QString& text, bool up = false)
{
    auto* combo = control<QComboBox>(form, "COMBO_SEARCHFIELD");
    combo->setCurrentIndex(combo->findText(caption));
    control<QLineEdit>(form, "TXT_SEARCH")->setText(text);
    control<QRadioButton>(form, up ? "OPT_UP" : "OPT_DOWN")->setChecked(true);
    button(form, "BTN_SEARCH")->click();
}

} // namespace

class TestBrowsers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        prepareEnvironment();
        design::installDesignedFonts();
        MessageBox::setTestMode(true);
    }
    void init() { MessageBox::clear(); }

    // --- design and load --------------------------------------------------

    void designOfTheWindow_data()
    {
        QTest::addColumn<BrowserKind>("kind");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("gridName");
        QTest::addColumn<int>("naviHeight");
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
        auto* grid = control<DataGrid>(form.get(), gridName.toLatin1().constData());
        QVERIFY(grid);
        QCOMPARE(grid->HeadFont().family(), design::kPGothic);
        QCOMPARE(grid->Font().family(), design::kPGothic);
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
        db.setRights(rights);
        auto form = openBrowser(kind);
        QStringList shown;
        for (const char* n : {"NEW", "EDIT", "DELETE", "UNDELETE", "DUE", "CANCELDUE"}) {
            const QString name = QStringLiteral("BTN_") + QString::fromLatin1(n);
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

    void cellsShowTheDesignedFormats()
    {
        BrowserFixture db;
        const qint32 p = db.product(QStringLiteral("ボールペン"), QStringLiteral("1,234"));
        const qint32 s = db.receipt(p, QStringLiteral("2026/05/01"), 1500);
        CreateObject<IProduct>(kProductComponent)->ConfirmStock(s);

        auto products = openBrowser(BrowserKind::Product);
        DataGrid* grid = products->grid();
        QVariant bookmark = grid->Bookmark();
        QCOMPARE(grid->Columns().Item(3).CellText(bookmark), QStringLiteral("¥1,234"));
        QCOMPARE(grid->Columns().Item(4).CellText(bookmark), QStringLiteral("1500"));
        QCOMPARE(grid->Columns().Item(3).Alignment(), 1);

        auto stock = openBrowser(BrowserKind::Stock);
        grid = stock->grid();
        bookmark = grid->Bookmark();
        QCOMPARE(grid->Columns().Item(2).CellText(bookmark), QStringLiteral("済"));
        QCOMPARE(grid->Columns().Item(3).CellText(bookmark), QStringLiteral("2026/05/01"));
        QCOMPARE(grid->Columns().Item(6).CellText(bookmark), QStringLiteral("1,500"));
        QCOMPARE(grid->Columns().Item(5).CellText(bookmark), QStringLiteral("ボールペン"));
        QVERIFY(!grid->Columns().Item(4).CellText(bookmark).isEmpty()); // confirmed today
    }

    // --- row-move rules ---------------------------------------------------

    void listRowRule_data()
    {
        QTest::addColumn<BrowserKind>("kind");
        QTest::addColumn<int>("rights");
        QTest::addColumn<QString>("row"); // live, deleted, none (empty list)
        QTest::addColumn<QString>("expected");
        const auto C = BrowserKind::Customer, P = BrowserKind::Product;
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
        qint32 id = -1;
        if (row != QLatin1String("none")) {
            db.customer(QStringLiteral("先頭"));
            db.product(QStringLiteral("先頭"));
            id =
                customer ? db.customer(QStringLiteral("対象")) : db.product(QStringLiteral("対象"));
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
        QCOMPARE(states(form.get(), names), expected);
    }

    // Clicking a row in the grid makes it current and runs the rule.
    void clickingARowRunsTheRule()
    {
        BrowserFixture db;
        db.customer(QStringLiteral("甲"));
        const qint32 b = db.customer(QStringLiteral("乙"));
        CreateObject<ICustomer>(kCustomerComponent)->DeleteCustomer(b);
        auto form = openBrowser(BrowserKind::Customer);
        DataGrid* grid = form->grid();
        QVERIFY(button(form.get(), "BTN_EDIT")->isEnabled());
        const QRect row = grid->visualRect(grid->model()->index(1, 2));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, row.center());
        QCOMPARE(currentId(form->recordSet()), b);
        QCOMPARE(states(form.get(), {"BTN_EDIT", "BTN_UNDELETE"}),
                 QStringLiteral("BTN_EDIT- BTN_UNDELETE+"));
    }

    // F5 refreshes, Enter in the search box searches, and a double click or
    // Enter on a row opens it as BTN_EDIT does, only while BTN_EDIT is enabled.
    void keyboardAndMouseHabits()
    {
        BrowserFixture db;
        const qint32 a = db.customer(QStringLiteral("甲"));
        const qint32 b = db.customer(QStringLiteral("乙"));
        const qint32 c = db.customer(QStringLiteral("丙"));
        CreateObject<ICustomer>(kCustomerComponent)->DeleteCustomer(c);
        auto form = openBrowser(BrowserKind::Customer);
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        DataGrid* grid = form->grid();

        // Enter in the search box.
        auto* combo = control<QComboBox>(form.get(), "COMBO_SEARCHFIELD");
        combo->setCurrentIndex(combo->findText(QStringLiteral("顧客名")));
        auto* searchBox = control<QLineEdit>(form.get(), "TXT_SEARCH");
        searchBox->setText(QStringLiteral("乙"));
        searchBox->setFocus();
        QTest::keyClick(searchBox, Qt::Key_Return);
        QCOMPARE(currentId(form->recordSet()), b);

        // F5 reloads the list and stays on the record.
        CreateObject<ICustomer>(kCustomerComponent)
            ->UpdateCustomer(b, QStringLiteral("乙商店"), {}, {}, {}, {}, {}, {});
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_F5);
        QCOMPARE(currentId(form->recordSet()), b);
        QCOMPARE(form->recordSet()->Fields(QStringLiteral("NAME")).Value().toString(),
                 QStringLiteral("乙商店"));

        // A double click, then Enter, on a row opens its editor.
        const auto openedOn = [&](std::function<void()> gesture) {
            qint32 shownId = 0;
            bool opened = false, looked = false;
            QTimer::singleShot(0, [&] {
                if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                    opened = true;
                    shownId = control<QLineEdit>(modal, "TXT_ID")->text().toInt();
                    modal->reject();
                }
                looked = true;
            });
            gesture();
            [&] { QTRY_VERIFY(looked); }();
            return opened ? shownId : -1;
        };
        // As the window system delivers it: press, release, double click.
        const auto doubleClick = [grid](int row) {
            const QPoint at = grid->visualRect(grid->model()->index(row, 2)).center();
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
        };
        QCOMPARE(openedOn([&] { doubleClick(0); }), a);
        QCOMPARE(currentId(form->recordSet()), a);
        moveTo(form->recordSet(), b);
        QCOMPARE(openedOn([&] { QTest::keyClick(grid, Qt::Key_Return); }), b);
        // A deleted row: BTN_EDIT is disabled and neither gesture opens it.
        moveTo(form->recordSet(), c);
        QVERIFY(!button(form.get(), "BTN_EDIT")->isEnabled());
        QCOMPARE(openedOn([&] { QTest::keyClick(grid, Qt::Key_Return); }), -1);
        QCOMPARE(openedOn([&] { doubleClick(2); }), -1);
        QVERIFY(messages().isEmpty());
    }

    // The list commands have keys, named in the tooltips: each does what its
    // button does, and nothing while the rights hide the button.
    void listCommandKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("rights");
        QTest::addColumn<QString>("outcome"); // %1: the current record's ID
        QTest::addColumn<QString>("namedBy"); // the control whose tooltip names the key
        const int none = Qt::NoModifier, ctrl = Qt::ControlModifier;
        QTest::newRow("Ctrl+N, new") << int(Qt::Key_N) << ctrl << 0xff << "FormEditCustomer "
                                     << "BTN_NEW";
        QTest::newRow("Insert, new") << int(Qt::Key_Insert) << none << 0xff << "FormEditCustomer "
                                     << "BTN_NEW";
        QTest::newRow("Ctrl+N, no right to add") << int(Qt::Key_N) << ctrl << 0x20 << "nothing"
                                                 << "BTN_NEW";
        QTest::newRow("F2, edit") << int(Qt::Key_F2) << none << 0xff << "FormEditCustomer %1"
                                  << "BTN_EDIT";
        QTest::newRow("Delete, asks first")
            << int(Qt::Key_Delete) << none << 0xff << "question 削除の確認"
            << "BTN_DELETE";
        QTest::newRow("Delete, no right to delete")
            << int(Qt::Key_Delete) << none << 0x20 << "nothing"
            << "BTN_DELETE";
        QTest::newRow("Ctrl+P, preview") << int(Qt::Key_P) << ctrl << 0xff << "FormPrintPreview"
                                         << "BTN_PRINT";
        QTest::newRow("F5, reload") << int(Qt::Key_F5) << none << 0xff << "reloaded"
                                    << "BTN_REFRESH";
        QTest::newRow("Ctrl+F, search box") << int(Qt::Key_F) << ctrl << 0xff << "focus TXT_SEARCH"
                                            << "TXT_SEARCH";
    }
    void listCommandKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, rights);
        QFETCH(QString, outcome);
        QFETCH(QString, namedBy);
        BrowserFixture db;
        discardEditors();
        db.customer(QStringLiteral("甲"));
        const qint32 b = db.customer(QStringLiteral("乙"));
        db.setRights(rights);
        auto form = openBrowser(BrowserKind::Customer);
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        moveTo(form->recordSet(), b);
        DataGrid* grid = form->grid();
        grid->setFocus();
        const RowSet* loaded = form->recordSet();

        QString seen;
        bool looked = false;
        QTimer::singleShot(0, [&] {
            if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                seen = modal->objectName();
                if (auto* id = modal->findChild<QLineEdit*>(QStringLiteral("TXT_ID")))
                    seen += QLatin1Char(' ') + id->text();
                modal->reject();
            }
            looked = true;
        });
        MessageBox::queueAnswer(MsgAnswer::No); // a question is answered No
        QTest::keyClick(grid, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_VERIFY(looked);
        for (const MessageRecord& r : MessageBox::takeRecords()) {
            if (r.buttons == MsgButtons::YesNo)
                seen = QStringLiteral("question ") + r.title;
        }
        if (seen.isEmpty() && QApplication::focusWidget() != grid)
            seen = QStringLiteral("focus ") + QApplication::focusWidget()->objectName();
        if (seen.isEmpty())
            seen = form->recordSet() != loaded ? QStringLiteral("reloaded")
                                               : QStringLiteral("nothing");
        QCOMPARE(seen, outcome.contains(QLatin1String("%1")) ? outcome.arg(b) : outcome);
        QCOMPARE(form->recordSet()->RecordCount(), 2);
        const QString keyName = QKeySequence(modifiers | key).toString(QKeySequence::NativeText);
        QVERIFY2(control<QWidget>(form.get(), namedBy.toLatin1().constData())
                     ->toolTip()
                     .contains(keyName),
                 qPrintable(keyName));
    }

    // F6 sorts by the column the cursor is in, as a click on its header
    // does; the cursor stays there, so that F6 again reverses the order.
    void sortKeyFollowsTheCurrentColumn()
    {
        BrowserFixture db;
        for (const char* name : {"乙", "甲", "丙"})
            db.customer(QString::fromUtf8(name));
        auto form = openBrowser(BrowserKind::Customer);
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        DataGrid* grid = form->grid();
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(0, 2));
        QTest::keyClick(grid, Qt::Key_F6);
        QCOMPARE(form->sortString(), QStringLiteral("NAME DESC"));
        QCOMPARE(form->recordSet()->Sort(), QStringLiteral("NAME DESC"));
        QCOMPARE(grid->currentIndex().column(), 2);
        QTest::keyClick(grid, Qt::Key_F6);
        QCOMPARE(form->sortString(), QStringLiteral("NAME"));
        QTest::keyClick(grid, Qt::Key_Right);
        QTest::keyClick(grid, Qt::Key_F6);
        QCOMPARE(form->sortString(), QStringLiteral("ZIP DESC"));
        QVERIFY(grid->horizontalHeader()->toolTip().contains(QStringLiteral("F6")));
        QVERIFY(messages().isEmpty());
    }

    void stockRowRule_data()
    {
        QTest::addColumn<int>("rights");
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
        QTest::newRow("deleted receipt")
            << 0x20 << "open"
            << "deleted"
            << "BTN_EDIT- BTN_DELETE+ BTN_UNDELETE+ BTN_DUE+ BTN_CANCELDUE-";
        QTest::newRow("deleted confirmed receipt")
            << 0x20 << "open"
            << "deletedConfirmed"
            << "BTN_EDIT- BTN_DELETE- BTN_UNDELETE+ BTN_DUE- BTN_CANCELDUE+";
        QTest::newRow("receipt of nothing counts as a receipt")
            << 0x20 << "open"
            << "zero"
            << "BTN_EDIT+ BTN_DELETE+ BTN_UNDELETE- BTN_DUE+ BTN_CANCELDUE-";
        // A shipment closes the row commands; undelete keeps the previous state.
        QTest::newRow("shipment after a deleted receipt")
            << 0x20 << "deleted"
            << "shipment"
            << "BTN_EDIT- BTN_DELETE- BTN_UNDELETE+ BTN_DUE- BTN_CANCELDUE-";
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

    void stockRowRule()
    {
        QFETCH(int, rights);
        QFETCH(QString, before);
        QFETCH(QString, row);
        QFETCH(QString, expected);
        BrowserFixture db;
        auto product = CreateObject<IProduct>(kProductComponent);
        const qint32 p = db.product(QStringLiteral("品"));
        QHash<QString, qint32> id;
        id[QStringLiteral("open")] = db.receipt(p, QStringLiteral("2026/05/01"), 5);
        id[QStringLiteral("confirmed")] = db.receipt(p, QStringLiteral("2026/05/02"), 5);
        product->ConfirmStock(id[QStringLiteral("confirmed")]);
        id[QStringLiteral("deleted")] = db.receipt(p, QStringLiteral("2026/05/03"), 5);
        product->DeleteStock(id[QStringLiteral("deleted")]);
        id[QStringLiteral("deletedConfirmed")] = db.receipt(p, QStringLiteral("2026/05/04"), 5);
        product->ConfirmStock(id[QStringLiteral("deletedConfirmed")]);
        id[QStringLiteral("zero")] = db.receipt(p, QStringLiteral("2026/05/05"), 0);
        id[QStringLiteral("shipment")] = db.shipment(p, QStringLiteral("2026/05/06"), 3, 900);
        // A confirmed movement cannot be deleted through the server; mark it
        // deleted as an older database may hold it.
        Database(db.path(), QStringLiteral("kanri"))
            .run(QStringLiteral("UPDATE STOCK SET DELETEDFLAG = 1 WHERE ID = ?"),
                 {id[QStringLiteral("deletedConfirmed")]});
        product.reset();
        db.setRights(rights);
        auto form = openBrowser(BrowserKind::Stock);
        if (id.contains(before) && form->recordSet()->RecordCount() > 0) {
            if (ids(form->recordSet()).contains(id[before]))
                moveTo(form->recordSet(), id[before]);
        }
        moveTo(form->recordSet(), id[row]);
        QCOMPARE(currentId(form->recordSet()), id[row]);
        QCOMPARE(states(form.get(),
                        {"BTN_EDIT", "BTN_DELETE", "BTN_UNDELETE", "BTN_DUE", "BTN_CANCELDUE"}),
                 expected);
    }

    // --- sorting ----------------------------------------------------------

    void headerClicksAlternateTheDirection()
    {
        BrowserFixture db;
        const qint32 a = db.customer(QStringLiteral("b"), QStringLiteral("い"));
        const qint32 b = db.customer(QStringLiteral("a"), QStringLiteral("あ"));
        const qint32 c = db.customer(QStringLiteral("c"), QStringLiteral("う"));
        auto form = openBrowser(BrowserKind::Customer);
        QCOMPARE(ids(form->recordSet()), (QList<int>{a, b, c}));
        QCOMPARE(form->sortString(), QStringLiteral("ID"));
        DataGrid* grid = form->grid();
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
        const qint32 s1 = db.receipt(p, QStringLiteral("2026/05/01"), 1);
        const qint32 s2 = db.receipt(p, QStringLiteral("2026/05/02"), 1);
        auto form = openBrowser(BrowserKind::Stock);
        QCOMPARE(form->sortString(), QStringLiteral("ID DESC"));
        QCOMPARE(ids(form->recordSet()), (QList<int>{s2, s1}));
        QVERIFY(!control<QCheckBox>(form.get(), "CHK_FILTER")->isChecked());
    }

    // --- commands ---------------------------------------------------------

    void deleteLandsWhereTheRightsSay_data()
    {
        QTest::addColumn<int>("rights");
        QTest::addColumn<QString>("target"); // which of the rows a, b, c is deleted
        QTest::addColumn<bool>("alreadyDeleted");
        QTest::addColumn<QString>("landsOn"); // a, b, c or none
        QTest::newRow("manager stays on the record") << 0x10 << "b" << false << "b";
        QTest::newRow("staff moves to the next") << 0x01 << "b" << false << "c";
        QTest::newRow("staff deleting the last row") << 0x01 << "c" << false << "none";
        QTest::newRow("manager deleting a deleted record moves on") << 0x10 << "b" << true << "c";
    }

    void deleteLandsWhereTheRightsSay()
    {
        QFETCH(int, rights);
        QFETCH(QString, target);
        QFETCH(bool, alreadyDeleted);
        QFETCH(QString, landsOn);
        BrowserFixture db;
        QHash<QString, qint32> id;
        for (const char* n : {"a", "b", "c"})
            id[QString::fromLatin1(n)] = db.customer(QStringLiteral("顧客") + QLatin1String(n));
        if (alreadyDeleted)
            CreateObject<ICustomer>(kCustomerComponent)->DeleteCustomer(id[target]);
        db.setRights(rights);
        auto form = openBrowser(BrowserKind::Customer);
        moveTo(form->recordSet(), id[target]);

        button(form.get(), "BTN_DELETE")->click();

        const QList<MessageRecord> shown = MessageBox::takeRecords();
        QVERIFY(!shown.isEmpty());
        QCOMPARE(shown[0].text,
                 QStringLiteral("顧客") + target + QStringLiteral("を削除してよろしいですか"));
        QCOMPARE(shown[0].title, QStringLiteral("削除の確認"));
        QCOMPARE(shown[0].buttons, MsgButtons::YesNo);
        QCOMPARE(shown[0].defaultAnswer, MsgAnswer::Yes);
        QCOMPARE(currentId(form->recordSet()), landsOn == QLatin1String("none") ? -1 : id[landsOn]);
        if (landsOn == target) {
            // Still listed, now marked deleted.
            QVERIFY(button(form.get(), "BTN_UNDELETE")->isEnabled());
            QVERIFY(!button(form.get(), "BTN_EDIT")->isEnabled());
            QVERIFY(form->recordSet()->Fields(QStringLiteral("DELETEDFLAG")).Value().toBool());
        }
    }

    void deleteAnsweredNoChangesNothing()
    {
        BrowserFixture db;
        db.customer(QStringLiteral("甲"));
        auto form = openBrowser(BrowserKind::Customer);
        RowSet* before = form->recordSet();
        MessageBox::queueAnswer(MsgAnswer::No);
        button(form.get(), "BTN_DELETE")->click();
        QVERIFY(form->recordSet() == before);
        QVERIFY(!before->Fields(QStringLiteral("DELETEDFLAG")).Value().toBool());
    }

    void stockQuestionsNameTheMovement()
    {
        BrowserFixture db;
        const qint32 p = db.product(QStringLiteral("品"));
        const qint32 s = db.receipt(p, QStringLiteral("2026/05/01"), 1);
        // Deleted and not confirmed: delete, confirm and undelete are all open.
        CreateObject<IProduct>(kProductComponent)->DeleteStock(s);
        auto form = openBrowser(BrowserKind::Stock);
        MessageBox::queueAnswer(MsgAnswer::No);
        button(form.get(), "BTN_DELETE")->click();
        MessageBox::queueAnswer(MsgAnswer::No);
        button(form.get(), "BTN_DUE")->click();
        MessageBox::queueAnswer(MsgAnswer::No);
        button(form.get(), "BTN_UNDELETE")->click();
        const QString n = QString::number(s);
        QCOMPARE(messages(),
                 (QStringList{QStringLiteral("削除の確認|入庫番号") + n +
                                  QStringLiteral("のデータを削除してよろしいですか"),
                              QStringLiteral("入庫施行の確認|入出庫番号") + n +
                                  QStringLiteral("のデータを入庫ずみとしてよろしいですか"),
                              QStringLiteral("復帰の確認|入出庫番号") + n +
                                  QStringLiteral("のデータを復帰してもよろしいですか")}));
    }

    void undeleteBringsTheRecordBack()
    {
        BrowserFixture db;
        db.product(QStringLiteral("前"));
        const qint32 p = db.product(QStringLiteral("消した品"));
        db.product(QStringLiteral("後"));
        CreateObject<IProduct>(kProductComponent)->DeleteProduct(p);
        auto form = openBrowser(BrowserKind::Product);
        moveTo(form->recordSet(), p);
        QVERIFY(button(form.get(), "BTN_UNDELETE")->isEnabled());
        button(form.get(), "BTN_UNDELETE")->click();
        QCOMPARE(messages(),
                 QStringList{QStringLiteral("復帰の確認|消した品を復帰してよろしいですか")});
        QCOMPARE(currentId(form->recordSet()), p);
        QVERIFY(!form->recordSet()->Fields(QStringLiteral("DELETEDFLAG")).Value().toBool());
        QVERIFY(!button(form.get(), "BTN_UNDELETE")->isEnabled());
        QVERIFY(button(form.get(), "BTN_EDIT")->isEnabled());
    }

    void undeleteInAnEmptyListReportsTheMissingRow()
    {
        BrowserFixture db;
        auto form = openBrowser(BrowserKind::Customer);
        QVERIFY(button(form.get(), "BTN_UNDELETE")->isEnabled());
        button(form.get(), "BTN_UNDELETE")->click();
        const QList<MessageRecord> shown = MessageBox::takeRecords();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, QStringLiteral("顧客の復帰"));
        QCOMPARE(shown[0].buttons, MsgButtons::Ok);
    }

    void refreshShowsChangesAndKeepsTheRecord()
    {
        BrowserFixture db;
        db.customer(QStringLiteral("一"));
        const qint32 b = db.customer(QStringLiteral("二"));
        auto form = openBrowser(BrowserKind::Customer);
        moveTo(form->recordSet(), b);
        const qint32 added = db.customer(QStringLiteral("三"));
        button(form.get(), "BTN_REFRESH")->click();
        QCOMPARE(currentId(form->recordSet()), b);
        QVERIFY(ids(form->recordSet()).contains(added));
        QCOMPARE(form->grid()->rowCountShown(), 3);
        // With no current row the remembered ID is 0, which no record has.
        form->recordSet()->MoveLast();
        form->recordSet()->MoveNext();
        button(form.get(), "BTN_REFRESH")->click();
        QCOMPARE(currentId(form->recordSet()), -1);
        QVERIFY(!button(form.get(), "BTN_EDIT")->isEnabled());
        QVERIFY(messages().isEmpty());
    }

    void newAndEditGoThroughTheEditors()
    {
        BrowserFixture db;
        db.customer(QStringLiteral("一"));
        const qint32 b = db.customer(QStringLiteral("二"));
        auto form = openBrowser(BrowserKind::Customer);
        RowSet* first = form->recordSet();
        // A new record that was not saved: no reload.
        whenModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
        button(form.get(), "BTN_NEW")->click();
        QVERIFY(form->recordSet() == first);
        // Editing reloads whatever the user did and comes back to the record.
        moveTo(form->recordSet(), b);
        QString editor;
        whenModal([&editor](QWidget* modal) {
            editor = modal->objectName();
            qobject_cast<QDialog*>(modal)->reject();
        });
        button(form.get(), "BTN_EDIT")->click();
        QCOMPARE(editor, QStringLiteral("FormEditCustomer"));
        QVERIFY(form->recordSet() != first);
        QCOMPARE(currentId(form->recordSet()), b);
    }

    // The three windows with their real editors.
    void editorRoundTrip_data()
    {
        QTest::addColumn<BrowserKind>("kind");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("newRow");
        for (const EditorCase& c : editorCases())
            QTest::newRow(c.name) << c.kind << c.box << c.field << c.column << c.newRow;
    }

    // Cancelling a new record leaves the list as it was; a saved new record
    // becomes the current row of the reloaded list and the grid's selection;
    // an edit comes back to the record and the grid shows the new value.
    void editorRoundTrip()
    {
        QFETCH(BrowserKind, kind);
        QFETCH(QString, box);
        QFETCH(QString, field);
        QFETCH(int, column);
        QFETCH(int, newRow);
        BrowserFixture db;
        discardEditors();
        const qint32 a = seed(db, kind).first();
        auto form = openBrowser(kind);
        DataGrid* grid = form->grid();
        moveTo(form->recordSet(), a);
        const QList<int> before = ids(form->recordSet());

        // A reload destroys the row set it replaces.
        const QPointer<RowSet> first = form->recordSet();
        whenModal([&](QWidget* modal) {
            fillNewRecord(modal, kind, box, QStringLiteral("取り消す"));
            MessageBox::queueAnswer(MsgAnswer::Yes); // discard what was typed
            button(modal, "BTN_CANCEL")->click();
        });
        button(form.get(), "BTN_NEW")->click();
        QCOMPARE(messages(), QStringList{QStringLiteral("変更の破棄|変更を破棄しますか？")});
        QVERIFY(first);
        QVERIFY(form->recordSet() == first);
        QCOMPARE(currentId(form->recordSet()), a);

        whenModal([&](QWidget* modal) {
            fillNewRecord(modal, kind, box, QStringLiteral("新しい記録"));
            button(modal, "BTN_OK")->click();
        });
        button(form.get(), "BTN_NEW")->click();
        QVERIFY(!first);
        QCOMPARE(form->recordSet()->RecordCount(), 3); // the cancelled one was not saved
        QList<int> added = ids(form->recordSet());
        for (int id : before)
            added.removeOne(id);
        QCOMPARE(added.size(), 1);
        QCOMPARE(currentId(form->recordSet()), added[0]);
        QCOMPARE(form->recordSet()->Fields(field).Value().toString(), QStringLiteral("新しい記録"));
        QCOMPARE(grid->currentIndex().row(), newRow);
        QCOMPARE(selectedCell(grid, 0), QString::number(added[0]));
        QCOMPARE(selectedCell(grid, column), QStringLiteral("新しい記録"));

        moveTo(form->recordSet(), a);
        whenModal([&](QWidget* modal) {
            control<QLineEdit>(modal, box.toLatin1().constData())->setText(QStringLiteral("一番"));
            button(modal, "BTN_OK")->click();
        });
        button(form.get(), "BTN_EDIT")->click();
        QCOMPARE(currentId(form->recordSet()), a);
        QCOMPARE(form->recordSet()->Fields(field).Value().toString(), QStringLiteral("一番"));
        QCOMPARE(selectedCell(grid, 0), QString::number(a));
        QCOMPARE(selectedCell(grid, column), QStringLiteral("一番"));
        QVERIFY(messages().isEmpty());
    }

    void editorRefusedByTheServer_data()
    {
        QTest::addColumn<BrowserKind>("kind");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<int>("rights"); // of the login the server answers for
        QTest::addColumn<QString>("title");
        for (const EditorCase& c : editorCases()) {
            for (const bool editing : {false, true})
                QTest::addRow("%s, %s", c.name, editing ? "edit" : "new")
                    << c.kind << c.box << c.field << editing << c.refusedRights << c.saveTitle;
        }
    }

    // The editor lets the user save and the server, answering for a login
    // without the right, refuses: its own description under the editor's
    // title, the editor still open with its ID as it was. Cancelling then
    // saves nothing; a new record does not even reload the list.
    void editorRefusedByTheServer()
    {
        QFETCH(BrowserKind, kind);
        QFETCH(QString, box);
        QFETCH(QString, field);
        QFETCH(bool, editing);
        QFETCH(int, rights);
        QFETCH(QString, title);
        BrowserFixture db;
        discardEditors();
        const qint32 a = seed(db, kind).first();
        auto form = openBrowser(kind);
        moveTo(form->recordSet(), a);
        const QVariant original = form->recordSet()->Fields(field).Value();
        const QPointer<RowSet> before = form->recordSet(); // a reload destroys it

        bool stayedOpen = false;
        qint32 idAfterRefusal = 0;
        {
            std::shared_ptr<Database> other = db.as(QStringLiteral("tanaka"), rights);
            ComponentRegistry::Override server(componentOf(kind), sqlComponentOn(kind, other));
            whenModal([&](QWidget* modal) {
                if (editing)
                    control<QLineEdit>(modal, box.toLatin1().constData())
                        ->setText(QStringLiteral("断られる"));
                else
                    fillNewRecord(modal, kind, box, QStringLiteral("断られる"));
                button(modal, "BTN_OK")->click();
                stayedOpen = modal->isVisible();
                idAfterRefusal = editorId(kind);
                MessageBox::queueAnswer(MsgAnswer::Yes); // discard the refused text
                button(modal, "BTN_CANCEL")->click();
            });
            button(form.get(), editing ? "BTN_EDIT" : "BTN_NEW")->click();
        }
        const QList<MessageRecord> shown = MessageBox::takeRecords();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[1].text, QStringLiteral("変更を破棄しますか？"));
        QCOMPARE(shown[0].title, title);
        QCOMPARE(shown[0].text, kDenied);
        QCOMPARE(shown[0].buttons, MsgButtons::Ok);
        QVERIFY(stayedOpen);
        QCOMPARE(idAfterRefusal, editing ? a : -1);
        if (editing) {
            QVERIFY(!before); // an edit reloads whatever happened
        } else {
            QVERIFY(before);
            QVERIFY(form->recordSet() == before);
        }
        QCOMPARE(currentId(form->recordSet()), a);

        button(form.get(), "BTN_REFRESH")->click();
        QCOMPARE(form->recordSet()->RecordCount(), 2);
        QCOMPARE(currentId(form->recordSet()), a);
        QCOMPARE(form->recordSet()->Fields(field).Value(), original);
    }

    void stockCheckOpensForTheCurrentProduct()
    {
        BrowserFixture db;
        db.product(QStringLiteral("鉛筆"));
        const qint32 p = db.product(QStringLiteral("消しゴム"));
        auto form = openBrowser(BrowserKind::Product);
        moveTo(form->recordSet(), p);
        QString shown;
        whenModal([&shown](QWidget* modal) {
            shown = modal->objectName();
            qobject_cast<QDialog*>(modal)->reject();
        });
        button(form.get(), "BTN_CHKSTOCK")->click();
        QCOMPARE(shown, QStringLiteral("FormChkStock"));
        QCOMPARE(FormChkStock::instance()->PRODUCTID, p);
        QCOMPARE(currentId(form->recordSet()), p);
    }

    void printOpensThePreview()
    {
        BrowserFixture db;
        db.product(QStringLiteral("ボールペン"), QStringLiteral("120"));
        auto form = openBrowser(BrowserKind::Product);
        QString shown;
        whenModal([&shown](QWidget* modal) {
            shown = modal->objectName();
            qobject_cast<QDialog*>(modal)->reject();
        });
        button(form.get(), "BTN_PRINT")->click();
        QCOMPARE(shown, QStringLiteral("FormPrintPreview"));
        const QStringList expected =
            installedPrinterCount() == 0
                ? QStringList{QStringLiteral("印刷エラー|プリンタがインストールされていません")}
                : QStringList{};
        QCOMPARE(messages(), expected);
    }

    void columnChooserChangesTheSearchColumns()
    {
        BrowserFixture db;
        db.customer(QStringLiteral("甲"));
        auto form = openBrowser(BrowserKind::Customer);
        auto* combo = control<QComboBox>(form.get(), "COMBO_SEARCHFIELD");
        QCOMPARE(combo->currentText(), QStringLiteral("顧客名"));
        QStringList listed;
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
        QCOMPARE(listed.mid(8), (QStringList{"締め日+", "作成者-", "作成日-", "最終更新者-",
                                             "最終更新日-", "削除ずみ-"}));
        QStringList items = comboItems(combo);
        QVERIFY(!items.contains(QStringLiteral("顧客名")));
        QCOMPARE(items.last(), QStringLiteral("削除ずみ"));
        // The search column went with its column: the first shown one stands in.
        QCOMPARE(combo->currentIndex(), 0);
        QCOMPARE(form->grid()->Columns().Item(13).CellText(form->grid()->Bookmark()),
                 QStringLiteral("いいえ"));
        // A reload keeps the choice; Cancel refills the list all the same.
        button(form.get(), "BTN_REFRESH")->click();
        QVERIFY(!form->grid()->Columns().Item(2).Visible());
        QVERIFY(form->grid()->Columns().Item(13).Visible());
        // A search column still shown stays chosen.
        combo->setCurrentIndex(1);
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
        QCOMPARE(combo->currentIndex(), -1);
        button(form.get(), "BTN_SEARCH")->click();
        QCOMPARE(messages(), QStringList{QStringLiteral("検索エラー|検索列が選択されていません")});
    }

    // Closed, a window keeps the columns chosen in the chooser, its sort and
    // its search column for the login it ran for; another login at the same
    // desk opens it as designed.
    void layoutIsKeptPerLogin()
    {
        BrowserFixture db;
        db.customer(QStringLiteral("甲"));
        db.customer(QStringLiteral("乙"));
        {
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
            combo->setCurrentIndex(combo->findText(QStringLiteral("電話番号")));
            QVERIFY(form->close());
        }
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
        QCOMPARE(layoutOf(again.get()),
                 (QStringList{"ID,YOMIGANA,NAME,ZIP,TELEPHONE,FAX,MEMO,BILLDAY,MADEUSER",
                              "NAME DESC", "NAME DESC", "asc", "電話番号"}));
        // Widths as designed for the column shown again.
        QCOMPARE(again->grid()->horizontalHeader()->sectionSize(9),
                 design::px(again->grid(), 1515));
        again.reset();

        std::shared_ptr<Database> other = db.as(QStringLiteral("tanaka"), 0xff);
        ComponentRegistry::Override utility(
            kUtilityComponent, [other] { return std::make_unique<SqlUtility>(other); });
        auto theirs = openBrowser(BrowserKind::Customer);
        QCOMPARE(theirs->login(), QStringLiteral("tanaka"));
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
        ListLayout junk;
        junk.shownFields = QStringList{QStringLiteral("COLOUR")};
        junk.sort = QStringLiteral("COLOUR DESC");
        junk.sortAscending = true;
        junk.searchField = QStringLiteral("COLOUR");
        ListLayout::save(QStringLiteral("FormProduct"), osLoginName(), junk);
        auto form = openBrowser(BrowserKind::Product);
        QVERIFY(form->recordSet());
        QCOMPARE(form->sortString(), QStringLiteral("ID"));
        QVERIFY(!form->sortAscending());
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
        const QList<GridColumnDef>& columns = form->table().columns;
        QList<int> hidden;
        for (int i = 0; i < columns.size(); ++i) {
            if (!columns[i].visible)
                hidden << i;
        }
        QVERIFY(!hidden.isEmpty());
        whenModal([](QWidget* modal) {
            auto* list = control<QListWidget>(modal, "LIST_GRIDCAPTION");
            for (int i = 0; i < list->count(); ++i)
                list->item(i)->setCheckState(Qt::Checked);
            button(modal, "BTN_OK")->click();
        });
        button(form.get(), "BTN_VIEW")->click();
        DataGrid* grid = form->grid();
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

    void searchBoxMovesTheCursor()
    {
        BrowserFixture db;
        const qint32 a = db.customer(QStringLiteral("山田商店"));
        db.customer(QStringLiteral("佐藤"));
        const qint32 c = db.customer(QStringLiteral("山本"));
        auto form = openBrowser(BrowserKind::Customer);
        search(form.get(), QStringLiteral("顧客名"), QStringLiteral("山"));
        QCOMPARE(currentId(form->recordSet()), c); // the first row itself is skipped
        search(form.get(), QStringLiteral("顧客名"), QStringLiteral("山"), true);
        QCOMPARE(currentId(form->recordSet()), a);
        search(form.get(), QStringLiteral("顧客番号"), QString::number(c));
        QCOMPARE(currentId(form->recordSet()), c);
        QCOMPARE(form->grid()->currentIndex().row(), 2);
        QVERIFY(messages().isEmpty());
        search(form.get(), QStringLiteral("顧客名"), QStringLiteral("it's"));
        QCOMPARE(messages(),
                 QStringList{QStringLiteral("検索エラー|指定された検索文字が不正です")});
    }

    void stockSearchByDateAndItsWording()
    {
        BrowserFixture db;
        const qint32 p = db.product(QStringLiteral("品"));
        const qint32 s1 = db.receipt(p, QStringLiteral("2026/05/02"), 1);
        db.receipt(p, QStringLiteral("2026/05/09"), 1);
        db.receipt(p, QStringLiteral("2026/05/01"), 1);
        auto form = openBrowser(BrowserKind::Stock); // newest first: s3, s2, s1
        search(form.get(), QStringLiteral("施行予定日"), QStringLiteral("2026/5/2"));
        QCOMPARE(currentId(form->recordSet()), s1);
        search(form.get(), QStringLiteral("製品名"), QStringLiteral("'"));
        QCOMPARE(messages(),
                 QStringList{QStringLiteral("検索エラー|指定された検索文字列が不正です")});
    }

    // --- stock commands and filter -----------------------------------------

    void confirmAndCancelAReceipt()
    {
        BrowserFixture db;
        const qint32 p = db.product(QStringLiteral("品"));
        const qint32 s = db.receipt(p, QStringLiteral("2026/05/01"), 4);
        db.receipt(p, QStringLiteral("2026/05/02"), 4);
        auto form = openBrowser(BrowserKind::Stock);
        moveTo(form->recordSet(), s);
        button(form.get(), "BTN_DUE")->click();
        QCOMPARE(currentId(form->recordSet()), s);
        QVERIFY(form->recordSet()->Fields(QStringLiteral("CONFIRMEDFLAG")).Value().toBool());
        QCOMPARE(states(form.get(), {"BTN_DUE", "BTN_CANCELDUE", "BTN_EDIT"}),
                 QStringLiteral("BTN_DUE- BTN_CANCELDUE+ BTN_EDIT-"));
        button(form.get(), "BTN_CANCELDUE")->click();
        QCOMPARE(currentId(form->recordSet()), s);
        QVERIFY(!form->recordSet()->Fields(QStringLiteral("CONFIRMEDFLAG")).Value().toBool());
        const QString n = QString::number(s);
        QCOMPARE(messages(),
                 (QStringList{QStringLiteral("入庫施行の確認|入出庫番号") + n +
                                  QStringLiteral("のデータを入庫ずみとしてよろしいですか"),
                              QStringLiteral("入庫施行取り消しの確認|入出庫番号") + n +
                                  QStringLiteral("のデータの入庫取り消しをしてよろしいですか")}));
    }

    void filterRoundTrip()
    {
        BrowserFixture db;
        const qint32 p = db.product(QStringLiteral("品"));
        const qint32 r1 = db.receipt(p, QStringLiteral("2026/05/01"), 4);
        const qint32 sh = db.shipment(p, QStringLiteral("2026/05/03"), 2, 77);
        const qint32 r2 = db.receipt(p, QStringLiteral("2026/05/05"), 4);
        auto form = openBrowser(BrowserKind::Stock);
        auto* check = control<QCheckBox>(form.get(), "CHK_FILTER");
        QCOMPARE(ids(form->recordSet()), (QList<int>{r2, sh, r1}));
        moveTo(form->recordSet(), r1);

        // Cancel changes nothing and reloads nothing.
        RowSet* before = form->recordSet();
        whenModal([](QWidget* modal) { button(modal, "BTN_CANCEL")->click(); });
        button(form.get(), "BTN_FILTER")->click();
        QVERIFY(form->recordSet() == before);
        QVERIFY(!check->isChecked());

        // OK: receipts only; the box ends checked and the movement stays current.
        whenModal([](QWidget* modal) {
            control<QRadioButton>(modal, "OPT_INONLY")->setChecked(true);
            button(modal, "BTN_OK")->click();
        });
        button(form.get(), "BTN_FILTER")->click();
        QVERIFY(check->isChecked());
        QCOMPARE(form->filter().FilterFlag, 0x02);
        QCOMPARE(ids(form->recordSet()), (QList<int>{r2, r1}));
        QCOMPARE(currentId(form->recordSet()), r1);

        // Unchecking, by the user, loads the whole list again with 0 and Nulls.
        check->setChecked(false);
        QCOMPARE(ids(form->recordSet()), (QList<int>{r2, sh, r1}));
        QCOMPARE(currentId(form->recordSet()), r1);
        QCOMPARE(form->filter().FilterFlag, 0x02); // the fields stay
        check->setChecked(true);
        QCOMPARE(ids(form->recordSet()), (QList<int>{r2, r1}));
        QVERIFY(messages().isEmpty());
    }

    void confirmingUnderUnconfirmedFilterDropsTheRow()
    {
        BrowserFixture db;
        const qint32 p = db.product(QStringLiteral("品"));
        const qint32 s = db.receipt(p, QStringLiteral("2026/05/01"), 4);
        db.receipt(p, QStringLiteral("2026/05/02"), 4);
        auto form = openBrowser(BrowserKind::Stock);
        whenModal([](QWidget* modal) {
            control<QRadioButton>(modal, "OPT_NODUEONLY")->setChecked(true);
            button(modal, "BTN_OK")->click();
        });
        button(form.get(), "BTN_FILTER")->click();
        moveTo(form->recordSet(), s);
        button(form.get(), "BTN_DUE")->click();
        QVERIFY(!ids(form->recordSet()).contains(s));
        QCOMPARE(currentId(form->recordSet()), -1);
        QVERIFY(!button(form.get(), "BTN_DUE")->isEnabled());
    }

    // A bound the server cannot read fails the filtered load; the window
    // unchecks the filter, which loads the whole list.
    void failedFilteredLoadFallsBackToTheWholeList()
    {
        BrowserFixture db;
        const qint32 p = db.product(QStringLiteral("品"));
        db.receipt(p, QStringLiteral("2026/05/01"), 4);
        db.receipt(p, QStringLiteral("2026/05/02"), 4);
        auto form = openBrowser(BrowserKind::Stock);
        whenModal([](QWidget* modal) {
            control<QLineEdit>(modal, "TXT_DATESTART")->setText(QStringLiteral("いつか"));
            button(modal, "BTN_OK")->click();
        });
        button(form.get(), "BTN_FILTER")->click();
        const QList<MessageRecord> shown = MessageBox::takeRecords();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, kLoadFailed);
        QVERIFY(!control<QCheckBox>(form.get(), "CHK_FILTER")->isChecked());
        QVERIFY(form->recordSet());
        QCOMPARE(form->recordSet()->RecordCount(), 2);
        QCOMPARE(form->filter().startDate, QVariant(QStringLiteral("いつか")));
    }

    // --- failures ---------------------------------------------------------

    void failedRightsRead_data()
    {
        QTest::addColumn<BrowserKind>("kind");
        QTest::addColumn<QString>("title");
        QTest::newRow("customers") << BrowserKind::Customer << "顧客情報の環境設定エラー";
        QTest::newRow("products") << BrowserKind::Product << "製品情報の環境設定エラー";
        QTest::newRow("stock") << BrowserKind::Stock << "入出庫情報の環境設定エラー";
    }

    void failedRightsRead()
    {
        QFETCH(BrowserKind, kind);
        QFETCH(QString, title);
        BrowserFixture db;
        db.customer(QStringLiteral("甲"));
        ComponentRegistry::Override utility(
            kUtilityComponent, []() -> std::unique_ptr<Component> { fakes::serverDown(); });
        auto form = openBrowser(kind);
        QCOMPARE(messages(), QStringList{title + QLatin1Char('|') + kServerDown});
        QCOMPARE(form->rights(), 0);
        QCOMPARE(button(form.get(), "BTN_EDIT")->text(), QStringLiteral("詳細"));
        for (const char* n : {"BTN_NEW", "BTN_DELETE", "BTN_UNDELETE"})
            QVERIFY2(!button(form.get(), n)->isVisible(), n);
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
        QCOMPARE(messages().size(), 2);
    }

    // After a failed reload the grid keeps its rows, the window has no list,
    // and every command answers with a message rather than failing.
    void failedLoadListLeavesAUsableWindow()
    {
        BrowserFixture db;
        db.customer(QStringLiteral("甲"));
        db.customer(QStringLiteral("乙"));
        auto form = openBrowser(BrowserKind::Customer);
        CustomerFails failing(kCustomerComponent, FailingCustomer::List);
        button(form.get(), "BTN_REFRESH")->click();
        QCOMPARE(messages(), QStringList{kLoadFailed + QLatin1Char('|') + kServerDown});
        QVERIFY(!form->recordSet());
        QCOMPARE(form->grid()->rowCountShown(), 2);
        QCOMPARE(form->sortString(), QStringLiteral("ID"));

        // The buttons keep whatever states the last row gave them; try all.
        for (const char* n : {"BTN_NEW", "BTN_EDIT", "BTN_DELETE", "BTN_UNDELETE"})
            button(form.get(), n)->setEnabled(true);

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
        QCOMPARE(shown.size(), 5);
        QVERIFY(shown[0].startsWith(QStringLiteral("顧客情報|")));
        QVERIFY(shown[1].startsWith(QStringLiteral("顧客の削除|")));
        QVERIFY(shown[2].startsWith(QStringLiteral("顧客の復帰|")));
        QVERIFY(shown[3].startsWith(QStringLiteral("検索エラー|")));
        QCOMPARE(shown[4], kLoadFailed + QLatin1Char('|') + kServerDown);
        QVERIFY(!form->recordSet());
        QCOMPARE(form->grid()->rowCountShown(), 2);
    }

    // Without a list a header click still sets the order and turns the
    // direction; the next load that succeeds applies it.
    void headerClickWithoutAListIsKept()
    {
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
            clickHeader(form->grid(), 2);
            QCOMPARE(form->sortString(), QStringLiteral("NAME DESC"));
            QVERIFY(form->sortAscending());
            clickHeader(form->grid(), 1);
            QCOMPARE(form->sortString(), QStringLiteral("YOMIGANA"));
            QVERIFY(!form->sortAscending());
            QVERIFY(messages().isEmpty());
        }
        button(form.get(), "BTN_REFRESH")->click();
        QVERIFY(messages().isEmpty());
        QCOMPARE(ids(form->recordSet()), (QList<int>{b, a, c}));
        clickHeader(form->grid(), 1);
        QCOMPARE(ids(form->recordSet()), (QList<int>{c, a, b}));
    }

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
            button(form.get(), "BTN_DUE")->setEnabled(true);
            button(form.get(), "BTN_CANCELDUE")->setEnabled(true);
            button(form.get(), "BTN_DUE")->click();
            button(form.get(), "BTN_CANCELDUE")->click();
            const QStringList shown = messages();
            QCOMPARE(shown.size(), 2); // no question: nothing reaches the server
            QVERIFY(shown[0].startsWith(QStringLiteral("入庫施行|")));
            QVERIFY(shown[1].startsWith(QStringLiteral("入庫施行の取り消し|")));
        }
        // The reload inside the command fails: LoadList reports, then the
        // command reports the missing list under its own title.
        button(form.get(), "BTN_REFRESH")->click();
        moveTo(form->recordSet(), s);
        {
            ProductFails failing(kProductComponent, FailingProduct::List);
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
        RowSet* before = form->recordSet();
        const QVariant deletedBefore = before->Fields(QStringLiteral("DELETEDFLAG")).Value();
        const QVariant confirmedBefore =
            kind == BrowserKind::Stock ? before->Fields(QStringLiteral("CONFIRMEDFLAG")).Value()
                                       : QVariant();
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
        QCOMPARE(form->recordSet()->Fields(QStringLiteral("DELETEDFLAG")).Value(), deletedBefore);
        if (kind == BrowserKind::Stock)
            QCOMPARE(form->recordSet()->Fields(QStringLiteral("CONFIRMEDFLAG")).Value(),
                     confirmedBefore);
    }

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
        moveTo(form->recordSet(), a);
        QVERIFY(!form->recordSet()->Fields(QStringLiteral("DELETEDFLAG")).Value().toBool());
    }
};

QTEST_MAIN(TestBrowsers)
#include "tst_browsers.moc"
