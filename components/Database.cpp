#include "Database.h"

#include "Schema.h"
#include "UserRights.h"

#include <utility>

namespace velmora {

SqlEngine::Opened Database::openThrough(const SqlEngine& engine, const QString& location,
                                        const QString& login, const OpenOptions& options)
{
    const auto fill = [&](std::unique_ptr<SqlConnection> connection) {
        SqlSession session(engine, location, login, std::move(connection));
        for (const QString& statement : engine.connectionSetup())
            session.run(statement);
        Schema(session).create();
        engine.setUpJournal(session.connection());
    };
    return engine.open(location, options, fill);
}

Database::Database(const QString& location, const QString& login, OpenOptions options)
    : Database(SqlEngine::forLocation(location),
               openThrough(SqlEngine::forLocation(location), location, login, options), location,
               login, options)
{
}

Database::Database(const SqlEngine& engine, SqlEngine::Opened opened, const QString& location,
                   const QString& login, const OpenOptions& options)
    : SqlSession(engine, location, opened.sessionUser.isEmpty() ? login : opened.sessionUser,
                 std::move(opened.connection)),
      m_created(opened.created)
{
    // A file that is not a database at all fails at its first read. On a
    // server this and the session's set-up go with the schema's check, in
    // one round trip.
    try {
        connection().defer(engine.tableCountQuery(), {});
        for (const QString& statement : engine.connectionSetup())
            connection().defer(statement, {});
    } catch (const SqlError& error) {
        if (error.kind() == SqlErrorKind::NotADatabase)
            Schema::notOurs(location);
        throw;
    }
    if (engine.isServer()) {
        // Only checked: velmora-admin init makes a server's schema. The
        // login's rights go with the check: the first window asks for them
        // at once, and over a slow line every round trip shows.
        Schema(*this).check([this] {
            const SqlStatement question = UserRights::rightsQuery(this->login());
            connection().deferRead(question.sql, question.values, [this](SqlCursor& rows) {
                m_openingRights = rows.next() && !rows.isNull(0) ? qint32(rows.int64(0)) : 0;
                m_openedAt.start();
            });
        });
        m_sendsAtOpening = SqlConnection::serverSends();
        return;
    }
    if (Schema(*this).prepare(options.initialize))
        m_created = true;
    engine.setUpJournal(connection());
}

Database::~Database() = default;

qint32 Database::rights()
{
    // The rights read with the opening answer the first question when it
    // comes straight after (the first window's), nothing sent to a server
    // in between (a grant of this process, say); any other question reads
    // them again, so that a change an administrator made since is seen.
    constexpr qint64 kStraightAfterMs = 2000;
    const std::optional<qint32> opening = std::exchange(m_openingRights, std::nullopt);
    if (opening && SqlConnection::serverSends() == m_sendsAtOpening &&
        !m_openedAt.hasExpired(kStraightAfterMs))
        return *opening;
    return UserRights(*this).rights();
}

void Database::requireRights(qint32 mask)
{
    if (!inTransaction()) {
        UserRights(*this).requireRights(mask);
        return;
    }
    const SqlStatement question = UserRights::rightsQuery(login());
    connection().defer(question.sql, question.values, [mask](SqlCursor& rows) {
        UserRights::refuseUnless(rows.next() && !rows.isNull(0) ? qint32(rows.int64(0)) : 0, mask);
    });
}

qint32 Database::requireReader()
{
    return UserRights(*this).requireRights(~0);
}

QString Database::unlessRights(qint32 mask, const QString& condition, QVariantList& values) const
{
    values << login() << mask;
    return QStringLiteral("(") + condition +
           QStringLiteral(
               " OR (COALESCE((SELECT RIGHTS FROM USERS WHERE LOGIN = ?), 0) & ?) <> 0)");
}

} // namespace velmora
