// Checking an office's server database, and its backup and restore through
// PostgreSQL's own pg_dump and pg_restore: one custom-format archive holds
// the database; the login roles it needs (global to the server, so outside
// any database's dump) are made again on restore from its USERS rows.

#include "ComponentError.h"
#include "DatabaseLocation.h"
#include "PgConnection.h"
#include "PgSchema.h"
#include "PostgresEngine.h"
#include "Rights.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <libpq-fe.h>
#include <unistd.h>

namespace velmora {

namespace {

// The tables every copy of an office holds, as the archive names them.
const QStringList kOfficeTables{QStringLiteral("velmora_schema"), QStringLiteral("users"),
                                QStringLiteral("customer"), QStringLiteral("product"),
                                QStringLiteral("stock")};
// The tables whose IDs a counter hands out.
const QStringList kCountedTables{QStringLiteral("CUSTOMER"), QStringLiteral("PRODUCT"),
                                 QStringLiteral("STOCK")};

// The newest installed server's program (a dump must be made by a pg_dump no
// older than the server), else the one on PATH.
QString postgresProgram(const QString& name)
{
    const QStringList installed =
        QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QList<int> versions;
    for (const QString& entry : installed) {
        bool ok = false;
        const int version = entry.toInt(&ok);
        if (ok)
            versions << version;
    }
    std::sort(versions.begin(), versions.end(), std::greater<>());
    for (int version : versions) {
        const QString candidate =
            QStringLiteral("/usr/lib/postgresql/%1/bin/%2").arg(version).arg(name);
        if (QFileInfo(candidate).isExecutable())
            return candidate;
    }
    const QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        throw ComponentError(QStringLiteral("PostgreSQL の %1 が見つかりません。"
                                            "postgresql-client を入れてください")
                                 .arg(name));
    return found;
}

// `location` as the programs take it: the connection's keywords without the
// password, which goes to them through their environment instead, never on
// a command line anyone may read.
struct ProgramConnection {
    QString keywords;
    QByteArray password;
};

QString quotedValue(const QString& value)
{
    QString quoted = value;
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + quoted + u'\'';
}

// `serverOptions` join the URI's own options for the program's session.
ProgramConnection programConnection(const QString& location, const QString& serverOptions = {})
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(location.toUtf8().constData(), &error);
    if (!options) {
        const QString reason = QString::fromUtf8(error ? error : "").trimmed();
        PQfreemem(error);
        throw ComponentError(QStringLiteral("接続先「%1」を読み取れません: %2")
                                 .arg(DatabaseLocation::displayLocation(location), reason));
    }
    ProgramConnection result;
    QStringList parts;
    QString sessionOptions = serverOptions;
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (!o->val || !*o->val)
            continue;
        if (qstrcmp(o->keyword, "password") == 0)
            result.password = o->val;
        else if (qstrcmp(o->keyword, "options") == 0)
            sessionOptions = (QString::fromUtf8(o->val) + u' ' + serverOptions).trimmed();
        else
            parts << QString::fromUtf8(o->keyword) + u'=' + quotedValue(QString::fromUtf8(o->val));
    }
    PQconninfoFree(options);
    if (!sessionOptions.isEmpty())
        parts << QStringLiteral("options=") + quotedValue(sessionOptions);
    parts << QStringLiteral("fallback_application_name='VelmoraUI'");
    result.keywords = parts.join(u' ');
    return result;
}

struct ProgramResult {
    int exitCode = -1;
    QByteArray out;
    QString err;
};

// Runs `program` with `arguments` (no shell between), its password in the
// environment and never prompting for one.
ProgramResult runProgram(const QString& name, const QStringList& arguments,
                         const ProgramConnection* connection = nullptr)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (connection && !connection->password.isEmpty())
        environment.insert(QStringLiteral("PGPASSWORD"), QString::fromUtf8(connection->password));
    process.setProcessEnvironment(environment);
    process.start(postgresProgram(name), arguments);
    ProgramResult result;
    if (!process.waitForStarted()) {
        result.err = process.errorString();
        return result;
    }
    process.closeWriteChannel();
    process.waitForFinished(-1);
    result.out = process.readAllStandardOutput();
    result.err = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    if (process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    return result;
}

