#include "Database.h"

#include "Clock.h"
#include "ComponentError.h"
#include "ConfigFiles.h"
#include "Logging.h"
#include "PgConnection.h"
#include "PgSchema.h"
#include "SqlValues.h"
#include "SqliteConnection.h"
#include "StorageMessages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace velmora {

namespace {

const QString kApplication = QStringLiteral("VelmoraUI");

// Step i brings the schema from version i to version i + 1. Never change a
// step that has shipped; append a new one.
QList<QStringList> migrations(const SqlDialect& d)
{
    const QString text = d.textType();
    const QString integer = d.integerType();
    const QString boolean = d.booleanType();
    const QString date = d.dateTimeType();
    const QString stamps = QStringLiteral("MADEUSER %1 NOT NULL, MADEDATE %2 NOT NULL, "
                                          "LASTUSER %1 NOT NULL, LASTDATE %2 NOT NULL, "
                                          "DELETEDFLAG %3 NOT NULL DEFAULT 0")
                               .arg(text, date, boolean);
    return {
        // 0 -> 1
        {
            QStringLiteral("CREATE TABLE VELMORA_SCHEMA (APPLICATION %1 NOT NULL, "
                           "VERSION %2 NOT NULL)")
                .arg(text, integer),
            QStringLiteral("CREATE TABLE USERS (LOGIN %1 NOT NULL PRIMARY KEY, "
                           "RIGHTS %2 NOT NULL DEFAULT 0, MADEDATE %3 NOT NULL)")
                .arg(text, integer, date),
            QStringLiteral("CREATE TABLE CUSTOMER (%1, NAME %2 NOT NULL, YOMIGANA %2 NOT NULL, "
                           "ZIP %2 NOT NULL, ADDRESS %2 NOT NULL, TELEPHONE %2 NOT NULL, "
                           "FAX %2 NOT NULL, MEMO %2 NOT NULL, "
                           "BILLDAY %3 CHECK (BILLDAY BETWEEN 1 AND 31), %4)")
                .arg(d.identityColumn(), text, integer, stamps),
            QStringLiteral("CREATE TABLE PRODUCT (%1, PRODUCTNAME %2 NOT NULL, "
                           "YOMIGANA %2 NOT NULL, PRICE %3 NOT NULL CHECK (PRICE >= 0), "
                           "MEMO %2 NOT NULL, %4)")
                .arg(d.identityColumn(), text, d.bigIntegerType(), stamps),
            QStringLiteral("CREATE TABLE STOCK (%1, PRODUCTID %2 NOT NULL REFERENCES PRODUCT (ID), "
                           "DATE %3 NOT NULL, NUMBER %2 NOT NULL, MEMO %4 NOT NULL, "
                           "CONFIRMEDFLAG %5 NOT NULL DEFAULT 0, DUEDATE %3, SLIPID %2, %6)")
                .arg(d.identityColumn(), integer, date, text, boolean, stamps),
            QStringLiteral("CREATE INDEX STOCK_PRODUCT ON STOCK (PRODUCTID, DELETEDFLAG, "
                           "CONFIRMEDFLAG)"),
            QStringLiteral("CREATE INDEX STOCK_DATE ON STOCK (DATE)"),
        },
    };
}

// "yyyy-MM-dd HH:mm:ss" (or the date alone) as stored, to milliseconds of
// the wall clock counted as UTC; empty for anything else. Lists read many of
// these, so fixed positions and no date objects.
std::optional<qint64> storedDateTime(QByteArrayView s)
{
    auto digits = [&](qsizetype from, int count) {
        int value = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            const char c = s[i];
            if (c < '0' || c > '9')
                return -1;
            value = value * 10 + (c - '0');
        }
        return value;
    };
    if (s.size() < 10 || s[4] != '-' || s[7] != '-')
        return std::nullopt;
    const int year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    int hour = 0, minute = 0, second = 0;
    if (s.size() >= 19) {
        hour = digits(11, 2);
        minute = digits(14, 2);
        second = digits(17, 2);
    }
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap)
        return std::nullopt;
    // Days from 1970-01-01 in the proleptic Gregorian calendar.
    const qint64 y = year - (month <= 2 ? 1 : 0);
    const qint64 era = y / 400;
    const qint64 yearOfEra = y - era * 400;
    const qint64 dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const qint64 days = era * 146097 + dayOfEra - 719468;
    return ((days * 24 + hour) * 60 + minute) * 60000 + qint64(second) * 1000;
}

} // namespace

