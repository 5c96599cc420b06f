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
    if (!m_database.isServer())
        throw ComponentError(onlyOnServer());
}

QList<SessionEntry> ServerSessions::list()
{
    requireServer();
    Query query = m_database.run(QStringLiteral(
        "SELECT SESSION, LOGIN, CLIENT, floor(extract(epoch FROM now() - CONNECTED))::bigint, "
        "floor(extract(epoch FROM now() - TRANSACTION_START))::bigint, STATE, "
        "floor(extract(epoch FROM now() - STATE_SINCE))::bigint, WAITING_FOR, HOLDS, "
        "(SESSION = pg_backend_pid())::integer FROM velmora_sessions()"));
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
    Query query =
        m_database.run(QStringLiteral("SELECT velmora_end_session(?)::integer"), {session});
    return query.next() && query.value(0).toInt() != 0;
}

} // namespace velmora
