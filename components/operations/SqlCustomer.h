#pragma once

#include "Components.h"
#include "Database.h"

#include <memory>

namespace velmora {

namespace versions {
struct ChangedQuery;
}

// Velmora.Customer on the SQL database.
class SqlCustomer : public ICustomer {
public:
    explicit SqlCustomer(std::shared_ptr<Database> database);

    qint32 AddCustomer(const QString& name, const QString& yomigana, const QString& zip,
                       const QString& address, const QString& telephone, const QString& fax,
                       const QString& memo) override;
    CustomerRecord GetCustomer(qint32 id) override;
    qint32 UpdateCustomer(qint32 id, const QString& name, const QString& yomigana,
                          const QString& zip, const QString& address, const QString& telephone,
                          const QString& fax, const QString& memo,
                          SeenVersion version = {}) override;
    qint32 SetBillDay(qint32 id, const QString& billDay, SeenVersion version = {}) override;
    void DeleteCustomer(qint32 id, SeenVersion version = {}) override;
    void UndeleteCustomer(qint32 id, SeenVersion version = {}) override;
    std::unique_ptr<RowSet> GetCustomerList() override;
    ListChanges GetCustomerListChanges(const ChangeMark& since) override;
    // The columns of the customer list, in order.
    static QList<ColumnInfo> listColumns();

private:
    // The list, or only its rows of the records `only` names (null: all;
    // none when there are too many to name).
    std::unique_ptr<RowSet> listRows(const versions::ChangedQuery* only);
    // In a write: the customer, held until the write ends, unless it has
    // moved on from `version`; refused when it is marked deleted.
    void lockLive(qint32 id, SeenVersion version);
    void setDeleted(qint32 id, bool deleted, qint32 rights, SeenVersion version);

    std::shared_ptr<Database> m_database;
};

} // namespace velmora
