#include "PostgresEngine.h"

#include "ComponentError.h"
#include "DatabaseLocation.h"
#include "PgConnection.h"
#include "PgSchema.h"
#include "Schema.h"

#include <algorithm>
#include <functional>

namespace velmora {

namespace {

bool holds(SqlConnection& connection, const QString& question, const QVariantList& values)
{
    Query query(connection.execute(question, values));
    return query.next() && !query.value(0).isNull() && query.value(0).toLongLong() != 0;
}

bool roleExists(SqlConnection& connection, const QString& role)
{
    return Query(connection.execute(
                     QStringLiteral("SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = ?"), {role}))
        .next();
}

bool isApplicationMember(SqlConnection& connection, const QString& login)
{
    return holds(connection,
                 QStringLiteral("SELECT pg_has_role(?::name, ?::name, 'MEMBER')::integer"),
                 {login, pgschema::kApplicationRole});
}

QString grantApplicationRole(const QString& login)
{
    return QStringLiteral("GRANT ") + PgConnection::quoteIdentifier(pgschema::kApplicationRole) +
           QStringLiteral(" TO ") + PgConnection::quoteIdentifier(login);
}

// Two administrators who grant the same new login at once can meet on one
// catalog row, and the later one is refused ("tuple concurrently updated").
// A step whose outcome the other one has already brought about stands.
void settle(SqlConnection& connection, const QString& statement, const std::function<bool()>& done)
{
    if (done())
        return;
    try {
        connection.execute(statement, {});
    } catch (const SqlError&) {
        if (!done())
            throw;
    }
}

// Runs `body` in one write transaction on `connection`: committed when it
// returns true, rolled back when it returns false or throws.
void inOneTransaction(SqlConnection& connection, const std::function<bool()>& body)
{
    connection.execute(PostgresDialect().beginWrite(), {});
    bool commit = false;
    try {
        commit = body();
    } catch (...) {
        try {
            connection.execute(QStringLiteral("ROLLBACK"), {});
        } catch (const SqlError&) {
        }
        throw;
    }
    connection.execute(commit ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"), {});
}

} // namespace

std::unique_ptr<SqlDialect> PostgresEngine::dialect() const
{
    return std::make_unique<PostgresDialect>();
}

SqlEngine::Opened PostgresEngine::open(const QString& location, const OpenOptions&,
                                       const Fill&) const
{
    try {
        auto connection = std::make_unique<PgConnection>(location);
        Opened opened;
        // Who we are is whom the server authenticated, never what we were told.
        opened.sessionUser = connection->sessionUser();
        opened.connection = std::move(connection);
        return opened;
    } catch (const SqlError& error) {
        throw ComponentError(
            QStringLiteral("データベース「%1」を開けません: %2")
                .arg(DatabaseLocation::displayLocation(location), error.databaseText()));
    }
}

bool PostgresEngine::createDatabase(const QString& location, const SchemaDefinition& schema) const
{
    const auto dialect = this->dialect();
    const QString shown = DatabaseLocation::displayLocation(location);
    std::unique_ptr<PgConnection> connection;
    try {
        connection = std::make_unique<PgConnection>(location);
    } catch (const SqlError& error) {
        throw ComponentError(
            QStringLiteral("データベース「%1」を開けません: %2").arg(shown, error.databaseText()));
    }
    auto run = [&](const QString& sql, const QVariantList& values = {}) {
        return Query(connection->execute(sql, values));
    };
    try {
        for (const QString& statement : dialect->connectionSetup())
            run(statement);
        if (run(dialect->tableExistsQuery(), {QStringLiteral("VELMORA_SCHEMA")}).next()) {
            upgrade(*connection, schema);
            reapplyServerObjects(*connection);
            return false;
        }
        ensureRole(*connection, pgschema::kApplicationRole, false);

        run(dialect->beginWrite());
        Query count = run(dialect->tableCountQuery());
        if (!count.next() || count.value(0).toInt() != 0)
            throw ComponentError(QStringLiteral("データベース「%1」には既に他のテーブルがあります。"
                                                "VelmoraUI には空のデータベースを用意してください")
                                     .arg(shown));
        Query current = run(QStringLiteral("SELECT current_schema()"));
        if (!current.next() || current.value(0).isNull())
            throw ComponentError(
                QStringLiteral("データベース「%1」にはテーブルを作れるスキーマがありません")
                    .arg(shown));
        const QString schemaName = current.value(0).toString();
        for (const QStringList& step : schema.steps)
            for (const QString& statement : step)
                run(statement);
        run(QStringLiteral("INSERT INTO VELMORA_SCHEMA (APPLICATION, VERSION) VALUES (?, ?)"),
            {schema.application, int(schema.steps.size())});
        for (const QString& statement : pgschema::hardening(schemaName))
            run(statement);
        limitIdleTransactions(*connection, QString());
        for (const QString& statement : pgschema::writeRecords(schemaName))
            run(statement);
        for (const QString& statement : pgschema::versioning(schemaName, int(schema.steps.size())))
            run(statement);
        // The role that made the office administers it.
        run(QStringLiteral("INSERT INTO USERS (LOGIN, RIGHTS, MADEDATE) "
                           "VALUES (session_user, ?, LOCALTIMESTAMP(0))"),
            {schema.creatorRights});
        run(QStringLiteral("COMMIT"));
    } catch (const SqlError& error) {
        if (error.kind() == SqlErrorKind::Permission)
            throw ComponentError(QStringLiteral("データベース「%1」に VelmoraUI の表とロールを作る"
                                                "権限がありません。データベースの所有者か "
                                                "CREATEROLE を持つロールで実行してください: %2")
                                     .arg(shown, error.databaseText()));
        throw ComponentError(QStringLiteral("データベース「%1」を作成できません: %2")
                                 .arg(shown, error.databaseText()));
    }
    return true;
}

void PostgresEngine::reapplyServerObjects(SqlConnection& connection)
{
    // An office made by an older version gets today's rules; only its owner
    // may (anyone else is told the office is there, as before).
    auto run = [&](const QString& sql) { return Query(connection.execute(sql, {})); };
    Query owner = run(QStringLiteral(
        "SELECT pg_has_role(session_user, c.relowner, 'USAGE')::integer, current_schema(), "
        "(SELECT VERSION FROM velmora_schema LIMIT 1) "
        "FROM pg_class c WHERE c.oid = to_regclass('velmora_schema')"));
    if (!owner.next() || owner.value(0).toInt() == 0)
        return;
    const QString schemaName = owner.value(1).toString();
    const int version = owner.value(2).toInt();
    if (version > Schema::latestVersion())
        return; // a newer office keeps its newer objects
    inOneTransaction(connection, [&] {
        for (const QString& statement : pgschema::serverObjects(schemaName))
            run(statement);
        for (const QString& statement : pgschema::writeRecords(schemaName))
            run(statement);
        for (const QString& statement : pgschema::versioning(schemaName, version))
            run(statement);
        limitIdleTransactions(connection, QString());
        return true;
    });
}

void PostgresEngine::upgrade(SqlConnection& connection, const SchemaDefinition& schema) const
{
    auto run = [&](const QString& sql, const QVariantList& values = {}) {
        return Query(connection.execute(sql, values));
    };
    // In one transaction, so that no client sees it half way through.
    inOneTransaction(connection, [&] {
        Query state = run(QStringLiteral("SELECT APPLICATION, VERSION, current_schema() "
                                         "FROM VELMORA_SCHEMA"));
        if (!state.next() || state.value(0).toString() != schema.application)
            return false; // not ours: opening it says so
        const int from = state.value(1).toInt();
        const QString schemaName = state.value(2).toString();
        if (from >= schema.steps.size())
            return false; // current, or newer than us: opening it says so
        for (int version = from; version < schema.steps.size(); ++version)
            for (const QString& statement : schema.steps.at(version))
                run(statement);
        run(QStringLiteral("UPDATE VELMORA_SCHEMA SET VERSION = ?"), {int(schema.steps.size())});
        // The server objects again, so that they know the new schema.
        for (const QString& statement : pgschema::versioning(schemaName, int(schema.steps.size())))
            run(statement);
        for (const QString& statement : pgschema::writeRecords(schemaName))
            run(statement);
        return true;
    });
}

void PostgresEngine::limitIdleTransactions(SqlConnection& connection, const QString& login)
{
    // A transaction left open (a tool, a terminal left on BEGIN) holds its
    // row locks only so long; the server then ends that session. For every
    // session of the office's database, and for each login granted here.
    const QString value = QStringLiteral("%1s").arg(kIdleTransactionSeconds);
    if (login.isEmpty()) {
        connection.execute(
            QStringLiteral("DO $do$ BEGIN EXECUTE format('ALTER DATABASE %I SET "
                           "idle_in_transaction_session_timeout = %L', current_database(), '") +
                value + QStringLiteral("'); END $do$"),
            {});
        return;
    }
    settle(connection,
           QStringLiteral("ALTER ROLE ") + PgConnection::quoteIdentifier(login) +
               QStringLiteral(" SET idle_in_transaction_session_timeout = '") + value + u'\'',
           [&] {
               return holds(
                   connection,
                   QStringLiteral("SELECT count(*) FROM pg_catalog.pg_db_role_setting s"
                                  " JOIN pg_catalog.pg_roles r ON r.oid = s.setrole"
                                  " WHERE r.rolname = ? AND s.setdatabase = 0"
                                  " AND ? = ANY (s.setconfig)"),
                   {login, QStringLiteral("idle_in_transaction_session_timeout=") + value});
           });
}

void PostgresEngine::ensureRole(SqlConnection& connection, const QString& role, bool login)
{
    // Without a password: logging in is PostgreSQL's business (peer,
    // certificates, a password the administrator sets there).
    settle(connection,
           QStringLiteral("CREATE ROLE ") + PgConnection::quoteIdentifier(role) +
               (login ? QStringLiteral(" LOGIN") : QStringLiteral(" NOLOGIN")),
           [&] { return roleExists(connection, role); });
}

void PostgresEngine::limitLogin(SqlConnection& connection, const QString& login,
                                std::optional<int> connections)
{
    const QString role = PgConnection::quoteIdentifier(login);
    auto limit = [&] {
        Query q(connection.execute(
            QStringLiteral("SELECT rolconnlimit FROM pg_catalog.pg_roles WHERE rolname = ?"),
            {login}));
        return q.next() ? q.value(0).toInt() : -1;
    };
    const int now = limit();
    const int wanted = connections ? *connections : now < 0 ? kDefaultConnections : now;
    if (wanted != now)
        settle(connection,
               QStringLiteral("ALTER ROLE %1 CONNECTION LIMIT %2").arg(role).arg(wanted),
               [&] { return limit() == wanted; });
    // What the login set for its own sessions in this database (ALTER ROLE
    // … IN DATABASE … SET) goes: the office's settings are the owner's.
    Query database(connection.execute(
        QStringLiteral("SELECT current_database() FROM pg_catalog.pg_db_role_setting s "
                       "JOIN pg_catalog.pg_roles r ON r.oid = s.setrole "
                       "JOIN pg_catalog.pg_database d ON d.oid = s.setdatabase "
                       "WHERE r.rolname = ? AND d.datname = current_database()"),
        {login}));
    if (database.next())
        connection.execute(
            QStringLiteral("ALTER ROLE %1 IN DATABASE %2 RESET ALL")
                .arg(role, PgConnection::quoteIdentifier(database.value(0).toString())),
            {});
}

void PostgresEngine::ensureLogin(SqlConnection& connection, const QString& login,
                                 std::optional<int> connections) const
{
    // A login new to the server gets its role, without a password, as a
    // member of the application role, with the idle transactions' limit
    // and a bound on its sessions.
    ensureRole(connection, login, true);
    settle(connection, grantApplicationRole(login),
           [&] { return isApplicationMember(connection, login); });
    limitIdleTransactions(connection, login);
    limitLogin(connection, login, connections);
}

void PostgresEngine::ensureLoginWithin(SqlConnection& connection, const QString& login) const
{
    if (!roleExists(connection, login)) {
        // Another administrator may create the same role meanwhile; only
        // this statement is undone then, not the transaction.
        connection.execute(QStringLiteral("SAVEPOINT velmora_role"), {});
        try {
            connection.execute(QStringLiteral("CREATE ROLE ") +
                                   PgConnection::quoteIdentifier(login) + QStringLiteral(" LOGIN"),
                               {});
            connection.execute(QStringLiteral("RELEASE SAVEPOINT velmora_role"), {});
        } catch (const SqlError&) {
            connection.execute(QStringLiteral("ROLLBACK TO SAVEPOINT velmora_role"), {});
            if (!roleExists(connection, login))
                throw;
        }
    }
    if (!isApplicationMember(connection, login))
        connection.execute(grantApplicationRole(login), {});
    limitIdleTransactions(connection, login);
    limitLogin(connection, login, std::nullopt);
}

qint64 PostgresEngine::idCounter(SqlConnection& connection, const QString& table) const
{
    Query query(connection.execute(QStringLiteral("SELECT pg_sequence_last_value("
                                                  "pg_get_serial_sequence(?, 'id')::regclass)"),
                                   {table.toLower()}));
    return query.next() && !query.value(0).isNull() ? query.value(0).toLongLong() : 0;
}

void PostgresEngine::setIdCounter(SqlConnection& connection, const QString& table,
                                  qint64 counter) const
{
    // The next nextval() gives counter + 1; an empty table starts at 1.
    connection.execute(QStringLiteral("SELECT setval(pg_get_serial_sequence(?, 'id'), ?, ?)"),
                       {table.toLower(), std::max<qint64>(counter, 1), counter > 0});
}

} // namespace velmora
