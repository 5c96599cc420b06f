#pragma once

// What the list window suites share: the three windows' editor cases, the
// records each window starts from, and small steps a test takes in a window
// (clicking a header, searching, reading the buttons' states).

#include "BrowserFixture.h"
#include "DataGrid.h"
#include "EditorDialog.h"
#include "FormEditCustomer.h"
#include "FormEditProduct.h"
#include "FormEditStock.h"
#include "SqlCustomer.h"
#include "SqlProduct.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>

Q_DECLARE_METATYPE(velmora::BrowserKind)

namespace velmora::test {

inline const QString kLoadFailed = QStringLiteral("サーバーとの接続に失敗");

// Enabled state of the named buttons, as a text such as "EDIT+ DELETE- ".
inline QString states(QWidget* form, const QStringList& names)
{
    QString s;
    for (const QString& n : names) {
        QAbstractButton* b = button(form, n.toLatin1().constData());
        s += n + (b->isEnabled() ? QStringLiteral("+ ") : QStringLiteral("- "));
    }
    return s.trimmed();
}

inline QStringList comboItems(QComboBox* combo)
{
    QStringList v;
    for (int i = 0; i < combo->count(); ++i)
        v << combo->itemText(i);
    return v;
}

inline void clickHeader(DataGrid* grid, int column)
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

inline const QList<EditorCase>& editorCases()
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
inline QList<qint32> seed(BrowserFixture& db, BrowserKind kind)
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
inline void fillNewRecord(QWidget* editor, BrowserKind kind, const QString& box,
                          const QString& text)
{
    if (kind == BrowserKind::Stock) {
        auto* combo = control<QComboBox>(editor, "COMBO_PRODUCT");
        combo->setCurrentIndex(combo->findText(QStringLiteral("品")));
        control<QLineEdit>(editor, "TXT_WILLDATE")->setText(QStringLiteral("2026/05/10"));
        control<QLineEdit>(editor, "TXT_NUMBER")->setText(QStringLiteral("3"));
    }
    control<QLineEdit>(editor, box.toLatin1().constData())->setText(text);
}

inline qint32 editorId(BrowserKind kind)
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

inline QString componentOf(BrowserKind kind)
{
    return kind == BrowserKind::Customer ? kCustomerComponent : kProductComponent;
}

// The window's component working on `database`, for the login it was opened for.
inline ComponentRegistry::Factory sqlComponentOn(BrowserKind kind,
                                                 std::shared_ptr<Database> database)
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
inline QString selectedCell(DataGrid* grid, int column)
{
    const QModelIndexList rows = grid->selectionModel()->selectedRows();
    if (rows.size() != 1)
        return QStringLiteral("<%1 rows selected>").arg(rows.size());
    return grid->model()->index(rows[0].row(), column).data().toString();
}

// The editors live on from test to test; these tests start with fresh ones,
// which read the rights on the test's own database.
inline void discardEditors()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (qobject_cast<EditorDialog*>(window))
            delete window;
    }
}

inline void search(QWidget* form, const QString& caption, const QString& text, bool up = false)
{
    auto* combo = control<QComboBox>(form, "COMBO_SEARCHFIELD");
    combo->setCurrentIndex(combo->findText(caption));
    control<QLineEdit>(form, "TXT_SEARCH")->setText(text);
    control<QRadioButton>(form, up ? "OPT_UP" : "OPT_DOWN")->setChecked(true);
    button(form, "BTN_SEARCH")->click();
}

} // namespace velmora::test