// A field of pg_restore's COPY text, its backslash escapes undone.
QString copyField(const QByteArray& field)
{
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const char c = field[++i];
        switch (c) {
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'v':
            out += '\v';
            break;
        default:
            out += c;
            break;
        }
    }
    return QString::fromUtf8(out);
}

// The rows of `table` in the archive at `source`, as column name → value.
QList<QMap<QString, QString>> rowsInCopy(const QString& source, const QString& table)
{
    const ProgramResult result =
        runProgram(QStringLiteral("pg_restore"),
                   {QStringLiteral("--data-only"), QStringLiteral("--table=") + table,
                    QStringLiteral("--file=-"), source});
    if (result.exitCode != 0)
        throw ComponentError(
            QStringLiteral("「%1」は VelmoraUI のデータベースではありません").arg(source));
    QList<QMap<QString, QString>> rows;
    QStringList columns;
    bool inside = false;
    for (const QByteArray& line : result.out.split('\n')) {
        if (!inside) {
            if (line.startsWith("COPY ")) {
                const qsizetype open = line.indexOf('(');
                const qsizetype close = line.indexOf(')', open);
                columns.clear();
                for (const QByteArray& column : line.mid(open + 1, close - open - 1).split(','))
                    columns << QString::fromUtf8(column.trimmed());
                inside = true;
            }
            continue;
        }
        if (line == "\\.") {
            inside = false;
            continue;
        }
        const QList<QByteArray> fields = line.split('\t');
        QMap<QString, QString> row;
        for (qsizetype i = 0; i < fields.size() && i < columns.size(); ++i)
            if (fields.at(i) != "\\N")
                row.insert(columns.at(i), copyField(fields.at(i)));
        rows << row;
    }
    return rows;
}

[[noreturn]] void notOurs(const QString& path)
{
    throw ComponentError(
        QStringLiteral("「%1」は VelmoraUI のデータベースではありません").arg(path));
}

QStringList serverProblems(PgConnection& connection, int schemaVersion, const QString& shown)
{
    auto run = [&](const QString& sql, const QVariantList& values = {}) {
        return Query(connection.execute(sql, values));
    };
    if (!run(QStringLiteral("SELECT 1 WHERE to_regclass('velmora_schema') IS NOT NULL")).next())
        notOurs(shown);
    Query schema = run(QStringLiteral("SELECT APPLICATION, VERSION FROM VELMORA_SCHEMA"));
    if (!schema.next() || schema.value(0).toString() != QLatin1String("VelmoraUI"))
        notOurs(shown);
    if (schema.value(1).toInt() > schemaVersion)
        throw ComponentError(QStringLiteral("「%1」はこの版の VelmoraUI より新しい形式です (版 %2)")
                                 .arg(shown)
                                 .arg(schema.value(1).toInt()));
    QStringList problems;
    if (schema.value(1).toInt() < schemaVersion)
        problems << QStringLiteral("形式が古いままです（版 %1）。velmora-admin init で最新に"
                                   "してください")
                        .arg(schema.value(1).toInt());
    schema = Query();
    // Each table guarded by the server itself: row security and its triggers.
    for (const QString& table : kOfficeTables.mid(1)) {
        Query guarded =
            run(QStringLiteral("SELECT c.relrowsecurity::integer, (SELECT count(*) FROM "
                               "pg_catalog.pg_trigger t WHERE t.tgrelid = c.oid AND NOT "
                               "t.tgisinternal) FROM pg_catalog.pg_class c WHERE c.oid = "
                               "to_regclass(?)"),
                {table});
        if (!guarded.next())
            problems << QStringLiteral("表 %1 がありません").arg(table.toUpper());
        else if (guarded.value(0).toInt() == 0 || guarded.value(1).toInt() == 0)
            problems << QStringLiteral("表 %1 にサーバーの規則（行の保護とトリガー）がありません。"
                                       "velmora-admin init で作り直せます")
                            .arg(table.toUpper());
    }
    if (!problems.isEmpty())
        return problems;
    Query admins = run(QStringLiteral("SELECT count(*) FROM USERS WHERE (RIGHTS & 128) <> 0"));
    if (!admins.next() || admins.value(0).toInt() == 0)
        problems << QStringLiteral("管理者の権限を持つ利用者がいません");
    admins = Query();
    // Every user but the office's owner logs in as a member of the
    // application role.
    Query logins =
        run(QStringLiteral("SELECT u.LOGIN, r.rolcanlogin::integer, "
                           "COALESCE(pg_has_role(r.oid, ?::name, 'MEMBER'), false)::integer "
                           "FROM USERS u LEFT JOIN pg_catalog.pg_roles r ON r.rolname = u.LOGIN "
                           "WHERE u.LOGIN <> (SELECT pg_catalog.pg_get_userbyid(relowner) FROM "
                           "pg_catalog.pg_class "
                           "WHERE oid = to_regclass('velmora_schema')) ORDER BY u.LOGIN"),
            {pgschema::kApplicationRole});
    while (logins.next()) {
        if (logins.value(1).isNull())
            problems << QStringLiteral("利用者 %1 のロールがサーバーにありません"
                                       "（velmora-admin grant で作れます）")
                            .arg(logins.value(0).toString());
        else if (logins.value(1).toInt() == 0 || logins.value(2).toInt() == 0)
            problems << QStringLiteral("利用者 %1 のロールはログインできないか、%2 に属していません"
                                       "（velmora-admin grant で直せます）")
                            .arg(logins.value(0).toString(), pgschema::kApplicationRole);
    }
    return problems;
}

