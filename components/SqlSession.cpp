#include "SqlSession.h"

#include "Clock.h"
#include "ComponentError.h"
#include "DatabaseLocation.h"
#include "ListStream.h"
#include "Logging.h"
#include "ServerHooks.h"
#include "SqlValues.h"
#include "StorageMessages.h"

#include <QElapsedTimer>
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

SqlSession::SqlSession(const SqlEngine& engine, const QString& location, const QString& login,
                       std::unique_ptr<SqlConnection> connection)
    : m_path(location), m_login(login), m_engine(&engine), m_connection(std::move(connection))
{
}

SqlSession::~SqlSession() = default;

int SqlSession::reconnectLimitMs()
{
    QString text = qEnvironmentVariable("VELMORA_RECONNECT_TIMEOUT");
    if (text.isEmpty())
        text = DatabaseLocation::settingsValue(QStringLiteral("reconnect_timeout"));
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    return ok && seconds > 0 ? int(seconds * 1000) : 30000;
}

void SqlSession::addSessionStatement(const QString& sql)
{
    run(sql);
    m_sessionStatements << sql;
}

void SqlSession::setUpSession()
{
    // All of it in one round trip.
    for (const QString& statement : m_engine->connectionSetup())
        m_connection->defer(statement, {});
    for (const QString& statement : std::as_const(m_sessionStatements))
        m_connection->defer(statement, {});
    m_connection->flush();
    // The same person goes on working: a server that now says someone else
    // (another certificate, another ~/.pgpass line) is not taken for them.
    const QString user = m_connection->sessionUser();
    if (!user.isEmpty() && user != m_login)
        throw ComponentError(
            QStringLiteral("サーバーに接続し直したところ、別の利用者「%1」として認証されました。"
                           "アプリケーションを終了し、管理者に確かめてください")
                .arg(user));
}

void SqlSession::reconnect()
{
    const std::shared_ptr<ServerHooks> hooks = ServerHooks::current();
    struct Done {
        ServerHooks& hooks;
        ~Done() { hooks.reconnecting(0); }
    } done{*hooks};
    const int limit = reconnectLimitMs();
    QElapsedTimer waited;
    waited.start();
    const auto tell = [&] { hooks->reconnecting(int(std::max<qint64>(1, waited.elapsed()))); };
    QString reason;
    for (int attempt = 1;; ++attempt) {
        tell();
        try {
            m_connection->reconnect(tell);
            setUpSession();
            qCInfo(lcDb) << "reconnected after" << waited.elapsed() << "ms, attempt" << attempt;
            return;
        } catch (const SqlError& error) {
            reason = error.databaseText();
            qCInfo(lcDb) << "reconnect attempt" << attempt << "failed:" << reason;
        }
        if (waited.elapsed() >= limit)
            break;
        // Soon at first (a restart takes a second or two), then every second.
        const qint64 next =
            std::min<qint64>(limit, waited.elapsed() + std::min(200 * attempt, 1000));
        while (waited.elapsed() < next) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            tell();
        }
    }
    throw ComponentError(
        QStringLiteral(
            "サーバー「%1」との接続が切れ、%2 秒待っても接続し直せませんでした。"
            "サーバーが動いているか、ネットワークにつながっているかを確かめて（分からない"
            "ときは管理者に連絡して）から、もう一度操作してください。アプリケーションを"
            "終了する必要はありません（詳細: %3）")
            .arg(DatabaseLocation::displayLocation(m_path), QString::number(limit / 1000), reason));
}

bool SqlSession::committed(const QByteArray& token)
{
    const std::optional<QVariant> id =
        m_engine->findWrite(*m_connection, QString::fromLatin1(token));
    if (!id)
        return false;
    if (!id->isNull() && *id != m_lastInsertId)
        qCWarning(lcDb) << "write" << token << "recorded ID" << *id << "but returned"
                        << m_lastInsertId;
    return true;
}

SqlConnection& SqlSession::connection()
{
    if (!m_inTransaction && m_connection->isLost())
        reconnect();
    return *m_connection;
}

void SqlSession::runDeferredChecks()
{
    if (!m_connection->checksDeferred())
        return;
    try {
        m_connection->flush();
    } catch (const SqlError&) {
        // Not a refusal: the first error stands.
    }
}

Query SqlSession::run(const QString& sql, const QVariantList& values)
{
    return runThrough(sql, values, false);
}

Query SqlSession::stream(const QString& sql, const QVariantList& values)
{
    return runThrough(sql, values, true);
}

