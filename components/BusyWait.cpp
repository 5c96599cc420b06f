#include "BusyWait.h"

#include "ServerHooks.h"

#include <atomic>

namespace velmora {

namespace {
std::atomic<int> g_limit{BusyWait::kDefaultLimit};
std::atomic<int> g_statementLimit{BusyWait::kDefaultStatementLimit};
} // namespace

int BusyWait::limit()
{
    return g_limit.load();
}

void BusyWait::setLimit(int milliseconds)
{
    g_limit.store(milliseconds > 0 ? milliseconds : kDefaultLimit);
}

int BusyWait::statementLimit()
{
    return g_statementLimit.load();
}

void BusyWait::setStatementLimit(int milliseconds)
{
    g_statementLimit.store(milliseconds > 0 ? milliseconds : kDefaultStatementLimit);
}

void BusyWait::notify(int waitedMs)
{
    ServerHooks::setWaiting(waitedMs > 0);
    ServerHooks::current()->busyWaiting(waitedMs);
}

} // namespace velmora
