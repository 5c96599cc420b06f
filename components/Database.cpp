#include "Database.h"

#include "Clock.h"
#include "ComponentError.h"
#include "Logging.h"
#include "Schema.h"
#include "SqlValues.h"
#include "UserRights.h"

#include <QRandomGenerator>
#include <chrono>
#include <optional>
#include <thread>

namespace velmora {

namespace {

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

Database::Database(const QString& location, const QString& login, OpenOptions options)
    : m_path(location), m_login(login), m_engine(&SqlEngine::forLocation(location)),
      m_dialect(m_engine->dialect()), m_options(options)
{
    // A new file gets its whole schema before it is put in place.
    const auto fill = [this](std::unique_ptr<SqlConnection> connection) {
        m_connection = std::move(connection);
        struct Drop {
            std::unique_ptr<SqlConnection>& held;
            ~Drop() { held.reset(); }
        } drop{m_connection};
        for (const QString& statement : m_dialect->connectionSetup())
            run(statement);
        Schema(*this).create();
        for (const QString& statement : m_dialect->journalSetup())
            run(statement);
    };
    SqlEngine::Opened opened = m_engine->open(location, m_options, fill);
    m_connection = std::move(opened.connection);
    if (!opened.sessionUser.isEmpty())
        m_login = opened.sessionUser;
    m_created = opened.created;
    configure();
    if (m_engine->isServer()) {
        // Only checked: velmora-admin init makes a server's schema.
        Schema(*this).check();
        return;
    }
    if (Schema(*this).prepare(m_options.initialize))
        m_created = true;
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

Database::~Database() = default;

void Database::configure()
{
    // A file that is not a database at all fails at its first read.
    try {
        run(m_dialect->tableCountQuery());
    } catch (const SqlError& error) {
        if (error.kind() == SqlErrorKind::NotADatabase)
            Schema::notOurs(m_path);
        throw;
    }
    for (const QString& statement : m_dialect->connectionSetup())
        run(statement);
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
    if (m_engine->setsDeletedFlagByFunction()) {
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

qint32 Database::rights()
{
    return UserRights(*this).rights();
}

qint32 Database::requireRights(qint32 mask)
{
    return UserRights(*this).requireRights(mask);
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

Transaction::Transaction(Database& database, Kind kind) : m_database(database), m_kind(kind)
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
    if (m_kind == Write)
        ++m_database.m_watch.writes;
}

} // namespace velmora