Query SqlSession::runThrough(const QString& sql, const QVariantList& values, bool streamed)
{
    if (!m_inTransaction && m_connection->isLost())
        reconnect();
    try {
        return Query(streamed ? m_connection->stream(sql, values)
                              : m_connection->execute(sql, values));
    } catch (const SqlError& error) {
        // The server undoes a transaction whose session ended: say so.
        if (error.kind() != SqlErrorKind::ConnectionLost || !m_inTransaction)
            throw;
        m_inTransaction = false;
        if (!m_inWrite)
            throw;
        throw SqlError(error.kind(), error.databaseText(),
                       QStringLiteral("サーバーとの接続が切れたため、この操作の変更はどれも保存"
                                      "されませんでした（詳細: %1）")
                           .arg(error.databaseText()));
    }
}

void SqlSession::runLater(const QString& sql, const QVariantList& values)
{
    if (!m_inTransaction) {
        run(sql, values);
        return;
    }
    m_connection->defer(sql, values);
}

qint32 SqlSession::insert(const QString& sql, const QVariantList& values)
{
    Query query = run(sql + m_engine->returningId(), values);
    if (!query.next())
        throw ComponentError(
            databaseErrorText(QStringLiteral("新しいレコードの番号を得られません")));
    const qint32 id = query.value(0).toInt();
    m_lastInsertId = id;
    return id;
}

void SqlSession::setDeletedFlag(const QString& table, qint32 id, bool deleted)
{
    const SqlStatement statement = m_engine->setDeletedFlag(table, id, deleted, login(), now());
    runLater(statement.sql, statement.values);
}

template <class AfterRow>
void SqlSession::readRowsInto(SqlCursor& cursor, const std::vector<int>& types, RowSet& rows,
                              AfterRow&& afterRow) const
{
    const int count = int(types.size());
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
        afterRow();
    }
}

void SqlSession::readRows(Query& query, RowSet& rows) const
{
    std::vector<int> types;
    for (const ColumnInfo& column : rows.columns())
        types.push_back(column.type);
    SqlCursor& cursor = query.cursor();
    // A list read on a thread of its own hands its rows over in chunks as
    // they come.
    ListSink* sink = ListSink::claim();
    int chunk = sink ? sink->chunkRows() : 0;
    int rowsRead = 0;
    bool handedOver = false;
    try {
        readRowsInto(cursor, types, rows, [&] {
            // The pages a long list has been read from are given back as it
            // goes: the engine's cache would otherwise hold about as much
            // again as the rows themselves.
            if (++rowsRead % 2048 == 0)
                m_engine->afterListRead(*m_connection);
            if (!sink)
                return;
            if (rowsRead % 256 == 0)
                sink->check();
            if (rows.RecordCount() >= chunk) {
                handedOver = true;
                sink->take(rows.takeRows());
                chunk = sink->chunkRows();
            }
        });
    } catch (const SqlError& error) {
        // Rows already handed over cannot be taken back: the list fails
        // rather than being read again behind them.
        if (handedOver)
            throw ComponentError(error.description());
        throw;
    }
    // A whole list went through the page cache: what it left there is given
    // back rather than held until the connection closes.
    m_engine->afterListRead(*m_connection);
}

QVariant SqlSession::now() const
{
    return m_engine->toDatabase(currentDateTime());
}

