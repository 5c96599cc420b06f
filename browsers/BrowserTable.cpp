#include "BrowserTable.h"

#include "ComponentRegistry.h"
#include "FormAskDate.h"
#include "FormBillDetail.h"
#include "FormEditCustomer.h"
#include "FormEditProduct.h"
#include "FormEditSlip.h"
#include "FormEditStock.h"
#include "FormPayment.h"
#include "ListColumns.h"
#include "MessageBox.h"
#include "Rights.h"
#include "SalesPrinting.h"

#include <QApplication>
#include <QDate>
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

// The rows of `rows` with one more column, each cell made from its row.
std::unique_ptr<RowSet>
withColumns(std::unique_ptr<RowSet> rows, const QList<ColumnInfo>& added,
            const std::function<QList<QVariant>(const RowSet&, int position)>& cells)
{
    if (!rows)
        return rows;
    auto out = std::make_unique<RowSet>(rows->columns() + added);
    out->reserve(rows->RecordCount());
    for (int p = 0; p < rows->RecordCount(); ++p) {
        QList<QVariant> values;
        values.reserve(rows->columnCount() + added.size());
        for (int c = 0; c < rows->columnCount(); ++c)
            values << rows->value(p, c);
        values << cells(*rows, p);
        out->appendRow(std::move(values));
    }
    return out;
}

QString slipStateName(qint32 state, bool counter)
{
    QString name = state == SlipRecord::Invoiced    ? QStringLiteral("請求済")
                   : state == SlipRecord::Delivered ? QStringLiteral("出荷済")
                                                    : QStringLiteral("未出荷");
    return counter ? QStringLiteral("赤伝・") + name : name;
}

// The slips with their state in words.
std::unique_ptr<RowSet> slipRows(std::unique_ptr<RowSet> rows)
{
    if (!rows)
        return rows;
    const int state = rows->columnIndex(QStringLiteral("STATE"));
    const int counter = rows->columnIndex(QStringLiteral("COUNTERSLIPID"));
    return withColumns(std::move(rows), {{QStringLiteral("STATENAME"), FieldType::VarWChar}},
                       [=](const RowSet& r, int p) {
                           return QList<QVariant>{slipStateName(r.value(p, state).toInt(),
                                                                !r.value(p, counter).isNull())};
                       });
}

// The invoices with their sales and tax over both rates.
std::unique_ptr<RowSet> billRows(std::unique_ptr<RowSet> rows)
{
    if (!rows || rows->columnIndex(QStringLiteral("SALES10")) < 0)
        return rows;
    const int s10 = rows->columnIndex(QStringLiteral("SALES10"));
    const int s8 = rows->columnIndex(QStringLiteral("SALES8"));
    const int t10 = rows->columnIndex(QStringLiteral("TAX10"));
    const int t8 = rows->columnIndex(QStringLiteral("TAX8"));
    return withColumns(
        std::move(rows),
        {{QStringLiteral("SALES"), FieldType::Currency},
         {QStringLiteral("TAX"), FieldType::Currency}},
        [=](const RowSet& r, int p) {
            return QList<QVariant>{
                QVariant(r.value(p, s10).toLongLong() + r.value(p, s8).toLongLong()),
                QVariant(r.value(p, t10).toLongLong() + r.value(p, t8).toLongLong())};
        });
}

QString today()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"));
}

qint32 rowState(const QVariantMap& row)
{
    return row.value(QStringLiteral("STATE")).toInt();
}