// Only the owner reads every row and object for a dump, and may replace
// them; an administrator who is not is told whom to ask.
void requireOwner(SqlConnection& connection)
{
    Query owner(connection.execute(
        QStringLiteral("SELECT pg_has_role(session_user, c.relowner, 'USAGE')::integer, "
                       "pg_catalog.pg_get_userbyid(c.relowner) FROM pg_catalog.pg_class c "
                       "WHERE c.oid = to_regclass('velmora_schema')"),
        {}));
    if (owner.next() && owner.value(0).toInt() == 0)
        throw ComponentError(QStringLiteral("サーバーのデータベースのバックアップと復元は、"
                                            "データベースの所有者（%1）で実行してください")
                                 .arg(owner.value(1).toString()));
}

} // namespace

QStringList PostgresEngine::check(const QString& location, int schemaVersion) const
{
    const QString shown = DatabaseLocation::displayLocation(location);
    try {
        PgConnection connection(location);
        return serverProblems(connection, schemaVersion, shown);
    } catch (const SqlError& error) {
        throw ComponentError(QStringLiteral("データベース「%1」を検査できません: %2")
                                 .arg(shown, error.databaseText()));
    }
}

void PostgresEngine::checkCopy(const QString& source, int schemaVersion) const
{
    const ProgramResult list =
        runProgram(QStringLiteral("pg_restore"), {QStringLiteral("--list"), source});
    if (list.exitCode != 0)
        notOurs(source);
    // Each of the office's tables with its rows, in the archive's own words.
    QStringList missing;
    for (const QString& table : kOfficeTables) {
        bool found = false;
        for (const QByteArray& line : list.out.split('\n')) {
            const QList<QByteArray> words = line.simplified().split(' ');
            if (!line.startsWith(';') && line.contains(" TABLE DATA ") && words.size() >= 7 &&
                QString::fromUtf8(words.at(6)) == table) {
                found = true;
                break;
            }
        }
        if (!found)
            missing << table.toUpper();
    }
    if (missing.contains(QStringLiteral("VELMORA_SCHEMA")))
        notOurs(source);
    if (!missing.isEmpty())
        throw ComponentError(QStringLiteral("「%1」は壊れているため使えません:\n表 %2 がありません")
                                 .arg(source, missing.join(QStringLiteral("、"))));
    const QList<QMap<QString, QString>> schema =
        rowsInCopy(source, QStringLiteral("velmora_schema"));
    if (schema.size() != 1 ||
        schema.first().value(QStringLiteral("application")) != QLatin1String("VelmoraUI"))
        notOurs(source);
    const int version = schema.first().value(QStringLiteral("version")).toInt();
    if (version > schemaVersion)
        throw ComponentError(QStringLiteral("「%1」はこの版の VelmoraUI より新しい形式です (版 %2)")
                                 .arg(source)
                                 .arg(version));
}

