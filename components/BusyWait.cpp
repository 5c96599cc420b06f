#include "BusyWait.h"

#include "ServerHooks.h"
#include "SqlSession.h"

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

void BusyWait::notify(int waitedMs)
{
    ServerHooks::setWaiting(waitedMs > 0);
    ServerHooks::current()->busyWaiting(waitedMs);
}

void BusyWait::notifyLoading(int waitedMs, int rows)
{
    ServerHooks::setWaiting(waitedMs > 0);
    ServerHooks::current()->loading(waitedMs, rows);
}

} // namespace velmora
