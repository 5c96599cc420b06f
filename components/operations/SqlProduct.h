#pragma once

#include "Components.h"
#include "Database.h"

#include <memory>

namespace velmora {

namespace versions {
struct ChangedQuery;
struct Stored;
}

// Velmora.Product on the SQL database: products and their stock movements.
class SqlProduct : public IProduct {
public:
    explicit SqlProduct(std::shared_ptr<Database> database);

    qint32 AddProduct(const QString& productName, const QString& yomigana, const QString& price,
                      const QString& memo) override;
    ProductRecord GetProduct(qint32 id) override;
    qint32 UpdateProduct(qint32 id, const QString& productName, const QString& yomigana,
                         const QString& price, const QString& memo,
                         SeenVersion version = {}) override;
    void DeleteProduct(qint32 id, SeenVersion version = {}) override;
    void UndeleteProduct(qint32 id, SeenVersion version = {}) override;
    std::unique_ptr<RowSet> GetProductList() override;

    qint32 AddStock(const QString& date, qint32 productId, const QString& number,
                    const QString& memo) override;
    void ConfirmStock(qint32 id, SeenVersion version = {}) override;
    void CancelStockConfirm(qint32 id, SeenVersion version = {}) override;
    StockRecord GetStock(qint32 id) override;
    qint32 UpdateStock(qint32 id, const QString& date, qint32 productId, const QString& number,
                       const QString& memo, SeenVersion version = {}) override;
    void DeleteStock(qint32 id, SeenVersion version = {}) override;
    void UndeleteStock(qint32 id, SeenVersion version = {}) override;
    std::unique_ptr<RowSet> GetStockList(qint32 filterFlag, const QVariant& startDate,
                                         const QVariant& endDate, const QVariant& startDueDate,
                                         const QVariant& endDueDate) override;
    QVariant CheckStock(qint32 productId, qint32 quantity) override;

    ListChanges GetProductListChanges(const ChangeMark& since) override;
    ListChanges GetStockListChanges(const ChangeMark& since, qint32 filterFlag,
                                    const QVariant& startDate, const QVariant& endDate,
                                    const QVariant& startDueDate,
                                    const QVariant& endDueDate) override;

private:
    // In a write: the record, held until the write ends, unless it has
    // moved on from `version`.
    struct Movement {
        bool deleted = false;
        bool confirmed = false;
        qint64 number = 0;
        qint32 productId = 0;
    };
    static Movement movementOf(const versions::Stored& stored);
    Movement lockMovement(qint32 id, SeenVersion version);
    bool lockProduct(qint32 id, SeenVersion version); // whether it is marked deleted
    void requireLiveProduct(qint32 id);
    // Refuses (and so rolls back) a change that leaves the product's STOCK or
    // BACKORDER beyond what the lists hand out, a 32-bit integer.
    void requireSumsFit(qint32 productId);
    // The same on the sums read by `sums` (none: nothing to refuse).
    static void refuseUnlessFit(Query& sums, qint32 productId);
    // Confirms a receipt, or takes its confirmation back.
    void setConfirmed(qint32 id, bool confirmed, qint32 rights, SeenVersion version);
    void setProductDeleted(qint32 id, bool deleted, qint32 rights, SeenVersion version);
    void setStockDeleted(qint32 id, bool deleted, qint32 rights, SeenVersion version);
    // The lists, or with `only` just those rows of them (for their changes;
    // none when it, or `fewToo`, names too many), each in a read of its own
    // unless m_inRead says one is open.
    std::unique_ptr<RowSet> productRows(const versions::ChangedQuery* only);
    std::unique_ptr<RowSet> stockRows(qint32 filterFlag, const QVariant& startDate,
                                      const QVariant& endDate, const QVariant& startDueDate,
                                      const QVariant& endDueDate,
                                      const versions::ChangedQuery* only,
                                      const versions::ChangedQuery* fewToo);

    std::shared_ptr<Database> m_database;
    // A list's changes are being read: their rows join that read.
    bool m_inRead = false;
};

} // namespace velmora
