#pragma once

// Waiting for another user's lock, in the open: a connection that finds the
// database locked waits (up to limit()) instead of failing at once, and while
// it waits it tells the observer, so that a window can say so and keep
// drawing (ServerHooks::busyWaiting). Only once the wait is over does the
// operation fail as Busy.

namespace velmora {

class SqlSession;

class BusyWait {
public:
    // How long one statement waits for a lock: as long as a person would.
    static int limit();
    static void setLimit(int milliseconds);
    static constexpr int kDefaultLimit = 30000;
    // How long one statement may run on the server at all.
    static int statementLimit();
    static constexpr int kDefaultStatementLimit = 60000;
    // Inside a list's read transaction: its rows may take as long as they
    // take to arrive; the lock wait stays limited.
    static void exemptListRead(SqlSession& session);

    // For the engines: called while waiting and at the end of a wait; tells
    // the installed ServerHooks.
    static void notify(int waitedMs);
    // The same for a statement whose answer is on its way, no lock in the
    // way: ServerHooks::loading.
    static void notifyLoading(int waitedMs, int rows = -1);
};

} // namespace velmora
