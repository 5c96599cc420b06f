#pragma once

#include "Components.h"
#include "Database.h"

#include <memory>
#include <optional>

namespace velmora {

// Velmora.Product on the SQL database: products and their stock movements.
class SqlProduct : public IProduct {
public:
    explicit SqlProduct(std::shared_ptr<Database> database);

    qint32 AddProduct(const QString& productName, const QString& yomigana, const QString& price,
                      const QString& memo) override;
    void GetProduct(qint32 id, QVariant& productName, QVariant& yomigana, QVariant& price,
                    QVariant& stock, QVariant& memo, QVariant& backOrder, QVariant& madeUser,
                    QVariant& madeDate, QVariant& lastUser, QVariant& lastDate) override;
    void UpdateProduct(qint32 id, const QString& productName, const QString& yomigana,
                       const QString& price, const QString& memo) override;
    void DeleteProduct(qint32 id) override;
    void UndeleteProduct(qint32 id) override;
    std::unique_ptr<RowSet> GetProductList() override;

    qint32 AddStock(const QString& date, qint32 productId, const QString& number,
                    const QString& memo) override;
    void ConfirmStock(qint32 id) override;
    void CancelStockConfirm(qint32 id) override;
    void GetStock(qint32 id, QVariant& date, QVariant& confirmedFlag, QVariant& dueDate,
                  QVariant& productId, QVariant& number, QVariant& memo, QVariant& slipId,
                  QVariant& madeUser, QVariant& madeDate, QVariant& lastUser,
                  QVariant& lastDate) override;
    void UpdateStock(qint32 id, const QString& date, qint32 productId, const QString& number,
                     const QString& memo) override;
    void DeleteStock(qint32 id) override;
    void UndeleteStock(qint32 id) override;
    std::unique_ptr<RowSet> GetStockList(qint32 filterFlag, const QVariant& startDate,
                                         const QVariant& endDate, const QVariant& startDueDate,
                                         const QVariant& endDueDate) override;
    QVariant CheckStock(qint32 productId, qint32 quantity) override;

    qint32 GetProductVersion(qint32 id) override;
    qint32 UpdateProductAt(qint32 id, qint32 version, const QString& productName,
                           const QString& yomigana, const QString& price,
                           const QString& memo) override;
    void DeleteProductAt(qint32 id, qint32 version) override;
    void UndeleteProductAt(qint32 id, qint32 version) override;
    qint32 GetStockVersion(qint32 id) override;
    qint32 UpdateStockAt(qint32 id, qint32 version, const QString& date, qint32 productId,
                         const QString& number, const QString& memo) override;
    void ConfirmStockAt(qint32 id, qint32 version) override;
    void CancelStockConfirmAt(qint32 id, qint32 version) override;
    void DeleteStockAt(qint32 id, qint32 version) override;
    void UndeleteStockAt(qint32 id, qint32 version) override;
    ListChanges GetProductListChanges(const ChangeMark& since) override;
    ListChanges GetStockListChanges(const ChangeMark& since, qint32 filterFlag,
                                    const QVariant& startDate, const QVariant& endDate,
                                    const QVariant& startDueDate,
                                    const QVariant& endDueDate) override;

private:
    // In a write: refuses the change unless the record is still at the
    // version the versioned call in progress names; after it, notes the new
    // version for the caller.
    void requireSeenProduct(qint32 id);
    void requireSeenMovement(qint32 id);
    void noteVersion(const QString& table, qint32 id);

    struct Movement {
        bool deleted = false;
        bool confirmed = false;
        qint64 number = 0;
        qint32 productId = 0;
    };
    bool productDeleted(qint32 id);
    void requireLiveProduct(qint32 id);
    Movement movement(qint32 id);
    // Refuses (and so rolls back) a change that leaves the product's STOCK or
    // BACKORDER beyond what the lists hand out, a 32-bit integer.
    void requireSumsFit(qint32 productId);
    void setProductDeleted(qint32 id, bool deleted, qint32 rights);
    void setStockDeleted(qint32 id, bool deleted, qint32 rights);
    // The lists, or with `only` just those rows of them (for their changes),
    // each in a read of its own unless m_inRead says one is open.
    std::unique_ptr<RowSet> productRows(const QList<qint32>* only);
    std::unique_ptr<RowSet> stockRows(qint32 filterFlag, const QVariant& startDate,
                                      const QVariant& endDate, const QVariant& startDueDate,
                                      const QVariant& endDueDate, const QList<qint32>* only);

    std::shared_ptr<Database> m_database;
    // The version the caller saw, while a versioned call runs.
    std::optional<qint32> m_seen;
    qint32 m_after = -1;
    // A list's changes are being read: their rows join that read.
    bool m_inRead = false;
};

} // namespace velmora