void SqlSession::afterFailedAttempt(const SqlError& error, int attempt, Transaction::Kind kind,
                                    int& losses)
{
    if (error.kind() == SqlErrorKind::ConnectionLost && m_connection->canReconnect()) {
        // Nothing of an uncommitted transaction outlives its session, so the
        // whole operation may run again: a read a few times, a write once.
        ++losses;
        if (losses > (kind == Transaction::Read ? 3 : 1)) {
            if (kind == Transaction::Read)
                throw;
            throw ComponentError(QStringLiteral("サーバーとの接続が切れたため、変更は保存されません"
                                                "でした。もう一度操作してください（詳細: %1）")
                                     .arg(error.databaseText()));
        }
        qCInfo(lcDb) << "connection lost, running the operation again:" << error.databaseText();
        if (m_connection->isLost())
            reconnect();
        return;
    }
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

Transaction::Transaction(SqlSession& database, Kind kind) : m_database(database), m_kind(kind)
{
    const SqlEngine& engine = database.engine();
    const QString begin = kind == Write ? engine.beginWrite() : engine.beginRead();
    // The next action after a lost connection connects again (connection()
    // does); a start that meets a connection that died while idle is simply
    // repeated. On a server the start goes with the first statement, in its
    // round trip; a loss found there runs the operation again (transact).
    SqlConnection& connection = database.connection();
    const QString rings = kind == Write ? engine.ringsAfterCommit() : QString();
    auto start = [&](SqlConnection& on) {
        on.defer(begin, {});
        if (!rings.isEmpty())
            on.defer(rings, {});
    };
    try {
        try {
            start(connection);
        } catch (const SqlError& error) {
            if (error.kind() != SqlErrorKind::ConnectionLost || !connection.canReconnect())
                throw;
            database.reconnect();
            start(database.connection());
        }
    } catch (const ComponentError&) {
        // A start that failed half way (a statement after BEGIN, a wait that
        // timed out) must not leave the connection inside an aborted
        // transaction that every later operation would meet.
        rollback();
        throw;
    }
    m_open = true;
    database.m_inTransaction = true;
    database.m_inWrite = kind == Write;
    database.m_lastInsertId = QVariant();
    if (kind == Write && engine.recordsWrites()) {
        quint64 bits[2];
        QRandomGenerator::system()->fillRange(bits);
        m_token = (QByteArray::number(bits[0], 16).rightJustified(16, '0') +
                   QByteArray::number(bits[1], 16).rightJustified(16, '0'));
    }
}

Transaction::~Transaction()
{
    if (m_open) {
        m_database.m_inTransaction = false;
        rollback();
    }
}

void Transaction::rollback() noexcept
{
    // Nothing was sent yet: nothing to undo. A lost session took its
    // transaction with it.
    if (m_database.m_connection->dropDeferred() || m_database.m_connection->isLost())
        return;
    try {
        m_database.run(QStringLiteral("ROLLBACK"));
    } catch (const ComponentError& error) {
        // Nothing is left to undo when the engine has already ended it.
        qCDebug(lcDb) << "rollback:" << error.description();
    }
}

void Transaction::commit()
{
    SqlConnection& connection = *m_database.m_connection;
    // Nothing is kept before the rights are known.
    if (connection.checksDeferred())
        connection.flush();
    // A read that sent nothing has nothing to end; one that did has what it
    // read, and its end is not waited for.
    if (m_kind == Read) {
        m_database.m_inTransaction = false;
        m_open = false;
        if (!connection.dropDeferred()) {
            try {
                connection.sendOnly(QStringLiteral("COMMIT"));
            } catch (const SqlError& error) {
                // The next action connects again.
                if (error.kind() != SqlErrorKind::ConnectionLost)
                    throw;
            }
        }
        return;
    }
    // The token goes with the COMMIT, in one round trip.
    if (!m_token.isEmpty()) {
        const SqlStatement record = m_database.engine().recordWrite(QString::fromLatin1(m_token),
                                                                    m_database.m_lastInsertId);
        connection.defer(record.sql, record.values);
    }
    // The notice to the other sessions goes right after the COMMIT, in its
    // round trip (see SqlEngine::ring).
    const QString ring = m_database.engine().ring(false);
    const bool rung = ring.isEmpty() || connection.follow(ring);
    // From here on a lost connection may have taken the write or not. The
    // COMMIT goes on this session or fails: never on a new one.
    m_database.m_inTransaction = false;
    try {
        Query(connection.execute(QStringLiteral("COMMIT"), {}));
        m_open = false;
        if (m_kind == Write)
            ++m_database.m_watch.writes;
        if (!rung) {
            try {
                m_database.run(ring);
            } catch (const ComponentError& error) {
                // The write is done; the lists still find it at their next look.
                qCInfo(lcDb) << "notice after a write:" << error.description();
            }
        }
    } catch (const SqlError& error) {
        // A failed COMMIT ends the transaction on the server either way; a
        // token that failed before it leaves it to be rolled back.
        m_open = false;
        if (error.kind() != SqlErrorKind::ConnectionLost)
            rollback();
        // A read has what it read; the next action connects again.
        if (error.kind() == SqlErrorKind::ConnectionLost && m_kind == Read)
            return;
        if (error.kind() != SqlErrorKind::ConnectionLost || m_token.isEmpty())
            throw;
        // COMMIT went out and its answer did not come back: only the server
        // knows whether the write was done.
        qCInfo(lcDb) << "answer to COMMIT lost, asking after write" << m_token;
        bool done = false;
        try {
            m_database.reconnect();
            done = m_database.committed(m_token);
        } catch (const ComponentError& unreachable) {
            throw ComponentError(
                QStringLiteral("サーバーとの接続が切れたため、変更が保存されたかどうか確かめられ"
                               "ませんでした。接続が戻ったら一覧を開き直して確かめてください。%1")
                    .arg(unreachable.description()));
        }
        if (done) {
            ++m_database.m_watch.writes;
            // What the lost session owed the others' lists, from this one.
            const QString unsure = m_database.engine().ring(true);
            if (!unsure.isEmpty()) {
                try {
                    m_database.run(unsure);
                } catch (const ComponentError& error) {
                    qCInfo(lcDb) << "notice after a found write:" << error.description();
                }
            }
            return;
        }
        throw SqlError(SqlErrorKind::ConnectionLost, error.databaseText(),
                       QStringLiteral("サーバーとの接続が切れたため、変更は保存されませんでした。"
                                      "もう一度操作してください（詳細: %1）")
                           .arg(error.databaseText()));
    }
}

} // namespace velmora
