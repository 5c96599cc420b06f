#include "BusyWait.h"

#include "ServerHooks.h"

#include <atomic>

namespace velmora {

namespace {
std::atomic<int> g_limit{BusyWait::kDefaultLimit};
} // namespace

int BusyWait::limit()
{
    return g_limit.load();
}

void BusyWait::setLimit(int milliseconds)
{
    g_limit.store(milliseconds > 0 ? milliseconds : kDefaultLimit);
}

void BusyWait::notify(int waitedMs)
{
    ServerHooks::setWaiting(waitedMs > 0);
    ServerHooks::current()->busyWaiting(waitedMs);
}

} // namespace velmora
