#include "SqlUtility.h"

namespace velmora {

SqlUtility::SqlUtility(std::shared_ptr<Database> database) : m_database(std::move(database)) {}

qint32 SqlUtility::GetUserRights()
{
    return m_database->transact(Transaction::Read, [&] {
        const qint32 rights = m_database->rights();
        return rights;
    });
}

} // namespace velmora