BrowserTable makeSlip()
{
    BrowserTable t;
    t.kind = BrowserKind::Slip;
    t.formName = QStringLiteral("FormSlip");
    t.caption = QStringLiteral("伝票情報");
    t.clientWidth = 10680;
    t.clientHeight = 5655;
    t.naviHeight = 3135;
    t.gridName = QStringLiteral("DGrid_Slip");
    t.initialSort = lists::kSlipSort;
    t.searchField = QStringLiteral("NAME");
    t.maskNewDelete = Rights::ChangeSlip;
    t.maskUndelete = Rights::ChangeSlip;
    t.maskRowDelete = Rights::ChangeSlip;
    t.maskRowUndelete = Rights::ChangeSlip;
    t.maskDeleteStays = Rights::ChangeSlip;
    t.deleteQuestion = {QStringLiteral("伝票番号"), QStringLiteral("ID"),
                        QStringLiteral("の伝票を削除してよろしいですか")};
    t.undeleteQuestion = {QStringLiteral("伝票番号"), QStringLiteral("ID"),
                          QStringLiteral("の伝票を復帰してよろしいですか")};
    t.deleteTitle = QStringLiteral("伝票の削除");
    t.undeleteTitle = QStringLiteral("伝票の復帰");
    t.loadErrorTitle = QStringLiteral("伝票情報の環境設定エラー");
    t.printTitle = lists::kSlipTitle;
    t.invalidSearchText = QStringLiteral("指定された検索文字が不正です");
    t.columns = lists::slipColumns();
    t.loadList = [](const StockFilter*) {
        return slipRows(CreateObject<ISales>(kSalesComponent)->GetSlipList());
    };
    t.listChanges = [](const ChangeMark& since, const StockFilter*) {
        ListChanges changes = CreateObject<ISales>(kSalesComponent)->GetSlipListChanges(since);
        changes.rows = slipRows(std::move(changes.rows));
        return changes;
    };
    t.deleteRecord = [](qint32 id, qint32 version) {
        CreateObject<ISales>(kSalesComponent)->DeleteSlip(id, seenVersion(version));
    };
    t.undeleteRecord = [](qint32 id, qint32 version) {
        CreateObject<ISales>(kSalesComponent)->UndeleteSlip(id, seenVersion(version));
    };
    t.newRecord = &newEntry<FormEditSlip, &FormEditSlip::NewSlip, &FormEditSlip::SlipID>;
    t.editRecord = &editEntry<FormEditSlip, &FormEditSlip::EditSlip, &FormEditSlip::SlipID>;
    // Only a slip not yet delivered goes; a delivered one takes a counter-slip.
    t.mayDelete = [](const QVariantMap& row) { return rowState(row) == SlipRecord::Entered; };
    t.commands = {
        {QStringLiteral("BTN_DELIVER"), QStringLiteral("出荷"), Rights::ChangeSlip, true,
         [](const QVariantMap& row) { return rowState(row) == SlipRecord::Entered; },
         [](QWidget* parent, qint32 id, qint32 version,
            const QVariantMap&) -> std::optional<qint32> {
             if (MessageBox::question(
                     parent,
                     QStringLiteral("伝票番号%1の商品を出荷済みとしてよろしいですか").arg(id),
                     QStringLiteral("出荷の確認")) != MsgAnswer::Yes)
                 return std::nullopt;
             CreateObject<ISales>(kSalesComponent)->DeliverSlip(id, seenVersion(version));
             return id;
         }},
        {QStringLiteral("BTN_COUNTER"), QStringLiteral("赤伝..."), Rights::ChangeSlip, true,
         [](const QVariantMap& row) {
             return rowState(row) != SlipRecord::Entered &&
                    row.value(QStringLiteral("COUNTERSLIPID")).isNull();
         },
         [](QWidget* parent, qint32 id, qint32 version,
            const QVariantMap&) -> std::optional<qint32> {
             const std::optional<QString> date = FormAskDate::ask(
                 parent, QStringLiteral("赤伝の作成"),
                 QStringLiteral("伝票番号%1を取り消す赤伝を作ります。赤伝の日付を入力してください")
                     .arg(id),
                 today());
             if (!date)
                 return std::nullopt;
             return CreateObject<ISales>(kSalesComponent)
                 ->CounterSlip(id, *date, seenVersion(version));
         }},
        {QStringLiteral("BTN_PRINTSLIP"), QStringLiteral("納品書印刷..."), Rights::Known, true,
         nullptr,
         [](QWidget* parent, qint32 id, qint32, const QVariantMap&) -> std::optional<qint32> {
             salesprinting::slips()(parent, {id});
             return std::nullopt;
         }},
    };
    return t;
}

