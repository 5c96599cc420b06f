#include "ComponentHost.h"

namespace velmora {

ComponentHost& ComponentHost::instance()
{
    static ComponentHost host;
    return host;
}

std::shared_ptr<Database> ComponentHost::database()
{
    const QString path = Database::defaultPath();
    if (m_database && m_database->path() == path)
        return m_database;
    m_database.reset();
    m_database = std::make_shared<Database>(path, Database::osLoginName());
    return m_database;
}

void ComponentHost::close()
{
    m_database.reset();
}

} // namespace velmora