void PostgresEngine::backup(SqlConnection& live, const QString& location, const QString& target,
                            const QDateTime&, int schemaVersion) const
{
    requireOwner(live);
    // Written beside the target and linked to its name once checked: no half
    // copy is ever found under the target's name.
    const QFileInfo info(target);
    QByteArray temporary = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") +
                                             info.fileName() + QStringLiteral(".part-XXXXXX"));
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        throw ComponentError(QStringLiteral("バックアップ「%1」を作れません（詳細: %2）")
                                 .arg(target, QString::fromLocal8Bit(strerror(errno))));
    ::close(fd); // 0600 from mkstemp: as private as the data it holds
    struct Remove {
        QByteArray path;
        ~Remove() { ::unlink(path.constData()); }
    } remove{temporary};

    const ProgramConnection connection = programConnection(location);
    // One consistent snapshot of the whole database, while others work on.
    const ProgramResult dump =
        runProgram(QStringLiteral("pg_dump"),
                   {QStringLiteral("--format=custom"), QStringLiteral("--no-password"),
                    QStringLiteral("--file=") + QFile::decodeName(temporary),
                    QStringLiteral("--dbname=") + connection.keywords},
                   &connection);
    if (dump.exitCode != 0)
        throw ComponentError(
            QStringLiteral("バックアップ「%1」を作れません: %2")
                .arg(target, DatabaseLocation::displayLocation(dump.err, location)));
    checkCopy(QFile::decodeName(temporary), schemaVersion);
    if (const int written = ::open(temporary.constData(), O_RDONLY | O_CLOEXEC); written >= 0) {
        ::fsync(written);
        ::close(written);
    }
    if (::link(temporary.constData(), QFile::encodeName(target).constData()) != 0)
        throw ComponentError(QStringLiteral("バックアップ「%1」を作れません（詳細: %2）")
                                 .arg(target, QString::fromLocal8Bit(strerror(errno))));
}

void PostgresEngine::restore(SqlConnection* live, const QString& location, const QString& source,
                             int) const
{
    const QString shown = DatabaseLocation::displayLocation(location);
    if (!live)
        throw ComponentError(QStringLiteral("データベース「%1」を開けません").arg(shown));
    SqlConnection& connection = *live;
    requireOwner(connection);
    try {
        // The roles are the server's, not the database's: the archive's users
        // get theirs (as grant makes them) before its privileges name them.
        const QString self = connection.sessionUser();
        ensureRole(connection, pgschema::kApplicationRole, false);
        for (const auto& row : rowsInCopy(source, QStringLiteral("users"))) {
            const QString login = row.value(QStringLiteral("login"));
            if (!login.isEmpty() && login != self)
                ensureLogin(connection, login, std::nullopt);
        }
    } catch (const SqlError& error) {
        throw ComponentError(QStringLiteral("利用者のロールを作れません"
                                            "（CREATEROLE を持つ所有者で実行してください）: %1")
                                 .arg(error.databaseText()));
    }
    QMap<QString, qint64> counters;
    for (const QString& table : kCountedTables)
        counters.insert(table, idCounter(connection, table));

    // All or nothing, in one transaction; a lock others hold is waited for
    // until the server has ended an idle transaction, no longer.
    const ProgramConnection program = programConnection(
        location, QStringLiteral("-c lock_timeout=%1s").arg(kIdleTransactionSeconds + 30));
    const ProgramResult restored = runProgram(
        QStringLiteral("pg_restore"),
        {QStringLiteral("--clean"), QStringLiteral("--if-exists"), QStringLiteral("--no-owner"),
         QStringLiteral("--single-transaction"), QStringLiteral("--exit-on-error"),
         QStringLiteral("--no-password"), QStringLiteral("--dbname=") + program.keywords, source},
        &program);
    if (restored.exitCode != 0)
        throw ComponentError(
            QStringLiteral(
                "「%1」をデータベース「%2」に戻せません（データベースは元のままです）: %3")
                .arg(source, shown, DatabaseLocation::displayLocation(restored.err, location)));

    // An ID handed out since the backup was made is never handed out again,
    // so that a window still holding that record cannot write over another.
    for (auto it = counters.cbegin(); it != counters.cend(); ++it)
        if (idCounter(connection, it.key()) < it.value())
            setIdCounter(connection, it.key(), it.value());
    // The owner who restored administers the office, as init made it, also
    // when the archive comes from another server whose owner had another name.
    connection.execute(QStringLiteral("INSERT INTO USERS (LOGIN, RIGHTS, MADEDATE) "
                                      "VALUES (session_user, ?, LOCALTIMESTAMP(0)) "
                                      "ON CONFLICT (LOGIN) DO NOTHING"),
                       {Rights::Creator});
}

} // namespace velmora
