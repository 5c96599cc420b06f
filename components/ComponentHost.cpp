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

namespace {
thread_local std::shared_ptr<Database> t_database;
} // namespace

std::shared_ptr<Database> ComponentHost::database()
{
    if (t_database)
        return t_database;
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
    m_listDatabases.clear();
}

std::shared_ptr<Database> ComponentHost::takeListDatabase()
{
    const QString path = DatabaseLocation::defaultPath();
    while (!m_listDatabases.empty()) {
        std::shared_ptr<Database> free = std::move(m_listDatabases.back());
        m_listDatabases.pop_back();
        if (free->path() == path)
            return free;
    }
    // The same place and login as the shared connection, so that a list
    // reads what the rest of the window does.
    database();
    return std::make_shared<Database>(path, osLoginName());
}

void ComponentHost::giveBackListDatabase(std::shared_ptr<Database> database)
{
    // One kept for the next list is enough; a second open list's read makes
    // its own.
    if (database && m_listDatabases.empty() && database->path() == DatabaseLocation::defaultPath())
        m_listDatabases.push_back(std::move(database));
}

void ComponentHost::enterOnThisThread(const std::shared_ptr<Database>& database)
{
    t_database = database;
}

} // namespace velmora
