#pragma once

#include "Components.h"
#include "Database.h"
#include "Tax.h"

#include <QHash>
#include <functional>
#include <memory>
#include <optional>

namespace velmora {

namespace versions {
struct ChangedQuery;
}

// Velmora.Sales on the SQL database. A slip's shipments are its lines'
// STOCK rows, which the database keeps with the lines and the slip; the
// components write only slips, lines, invoices and payments.
class SqlSales : public ISales {
public:
    explicit SqlSales(std::shared_ptr<Database> database);

    qint32 AddSlip(const SlipInput& slip) override;
    SlipRecord GetSlip(qint32 id) override;
    qint32 UpdateSlip(qint32 id, const SlipInput& slip,
                      std::optional<qint32> version = std::nullopt) override;
    void DeleteSlip(qint32 id, std::optional<qint32> version = std::nullopt) override;
    void UndeleteSlip(qint32 id, std::optional<qint32> version = std::nullopt) override;
    void DeliverSlip(qint32 id, std::optional<qint32> version = std::nullopt) override;
    qint32 CounterSlip(qint32 id, const QString& date,
                       std::optional<qint32> version = std::nullopt) override;
    std::unique_ptr<RowSet> GetSlipList() override;
    ListChanges GetSlipListChanges(const ChangeMark& since) override;
    std::unique_ptr<RowSet> GetSlipProducts() override;
    SlipEditing GetSlipEditing(std::optional<qint32> slipId) override;

    qint32 AddPayment(qint32 customerId, const QString& date, const QString& amount, qint32 kind,
                      const QString& memo) override;
    void DeletePayment(qint32 id, std::optional<qint32> version = std::nullopt) override;
    std::unique_ptr<RowSet> GetPaymentList() override;

    ClosingResult RunClosing(const QString& date) override;
    qint32 CancelBill(qint32 billId, std::optional<qint32> version = std::nullopt) override;
    qint32 CancelClosing(const QString& date) override;
    std::unique_ptr<RowSet> GetBillList() override;
    ListChanges GetBillListChanges(const ChangeMark& since) override;
    BillRecord GetBill(qint32 id) override;

    OfficeRecord GetOffice() override;
    qint32 SetOffice(const OfficeRecord& office,
                     std::optional<qint32> version = std::nullopt) override;

private:
    struct Line {
        qint32 productId = 0;
        qint32 quantity = 0;
        qint64 unitPrice = 0;
        qint32 taxRate = 10;
        qint64 amount = 0;
        QString memo;
    };
    struct Checked {
        qint32 customerId = 0;
        QDateTime slipDate;
        QDateTime deliveryDate;
        QString memo;
        QList<Line> lines;
        tax::Totals totals;
    };
    struct SlipState {
        qint32 customerId = 0;
        qint32 state = 0;
        bool deleted = false;
        QVariant counterSlipId;
    };
    struct ProductRow {
        bool deleted = false;
        qint64 price = 0;
        qint32 taxRate = tax::kStandardRate;
    };
    // What check() reads, asked for first: on a server it all goes in the
    // round trip of the next statement (the slip's lock, say).
    struct SlipReads {
        Later<qint32> customer; // -1: none, else its DELETEDFLAG
        QList<Later<QHash<qint32, ProductRow>>> products;
        Later<qint32> rounding;
    };
    Later<qint32> roundingLater();
    Later<qint32> customerLater(qint32 id);
    // requireLiveCustomer's refusals for what customerLater() read.
    static void requireLive(qint32 id, qint32 deleted);
    void requireLiveCustomer(qint32 id);
    template <class T> const T& known(const Later<T>& later);
    SlipReads readsFor(const SlipInput& slip);
    Checked check(const SlipInput& slip);
    Checked check(const SlipInput& slip, const SlipReads& reads);
    // The slip locked, after its version was checked when one is given.
    SlipState lockSlip(qint32 id, std::optional<qint32> version);
    tax::Totals totalsOf(const QList<Line>& lines, tax::Rounding rounding);
    SlipState slipState(qint32 id);
    void requireSeen(const QString& table, qint32 id, std::optional<qint32> version);
    void writeLines(qint32 slipId, const QList<Line>& lines, bool replacing);
    qint32 insertSlip(const Checked& slip, const QVariant& counterSlipId);
    void setSlip(qint32 id, const QString& assignment);
    void requireOpenPeriod(qint32 customerId, const QDateTime& date);
    // Whether invoice `billId` may be cancelled, as cancelBill() asks.
    Later<QList<qint32>> billStateLater(qint32 billId);
    qint32 cancelBill(qint32 billId, const Later<QList<qint32>>& billState);
    SlipRecord readSlip(qint32 id, bool withLines);
    // A slip from a row of kSlipColumns.
    SlipRecord slipFrom(const std::function<QVariant(int)>& value) const;
    // GetSlipList's rows, or only those of the slips `only` names (none
    // when it names too many).
    std::unique_ptr<RowSet> slipRows(const versions::ChangedQuery* only);

    std::shared_ptr<Database> m_database;
};

} // namespace velmora
