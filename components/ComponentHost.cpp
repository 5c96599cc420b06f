#include "ComponentHost.h"

#include "DatabaseLocation.h"
#include "OsLogin.h"
#include "ServerHooks.h"

#include <QCoreApplication>

namespace velmora {

ComponentHost& ComponentHost::instance()
{
    static ComponentHost host;
    // The connection closes while Qt and the engines are still all there,
    // not in some static destructor after them.
    static const bool closesAtExit = [] {
        qAddPostRoutine([] { ComponentHost::instance().close(); });
        ServerHooks::setChangeSocketSource([] {
            const std::shared_ptr<Database>& db = ComponentHost::instance().m_database;
            return db ? db->noticeSocket() : -1;
        });
        return true;
    }();
    Q_UNUSED(closesAtExit);
    return host;
}

std::shared_ptr<Database> ComponentHost::database()
{
    const QString path = DatabaseLocation::defaultPath();
    if (m_database && m_database->path() == path)
        return m_database;
    m_database.reset();
    DatabaseLocation::requireNamedFile(path);
    m_database = std::make_shared<Database>(path, osLoginName());
    return m_database;
}

void ComponentHost::close()
{
    m_database.reset();
}

} // namespace velmora
