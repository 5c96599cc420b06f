#include "SqlUtility.h"

namespace velmora {

SqlUtility::SqlUtility(std::shared_ptr<Database> database) : m_database(std::move(database)) {}

qint32 SqlUtility::GetUserRights()
{
    Transaction transaction(*m_database, Transaction::Read);
    const qint32 rights = m_database->rights();
    transaction.commit();
    return rights;
}

} // namespace velmora
