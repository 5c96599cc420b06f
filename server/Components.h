#pragma once

// The application server components as the client sees them. A window creates
// one by name for one event (CreateObject below) and drops it at the end of
// the event. Every operation either does its work or throws ComponentError
// with a readable description.
//
// Text arguments are the texts exactly as typed. A record's values are
// QVariant, Null (a null QVariant) where the record holds nothing.

#include "ComponentError.h"
#include "ConflictError.h"
#include "History.h"
#include "RowSet.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>

namespace velmora {

inline const QString kCustomerComponent = QStringLiteral("Velmora.Customer");
inline const QString kProductComponent = QStringLiteral("Velmora.Product");
inline const QString kUtilityComponent = QStringLiteral("Velmora.Utility");
inline const QString kSalesComponent = QStringLiteral("Velmora.Sales");

class Component {
public:
    virtual ~Component() = default;
};

// How far a list has looked: each table's change counter when it last read,
// and the user's rights then. Two marks differ when something changed.
struct ChangeMark {
    qint64 customer = -1;
    qint64 product = -1;
    qint64 stock = -1;
    // The sales tables', where the engine keeps them apart (else -1: a
    // list of them cannot be patched and is read whole when the mark moves).
    qint64 slip = -1;
    qint64 bill = -1;
    qint64 payment = -1;
    qint32 rights = 0;
    // Moves on whenever another connection was seen to change something, so
    // that a mark is new even where the tables' bounds have not moved yet (a
    // server's bound waits for the oldest transaction still running).
    qint64 notices = 0;
    // Moves on when the data was put back from a copy: the counters then
    // went back with it, and no list can tell what changed but by reading
    // itself whole.
    qint64 generation = 0;
    bool operator==(const ChangeMark&) const = default;
};

// What changed in a list since a mark: the IDs of every record that changed
// (shown or not), and of those the rows the list shows now, in the list's
// columns. A changed ID without a row has left the list. Null rows: too
// much changed to name row by row.
struct ListChanges {
    QList<qint32> changed;
    std::unique_ptr<RowSet> rows;
    // A list that shows another table's names beside its rows (the stock
    // list, each movement's PRODUCTNAME): that table's records changed
    // since the mark, as ID and that name, read with the rows. Null when
    // none changed or the list shows no such names.
    std::unique_ptr<RowSet> names;
};

// A change may name the VERSION of the record the user saw (every record
// carries one, which each change moves on; the lists have it as a column).
// Such a change is refused with ConflictError, carrying what is stored now,
// when the record has moved on since; without one it changes the record as
// it is. The check and the write are one step: no other change can come
// between them.
using SeenVersion = std::optional<qint32>;

// A list's VERSION cell, where a list without versions gives -1.
inline SeenVersion seenVersion(qint32 version)
{
    return version < 0 ? SeenVersion() : SeenVersion(version);
}

// A customer as stored, in GetCustomer's order, with its VERSION.
struct CustomerRecord {
    QVariant name, yomigana, zip, address, telephone, fax, billDay, memo;
    QVariant madeUser, madeDate, lastUser, lastDate;
    qint32 version = 0;
};

// Velmora.Customer
class ICustomer : public virtual Component {
public:
    virtual qint32 AddCustomer(const QString& name, const QString& yomigana, const QString& zip,
                               const QString& address, const QString& telephone, const QString& fax,
                               const QString& memo) = 0;
    virtual CustomerRecord GetCustomer(qint32 id) = 0;
    // UpdateCustomer and SetBillDay return the record's new version.
    virtual qint32 UpdateCustomer(qint32 id, const QString& name, const QString& yomigana,
                                  const QString& zip, const QString& address,
                                  const QString& telephone, const QString& fax, const QString& memo,
                                  SeenVersion version = {}) = 0;
    virtual qint32 SetBillDay(qint32 id, const QString& billDay, SeenVersion version = {}) = 0;
    virtual void DeleteCustomer(qint32 id, SeenVersion version = {}) = 0;
    virtual void UndeleteCustomer(qint32 id, SeenVersion version = {}) = 0;
    // Columns: ID, NAME, YOMIGANA, ZIP, ADDRESS, TELEPHONE, FAX, MEMO, BILLDAY,
    // MADEUSER, MADEDATE, LASTUSER, LASTDATE, DELETEDFLAG, VERSION.
    virtual std::unique_ptr<RowSet> GetCustomerList() = 0;
    // GetCustomerList's rows changed since `since`.
    virtual ListChanges GetCustomerListChanges(const ChangeMark& since) = 0;
};

// A product as stored, in GetProduct's order, with its VERSION.
struct ProductRecord {
    QVariant productName, yomigana, price, stock, memo, backOrder;
    QVariant madeUser, madeDate, lastUser, lastDate;
    qint32 version = 0;
};

// A stock movement as stored, in GetStock's order, with its VERSION.
struct StockRecord {
    QVariant date, confirmedFlag, dueDate, productId, number, memo, slipId;
    QVariant madeUser, madeDate, lastUser, lastDate;
    qint32 version = 0;
};

// Velmora.Product: products and stock movements. The changes name the
// version seen as the customer's do.
class IProduct : public virtual Component {
public:
    virtual qint32 AddProduct(const QString& productName, const QString& yomigana,
                              const QString& price, const QString& memo) = 0;
    virtual ProductRecord GetProduct(qint32 id) = 0;
    // Returns the product's new version.
    virtual qint32 UpdateProduct(qint32 id, const QString& productName, const QString& yomigana,
                                 const QString& price, const QString& memo,
                                 SeenVersion version = {}) = 0;
    virtual void DeleteProduct(qint32 id, SeenVersion version = {}) = 0;
    virtual void UndeleteProduct(qint32 id, SeenVersion version = {}) = 0;
    // Columns: ID, PRODUCTNAME, YOMIGANA, PRICE, STOCK, BACKORDER, MEMO,
    // MADEUSER, MADEDATE, LASTUSER, LASTDATE, DELETEDFLAG, VERSION.
    virtual std::unique_ptr<RowSet> GetProductList() = 0;

