#include "ServerSessions.h"

#include "ComponentError.h"
#include "Database.h"

namespace velmora {

ServerSessions::ServerSessions(Database& database) : m_database(database) {}

QString ServerSessions::onlyOnServer()
{
    return QStringLiteral("接続の一覧と切断は PostgreSQL サーバーのデータベースにだけ使えます");
}

void ServerSessions::requireServer() const
{
    if (m_database.engine().sessionsQuery().isEmpty())
        throw ComponentError(onlyOnServer());
}

QList<SessionEntry> ServerSessions::list()
{
    requireServer();
    Query query = m_database.run(m_database.engine().sessionsQuery());
    QList<SessionEntry> sessions;
    while (query.next()) {
        SessionEntry e;
        e.session = query.value(0).toInt();
        e.login = query.value(1).toString();
        e.client = query.value(2).toString();
        e.connectedSeconds = query.value(3).toLongLong();
        e.transactionSeconds = query.value(4).isNull() ? -1 : query.value(4).toLongLong();
        e.state = query.value(5).toString();
        e.stateSeconds = query.value(6).toLongLong();
        e.waitingFor = query.value(7).toString();
        e.holds = query.value(8).toString();
        e.own = query.value(9).toInt() != 0;
        sessions.append(e);
    }
    return sessions;
}

bool ServerSessions::end(int session)
{
    requireServer();
    const SqlStatement statement = m_database.engine().endSession(session);
    Query query = m_database.run(statement.sql, statement.values);
    return query.next() && query.value(0).toInt() != 0;
}

} // namespace velmora
