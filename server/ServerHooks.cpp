#include "ServerHooks.h"

#include <atomic>
#include <mutex>

namespace velmora {

namespace {
std::mutex g_mutex;
std::shared_ptr<ServerHooks> g_hooks;
} // namespace

std::optional<Credentials> ServerHooks::password(const PasswordRequest&)
{
    return std::nullopt;
}

void ServerHooks::busyWaiting(int) {}

void ServerHooks::reconnecting(int) {}

std::shared_ptr<ServerHooks> ServerHooks::current()
{
    std::lock_guard lock(g_mutex);
    if (!g_hooks)
        g_hooks = std::make_shared<ServerHooks>();
    return g_hooks;
}

void ServerHooks::install(std::shared_ptr<ServerHooks> hooks)
{
    std::lock_guard lock(g_mutex);
    g_hooks = std::move(hooks);
}

namespace {
std::atomic<bool> g_waiting{false};
} // namespace

bool ServerHooks::waiting()
{
    return g_waiting.load();
}

void ServerHooks::setWaiting(bool waiting)
{
    g_waiting.store(waiting);
}

} // namespace velmora