    virtual qint32 AddStock(const QString& date, qint32 productId, const QString& number,
                            const QString& memo) = 0;
    virtual void ConfirmStock(qint32 id, SeenVersion version = {}) = 0;
    virtual void CancelStockConfirm(qint32 id, SeenVersion version = {}) = 0;
    virtual StockRecord GetStock(qint32 id) = 0;
    // Returns the movement's new version.
    virtual qint32 UpdateStock(qint32 id, const QString& date, qint32 productId,
                               const QString& number, const QString& memo,
                               SeenVersion version = {}) = 0;
    virtual void DeleteStock(qint32 id, SeenVersion version = {}) = 0;
    virtual void UndeleteStock(qint32 id, SeenVersion version = {}) = 0;
    // GetStockList's filter bits; every bit set narrows the list further.
    static constexpr qint32 FilterOwn = 0x01;         // movements the user registered
    static constexpr qint32 FilterReceipts = 0x02;    // receipts only
    static constexpr qint32 FilterShipments = 0x04;   // shipments only
    static constexpr qint32 FilterConfirmed = 0x08;   // confirmed only
    static constexpr qint32 FilterUnconfirmed = 0x10; // not yet confirmed only

    // filterFlag: the Filter bits above. Each bound is Null or a text read as
    // a date.
    // Columns: ID, PRODUCTID, CONFIRMEDFLAG, DATE, DUEDATE, PRODUCTNAME, NUMBER,
    // MEMO, SLIPID, MADEUSER, MADEDATE, LASTUSER, LASTDATE, DELETEDFLAG, VERSION.
    virtual std::unique_ptr<RowSet> GetStockList(qint32 filterFlag, const QVariant& startDate,
                                                 const QVariant& endDate,
                                                 const QVariant& startDueDate,
                                                 const QVariant& endDueDate) = 0;
    // The date on which `quantity` is on hand, or Null when it never is.
    virtual QVariant CheckStock(qint32 productId, qint32 quantity) = 0;

    // The lists' rows changed since `since`: a product's STOCK and BACKORDER
    // change with its movements; the stock list's filter as GetStockList's.
    virtual ListChanges GetProductListChanges(const ChangeMark& since) = 0;
    virtual ListChanges GetStockListChanges(const ChangeMark& since, qint32 filterFlag,
                                            const QVariant& startDate, const QVariant& endDate,
                                            const QVariant& startDueDate,
                                            const QVariant& endDueDate) = 0;
};

// A login and its rights mask (see Rights.h).
struct LoginRights {
    QString login;
    qint32 rights = 0;
};

// Which database a PC's copy of a list belongs to: where it lives (its
// file, or its server and database name; never a password), and what this
// program expects of it (its schema), so that a copy of another database,
// or of the same one in another shape, is never taken for its own. Copies
// are worth keeping where the rows come over a line (`remote`).
struct DatabaseIdentity {
    QString location;
    QString layout;
    bool remote = false;
};

// Velmora.Utility
class IUtility : public virtual Component {
public:
    virtual qint32 GetUserRights() = 0;
    // The login the components act for; empty from a component that cannot
    // tell. The windows keep their layouts under it.
    virtual QString GetUserName() { return {}; }
    // Empty location: a component that cannot tell (no copies then).
    virtual DatabaseIdentity GetDatabaseIdentity() { return {}; }
    // Where the data stands now. Cheap enough to ask twice a second: it
    // reads nothing unless someone has changed something since it was last
    // asked on this connection.
    virtual ChangeMark GetChangeMark() = 0;

