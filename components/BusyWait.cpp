#include "BusyWait.h"

#include <atomic>
#include <mutex>

namespace velmora {

namespace {
std::mutex g_mutex;
BusyWait::Observer g_observer;
std::atomic<int> g_limit{BusyWait::kDefaultLimit};
} // namespace

void BusyWait::setObserver(Observer observer)
{
    std::lock_guard lock(g_mutex);
    g_observer = std::move(observer);
}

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
    Observer observer;
    {
        std::lock_guard lock(g_mutex);
        observer = g_observer;
    }
    if (observer)
        observer(waitedMs);
}

} // namespace velmora
