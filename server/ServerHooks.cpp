#include "ServerHooks.h"

#include <atomic>
#include <mutex>

namespace velmora {

namespace {
std::mutex s_mutex;
std::shared_ptr<ServerHooks> s_hooks;
} // namespace

std::optional<Credentials> ServerHooks::password(const PasswordRequest&)
{
    return std::nullopt;
}

void ServerHooks::busyWaiting(int) {}

void ServerHooks::loading(int, int) {}

void ServerHooks::reconnecting(int) {}

std::shared_ptr<ServerHooks> ServerHooks::current()
{
    std::lock_guard lock(s_mutex);
    if (!s_hooks)
        s_hooks = std::make_shared<ServerHooks>();
    return s_hooks;
}

void ServerHooks::install(std::shared_ptr<ServerHooks> hooks)
{
    std::lock_guard lock(s_mutex);
    s_hooks = std::move(hooks);
}

namespace {
std::atomic<bool> s_waiting{false};
} // namespace

bool ServerHooks::waiting()
{
    return s_waiting.load();
}

void ServerHooks::setWaiting(bool waiting)
{
    s_waiting.store(waiting);
}

namespace {
std::function<int()>& changeSocketSource()
{
    static std::function<int()> source;
    return source;
}
} // namespace

int ServerHooks::changeSocket()
{
    const std::function<int()>& source = changeSocketSource();
    return source ? source() : -1;
}

void ServerHooks::setChangeSocketSource(std::function<int()> source)
{
    changeSocketSource() = std::move(source);
}

} // namespace velmora