QString Database::defaultPath()
{
    const QString fromEnvironment = qEnvironmentVariable("VELMORA_DATABASE");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QString fromSettings = settingsValue(QStringLiteral("database"));
    if (!fromSettings.isEmpty())
        return fromSettings;
    return builtInPath();
}

QString Database::settingsPath()
{
    return configFile(QStringLiteral("velmora.conf"));
}

QString Database::settingsValue(const QString& key)
{
    // "key = value" lines; '#' and ';' start a comment line. Read by hand:
    // a connection URI holds characters an ini reader would take apart.
    QFile file(settingsPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QString value;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';') ||
            line.startsWith(u'['))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0 && line.left(equals).trimmed() == key)
            value = line.mid(equals + 1).trimmed();
    }
    return value;
}

QString Database::displayLocation(const QString& location)
{
    if (!isServerLocation(location))
        return location;
    // A password written into the URI never reaches a message.
    QString shown = location;
    static const QRegularExpression userInfo(
        QStringLiteral("^(postgres(?:ql)?://[^:@/?]*):[^@/?]*@"));
    shown.replace(userInfo, QStringLiteral("\\1@"));
    static const QRegularExpression parameter(QStringLiteral("([?&]password=)[^&]*"),
                                              QRegularExpression::CaseInsensitiveOption);
    shown.replace(parameter, QStringLiteral("\\1***"));
    return shown;
}

QString Database::builtInPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/velmora/velmora.sqlite");
}

QString Database::osLoginName()
{
    if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_name && *entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    // Never a name from the environment: anyone can set $USER.
    throw ComponentError(QStringLiteral("この利用者（uid %1）はシステムの利用者データベースに"
                                        "登録されていないため、VelmoraUI を使えません。"
                                        "システムの管理者に利用者の登録を依頼してください")
                             .arg(geteuid()));
}

int Database::latestSchemaVersion()
{
    SqliteDialect dialect;
    return int(migrations(dialect).size());
}

bool Database::isServerLocation(const QString& location)
{
    return location.startsWith(QLatin1String("postgresql://")) ||
           location.startsWith(QLatin1String("postgres://"));
}

Database::Database(const QString& location, const QString& login, OpenOptions options)
    : m_path(location), m_login(login), m_options(options)
{
    if (isServerLocation(location)) {
        openServer();
        configure();
        checkServerSchema();
        return;
    }
    openFile();
    configure();
    prepareSchema();
    if (!m_dialect->journalSetup().isEmpty()) {
        // Set once when the file is made; an older file is switched here.
        const bool wal = [this] {
            Query mode = run(QStringLiteral("PRAGMA journal_mode"));
            return mode.next() &&
                   mode.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
        }();
        if (!wal)
            for (const QString& statement : m_dialect->journalSetup())
                run(statement);
    }
}

void Database::openServer()
{
    m_dialect = SqlDialect::forEngine(QStringLiteral("postgresql"));
    try {
        auto connection = std::make_unique<PgConnection>(m_path);
        // Who we are is whom the server authenticated, never what we were told.
        m_login = connection->sessionUser();
        m_connection = std::move(connection);
    } catch (const SqlError& error) {
        throw ComponentError(QStringLiteral("データベース「%1」を開けません: %2")
                                 .arg(displayLocation(m_path), error.databaseText()));
    }
}

void Database::checkServerSchema()
{
    // The schema is made by velmora-admin init, by a role that may create
    // it; the application never creates it on the side.
    int version = 0;
    try {
        Transaction transaction(*this, Transaction::Read);
        Query query = run(QStringLiteral("SELECT APPLICATION, VERSION FROM VELMORA_SCHEMA"));
        if (!query.next() || query.value(0).toString() != kApplication)
            notOurs();
        version = query.value(1).toInt();
        transaction.commit();
    } catch (const SqlError& error) {
        throw ComponentError(QStringLiteral("データベース「%1」を開けません: %2"
                                            "（velmora-admin init で作成してください）")
                                 .arg(displayLocation(m_path), error.databaseText()));
    }
    if (version > latestSchemaVersion())
        throw ComponentError(QStringLiteral("データベース「%1」はこの版の VelmoraUI "
                                            "より新しい形式です (版 %2)")
                                 .arg(displayLocation(m_path), QString::number(version)));
    if (version < latestSchemaVersion())
        throw ComponentError(QStringLiteral("データベース「%1」は古い形式です (版 %2)。"
                                            "velmora-admin init で更新してください")
                                 .arg(displayLocation(m_path), QString::number(version)));
}

