#pragma once

#include "Components.h"
#include "Database.h"

#include <memory>

namespace velmora {

// Velmora.Utility on the SQL database.
class SqlUtility : public IUtility {
public:
    explicit SqlUtility(std::shared_ptr<Database> database);
    // Anyone may ask; a login the database does not know has rights 0.
    qint32 GetUserRights() override;
    // Known since the connection was opened (on a server, its session user).
    QString GetUserName() override;
    DatabaseIdentity GetDatabaseIdentity() override;
    ChangeMark GetChangeMark() override;
    // The history is read within the rights of a reader of the record.
    QList<HistoryEntry> GetHistory(const QString& table, qint32 id) override;
    qint64 PruneHistory(qint32 days) override;
    QList<LoginRights> ListUsers() override;
    void SetUserRights(const QString& login, qint32 mask, bool newLogin) override;
    void RemoveUser(const QString& login) override;

    // Why a grant to a login that is not a user yet was refused.
    static QString unknownUser(const QString& login);

private:
    std::shared_ptr<Database> m_database;
};

} // namespace velmora