    // The changes of record `id` of `table` (CUSTOMER, PRODUCT or STOCK),
    // newest first, one entry a changed field, the fields of one change in
    // the lists' order. A record the user may not see is refused as one that
    // is not there. A component without a history says so.
    virtual QList<HistoryEntry> GetHistory(const QString& table, qint32 id)
    {
        (void)table;
        (void)id;
        throw ComponentError(QStringLiteral("変更履歴を読めません"));
    }
    // Administrators only: removes the history `days` days old and older
    // (0: all of it up to now) and returns how many entries went.
    virtual qint64 PruneHistory(qint32 days)
    {
        (void)days;
        throw ComponentError(QStringLiteral("変更履歴を削除できません"));
    }
    // The office's logins and their rights, for an administrator (anyone
    // else is refused). A component that keeps no users refuses them all.
    virtual QList<LoginRights> ListUsers() { throw ComponentError(noUsersHere()); }
    // Gives `login` the rights `mask`; a login that is not a user yet is
    // made only when `newLogin` says so. Refused when it would leave no
    // administrator.
    virtual void SetUserRights(const QString& login, qint32 mask, bool newLogin)
    {
        (void)login, (void)mask, (void)newLogin;
        throw ComponentError(noUsersHere());
    }
    // Takes `login` off the users; refused for the last administrator.
    virtual void RemoveUser(const QString& login)
    {
        (void)login;
        throw ComponentError(noUsersHere());
    }

private:
    static QString noUsersHere() { return QStringLiteral("この接続では利用者を管理できません"); }
};

// Velmora.Sales: sales slips (each line ships its goods), invoices by each
// customer's closing day, payments, and the office's own details. Amounts are
// whole yen, tax-exclusive, 64-bit; the tax of each rate is the server's,
// rounded once per slip and once per invoice (see Tax.h).

// What a slip's editor sends: texts as typed.
struct SlipLineInput {
    qint32 productId = 0;
    QString quantity;
    QString unitPrice;  // empty: the product's price
    qint32 taxRate = 0; // 10 or 8; 0: the product's
    QString memo;
};

struct SlipInput {
    qint32 customerId = 0;
    QString slipDate;
    QString deliveryDate; // empty: the slip date
    QString memo;
    QList<SlipLineInput> lines;
};

struct SlipLineRecord {
    qint32 lineNo = 0;
    qint32 productId = 0;
    QString productName;
    qint32 quantity = 0;
    qint64 unitPrice = 0;
    qint32 taxRate = 10;
    qint64 amount = 0;
    QString memo;
};

struct SlipRecord {
    // The state of a slip.
    static constexpr qint32 Entered = 0;
    static constexpr qint32 Delivered = 1; // 出荷済
    static constexpr qint32 Invoiced = 2;

    qint32 id = 0;
    qint32 customerId = 0;
    QString customerName;
    QDateTime slipDate;
    QDateTime deliveryDate;
    QString memo;
    qint32 state = Entered;
    QVariant counterSlipId; // the slip this one reverses, or Null
    QVariant billId;        // the invoice holding it, or Null
    qint64 sales10 = 0;
    qint64 tax10 = 0;
    qint64 sales8 = 0;
    qint64 tax8 = 0;
    qint64 total = 0;
    QList<SlipLineRecord> lines;
    QString madeUser;
    QDateTime madeDate;
    QString lastUser;
    QDateTime lastDate;
    bool deleted = false;
    qint32 version = 0;
};

struct BillRecord {
    qint32 id = 0;
    qint32 customerId = 0;
    QString customerName;
    QDateTime closingDate;
    QVariant previousDate; // the closing before, or Null
    qint64 previous = 0;   // 前回御請求額
    qint64 paid = 0;       // 御入金額
    qint64 carried = 0;    // 繰越金額
    qint64 sales10 = 0;    // 今回御買上額 (10%)
    qint64 tax10 = 0;      // 消費税額 (10%)
    qint64 sales8 = 0;
    qint64 tax8 = 0;
    qint64 due = 0;       // 今回御請求額
    qint64 paidSince = 0; // paid after the closing
    bool cancelled = false;
    QList<SlipRecord> slips; // without their lines
    qint32 version = 0;
};

struct OfficeRecord {
    QString name;
    QString address;
    QString telephone;
    QString registration; // T and 13 digits, or empty
    QString bank;
    qint32 rounding = 0; // tax::Rounding
    qint32 version = 0;
};

// What a closing run did.
// What the slip editor reads when it opens (ISales::GetSlipEditing).
struct SlipProduct {
    qint32 id = 0;
    QString name;
    qint64 price = 0;
    qint32 taxRate = 10;
};
struct SlipEditing {
    QList<SlipProduct> products; // as GetSlipProducts, in its order
    qint32 rounding = 0;         // the office's, for the sums of lines not saved yet
    // ID and name of every live customer, and of the slip's own when it is
    // deleted and the user may see deleted customers; by ID.
    QList<std::pair<qint32, QString>> customers;
    std::optional<SlipRecord> slip; // with its lines, when one was named
};

struct ClosingResult {
    QList<qint32> made;     // the invoices it made, by customer
    QList<qint32> existing; // that date's invoices that were there before
    bool alreadyDone() const { return made.isEmpty() && !existing.isEmpty(); }
};

class ISales : public virtual Component {
public:
    // The kinds of a payment: 振込, 現金, 手形, 相殺, その他.
    static QStringList paymentKinds()
    {
        return {QStringLiteral("振込"), QStringLiteral("現金"), QStringLiteral("手形"),
                QStringLiteral("相殺"), QStringLiteral("その他")};
    }

