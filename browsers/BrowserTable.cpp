#include "BrowserTable.h"

#include "ComponentRegistry.h"
#include "FormEditCustomer.h"
#include "FormEditProduct.h"
#include "FormEditStock.h"
#include "Rights.h"

#include <QPointer>

namespace velmora {

namespace {

GridColumnDef col(const QString& caption, const QString& field, int alignment = GridAlign::Left,
                  bool visible = true, int width = 1515,
                  const QString& format = GridPattern::General)
{
    GridColumnDef def;
    def.caption = caption;
    def.dataField = field;
    def.alignment = alignment;
    def.visible = visible;
    def.width = width;
    def.format = format;
    return def;
}

GridColumnDef boolCol(const QString& caption, const QString& field, const QString& trueText,
                      const QString& falseText, bool visible, int width)
{
    GridColumnDef def = col(caption, field, GridAlign::Left, visible, width);
    def.trueText = trueText;
    def.falseText = falseText;
    return def;
}

// The audit columns and the deleted mark close every list, hidden at start.
QList<GridColumnDef> auditColumns()
{
    return {
        col(QStringLiteral("作成者"), QStringLiteral("MADEUSER"), GridAlign::Left, false),
        col(QStringLiteral("作成日"), QStringLiteral("MADEDATE"), GridAlign::Left, false),
        col(QStringLiteral("最終更新者"), QStringLiteral("LASTUSER"), GridAlign::Left, false),
        col(QStringLiteral("最終更新日"), QStringLiteral("LASTDATE"), GridAlign::Left, false),
        boolCol(QStringLiteral("削除ずみ"), QStringLiteral("DELETEDFLAG"), QStringLiteral("はい"),
                QStringLiteral("いいえ"), false, 1515),
    };
}

QList<GridColumnDef> customerColumns()
{
    QList<GridColumnDef> c{
        col(QStringLiteral("顧客番号"), QStringLiteral("ID"), GridAlign::Right),
        col(QStringLiteral("よみがな"), QStringLiteral("YOMIGANA")),
        col(QStringLiteral("顧客名"), QStringLiteral("NAME")),
        col(QStringLiteral("郵便番号"), QStringLiteral("ZIP")),
        col(QStringLiteral("住所"), QStringLiteral("ADDRESS")),
        col(QStringLiteral("電話番号"), QStringLiteral("TELEPHONE")),
        col(QStringLiteral("FAX番号"), QStringLiteral("FAX")),
        col(QStringLiteral("摘要"), QStringLiteral("MEMO")),
        col(QStringLiteral("締め日"), QStringLiteral("BILLDAY")),
    };
    return c + auditColumns();
}

QList<GridColumnDef> productColumns()
{
    QList<GridColumnDef> c{
        col(QStringLiteral("製品番号"), QStringLiteral("ID"), GridAlign::Right),
        col(QStringLiteral("よみがな"), QStringLiteral("YOMIGANA")),
        col(QStringLiteral("製品名"), QStringLiteral("PRODUCTNAME")),
        col(QStringLiteral("価格"), QStringLiteral("PRICE"), GridAlign::Right, true, 1515,
            GridPattern::Yen),
        col(QStringLiteral("在庫数"), QStringLiteral("STOCK"), GridAlign::Right, true, 1515,
            GridPattern::Whole),
        col(QStringLiteral("予約数"), QStringLiteral("BACKORDER"), GridAlign::Right, true, 1515,
            GridPattern::Whole),
        col(QStringLiteral("摘要"), QStringLiteral("MEMO")),
    };
    return c + auditColumns();
}

QList<GridColumnDef> stockColumns()
{
    QList<GridColumnDef> c{
        col(QStringLiteral("入出庫番号"), QStringLiteral("ID"), GridAlign::Right, true, 1065),
        col(QStringLiteral("製品番号"), QStringLiteral("PRODUCTID"), GridAlign::Right, false),
        boolCol(QStringLiteral("施行ずみ"), QStringLiteral("CONFIRMEDFLAG"), QStringLiteral("済"),
                QStringLiteral("未"), true, 825),
        col(QStringLiteral("施行予定日"), QStringLiteral("DATE"), GridAlign::Left, true, 1515,
            GridPattern::Date),
        col(QStringLiteral("施行日"), QStringLiteral("DUEDATE"), GridAlign::Left, true, 1515,
            GridPattern::Date),
        col(QStringLiteral("製品名"), QStringLiteral("PRODUCTNAME"), GridAlign::Left, true, 1965),
        col(QStringLiteral("数量"), QStringLiteral("NUMBER"), GridAlign::Right, true, 975,
            GridPattern::Grouped),
        col(QStringLiteral("摘要"), QStringLiteral("MEMO"), GridAlign::Left, true, 1065),
        col(QStringLiteral("伝票番号"), QStringLiteral("SLIPID"), GridAlign::Right, true, 1005,
            GridPattern::Whole),
    };
    return c + auditColumns();
}

// The editor entries: prepare, show modally, read the ID. An editor may be
// destroyed by its close box while it is shown; the guard tells us whether
// its ID can still be read (a new record was then not saved, an edited one
// keeps its own ID).
template <class Editor, void (Editor::*New)(), qint32 Editor::*Id> qint32 newEntry()
{
    QPointer<Editor> editor(Editor::instance());
    (editor->*New)();
    editor->exec();
    return editor ? editor->*Id : -1;
}

template <class Editor, void (Editor::*Edit)(qint32), qint32 Editor::*Id>
qint32 editEntry(qint32 id)
{
    QPointer<Editor> editor(Editor::instance());
    (editor->*Edit)(id);
    editor->exec();
    return editor ? editor->*Id : id;
}

BrowserTable makeCustomer()
{
    BrowserTable t;
    t.kind = BrowserKind::Customer;
    t.formName = QStringLiteral("FormCustomer");
    t.caption = QStringLiteral("顧客情報");
    t.clientWidth = 10020;
    t.clientHeight = 4365;
    t.naviHeight = 2535;
    t.gridName = QStringLiteral("DGrid_Customer");
    t.component = kCustomerComponent;
    t.initialSort = QStringLiteral("ID");
    t.searchField = QStringLiteral("NAME");
    t.maskNewDelete = Rights::AddCustomer;
    t.maskUndelete = Rights::UndeleteCustomer;
    t.maskRowDelete = Rights::ChangeCustomer;
    t.maskRowUndelete = Rights::UndeleteCustomer;
    t.maskDeleteStays = Rights::SeeDeletedCustomers;
    t.deleteQuestion = {QString(), QStringLiteral("NAME"),
                        QStringLiteral("を削除してよろしいですか")};
    t.undeleteQuestion = {QString(), QStringLiteral("NAME"),
                          QStringLiteral("を復帰してよろしいですか")};
    t.deleteTitle = QStringLiteral("顧客の削除");
    t.undeleteTitle = QStringLiteral("顧客の復帰");
    t.loadErrorTitle = QStringLiteral("顧客情報の環境設定エラー");
    t.printTitle = QStringLiteral("登録顧客一覧");
    t.invalidSearchText = QStringLiteral("指定された検索文字が不正です");
    t.columns = customerColumns();
    t.loadList = [](const StockFilter*) {
        return CreateObject<ICustomer>(kCustomerComponent)->GetCustomerList();
    };
    t.listChanges = [](const ChangeMark& since, const StockFilter*) {
        return CreateObject<ICustomer>(kCustomerComponent)->GetCustomerListChanges(since);
    };
    t.deleteRecord = [](qint32 id, qint32 version) {
        auto customer = CreateObject<ICustomer>(kCustomerComponent);
        version < 0 ? customer->DeleteCustomer(id) : customer->DeleteCustomerAt(id, version);
    };
    t.undeleteRecord = [](qint32 id, qint32 version) {
        auto customer = CreateObject<ICustomer>(kCustomerComponent);
        version < 0 ? customer->UndeleteCustomer(id) : customer->UndeleteCustomerAt(id, version);
    };
    t.newRecord =
        &newEntry<FormEditCustomer, &FormEditCustomer::NewCustomer, &FormEditCustomer::CustomerID>;
    t.editRecord = &editEntry<FormEditCustomer, &FormEditCustomer::EditCustomer,
                              &FormEditCustomer::CustomerID>;
    return t;
}

BrowserTable makeProduct()
{
    BrowserTable t;
    t.kind = BrowserKind::Product;
    t.formName = QStringLiteral("FormProduct");
    t.caption = QStringLiteral("製品情報");
    t.clientWidth = 10050;
    t.clientHeight = 4995;
    t.naviHeight = 3135;
    t.gridName = QStringLiteral("DGrid_Product");
    t.component = kProductComponent;
    t.initialSort = QStringLiteral("ID");
    t.searchField = QStringLiteral("PRODUCTNAME");
    t.maskNewDelete = Rights::ChangeStock;
    t.maskUndelete = Rights::ManageStock;
    t.maskRowDelete = Rights::ChangeStock;
    t.maskRowUndelete = Rights::ManageStock;
    t.maskDeleteStays = Rights::SeeDeletedStock;
    t.deleteQuestion = {QString(), QStringLiteral("PRODUCTNAME"),
                        QStringLiteral("を削除してよろしいですか")};
    t.undeleteQuestion = {QString(), QStringLiteral("PRODUCTNAME"),
                          QStringLiteral("を復帰してよろしいですか")};
    t.deleteTitle = QStringLiteral("製品の削除");
    t.undeleteTitle = QStringLiteral("製品の復帰");
    // Named like the other two windows: the caption and the same suffix.
    t.loadErrorTitle = QStringLiteral("製品情報の環境設定エラー");
    t.printTitle = QStringLiteral("登録製品一覧");
    t.invalidSearchText = QStringLiteral("指定された検索文字が不正です");
    t.columns = productColumns();
    t.loadList = [](const StockFilter*) {
        return CreateObject<IProduct>(kProductComponent)->GetProductList();
    };
    t.listChanges = [](const ChangeMark& since, const StockFilter*) {
        return CreateObject<IProduct>(kProductComponent)->GetProductListChanges(since);
    };
    t.deleteRecord = [](qint32 id, qint32 version) {
        auto product = CreateObject<IProduct>(kProductComponent);
        version < 0 ? product->DeleteProduct(id) : product->DeleteProductAt(id, version);
    };
    t.undeleteRecord = [](qint32 id, qint32 version) {
        auto product = CreateObject<IProduct>(kProductComponent);
        version < 0 ? product->UndeleteProduct(id) : product->UndeleteProductAt(id, version);
    };
    t.newRecord =
        &newEntry<FormEditProduct, &FormEditProduct::NewProduct, &FormEditProduct::PRODUCTID>;
    t.editRecord =
        &editEntry<FormEditProduct, &FormEditProduct::EditProduct, &FormEditProduct::PRODUCTID>;
    return t;
}

BrowserTable makeStock()
{
    BrowserTable t;
    t.kind = BrowserKind::Stock;
    t.formName = QStringLiteral("FormStock");
    t.caption = QStringLiteral("入出庫情報");
    t.clientWidth = 10680;
    t.clientHeight = 5655;
    t.naviHeight = 3375;
    t.gridName = QStringLiteral("DGrid_Stock");
    t.component = kProductComponent;
    t.initialSort = QStringLiteral("ID DESC");
    t.searchField = QStringLiteral("PRODUCTNAME");
    t.maskNewDelete = Rights::ChangeStock;
    t.maskUndelete = Rights::ManageStock;
    t.maskRowDelete = Rights::ChangeStock;
    t.maskRowUndelete = Rights::ManageStock;
    t.maskDeleteStays = Rights::SeeDeletedStock;
    t.deleteQuestion = {QStringLiteral("入庫番号"), QStringLiteral("ID"),
                        QStringLiteral("のデータを削除してよろしいですか")};
    t.undeleteQuestion = {QStringLiteral("入出庫番号"), QStringLiteral("ID"),
                          QStringLiteral("のデータを復帰してもよろしいですか")};
    t.deleteTitle = QStringLiteral("入出庫情報の削除");
    t.undeleteTitle = QStringLiteral("入出庫情報の復帰");
    t.loadErrorTitle = QStringLiteral("入出庫情報の環境設定エラー");
    t.printTitle = QStringLiteral("入出庫情報一覧");
    t.invalidSearchText = QStringLiteral("指定された検索文字列が不正です");
    t.columns = stockColumns();
    t.loadList = [](const StockFilter* filter) {
        auto product = CreateObject<IProduct>(kProductComponent);
        if (filter) {
            const StockFilter& f = *filter;
            return product->GetStockList(f.FilterFlag, f.startDate, f.endDate, f.startDueDate,
                                         f.endDueDate);
        }
        return product->GetStockList(0, QVariant(), QVariant(), QVariant(), QVariant());
    };
    t.listChanges = [](const ChangeMark& since, const StockFilter* f) {
        auto product = CreateObject<IProduct>(kProductComponent);
        if (f)
            return product->GetStockListChanges(since, f->FilterFlag, f->startDate, f->endDate,
                                                f->startDueDate, f->endDueDate);
        return product->GetStockListChanges(since, 0, QVariant(), QVariant(), QVariant(),
                                            QVariant());
    };
    t.shownNames = {QStringLiteral("PRODUCTID"), QStringLiteral("PRODUCTNAME")};
    t.deleteRecord = [](qint32 id, qint32 version) {
        auto product = CreateObject<IProduct>(kProductComponent);
        version < 0 ? product->DeleteStock(id) : product->DeleteStockAt(id, version);
    };
    t.undeleteRecord = [](qint32 id, qint32 version) {
        auto product = CreateObject<IProduct>(kProductComponent);
        version < 0 ? product->UndeleteStock(id) : product->UndeleteStockAt(id, version);
    };
    t.newRecord = &newEntry<FormEditStock, &FormEditStock::NewStock, &FormEditStock::StockID>;
    t.editRecord = &editEntry<FormEditStock, &FormEditStock::EditStock, &FormEditStock::StockID>;
    return t;
}

} // namespace

const BrowserTable& BrowserTable::of(BrowserKind kind)
{
    static const BrowserTable customer = makeCustomer();
    static const BrowserTable product = makeProduct();
    static const BrowserTable stock = makeStock();
    switch (kind) {
    case BrowserKind::Customer:
        return customer;
    case BrowserKind::Product:
        return product;
    case BrowserKind::Stock:
        break;
    }
    return stock;
}

} // namespace velmora
