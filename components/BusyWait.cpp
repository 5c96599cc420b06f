#include "BusyWait.h"

#include "ServerHooks.h"
#include "SqlSession.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>

namespace velmora {

namespace {
std::atomic<int> s_limit{BusyWait::kDefaultLimit};
} // namespace

int BusyWait::limit()
{
    return s_limit.load();
}

void BusyWait::setLimit(int milliseconds)
{
    s_limit.store(milliseconds > 0 ? milliseconds : kDefaultLimit);
}

int BusyWait::statementLimit()
{
    return kDefaultStatementLimit;
}

void BusyWait::exemptListRead(SqlSession& session)
{
    const QString lift = session.engine().liftStatementLimit();
    if (!lift.isEmpty())
        session.runLater(lift); // goes with the list's own read
}

namespace {
// A list read on a thread of its own tells the window through its chunks;
// its waits are not the window's, whose calls go on meanwhile.
bool offWindowThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() != app->thread();
}
} // namespace

void BusyWait::notify(int waitedMs)
{
    if (offWindowThread())
        return;
    ServerHooks::setWaiting(waitedMs > 0);
    ServerHooks::current()->busyWaiting(waitedMs);
}

void BusyWait::notifyLoading(int waitedMs, int rows)
{
    if (offWindowThread())
        return;
    ServerHooks::setWaiting(waitedMs > 0);
    ServerHooks::current()->loading(waitedMs, rows);
}

} // namespace velmora