    // A change that names the version the user saw is refused with
    // ConflictError when the record has moved on since; a change returns the
    // record's new version where it says so.
    virtual qint32 AddSlip(const SlipInput& slip) = 0;
    virtual SlipRecord GetSlip(qint32 id) = 0;
    virtual qint32 UpdateSlip(qint32 id, const SlipInput& slip,
                              std::optional<qint32> version = std::nullopt) = 0;
    virtual void DeleteSlip(qint32 id, std::optional<qint32> version = std::nullopt) = 0;
    virtual void UndeleteSlip(qint32 id, std::optional<qint32> version = std::nullopt) = 0;
    // Confirms the slip's shipments; it cannot change afterwards.
    virtual void DeliverSlip(qint32 id, std::optional<qint32> version = std::nullopt) = 0;
    // 赤伝: a delivered slip reversing a delivered or invoiced one, dated
    // `date` (empty: today); returns its ID.
    virtual qint32 CounterSlip(qint32 id, const QString& date,
                               std::optional<qint32> version = std::nullopt) = 0;
    // Columns: ID, SLIPDATE, DELIVERYDATE, CUSTOMERID, NAME, YOMIGANA, TOTAL,
    // TAX, STATE, COUNTERSLIPID, BILLID, MEMO, MADEUSER, MADEDATE, LASTUSER,
    // LASTDATE, DELETEDFLAG, VERSION.
    virtual std::unique_ptr<RowSet> GetSlipList() = 0;
    // The products a slip may name (not deleted), with what a new line takes
    // from them. Columns: ID, PRODUCTNAME, PRICE, TAXRATE.
    virtual std::unique_ptr<RowSet> GetSlipProducts() = 0;
    // All the slip editor shows on opening slip `slipId` (none: a new slip),
    // in one transaction: on a server one round trip.
    virtual SlipEditing GetSlipEditing(std::optional<qint32> slipId) = 0;
    // GetSlipList's rows changed since `since`; null rows when they cannot
    // be told apart (the list is then read whole).
    virtual ListChanges GetSlipListChanges(const ChangeMark& since) = 0;

    // kind: an index into paymentKinds().
    virtual qint32 AddPayment(qint32 customerId, const QString& date, const QString& amount,
                              qint32 kind, const QString& memo) = 0;
    virtual void DeletePayment(qint32 id, std::optional<qint32> version = std::nullopt) = 0;
    // Columns: ID, PAYDATE, CUSTOMERID, NAME, AMOUNT, KIND, MEMO, MADEUSER,
    // MADEDATE, LASTUSER, LASTDATE, DELETEDFLAG, VERSION.
    virtual std::unique_ptr<RowSet> GetPaymentList() = 0;

    // The closing of `date` (YYYY-MM-DD), whole or nothing.
    virtual ClosingResult RunClosing(const QString& date) = 0;
    // Cancels one invoice, or every invoice of a closing date; returns how
    // many were cancelled.
    virtual qint32 CancelBill(qint32 billId, std::optional<qint32> version = std::nullopt) = 0;
    virtual qint32 CancelClosing(const QString& date) = 0;
    // Columns: ID, CLOSINGDATE, CUSTOMERID, NAME, PREVIOUS, PAID, CARRIED,
    // SALES10, TAX10, SALES8, TAX8, DUE, PAIDSINCE, MADEUSER, MADEDATE,
    // DELETEDFLAG, VERSION.
    virtual std::unique_ptr<RowSet> GetBillList() = 0;
    // Whether GetBillList changed since `since`: no rows changed (an empty
    // row set), or null rows when it has to be read whole.
    virtual ListChanges GetBillListChanges(const ChangeMark& since) = 0;
    virtual BillRecord GetBill(qint32 id) = 0;

    virtual OfficeRecord GetOffice() = 0;
    // rounding as tax::Rounding; returns the new version.
    virtual qint32 SetOffice(const OfficeRecord& office,
                             std::optional<qint32> version = std::nullopt) = 0;
};

} // namespace velmora
