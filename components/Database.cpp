#include "Database.h"

#include "Clock.h"
#include "ComponentError.h"
#include "SqlValues.h"

#include <QAtomicInt>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QStandardPaths>
#include <pwd.h>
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

QString databaseText(const QSqlError& error)
{
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return QStringLiteral("データベースのエラー: %1").arg(text);
}

QAtomicInt connectionCounter;

} // namespace

QString Database::defaultPath()
{
    const QString fromEnvironment = qEnvironmentVariable("VELMORA_DATABASE");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/velmora/velmora.sqlite");
}

QString Database::osLoginName()
{
    if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_name && *entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    // A user id without a passwd entry (some containers): the login shell's name.
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? QStringLiteral("uid%1").arg(geteuid()) : user;
}

int Database::latestSchemaVersion()
{
    SqliteDialect dialect;
    return int(migrations(dialect).size());
}

Database::Database(const QString& path, const QString& login)
    : m_path(path), m_login(login),
      m_connectionName(QStringLiteral("velmora-%1").arg(connectionCounter.fetchAndAddRelaxed(1))),
      m_dialect(SqlDialect::forDriver(QStringLiteral("QSQLITE")))
{
    const QFileInfo info(path);
    if (path.isEmpty() || info.isDir())
        throw ComponentError(QStringLiteral("データベース「%1」を開けません").arg(path));
    if (!QDir().mkpath(info.absolutePath()))
        throw ComponentError(QStringLiteral("データベースのフォルダ「%1」を作成できません")
                                 .arg(info.absolutePath()));

    m_db = QSqlDatabase::addDatabase(m_dialect->driverName(), m_connectionName);
    m_db.setDatabaseName(path);
    m_db.setConnectOptions(m_dialect->connectOptions());
    try {
        if (!m_db.open())
            throw ComponentError(QStringLiteral("データベース「%1」を開けません: %2")
                                     .arg(path, m_db.lastError().text()));
        configure();
        prepareSchema();
        for (const QString& statement : m_dialect->journalSetup())
            run(statement);
    } catch (...) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        throw;
    }
}

Database::~Database()
{
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

void Database::notOurs() const
{
    throw ComponentError(
        QStringLiteral("「%1」は VelmoraUI のデータベースではありません").arg(m_path));
}

void Database::configure()
{
    // A file that is not a database at all fails at its first read.
    {
        QSqlQuery probe(m_db);
        if (!probe.exec(m_dialect->tableCountQuery()))
            notOurs();
    }
    for (const QString& statement : m_dialect->connectionSetup())
        run(statement);
}

void Database::prepareSchema()
{
    Transaction transaction(*this, Transaction::Write);
    if (run(m_dialect->tableExistsQuery(), {QStringLiteral("VELMORA_SCHEMA")}).next()) {
        QSqlQuery query = run(QStringLiteral("SELECT APPLICATION, VERSION FROM VELMORA_SCHEMA"));
        if (!query.next() || query.value(0).toString() != kApplication)
            notOurs();
        const int version = query.value(1).toInt();
        if (version > latestSchemaVersion())
            throw ComponentError(QStringLiteral("データベース「%1」はこの版の VelmoraUI "
                                                "より新しい形式です (版 %2)")
                                     .arg(m_path)
                                     .arg(version));
        if (version < latestSchemaVersion())
            migrate(version);
    } else {
        // Only a database with nothing in it becomes ours; anything else
        // belongs to someone else.
        QSqlQuery count = run(m_dialect->tableCountQuery());
        if (!count.next() || count.value(0).toInt() != 0)
            notOurs();
        migrate(0);
        run(QStringLiteral("INSERT INTO USERS (LOGIN, RIGHTS, MADEDATE) VALUES (?, ?, ?)"),
            {m_login, Rights::Creator, now()});
        m_created = true;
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
    QSqlQuery query = run(QStringLiteral("SELECT VERSION FROM VELMORA_SCHEMA"));
    const int version = query.next() ? query.value(0).toInt() : 0;
    transaction.commit();
    return version;
}

QSqlQuery Database::run(const QString& sql, const QVariantList& values)
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw ComponentError(databaseText(query.lastError()));
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw ComponentError(databaseText(query.lastError()));
    return query;
}

qint32 Database::insert(const QString& sql, const QVariantList& values)
{
    QSqlQuery query = run(sql + m_dialect->returningId(), values);
    if (!query.next())
        throw ComponentError(databaseText(query.lastError()));
    return query.value(0).toInt();
}

void Database::setDeletedFlag(const QString& table, qint32 id, bool deleted)
{
    run(QStringLiteral("UPDATE ") + table +
            QStringLiteral(" SET DELETEDFLAG = ?, LASTUSER = ?, LASTDATE = ? WHERE ID = ?"),
        {deleted ? 1 : 0, login(), now(), id});
}

void Database::readRows(QSqlQuery& query, RowSet& rows) const
{
    QList<QVariant (*)(const QVariant&)> plain;
    QList<bool> isDate;
    for (const ColumnInfo& column : rows.columns()) {
        isDate << (column.type == FieldType::DateTime);
        switch (column.type) {
        case FieldType::Integer:
            plain << &sqlvalue::int32;
            break;
        case FieldType::Currency:
            plain << &sqlvalue::int64;
            break;
        case FieldType::Boolean:
            plain << &sqlvalue::flag;
            break;
        default:
            plain << &sqlvalue::text;
        }
    }
    const int count = rows.columnCount();
    while (query.next()) {
        QList<QVariant> values;
        values.reserve(count);
        for (int i = 0; i < count; ++i)
            values << (isDate[i] ? fromDatabase(query.value(i)) : plain[i](query.value(i)));
        rows.appendRow(std::move(values));
    }
}

qint32 Database::rightsOf(const QString& login)
{
    QSqlQuery query = run(QStringLiteral("SELECT RIGHTS FROM USERS WHERE LOGIN = ?"), {login});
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
    QSqlQuery query = run(QStringLiteral("SELECT LOGIN, RIGHTS FROM USERS ORDER BY LOGIN"));
    while (query.next())
        result.append({query.value(0).toString(), query.value(1).toInt()});
    transaction.commit();
    return result;
}

void Database::grant(const QString& login, qint32 mask)
{
    if (login.trimmed().isEmpty())
        throw ComponentError(QStringLiteral("ログイン名を指定してください"));
    Transaction transaction(*this, Transaction::Write);
    requireRights(Rights::Administrator);
    run(m_dialect->upsertUserRights(), {login, mask, now()});
    transaction.commit();
}

QVariant Database::now() const
{
    return m_dialect->toDatabase(currentDateTime());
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
        QSqlQuery query(m_database.connection());
        query.exec(QStringLiteral("ROLLBACK"));
    }
}

void Transaction::commit()
{
    m_database.run(QStringLiteral("COMMIT"));
    m_open = false;
}

} // namespace velmora
