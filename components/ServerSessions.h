#pragma once

// The sessions connected to an office's server, as its administrator sees
// them when the office is held up: who, since when, in which state, what
// each holds and waits for; and ending one. Owner or administrator only
// (the server checks it); the embedded file has no sessions of its own.

#include <QList>
#include <QString>

namespace velmora {

class Database;

struct SessionEntry {
    int session = 0; // the server's process ID, what `end` takes
    QString login;
    QString client;
    qint64 connectedSeconds = 0;
    qint64 transactionSeconds = -1; // -1: no transaction open
    QString state;
    qint64 stateSeconds = 0;
    QString waitingFor; // sessions this one waits for, comma-separated
    QString holds;      // the locks it holds, as the server names them
    bool own = false;   // the session asking
};

class ServerSessions {
public:
    explicit ServerSessions(Database& database);
    QList<SessionEntry> list();
    // Ends `session` (its open transaction is rolled back); false when no
    // such session is connected to this database.
    bool end(int session);
    // Why a file is refused.
    static QString onlyOnServer();

private:
    void requireServer() const;
    Database& m_database;
};

} // namespace velmora