BrowserTable makeBill()
{
    BrowserTable t;
    t.kind = BrowserKind::Bill;
    t.formName = QStringLiteral("FormBill");
    t.caption = QStringLiteral("請求書情報");
    t.clientWidth = 10680;
    t.clientHeight = 5655;
    t.naviHeight = 3135;
    t.gridName = QStringLiteral("DGrid_Bill");
    t.initialSort = lists::kBillSort;
    t.searchField = QStringLiteral("NAME");
    // Invoices are made by the closing run and never edited: no new, no
    // delete; 詳細 shows one.
    t.maskNewDelete = 0;
    t.maskUndelete = 0;
    t.maskRowDelete = 0;
    t.maskRowUndelete = 0;
    t.maskDeleteStays = Rights::Known;
    t.deleteTitle = QStringLiteral("請求書の削除");
    t.undeleteTitle = QStringLiteral("請求書の復帰");
    t.loadErrorTitle = QStringLiteral("請求書情報の環境設定エラー");
    t.printTitle = lists::kBillTitle;
    t.invalidSearchText = QStringLiteral("指定された検索文字が不正です");
    t.columns = lists::billColumns();
    t.loadList = [](const StockFilter*) {
        return billRows(CreateObject<ISales>(kSalesComponent)->GetBillList());
    };
    t.listChanges = [](const ChangeMark& since, const StockFilter*) {
        ListChanges changes = CreateObject<ISales>(kSalesComponent)->GetBillListChanges(since);
        changes.rows = billRows(std::move(changes.rows));
        return changes;
    };
    t.deleteRecord = [](qint32, qint32) {
        throw ComponentError(QStringLiteral("請求書は締め取消で取り消してください"));
    };
    t.undeleteRecord = [](qint32, qint32) {
        throw ComponentError(QStringLiteral("請求書は締め処理をやり直して作ってください"));
    };
    t.newRecord = [] { return qint32(-1); };
    t.editRecord = [](qint32 id) {
        FormBillDetail::show(QApplication::activeWindow(), id);
        return id;
    };
    const auto live = [](const QVariantMap& row) {
        return !row.value(QStringLiteral("DELETEDFLAG")).toBool();
    };
    t.commands = {
        {QStringLiteral("BTN_CLOSING"), QStringLiteral("締め処理..."), Rights::RunClosing, false,
         nullptr,
         [](QWidget* parent, qint32 id, qint32, const QVariantMap&) -> std::optional<qint32> {
             const std::optional<QString> date =
                 FormAskDate::ask(parent, QStringLiteral("締め処理"),
                                  QStringLiteral("締め日を入力してください"), today());
             if (!date)
                 return std::nullopt;
             const ClosingResult result = CreateObject<ISales>(kSalesComponent)->RunClosing(*date);
             const QString title = QStringLiteral("締め処理");
             if (result.alreadyDone())
                 MessageBox::information(
                     parent,
                     QStringLiteral("締め日 %1 の締め処理は既に済んでいます（請求書 %2 件）。"
                                    "変更はありません")
                         .arg(*date)
                         .arg(result.existing.size()),
                     title);
             else if (result.made.isEmpty())
                 MessageBox::information(
                     parent, QStringLiteral("締め日 %1 に締める請求はありません").arg(*date),
                     title);
             else
                 MessageBox::information(
                     parent, QStringLiteral("%1 件の請求書を作りました").arg(result.made.size()),
                     title);
             return result.made.isEmpty() ? id : result.made.constFirst();
         }},
        {QStringLiteral("BTN_CANCELBILL"), QStringLiteral("締め取消"), Rights::RunClosing, true,
         live,
         [](QWidget* parent, qint32 id, qint32 version,
            const QVariantMap& row) -> std::optional<qint32> {
             const QString day =
                 row.value(QStringLiteral("CLOSINGDATE")).toDate().toString(Qt::ISODate);
             enum { One, Whole, Back };
             const int choice = MessageBox::choose(
                 parent,
                 QStringLiteral("請求書番号%1の締めを取り消します。締め日 %2 の請求書をすべて取り消"
                                "すこともできます")
                     .arg(id)
                     .arg(day),
                 QStringLiteral("締め取消の確認"),
                 {QStringLiteral("この請求書を取り消す"),
                  QStringLiteral("締め日 %1 をすべて取り消す").arg(day), QStringLiteral("やめる")},
                 Back, Back);
             auto sales = CreateObject<ISales>(kSalesComponent);
             if (choice == One)
                 sales->CancelBill(id, seenVersion(version));
             else if (choice == Whole)
                 sales->CancelClosing(day);
             else
                 return std::nullopt;
             return id;
         }},
        {QStringLiteral("BTN_PAYMENT"), QStringLiteral("入金..."), Rights::ChangePayment, false,
         nullptr,
         [](QWidget* parent, qint32 id, qint32, const QVariantMap& row) -> std::optional<qint32> {
             if (FormPayment::enter(parent, row.value(QStringLiteral("CUSTOMERID")).toInt()) < 0)
                 return std::nullopt;
             return id;
         }},
        {QStringLiteral("BTN_PRINTBILL"), QStringLiteral("請求書印刷..."), Rights::Known, true,
         nullptr,
         [](QWidget* parent, qint32 id, qint32, const QVariantMap&) -> std::optional<qint32> {
             salesprinting::bills()(parent, {id});
             return std::nullopt;
         }},
    };
    return t;
}

} // namespace

const BrowserTable& BrowserTable::of(BrowserKind kind)
{
    static const BrowserTable customer = makeCustomer();
    static const BrowserTable product = makeProduct();
    static const BrowserTable stock = makeStock();
    static const BrowserTable slip = makeSlip();
    static const BrowserTable bill = makeBill();
    switch (kind) {
    case BrowserKind::Customer:
        return customer;
    case BrowserKind::Product:
        return product;
    case BrowserKind::Slip:
        return slip;
    case BrowserKind::Bill:
        return bill;
    case BrowserKind::Stock:
        break;
    }
    return stock;
}

} // namespace velmora
