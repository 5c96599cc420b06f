#include "BrowserTable.h"

#include "ComponentRegistry.h"
#include "FormEditCustomer.h"
#include "FormEditProduct.h"
#include "FormEditStock.h"
#include "ListColumns.h"
#include "Rights.h"

#include <QPointer>

namespace velmora {

namespace {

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
    t.initialSort = lists::kCustomerSort;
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
    t.printTitle = lists::kCustomerTitle;
    t.invalidSearchText = QStringLiteral("指定された検索文字が不正です");
    t.columns = lists::customerColumns();
    t.loadList = [](const StockFilter*) {
        return CreateObject<ICustomer>(kCustomerComponent)->GetCustomerList();
    };
    t.listChanges = [](const ChangeMark& since, const StockFilter*) {
        return CreateObject<ICustomer>(kCustomerComponent)->GetCustomerListChanges(since);
    };
    t.deleteRecord = [](qint32 id, qint32 version) {
        auto customer = CreateObject<ICustomer>(kCustomerComponent);
        customer->DeleteCustomer(id, seenVersion(version));
    };
    t.undeleteRecord = [](qint32 id, qint32 version) {
        auto customer = CreateObject<ICustomer>(kCustomerComponent);
        customer->UndeleteCustomer(id, seenVersion(version));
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
    t.initialSort = lists::kProductSort;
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
    t.printTitle = lists::kProductTitle;
    t.invalidSearchText = QStringLiteral("指定された検索文字が不正です");
    t.columns = lists::productColumns();
    t.loadList = [](const StockFilter*) {
        return CreateObject<IProduct>(kProductComponent)->GetProductList();
    };
    t.listChanges = [](const ChangeMark& since, const StockFilter*) {
        return CreateObject<IProduct>(kProductComponent)->GetProductListChanges(since);
    };
    t.deleteRecord = [](qint32 id, qint32 version) {
        auto product = CreateObject<IProduct>(kProductComponent);
        product->DeleteProduct(id, seenVersion(version));
    };
    t.undeleteRecord = [](qint32 id, qint32 version) {
        auto product = CreateObject<IProduct>(kProductComponent);
        product->UndeleteProduct(id, seenVersion(version));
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
    t.initialSort = lists::kStockSort;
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
    t.printTitle = lists::kStockTitle;
    t.invalidSearchText = QStringLiteral("指定された検索文字列が不正です");
    t.columns = lists::stockColumns();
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
        product->DeleteStock(id, seenVersion(version));
    };
    t.undeleteRecord = [](qint32 id, qint32 version) {
        auto product = CreateObject<IProduct>(kProductComponent);
        product->UndeleteStock(id, seenVersion(version));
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
