#pragma once

// Waiting for another user's lock, in the open: a connection that finds the
// database locked waits (up to limit()) instead of failing at once, and while
// it waits it tells the observer, so that a window can say so and keep
// drawing. Only once the wait is over does the operation fail as Busy.

#include <functional>

namespace velmora {

class BusyWait {
public:
    // waitedMs > 0 while waiting (called every few tens of milliseconds);
    // 0 once the wait has ended, whether the lock came or not. Called on the
    // thread that waits.
    using Observer = std::function<void(int waitedMs)>;

    static void setObserver(Observer observer);
    // How long one statement waits for a lock: as long as a person would.
    static int limit();
    static void setLimit(int milliseconds);
    static constexpr int kDefaultLimit = 30000;

    // For the engines: called while waiting and at the end of a wait.
    static void notify(int waitedMs);
};

} // namespace velmora
