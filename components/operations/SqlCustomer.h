#pragma once

#include "Components.h"
#include "Database.h"

#include <memory>
#include <optional>

namespace velmora {

// Velmora.Customer on the SQL database.
class SqlCustomer : public ICustomer {
public:
    explicit SqlCustomer(std::shared_ptr<Database> database);

    qint32 AddCustomer(const QString& name, const QString& yomigana, const QString& zip,
                       const QString& address, const QString& telephone, const QString& fax,
                       const QString& memo) override;
    void GetCustomer(qint32 id, QVariant& name, QVariant& yomigana, QVariant& zip,
                     QVariant& address, QVariant& telephone, QVariant& fax, QVariant& billDay,
                     QVariant& memo, QVariant& madeUser, QVariant& madeDate, QVariant& lastUser,
                     QVariant& lastDate) override;
    void UpdateCustomer(qint32 id, const QString& name, const QString& yomigana, const QString& zip,
                        const QString& address, const QString& telephone, const QString& fax,
                        const QString& memo) override;
    void SetBillDay(qint32 id, const QString& billDay) override;
    void DeleteCustomer(qint32 id) override;
    void UndeleteCustomer(qint32 id) override;
    std::unique_ptr<RowSet> GetCustomerList() override;
    qint32 GetCustomerVersion(qint32 id) override;
    qint32 UpdateCustomerAt(qint32 id, qint32 version, const QString& name, const QString& yomigana,
                            const QString& zip, const QString& address, const QString& telephone,
                            const QString& fax, const QString& memo) override;
    qint32 SetBillDayAt(qint32 id, qint32 version, const QString& billDay) override;
    void DeleteCustomerAt(qint32 id, qint32 version) override;
    void UndeleteCustomerAt(qint32 id, qint32 version) override;
    ListChanges GetCustomerListChanges(const ChangeMark& since) override;
    // The columns of the customer list, in order.
    static QList<ColumnInfo> listColumns();

private:
    // Whether the customer is marked deleted; throws when there is no such ID.
    bool deletedFlag(qint32 id);
    // The list, or only its rows with `only` IDs (null: all; nullptr rows
    // back when there are too many to name).
    std::unique_ptr<RowSet> listRows(const QList<qint32>* only);
    void setDeleted(qint32 id, bool deleted, qint32 rights);
    // In a write: refuses the change unless the record is still at the
    // version the versioned call in progress names.
    void requireSeen(qint32 id);
    qint32 versionNow(qint32 id);
    // After a versioned call's write: its new version, for the caller.
    void noteVersion(qint32 id);

    std::shared_ptr<Database> m_database;
    // The version the caller saw, while a versioned call runs.
    std::optional<qint32> m_seen;
    qint32 m_after = -1;
};

} // namespace velmora