bool Database::createServerSchema(const QString& location)
{
    auto dialect = SqlDialect::forEngine(QStringLiteral("postgresql"));
    const QString shown = displayLocation(location);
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
        if (run(dialect->tableExistsQuery(), {QStringLiteral("VELMORA_SCHEMA")}).next())
            return false;
        ensureRole(*connection, pgschema::kApplicationRole, false);

        run(dialect->beginWrite());
        Query count = run(dialect->tableCountQuery());
        if (!count.next() || count.value(0).toInt() != 0)
            throw ComponentError(QStringLiteral("データベース「%1」には既に他のテーブルがあります。"
                                                "VelmoraUI には空のデータベースを用意してください")
                                     .arg(shown));
        Query schema = run(QStringLiteral("SELECT current_schema()"));
        if (!schema.next() || schema.value(0).isNull())
            throw ComponentError(
                QStringLiteral("データベース「%1」にはテーブルを作れるスキーマがありません")
                    .arg(shown));
        const QString schemaName = schema.value(0).toString();
        const QList<QStringList> steps = migrations(*dialect);
        for (const QStringList& step : steps)
            for (const QString& statement : step)
                run(statement);
        run(QStringLiteral("INSERT INTO VELMORA_SCHEMA (APPLICATION, VERSION) VALUES (?, ?)"),
            {kApplication, int(steps.size())});
        for (const QString& statement : pgschema::hardening(schemaName))
            run(statement);
        // The role that made the office administers it.
        run(QStringLiteral("INSERT INTO USERS (LOGIN, RIGHTS, MADEDATE) "
                           "VALUES (session_user, ?, LOCALTIMESTAMP(0))"),
            {Rights::Creator});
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

void Database::ensureRole(SqlConnection& connection, const QString& role, bool login)
{
    auto exists = [&] {
        return Query(connection.execute(
                         QStringLiteral("SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = ?"),
                         {role}))
            .next();
    };
    if (exists())
        return;
    try {
        // Without a password: logging in is PostgreSQL's business (peer,
        // certificates, a password the administrator sets there).
        connection.execute(QStringLiteral("CREATE ROLE ") + PgConnection::quoteIdentifier(role) +
                               (login ? QStringLiteral(" LOGIN") : QStringLiteral(" NOLOGIN")),
                           {});
    } catch (const SqlError&) {
        // Another administrator (or test) may have made it just now.
        if (!exists())
            throw;
    }
}

namespace {

SqlError fileError(int error, const QString& path)
{
    SqlErrorKind kind = SqlErrorKind::CannotOpen;
    if (error == EACCES || error == EPERM || error == EROFS)
        kind = SqlErrorKind::ReadOnly;
    else if (error == ENOSPC || error == EDQUOT)
        kind = SqlErrorKind::Full;
    const QString text = QString::fromLocal8Bit(strerror(error));
    return SqlError(kind, text, describeStorageError(kind, path, text));
}

void syncPath(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

void Database::openFile()
{
    const QString& path = m_path;
    m_dialect = SqlDialect::forEngine(QStringLiteral("sqlite"));
    const QFileInfo info(path);
    if (path.isEmpty() || info.isDir())
        throw ComponentError(QStringLiteral("データベース「%1」を開けません").arg(path));
    if (!info.absoluteDir().exists()) {
        // Only our own default location is made on first use. A folder the
        // user named that is not there is most likely mistyped: creating it
        // would open an empty office in place of theirs.
        if (info.absoluteFilePath() != QFileInfo(builtInPath()).absoluteFilePath())
            throw ComponentError(
                QStringLiteral("データベース「%1」を開けません: フォルダ「%2」がありません")
                    .arg(path, info.absolutePath()));
        if (!QDir().mkpath(info.absolutePath()))
            throw ComponentError(QStringLiteral("データベースのフォルダ「%1」を作成できません")
                                     .arg(info.absolutePath()));
        // Our own folder is the user's alone.
        ::chmod(QFile::encodeName(info.absolutePath()).constData(), 0700);
    }

    const QByteArray file = QFile::encodeName(path);
    struct stat st {};
    if (::stat(file.constData(), &st) != 0) {
        if (errno != ENOENT)
            throw fileError(errno, path);
        createFile(false);
    } else if (st.st_size == 0) {
        // An empty file is what is left of a database after some accident
        // more often than a wish for a new one.
        if (!m_options.initialize)
            throw ComponentError(
                QStringLiteral("データベース「%1」は空のファイル（0 バイト）です。"
                               "バックアップから戻すか（velmora-admin restore）、新しく作る場合は "
                               "velmora-admin init を実行してください")
                    .arg(path));
        createFile(true);
    }

    // Said plainly, before SQLite reports it as some failure to open.
    if (::access(file.constData(), R_OK) != 0)
        throw ComponentError(
            QStringLiteral("データベース「%1」を読む権限がありません。管理者に確かめてください"
                           "（詳細: %2）")
                .arg(path, QString::fromLocal8Bit(strerror(errno))));
    if (::access(file.constData(), W_OK) != 0)
        throw fileError(errno, path);
    const QString folder = QFileInfo(path).absolutePath();
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0) {
        const int error = errno;
        throw ComponentError(
            QStringLiteral("データベースのフォルダ「%1」に書き込めません（読み取り専用です）。"
                           "データベースは同じフォルダに作業用のファイルを作るため、フォルダにも"
                           "書き込める必要があります。管理者に確かめてください（詳細: %2）")
                .arg(folder, QString::fromLocal8Bit(strerror(error))));
    }

    m_connection = std::make_unique<SqliteConnection>(path, SqliteConnection::Mode::ReadWrite);
}

void Database::createFile(bool replaceEmpty)
{
    const QFileInfo info(m_path);
    QByteArray temporary = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") +
                                             info.fileName() + QStringLiteral(".new-XXXXXX"));
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        throw fileError(errno, m_path);
    const bool shared = m_options.sharedGroup >= 0;
    // Readable by its owner only, unless made for a group; the engine gives
    // its WAL and shared-memory files the same mode.
    bool prepared = ::fchmod(fd, shared ? 0660 : 0600) == 0;
    if (prepared && shared)
        prepared = ::fchown(fd, uid_t(-1), gid_t(m_options.sharedGroup)) == 0;
    const int prepareError = errno;
    ::close(fd);
    const TemporaryDatabaseFiles cleanup(temporary);
    if (!prepared)
        throw fileError(prepareError, m_path);

    try {
        m_connection = std::make_unique<SqliteConnection>(QFile::decodeName(temporary),
                                                          SqliteConnection::Mode::ReadWrite);
        for (const QString& statement : m_dialect->connectionSetup())
            run(statement);
        createSchema();
        for (const QString& statement : m_dialect->journalSetup())
            run(statement);
        m_connection.reset();
    } catch (const SqlError& error) {
        m_connection.reset();
        throw SqlError(error.kind(), error.databaseText(),
                       describeStorageError(error.kind(), m_path, error.databaseText()));
    }
    syncPath(temporary);

    const QByteArray file = QFile::encodeName(m_path);
    if (replaceEmpty) {
        if (::rename(temporary.constData(), file.constData()) != 0)
            throw fileError(errno, m_path);
        m_created = true;
    } else if (::link(temporary.constData(), file.constData()) == 0) {
        m_created = true;
    } else if (errno != EEXIST) {
        throw fileError(errno, m_path);
    }
    // else: another process made it at the same moment; that one is used.
    syncPath(QFile::encodeName(info.absolutePath()));
}

void Database::createSchema()
{
    Transaction transaction(*this, Transaction::Write);
    writeNewSchema();
    transaction.commit();
}

void Database::writeNewSchema()
{
    migrate(0);
    // Whoever makes a database administers it.
    run(QStringLiteral("INSERT INTO USERS (LOGIN, RIGHTS, MADEDATE) VALUES (?, ?, ?)"),
        {m_login, Rights::Creator, now()});
}

Database::~Database() = default;

void Database::notOurs() const
{
    throw ComponentError(
        QStringLiteral("「%1」は VelmoraUI のデータベースではありません").arg(m_path));
}

void Database::configure()
{
    // A file that is not a database at all fails at its first read.
    try {
        run(m_dialect->tableCountQuery());
    } catch (const SqlError& error) {
        if (error.kind() == SqlErrorKind::NotADatabase)
            notOurs();
        throw;
    }
    for (const QString& statement : m_dialect->connectionSetup())
        run(statement);
}

namespace {
struct SchemaState {
    enum { Ours, Empty, Foreign } kind = Foreign;
    int version = 0;
};
} // namespace

void Database::prepareSchema()
{
    const auto readState = [this] {
        SchemaState state;
        if (run(m_dialect->tableExistsQuery(), {QStringLiteral("VELMORA_SCHEMA")}).next()) {
            Query query = run(QStringLiteral("SELECT APPLICATION, VERSION FROM VELMORA_SCHEMA"));
            if (query.next() && query.value(0).toString() == kApplication) {
                state.kind = SchemaState::Ours;
                state.version = query.value(1).toInt();
            }
        } else {
            // Only a database with nothing in it becomes ours; anything else
            // belongs to someone else.
            Query count = run(m_dialect->tableCountQuery());
            if (count.next() && count.value(0).toInt() == 0)
                state.kind = SchemaState::Empty;
        }
        return state;
    };
    // Whether the schema must change; throws when it may not.
    const auto workDue = [this](const SchemaState& state) {
        if (state.kind == SchemaState::Foreign)
            notOurs();
        if (state.kind == SchemaState::Empty) {
            if (!m_options.initialize)
                throw ComponentError(
                    QStringLiteral("データベース「%1」には何も入っていません。新しく作る場合は "
                                   "velmora-admin init を実行してください")
                        .arg(m_path));
            return true;
        }
        if (state.version > latestSchemaVersion())
            throw ComponentError(QStringLiteral("データベース「%1」はこの版の VelmoraUI "
                                                "より新しい形式です (版 %2)。新しい版の "
                                                "VelmoraUI を使ってください")
                                     .arg(m_path, QString::number(state.version)));
        return state.version < latestSchemaVersion();
    };

    // A read first: an up-to-date schema (nearly every open) takes no lock
    // that another user's long write could hold up.
    SchemaState state;
    {
        Transaction transaction(*this, Transaction::Read);
        state = readState();
        transaction.commit();
    }
    if (!workDue(state))
        return;
    // Another process may have done the work while we waited for the lock.
    Transaction transaction(*this, Transaction::Write);
    state = readState();
    if (workDue(state)) {
        if (state.kind == SchemaState::Empty) {
            writeNewSchema();
            m_created = true;
        } else {
            migrate(state.version);
        }
    }
    transaction.commit();
}

void Database::migrate(int from)
{
    const QList<QStringList> steps = migrations(*m_dialect);
    for (int version = from; version < steps.size(); ++version) {
        for (const QString& statement : steps.at(version))
            run(statement);
    }
    if (from == 0)
        run(QStringLiteral("INSERT INTO VELMORA_SCHEMA (APPLICATION, VERSION) VALUES (?, ?)"),
            {kApplication, int(steps.size())});
    else
        run(QStringLiteral("UPDATE VELMORA_SCHEMA SET VERSION = ?"), {int(steps.size())});
}

int Database::schemaVersion()
{
    Transaction transaction(*this, Transaction::Read);
    Query query = run(QStringLiteral("SELECT VERSION FROM VELMORA_SCHEMA"));
    const int version = query.next() ? query.value(0).toInt() : 0;
    transaction.commit();
    return version;
}

Query Database::run(const QString& sql, const QVariantList& values)
{
    return Query(m_connection->execute(sql, values));
}

qint32 Database::insert(const QString& sql, const QVariantList& values)
{
    Query query = run(sql + m_dialect->returningId(), values);
    if (!query.next())
        throw ComponentError(
            QStringLiteral("データベースのエラー: 新しいレコードの番号を得られません"));
    return query.value(0).toInt();
}

void Database::setDeletedFlag(const QString& table, qint32 id, bool deleted)
{
    if (isServer()) {
        // The server's function: the row may leave the user's sight, which a
        // plain UPDATE under row-level security cannot do. It stamps itself.
        run(QStringLiteral("SELECT velmora_set_deleted(?, ?, ?)"), {table, id, deleted ? 1 : 0});
        return;
    }
    run(QStringLiteral("UPDATE ") + table +
            QStringLiteral(" SET DELETEDFLAG = ?, LASTUSER = ?, LASTDATE = ? WHERE ID = ?"),
        {deleted ? 1 : 0, login(), now(), id});
}

void Database::readRows(Query& query, RowSet& rows) const
{
    std::vector<int> types;
    for (const ColumnInfo& column : rows.columns())
        types.push_back(column.type);
    const int count = int(types.size());
    SqlCursor& cursor = query.cursor();
    while (cursor.next()) {
        for (int i = 0; i < count; ++i) {
            if (cursor.isNull(i)) {
                rows.addNull();
                continue;
            }
            switch (types[size_t(i)]) {
            case FieldType::Integer:
                // A sum beyond 32 bits is reported, never wrapped.
                rows.addInteger(sqlvalue::fitting32(cursor.int64(i), rows.columns().at(i).name));
                break;
            case FieldType::Currency:
                rows.addInteger(cursor.int64(i));
                break;
            case FieldType::Boolean:
                rows.addInteger(cursor.int64(i) != 0 ? 1 : 0);
                break;
            case FieldType::DateTime:
                if (const auto msecs = storedDateTime(cursor.utf8(i)))
                    rows.addDateTime(*msecs);
                else
                    rows.addNull();
                break;
            default:
                rows.addText(cursor.utf8(i));
            }
        }
        rows.endRow();
    }
}

qint32 Database::rightsOf(const QString& login)
{
    Query query = run(QStringLiteral("SELECT RIGHTS FROM USERS WHERE LOGIN = ?"), {login});
    return query.next() ? query.value(0).toInt() : 0;
}

qint32 Database::rights()
{
    return rightsOf(m_login);
}

qint32 Database::requireRights(qint32 mask)
{
    const qint32 held = rights();
    if ((held & mask) == 0)
        throw ComponentError(QStringLiteral("この操作を行う権限がありません"));
    return held;
}

QList<UserEntry> Database::users()
{
    Transaction transaction(*this, Transaction::Read);
    QList<UserEntry> result;
    Query query = run(QStringLiteral("SELECT LOGIN, RIGHTS FROM USERS ORDER BY LOGIN"));
    while (query.next())
        result.append({query.value(0).toString(), query.value(1).toInt()});
    transaction.commit();
    return result;
}

void Database::grant(const QString& login, qint32 mask)
{
    if (login.trimmed().isEmpty())
        throw ComponentError(QStringLiteral("ログイン名を指定してください"));
    if (isServer()) {
        requireRights(Rights::Administrator);
        // A login new to the server gets its role, without a password, as a
        // member of the application role.
        try {
            ensureRole(*m_connection, login, true);
            run(QStringLiteral("GRANT ") +
                PgConnection::quoteIdentifier(pgschema::kApplicationRole) + QStringLiteral(" TO ") +
                PgConnection::quoteIdentifier(login));
        } catch (const SqlError& error) {
            throw ComponentError(QStringLiteral("ロール「%1」を作成または設定できません"
                                                "（CREATEROLE を持つロールが必要です）: %2")
                                     .arg(login, error.databaseText()));
        }
    }
    Transaction transaction(*this, Transaction::Write);
    requireRights(Rights::Administrator);
    run(m_dialect->upsertUserRights(), {login, mask, now()});
    // Without an administrator nobody could ever grant a right again.
    Query admins = run(QStringLiteral("SELECT COUNT(*) FROM USERS WHERE (RIGHTS & ?) <> 0"),
                       {Rights::Administrator});
    if (!admins.next() || admins.value(0).toInt() == 0)
        throw ComponentError(QStringLiteral("管理者がいなくなるため、この権限の変更はできません。"
                                            "先にほかの利用者に管理者の権限を与えてください"));
    transaction.commit();
}

QVariant Database::now() const
{
    return m_dialect->toDatabase(currentDateTime());
}

void Database::afterFailedAttempt(const SqlError& error, int attempt)
{
    constexpr int kAttempts = 5;
    if (error.kind() != SqlErrorKind::Serialization)
        throw;
    if (attempt >= kAttempts)
        throw ComponentError(QStringLiteral("ほかの利用者の処理と重なったため、操作を完了できません"
                                            "でした。もう一度実行してください（%1）")
                                 .arg(error.databaseText()));
    qCInfo(lcDb) << "transaction lost to a concurrent one, attempt" << attempt << "of" << kAttempts
                 << ":" << error.databaseText();
    // A short, growing and scattered pause, so that two clients that clashed
    // do not clash again at once.
    std::this_thread::sleep_for(
        std::chrono::milliseconds(QRandomGenerator::global()->bounded(5, 20) * attempt));
}

Transaction::Transaction(Database& database, Kind kind) : m_database(database)
{
    const SqlDialect& dialect = database.dialect();
    database.run(kind == Write ? dialect.beginWrite() : dialect.beginRead());
    m_open = true;
}

Transaction::~Transaction()
{
    if (m_open) {
        try {
            m_database.run(QStringLiteral("ROLLBACK"));
        } catch (const ComponentError& error) {
            // Nothing is left to undo when the engine has already ended it.
            qCDebug(lcDb) << "rollback:" << error.description();
        }
    }
}

void Transaction::commit()
{
    m_database.run(QStringLiteral("COMMIT"));
    m_open = false;
}

} // namespace velmora
