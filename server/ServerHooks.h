#pragma once

// What the client supplies to the server tier: someone to ask for a password
// and someone to tell that a call waits. The components have no windows; the
// application installs its hooks at start, the tools and tests run with the
// defaults (nobody asked, nothing shown) or install their own.

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace velmora {

// Asked when the server wants a password that none of its own means (peer,
// a password file, certificates) supplied: the user name it would log in as
// and the server's name.
struct PasswordRequest {
    QString user;
    QString server;
    QString reason; // empty on the first asking, else why the last one failed
};
struct Credentials {
    QString user;
    QString password;
};

class ServerHooks {
public:
    virtual ~ServerHooks() = default;

    // The user name and password to try, or nothing when the user cancelled
    // or there is nobody to ask.
    virtual std::optional<Credentials> password(const PasswordRequest& request);
    // waitedMs > 0 while a statement waits for another user's lock (called
    // every few tens of milliseconds); 0 once the wait has ended, whether the
    // lock came or not. Called on the thread that waits.
    virtual void busyWaiting(int waitedMs);
    // waitedMs > 0 while a statement's answer is still on its way, no lock
    // being waited for (a big list over a slow link), with the rows come so
    // far (-1 when not known); 0 once it is in. Called on the thread that
    // waits.
    virtual void loading(int waitedMs, int rows);
    // waitedMs > 0 while the lost connection to the server is being made
    // again (called every few tens of milliseconds); 0 once it is back or
    // given up. Called on the thread that waits.
    virtual void reconnecting(int waitedMs);

    // The hooks in force; never null.
    static std::shared_ptr<ServerHooks> current();
    // Whether a call is waiting right now (for another user's lock, or for
    // its answer to arrive): the
    // events then handled must not make calls of their own on the same
    // connection (an open list's watch waits for its next turn).
    static bool waiting();
    static void setWaiting(bool waiting);
    // The socket on which the components' shared session hears of others'
    // changes, so that an open list can wake as a notice arrives instead of
    // at its next look; -1 where there is none (a file, no session yet, a
    // lost one). Asked on the thread the components run on.
    static int changeSocket();
    // For the components: how changeSocket() finds it; empty: there is none.
    static void setChangeSocketSource(std::function<int()> source);
    // Installs `hooks`; null puts the defaults back.
    static void install(std::shared_ptr<ServerHooks> hooks);
};

} // namespace velmora
