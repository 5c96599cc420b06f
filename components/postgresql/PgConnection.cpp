#include "PgConnection.h"

#include "BusyWait.h"
#include "DatabaseLocation.h"
#include "ListStream.h"
#include "Logging.h"
#include "PgSchema.h"
#include "Schema.h"
#include "StorageMessages.h"
#include "StoredText.h"

#include <QDateTime>
#include <QMutex>
#include <QRecursiveMutex>
#include <QRegularExpression>
#include <atomic>
#include <charconv>
#include <chrono>
#include <functional>
#include <future>
#include <libpq-fe.h>
#include <map>
#include <memory>
#include <utility>
#include <optional>
#include <poll.h>
#include <thread>
#include <vector>

namespace velmora {

namespace {

// Type OIDs of the cells we read as numbers (see pg_type).
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701,
              kNumeric = 1700, kBytea = 17;

SqlErrorKind kindOf(const QByteArray& state)
{
    if (state == "42501")
        return SqlErrorKind::Permission;
    if (state == "40001" || state == "40P01")
        return SqlErrorKind::Serialization;
    // Waits that ended: a lock not had in time, a statement cancelled by its
    // timeout, a session the administrator (or an idle-transaction timeout)
    // ended. All read as the busy message, as on the embedded file.
    if (state == "55P03" || state == "57014" || state == "57P01" || state == "25P03")
        return SqlErrorKind::Busy;
    if (state == "25006")
        return SqlErrorKind::ReadOnly;
    if (state == "53100")
        return SqlErrorKind::Full;
    if (state == "XX001" || state == "XX002")
        return SqlErrorKind::Corrupt;
    if (state.startsWith("23"))
        return SqlErrorKind::Constraint;
    if (state.startsWith("08") || state.startsWith("28") || state.startsWith("57P") ||
        state == "3D000")
        return SqlErrorKind::CannotOpen;
    return SqlErrorKind::Other;
}

QString trimmedMessage(const char* text)
{
    return QString::fromUtf8(text ? text : "").trimmed();
}

SqlError errorOf(SqlErrorKind kind, const QString& text)
{
    // A refusal reads as the components' own refusal, whichever tier made it.
    if (kind == SqlErrorKind::Permission)
        return SqlError(kind, text, QStringLiteral("この操作を行う権限がありません"));
    if (kind == SqlErrorKind::Busy)
        return SqlError(kind, text, describeStorageError(kind, QString(), text));
    return SqlError(kind, text, databaseErrorText(text));
}

// The session is gone, or going: the server shut it down (restart,
// administrator, crash of another backend) or the link broke.
bool sessionLost(PGconn* connection, const QByteArray& state)
{
    if (state.isEmpty() && PQstatus(connection) == CONNECTION_OK) {
        // libpq's own error, without a code: a write that failed on a dead
        // socket is reported before the connection is marked bad. Reading
        // tells.
        PQconsumeInput(connection);
    }
    return PQstatus(connection) == CONNECTION_BAD || state == "57P01" || state == "57P02" ||
           state == "57P03" || state.startsWith("08");
}

SqlError errorOf(PGconn* connection, const PGresult* result)
{
    const QByteArray state =
        result ? QByteArray(PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QByteArray();
    // The server's rules that the components state too speak the
    // components' own words (see PgSchema.h).
    if (state == pgschema::kRuleViolationState) {
        const QString text = trimmedMessage(PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY));
        return SqlError(SqlErrorKind::Constraint, text, text);
    }
    if (sessionLost(connection, state))
        return SqlError(SqlErrorKind::ConnectionLost, trimmedMessage(PQerrorMessage(connection)),
                        QStringLiteral("サーバーとの接続が切れました: %1")
                            .arg(trimmedMessage(PQerrorMessage(connection))));
    // The server's own sentence, without the statement it quotes.
    const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const QString text =
        primary ? trimmedMessage(primary) : trimmedMessage(PQerrorMessage(connection));
    return errorOf(kindOf(state), text);
}

class PgCursor : public SqlCursor {
public:
    explicit PgCursor(PGresult* result) : m_result(result), m_rows(PQntuples(result)) {}
    // On row `row` of a result someone else owns (see release()).
    PgCursor(PGresult* result, int row) : m_result(result), m_rows(PQntuples(result)), m_row(row) {}
    ~PgCursor() override { PQclear(m_result); }
    void release() { m_result = nullptr; }

    bool next() override
    {
        if (m_row + 1 >= m_rows) {
            m_row = m_rows;
            return false;
        }
        ++m_row;
        return true;
    }
    int columnCount() const override { return PQnfields(m_result); }
    QString columnName(int column) const override
    {
        // Unquoted names fold to lower case on the server; ours are upper case.
        return QString::fromUtf8(PQfname(m_result, column)).toUpper();
    }
    bool isNull(int column) const override { return PQgetisnull(m_result, m_row, column) != 0; }
    qint64 int64(int column) const override
    {
        const char* text = PQgetvalue(m_result, m_row, column);
        const int length = PQgetlength(m_result, m_row, column);
        if (length == 1 && (*text == 't' || *text == 'f'))
            return *text == 't' ? 1 : 0;
        qint64 value = 0;
        const auto [end, error] = std::from_chars(text, text + length, value);
        if (error != std::errc() || end != text + length) {
            // A numeric with a fraction: what a cast to an integer would give.
            bool ok = false;
            const double d = QByteArray(text, length).toDouble(&ok);
            return ok ? qint64(d) : 0;
        }
        return value;
    }
    QByteArrayView utf8(int column) const override
    {
        return QByteArrayView(PQgetvalue(m_result, m_row, column),
                              PQgetlength(m_result, m_row, column));
    }
    QVariant value(int column) const override
    {
        if (isNull(column))
            return QVariant();
        switch (PQftype(m_result, column)) {
        case kBool:
        case kInt2:
        case kInt4:
        case kInt8:
            return QVariant(int64(column));
        case kNumeric:
            if (!utf8(column).contains('.'))
                return QVariant(int64(column));
            [[fallthrough]];
        case kFloat4:
        case kFloat8:
            return QVariant(QByteArray(utf8(column).data(), utf8(column).size()).toDouble());
        case kBytea: {
            size_t length = 0;
            unsigned char* bytes = PQunescapeBytea(
                reinterpret_cast<const unsigned char*>(PQgetvalue(m_result, m_row, column)),
                &length);
            QByteArray data(reinterpret_cast<const char*>(bytes), qsizetype(length));
            PQfreemem(bytes);
            return QVariant(data);
        }
        default:
            return QVariant(textFromUtf8(utf8(column)));
        }
    }

private:
    PGresult* m_result;
    int m_rows;
    int m_row = -1;
};

// A value as a text parameter; Null stays Null.
struct Parameter {
    bool null = false;
    bool binary = false;
    QByteArray bytes;
};

Parameter parameterOf(const QVariant& value)
{
    Parameter p;
    if (!value.isValid() || value.isNull()) {
        p.null = true;
        return p;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        p.bytes = value.toBool() ? "1" : "0";
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        p.bytes = QByteArray::number(value.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        p.bytes = QByteArray::number(value.toDouble(), 'g', 17);
        break;
    case QMetaType::QByteArray:
        p.bytes = value.toByteArray();
        p.binary = true;
        break;
    case QMetaType::QDateTime:
        p.bytes = value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
        break;
    default:
        p.bytes = storableUtf8(value.toString());
    }
    return p;
}

// Sends `sql` with its values bound through the extended protocol.
bool sendWithValues(PGconn* connection, const QString& sql, const QVariantList& values)
{
    const QByteArray text = PgConnection::numberPlaceholders(sql);
    std::vector<Parameter> parameters;
    parameters.reserve(size_t(values.size()));
    for (const QVariant& value : values)
        parameters.push_back(parameterOf(value));
    std::vector<const char*> data;
    std::vector<int> lengths, formats;
    for (const Parameter& p : parameters) {
        data.push_back(p.null ? nullptr : p.bytes.constData());
        lengths.push_back(int(p.bytes.size()));
        formats.push_back(p.binary ? 1 : 0);
    }
    return PQsendQueryParams(connection, text.constData(), int(parameters.size()), nullptr,
                             data.data(), lengths.data(), formats.data(), 0) != 0;
}

// Passwords the user typed, for this process only: never written anywhere.
struct PasswordStore {
    QRecursiveMutex mutex; // the hooks may open a window and its event loop
    struct Kept {
        QByteArray user;
        QByteArray password;
    };
    std::map<QString, Kept> passwords;
};

PasswordStore& passwordStore()
{
    static PasswordStore store;
    return store;
}

void wipe(QByteArray& bytes)
{
    bytes.fill('\0');
    bytes.clear();
}

bool hasParameter(const QByteArray& uri, const char* keyword)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.constData(), &error);
    if (!options) {
        PQfreemem(error);
        return false;
    }
    bool found = false;
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (qstrcmp(o->keyword, keyword) == 0 && o->val && *o->val)
            found = true;
    }
    PQconninfoFree(options);
    return found;
}

// The URI's own value of `keyword`, empty when it gives none.
QByteArray parameter(const QByteArray& uri, const char* keyword)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.constData(), &error);
    if (!options) {
        PQfreemem(error);
        return {};
    }
    QByteArray value;
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (qstrcmp(o->keyword, keyword) == 0 && o->val)
            value = o->val;
    }
    PQconninfoFree(options);
    return value;
}

// The URI's servers in their order but for `host` at `port`, which goes
// last: a server found hung is tried after the others, rather than first for
// another connect_timeout. Empty when the URI names one server, or not that.
std::vector<std::pair<const char*, QByteArray>>
hostsLast(const QByteArray& uri, const QByteArray& host, const QByteArray& port)
{
    QList<QByteArray> hosts = parameter(uri, "host").split(',');
    QList<QByteArray> addresses = parameter(uri, "hostaddr").split(',');
    QList<QByteArray> ports = parameter(uri, "port").split(',');
    const qsizetype count = hosts.size();
    if (count < 2 || host.isEmpty())
        return {};
    qsizetype found = -1;
    for (qsizetype i = 0; i < count && found < 0; ++i)
        if (hosts[i] == host && (ports.size() != count || ports[i] == port))
            found = i;
    if (found < 0)
        return {};
    std::vector<std::pair<const char*, QByteArray>> order;
    auto moved = [&](const char* keyword, QList<QByteArray>& list) {
        if (list.size() != count)
            return; // one value for every server, or none
        list.append(list.takeAt(found));
        order.emplace_back(keyword, list.join(','));
    };
    moved("host", hosts);
    moved("hostaddr", addresses);
    moved("port", ports);
    return order;
}

PGconn* connectTo(const QByteArray& uri, const QByteArray* user, const QByteArray* password,
                  const std::function<void()>& whileWaiting,
                  const std::vector<std::pair<const char*, QByteArray>>& order = {})
{
    // Every session of this client tells the server's triggers which schema
    // it knows (see the versioning in PgSchema); given at connection start,
    // it holds for every session this connection ever opens.
    const QByteArray options = (parameter(uri, "options") + " -c velmora.client_schema=" +
                                QByteArray::number(Schema::latestVersion()))
                                   .trimmed();
    std::vector<const char*> keywords{"dbname", "fallback_application_name", "client_encoding",
                                      "options"};
    std::vector<const char*> values{uri.constData(), "VelmoraUI", "UTF8", options.constData()};
    // A server that does not answer fails after a while, not never. One
    // that vanishes without a word (its machine off, the network gone) is
    // noticed within about half a minute instead of the system's quarter of
    // an hour: data it leaves unacknowledged, or an idle line that stops
    // answering the probes, ends the session, and the next action connects
    // again (to the standby, after a failover). A busy server's system
    // still answers both, so a long statement is not cut short.
    static const std::pair<const char*, const char*> kPatience[] = {
        {"connect_timeout", "10"}, {"keepalives_idle", "10"},     {"keepalives_interval", "5"},
        {"keepalives_count", "3"}, {"tcp_user_timeout", "30000"},
    };
    for (const auto& [keyword, value] : kPatience) {
        if (!hasParameter(uri, keyword)) {
            keywords.push_back(keyword);
            values.push_back(value);
        }
    }
    for (const auto& [keyword, value] : order) {
        keywords.push_back(keyword);
        values.push_back(value.constData());
    }
    if (user && !user->isEmpty()) {
        keywords.push_back("user");
        values.push_back(user->constData());
    }
    if (password) {
        keywords.push_back("password");
        values.push_back(password->constData());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    if (!whileWaiting)
        return PQconnectdbParams(keywords.data(), values.data(), 1);
    // libpq's own wait keeps connect_timeout for each server named and goes
    // on to the next; it runs beside this thread, which meanwhile keeps the
    // caller's windows alive. The connection is this thread's once made.
    std::future<PGconn*> made = std::async(std::launch::async, [&keywords, &values] {
        return PQconnectdbParams(keywords.data(), values.data(), 1);
    });
    while (made.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        whileWaiting();
    return made.get();
}

// Whether the server a session is on still answers anyone: a new
// connection's first exchange, made beside the session on a thread of its
// own. A server that is merely busy (a long statement, a lock) answers it at
// once; one whose machine hangs (stopped, swapping to death) takes the
// connection into the system's queue and never says a word, as it does to
// the session, whose bytes its system still acknowledges.
class ServerProbe {
public:
    // The session's own way in (its server, user, database, encryption and
    // connect_timeout: as patient as connecting is), to the server it is on.
    explicit ServerProbe(PGconn* session) : m_state(std::make_shared<std::atomic<int>>(kPending))
    {
        std::vector<std::pair<QByteArray, QByteArray>> options;
        auto add = [&](const char* keyword, const char* value) {
            if (value && *value)
                options.emplace_back(keyword, value);
        };
        add("host", PQhost(session));
        add("hostaddr", PQhostaddr(session));
        add("port", PQport(session));
        add("dbname", PQdb(session));
        add("user", PQuser(session));
        if (PQconninfoOption* used = PQconninfo(session)) {
            for (PQconninfoOption* o = used; o->keyword; ++o) {
                static const char* const kSame[] = {"connect_timeout", "sslmode", "sslrootcert",
                                                    "sslcert",         "sslkey",  "gssencmode"};
                for (const char* keyword : kSame)
                    if (qstrcmp(o->keyword, keyword) == 0)
                        add(keyword, o->val);
            }
            PQconninfoFree(used);
        }
        std::thread([state = m_state, options = std::move(options)] {
            std::vector<const char*> keywords, values;
            for (const auto& [keyword, value] : options) {
                keywords.push_back(keyword.constData());
                values.push_back(value.constData());
            }
            keywords.push_back(nullptr);
            values.push_back(nullptr);
            // Any word from the server is an answer: a refusal (starting up,
            // too many connections) or a request for a password too.
            state->store(PQpingParams(keywords.data(), values.data(), 0) == PQPING_NO_RESPONSE
                             ? kSilent
                             : kAnswered);
        }).detach();
    }
    bool done() const { return m_state->load() != kPending; }
    bool answered() const { return m_state->load() == kAnswered; }

private:
    enum { kPending, kAnswered, kSilent };
    std::shared_ptr<std::atomic<int>> m_state;
};

} // namespace

QByteArray PgConnection::numberPlaceholders(const QString& sql)
{
    const QByteArray text = sql.toUtf8();
    QByteArray out;
    out.reserve(text.size() + 16);
    int number = 0;
    char quote = 0; // ' or " while inside a literal or a quoted name
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            out += c;
            if (c == quote) {
                // A doubled quote stays inside.
                if (i + 1 < text.size() && text[i + 1] == quote)
                    out += text[++i];
                else
                    quote = 0;
            }
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            out += c;
        } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
            const qsizetype end = text.indexOf('\n', i);
            const qsizetype stop = end < 0 ? text.size() : end;
            out += text.mid(i, stop - i);
            i = stop - 1;
        } else if (c == '?') {
            out += '$';
            out += QByteArray::number(++number);
        } else {
            out += c;
        }
    }
    return out;
}

QString PgConnection::quoteIdentifier(const QString& name)
{
    QString quoted = name;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

void PgConnection::forgetPasswords()
{
    PasswordStore& store = passwordStore();
    QMutexLocker lock(&store.mutex);
    for (auto& [uri, kept] : store.passwords)
        wipe(kept.password);
    store.passwords.clear();
}

PgConnection::PgConnection(const QString& uri) : m_uri(uri)
{
    connect();
}

void PgConnection::reconnect(const std::function<void()>& whileWaiting)
{
    PQfinish(m_connection);
    m_connection = nullptr;
    m_deferred.clear(); // the lost session's
    m_unanswered = false;
    m_follow.clear();
    connect(whileWaiting);
    m_lost = false;
}

void PgConnection::connect(const std::function<void()>& whileWaiting)
{
    const QString& uri = m_uri;
    const QByteArray location = uri.toUtf8();
    PasswordStore& store = passwordStore();
    QMutexLocker lock(&store.mutex);
    auto known = store.passwords.find(uri);
    const auto order = hostsLast(location, m_silentHost, m_silentPort);
    m_connection =
        known != store.passwords.end()
            ? connectTo(location, &known->second.user, &known->second.password, whileWaiting, order)
            : connectTo(location, nullptr, nullptr, whileWaiting, order);

    // libpq's own means gave no password the server accepts: ask the user,
    // a few times at most, and keep what worked for this session only.
    const std::shared_ptr<ServerHooks> hooks = ServerHooks::current();
    QString reason;
    if (known != store.passwords.end() && PQstatus(m_connection) != CONNECTION_OK)
        reason =
            DatabaseLocation::displayLocation(trimmedMessage(PQerrorMessage(m_connection)), uri);
    // A wrong password typed (or kept) is asked again; libpq's "needs a
    // password" only covers the case where none was given.
    auto wantsPassword = [this] {
        return PQconnectionNeedsPassword(m_connection) ||
               (PQconnectionUsedPassword(m_connection) &&
                QByteArray(PQerrorMessage(m_connection)).contains("password"));
    };
    for (int attempt = 0; attempt < 3 && PQstatus(m_connection) != CONNECTION_OK && wantsPassword();
         ++attempt) {
        const char* host = PQhost(m_connection);
        const QString server = QStringLiteral("%1/%2").arg(QString::fromUtf8(host ? host : ""),
                                                           QString::fromUtf8(PQdb(m_connection)));
        const std::optional<Credentials> typed =
            hooks->password({QString::fromUtf8(PQuser(m_connection)), server, reason});
        if (!typed)
            break;
        QByteArray user = typed->user.toUtf8();
        QByteArray password = typed->password.toUtf8();
        PQfinish(m_connection);
        m_connection = connectTo(location, &user, &password, whileWaiting, order);
        if (PQstatus(m_connection) == CONNECTION_OK) {
            store.passwords[uri] = {user, password};
        } else {
            reason = DatabaseLocation::displayLocation(trimmedMessage(PQerrorMessage(m_connection)),
                                                       uri);
            wipe(password);
        }
    }

    if (PQstatus(m_connection) != CONNECTION_OK) {
        // libpq may quote the URI, or a piece of it, in its reason.
        QString text =
            DatabaseLocation::displayLocation(trimmedMessage(PQerrorMessage(m_connection)), uri);
        // connect_timeout ran out: the server took the connection (or the
        // network swallowed it) and never said a word.
        if (text.contains(QLatin1String("timeout expired")))
            text = QStringLiteral("サーバーが応答しません（%1）").arg(text);
        // The sessions a login may hold (grant --connections), or the
        // server's own bound, are all taken: say which, and what helps.
        else if (text.contains(QLatin1String("too many connections for role")))
            text =
                QStringLiteral("このログインが同時に使える接続の数をすべて使っています。ほかの PC "
                               "の VelmoraUI を閉じるか、管理者に数を増やしてもらってください"
                               "（%1）")
                    .arg(text);
        else if (text.contains(QLatin1String("too many clients already")))
            text = QStringLiteral("サーバーが受け付ける接続の数をすべて使っています。管理者に "
                                  "max_connections を増やしてもらってください（%1）")
                       .arg(text);
        PQfinish(m_connection);
        m_connection = nullptr;
        throw SqlError(SqlErrorKind::CannotOpen, text, databaseErrorText(text));
    }
    m_silentHost.clear();
    m_silentPort.clear();
    // The server's notices ("already a member" and the like) are not for
    // the user's terminal.
    PQsetNoticeProcessor(
        m_connection, [](void*, const char*) {}, nullptr);
}

PgConnection::~PgConnection()
{
    PQfinish(m_connection);
}

bool PgConnection::isLost() const
{
    if (m_lost || !m_connection)
        return true;
    // An answer still to come is read first (it has come, unless the next
    // action follows within a round trip): a session lost there is found
    // before the next action starts on it, as between any two.
    if (m_unanswered && !const_cast<PgConnection*>(this)->leavePipeline())
        return true;
    // Between statements, a server that ended the session has closed its
    // end: reading what is there (without waiting) finds that out before
    // the next statement is sent into the void. The server's farewell may
    // come first and the end of the stream with the next read.
    for (int read = 0; read < 3 && PQtransactionStatus(m_connection) == PQTRANS_IDLE; ++read)
        PQconsumeInput(m_connection);
    return PQstatus(m_connection) == CONNECTION_BAD;
}

QString PgConnection::sessionUser()
{
    // The server tells it at the start of every session (and again should
    // it ever change); asked only of a server that does not.
    if (m_connection) {
        if (const char* told = PQparameterStatus(m_connection, "session_authorization"))
            return QString::fromUtf8(told);
    }
    Query query(execute(QStringLiteral("SELECT session_user"), {}));
    return query.next() ? query.value(0).toString() : QString();
}

// A list's rows as they arrive, one result per row (single-row mode); the
// driver holds the row being read and what the socket has brought.
class PgRowStream : public SqlCursor {
public:
    explicit PgRowStream(PgConnection& owner) : m_owner(owner)
    {
        m_loading.started = QDateTime::currentMSecsSinceEpoch();
        m_owner.m_streamOpen = true;
    }
    ~PgRowStream() override
    {
        PQclear(m_row);
        // Dropped before its end (a row that could not be read, a list
        // abandoned): the server stops sending the rest.
        if (!m_done)
            m_owner.endStream(true);
        if (m_loading.told)
            BusyWait::notifyLoading(0);
    }

    bool next() override
    {
        if (m_done)
            return false;
        if (m_row && ++m_index < PQntuples(m_row))
            return true;
        PQclear(m_row);
        m_row = nullptr;
        m_index = 0;
        if (m_whole) // the rows came at once: that was all
            return end();
        PGconn* connection = m_owner.m_connection;
        if (!m_owner.awaitReady(false, &m_loading)) {
            if (m_loading.cancelled) {
                m_done = true;
                m_owner.endStream(true);
                throw ListSink::Cancelled();
            }
            m_done = true;
            m_owner.m_streamOpen = false;
            throw SqlError(SqlErrorKind::ConnectionLost, QStringLiteral("server silent"),
                           QStringLiteral("サーバーが応答しません（%1 秒以上、新しい接続にも）")
                               .arg(m_owner.m_silentForMs / 1000));
        }
        PGresult* result = PQgetResult(connection);
        const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
        if (status == PGRES_SINGLE_TUPLE || (status == PGRES_TUPLES_OK && PQntuples(result) > 0)) {
            m_whole = status == PGRES_TUPLES_OK;
            m_row = result;
            progress();
            return true;
        }
        if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
            PQclear(result);
            return end();
        }
        // Failed part way (the session ended, the statement was cancelled):
        // no row read so far stands for the whole list.
        SqlError error = errorOf(connection, result);
        PQclear(result);
        m_done = true;
        if (error.kind() == SqlErrorKind::ConnectionLost) {
            m_owner.m_lost = true;
            m_owner.m_streamOpen = false;
        } else {
            m_owner.endStream(false);
        }
        throw error;
    }
    int columnCount() const override { return m_row ? PQnfields(m_row) : 0; }
    QString columnName(int column) const override
    {
        return m_row ? QString::fromUtf8(PQfname(m_row, column)).toUpper() : QString();
    }
    bool isNull(int column) const override { return PQgetisnull(m_row, m_index, column) != 0; }
    qint64 int64(int column) const override { return cell().int64(column); }
    QByteArrayView utf8(int column) const override
    {
        return QByteArrayView(PQgetvalue(m_row, m_index, column),
                              PQgetlength(m_row, m_index, column));
    }
    QVariant value(int column) const override { return cell().value(column); }

private:
    // The plain cursor's reading of a cell, on the row at hand.
    struct Borrowed : PgCursor {
        Borrowed(PGresult* row, int index) : PgCursor(row, index) {}
        ~Borrowed() override { release(); }
    };
    Borrowed cell() const { return Borrowed(m_row, m_index); }

    bool end()
    {
        m_done = true;
        m_owner.endStream(false);
        return false;
    }
    // The rows so far on the status bar, a few times a second, while a big
    // list comes in.
    void progress()
    {
        ++m_loading.rows;
        if (m_loading.rows % 1024 != 0)
            return;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (now - m_loading.started < 200 || now - m_toldAt < 250)
            return;
        m_toldAt = now;
        m_loading.told = true;
        BusyWait::notifyLoading(int(now - m_loading.started), m_loading.rows);
    }

    PgConnection& m_owner;
    PGresult* m_row = nullptr;
    int m_index = 0;
    bool m_whole = false;
    bool m_done = false;
    PgConnection::Loading m_loading;
    qint64 m_toldAt = 0;
};

std::unique_ptr<SqlCursor> PgConnection::stream(const QString& sql, const QVariantList& values)
{
    if (!m_connection || m_streamOpen || (values.isEmpty() && sql.contains(u';')))
        return execute(sql, values);
    bool streaming = false;
    PGresult* result = nullptr;
    if (m_unanswered || !m_deferred.empty()) {
        result = sendPipelined(&sql, values, true, &streaming);
    } else if (sendWithValues(m_connection, sql, values)) {
        streaming = PQsetSingleRowMode(m_connection) == 1;
        if (!streaming)
            result = awaitResult(false);
    }
    if (streaming)
        return std::make_unique<PgRowStream>(*this);
    return cursorOf(result);
}

void PgConnection::endStream(bool cancel)
{
    m_streamOpen = false;
    if (!m_connection || m_lost)
        return;
    if (cancel) {
        // Abandoned part way (F5, a closed window, a row that could not be
        // read): what is still on the line could be as much as the list, and
        // reading it to its end would hold the caller that long. The session
        // goes, and its transaction with it; the next call connects again.
        PQfinish(m_connection);
        m_connection = nullptr;
        m_lost = true;
        m_unanswered = false;
        m_deferred.clear();
        return;
    }
    for (;;) {
        if (!awaitReady(false))
            return;
        PGresult* rest = PQgetResult(m_connection);
        if (!rest)
            break;
        if (PQstatus(m_connection) == CONNECTION_BAD) {
            PQclear(rest);
            m_lost = true;
            return;
        }
        PQclear(rest);
    }
    if (PQpipelineStatus(m_connection) != PQ_PIPELINE_OFF) {
        PQclear(syncResult());
        PQexitPipelineMode(m_connection);
    }
}

std::unique_ptr<SqlCursor> PgConnection::execute(const QString& sql, const QVariantList& values)
{
    if (m_streamOpen)
        throw SqlError(SqlErrorKind::Other, QStringLiteral("a list is still being read"),
                       QStringLiteral("一覧の読み込み中は、同じ接続でほかの処理を行えません"));
    if (!m_connection)
        throw SqlError(SqlErrorKind::ConnectionLost, QStringLiteral("no connection"),
                       QStringLiteral("サーバーに接続していません"));
    ++serverSends();
    // Several statements in one text run only outside the pipeline.
    const bool several = values.isEmpty() && sql.contains(u';');
    if (m_unanswered && several && !leavePipeline()) {
        m_lost = true;
        const QString text = trimmedMessage(PQerrorMessage(m_connection));
        throw SqlError(SqlErrorKind::ConnectionLost, text,
                       QStringLiteral("サーバーとの接続が切れました: %1").arg(text));
    }
    PGresult* result = nullptr;
    if (m_unanswered || !m_deferred.empty() || (!m_follow.isEmpty() && !several)) {
        if (several) {
            result = sendPipelined(nullptr, {});
            const ExecStatusType before = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
            if (before == PGRES_COMMAND_OK || before == PGRES_TUPLES_OK) {
                PQclear(result);
                result = PQsendQuery(m_connection, sql.toUtf8().constData())
                             ? awaitResult(mayWaitForLock(sql))
                             : nullptr;
            }
        } else {
            result = sendPipelined(&sql, values);
        }
    } else if (values.isEmpty()) {
        // Without values the statement may be several (the schema's
        // functions), which only the simple protocol runs.
        result = PQsendQuery(m_connection, sql.toUtf8().constData())
                     ? awaitResult(mayWaitForLock(sql))
                     : nullptr;
    } else {
        result =
            sendWithValues(m_connection, sql, values) ? awaitResult(mayWaitForLock(sql)) : nullptr;
    }
    return cursorOf(result);
}

std::unique_ptr<SqlCursor> PgConnection::cursorOf(PGresult* result)
{
    if (!result && m_silentForMs > 0) {
        // Given up: the server stopped answering. Whatever it had of this
        // session it undoes once it runs again and finds the session gone.
        const QString text = QStringLiteral("サーバーが応答しません（%1 秒以上、新しい接続にも）")
                                 .arg(m_silentForMs / 1000);
        throw SqlError(SqlErrorKind::ConnectionLost, text,
                       QStringLiteral("サーバーとの接続を切りました: %1").arg(text));
    }
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        SqlError error = errorOf(m_connection, result);
        PQclear(result);
        if (error.kind() == SqlErrorKind::ConnectionLost)
            m_lost = true;
        throw error;
    }
    return std::make_unique<PgCursor>(result);
}

void PgConnection::sendOnly(const QString& sql)
{
    ++serverSends();
    if (!m_connection || m_unanswered || !m_deferred.empty()) {
        Query(execute(sql, {}));
        return;
    }
    // In a pipeline of its own, so that the answer may wait in the socket
    // while the next call is prepared.
    if (PQenterPipelineMode(m_connection) && sendWithValues(m_connection, sql, {}) &&
        PQpipelineSync(m_connection)) {
        m_unanswered = true;
        return;
    }
    m_lost = PQstatus(m_connection) == CONNECTION_BAD;
    PQexitPipelineMode(m_connection);
}

bool PgConnection::follow(const QString& sql)
{
    m_follow = sql;
    return true;
}

bool PgConnection::leavePipeline()
{
    return takeUnanswered() && PQexitPipelineMode(m_connection) == 1;
}

bool PgConnection::takeUnanswered()
{
    if (!m_unanswered)
        return true;
    m_unanswered = false;
    PGresult* result = awaitResult(true);
    if (!result)
        return false;
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        qCInfo(lcDb) << "a statement sent without waiting failed:"
                     << trimmedMessage(PQresultErrorMessage(result));
    PQclear(result);
    PGresult* sync = syncResult();
    const bool synced = sync && PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
    PQclear(sync);
    return synced;
}

void PgConnection::defer(const QString& sql, const QVariantList& values, Check check)
{
    m_deferred.push_back({sql, values, std::move(check), true});
}

void PgConnection::deferRead(const QString& sql, const QVariantList& values, Check read)
{
    m_deferred.push_back({sql, values, std::move(read), false});
}

bool PgConnection::checksDeferred() const
{
    return std::any_of(m_deferred.begin(), m_deferred.end(),
                       [](const Deferred& d) { return d.check && d.refuses; });
}

void PgConnection::flush()
{
    if (m_deferred.empty())
        return;
    ++serverSends();
    PGresult* result = sendPipelined(nullptr, {});
    // Checks alone keep no result of their own: they ran, and passed.
    if (!result && !m_lost && PQstatus(m_connection) == CONNECTION_OK &&
        PQtransactionStatus(m_connection) != PQTRANS_UNKNOWN)
        return;
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        SqlError error = errorOf(m_connection, result);
        PQclear(result);
        if (error.kind() == SqlErrorKind::ConnectionLost)
            m_lost = true;
        throw error;
    }
    PQclear(result);
}

bool PgConnection::dropDeferred()
{
    const bool begun = std::any_of(m_deferred.begin(), m_deferred.end(), [](const Deferred& d) {
        return d.sql.startsWith(QLatin1String("BEGIN"));
    });
    m_deferred.clear();
    return begun;
}

PGresult* PgConnection::syncResult()
{
    const int socket = PQsocket(m_connection);
    while (PQisBusy(m_connection)) {
        pollfd fd{socket, POLLIN, 0};
        const int ready = ::poll(&fd, 1, 1000);
        if ((ready < 0 && errno != EINTR) || (ready > 0 && !PQconsumeInput(m_connection)))
            return nullptr;
    }
    return PQgetResult(m_connection);
}

PGresult* PgConnection::sendPipelined(const QString* sql, const QVariantList& values,
                                      bool streamLast, bool* streaming)
{
    std::vector<Deferred> statements = std::move(m_deferred);
    m_deferred.clear();
    if (sql)
        statements.push_back({*sql, values, {}, true});
    // A statement that cannot be sent leaves the pipeline as it is: the
    // connection is broken, and the error says so. A pipeline whose answer
    // is still to come simply goes on.
    if (PQpipelineStatus(m_connection) == PQ_PIPELINE_OFF && !PQenterPipelineMode(m_connection))
        return nullptr;
    // What comes back, in order: a result per statement, a sync's result
    // per sync. Statements before a BEGIN are one implicit transaction of
    // their own, ended by a sync, so that the BEGIN starts afresh.
    std::vector<bool> isSync;
    bool sent = true;
    for (const Deferred& d : statements) {
        if (!isSync.empty() && d.sql.startsWith(QLatin1String("BEGIN"))) {
            sent = PQpipelineSync(m_connection) != 0;
            if (!sent)
                break;
            isSync.push_back(true);
        }
        sent = sendWithValues(m_connection, d.sql, d.values);
        if (!sent)
            break;
        isSync.push_back(false);
    }
    if (!sent || !PQpipelineSync(m_connection)) {
        m_lost = PQstatus(m_connection) == CONNECTION_BAD;
        return nullptr;
    }
    isSync.push_back(true);
    // What follows the statement goes in the same round trip, after its
    // sync (a transaction of its own), and is answered after it.
    bool followed = false;
    // A streamed list's rows come first on the line, so nothing follows it.
    if (sql && !streamLast && !m_follow.isEmpty()) {
        const QString follower = std::exchange(m_follow, QString());
        followed = sendWithValues(m_connection, follower, {}) && PQpipelineSync(m_connection);
        if (!followed) {
            m_lost = PQstatus(m_connection) == CONNECTION_BAD;
            return nullptr;
        }
    }
    // First the answer that was not waited for, then these.
    if (!takeUnanswered())
        return nullptr;
    auto failed = [](const PGresult* r) {
        const ExecStatusType status = PQresultStatus(r);
        return status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK;
    };
    // The first error, else the last statement's result; a checked
    // statement's rows are kept for its check.
    PGresult* kept = nullptr;
    std::vector<std::pair<const Check*, PGresult*>> checked;
    auto clearChecked = [&] {
        for (auto& [check, rows] : checked)
            PQclear(rows);
        checked.clear();
    };
    // The server answers a pipeline only at its sync: any statement of it
    // that may wait for a lock holds up every answer before it.
    const bool mayWait = std::any_of(statements.begin(), statements.end(),
                                     [](const Deferred& d) { return mayWaitForLock(d.sql); });
    size_t statement = 0;
    bool leftOnLine = false;
    for (const bool sync : isSync) {
        // The streamed statement's rows stay on the line for its reader,
        // behind everything before it; a failure before it drains the rest.
        if (streamLast && !sync && statement + 1 == statements.size() && !(kept && failed(kept)) &&
            PQsetSingleRowMode(m_connection)) {
            leftOnLine = true;
            break;
        }
        // A sync's result is not followed by the end of results that ends
        // each statement's: it is taken alone.
        PGresult* next = sync ? syncResult() : awaitResult(mayWait);
        if (!next) {
            PQclear(kept);
            clearChecked();
            return nullptr; // the connection went; its error tells
        }
        const Check* check = sync ? nullptr : &statements[statement].check;
        statement += sync ? 0 : 1;
        if (sync || (kept && failed(kept)) || PQresultStatus(next) == PGRES_PIPELINE_ABORTED) {
            PQclear(next);
            continue;
        }
        if (*check && !failed(next)) {
            // Its check comes before anything after it.
            checked.emplace_back(check, next);
            continue;
        }
        PQclear(kept);
        kept = next;
    }
    if (leftOnLine) {
        PQclear(kept); // the statements before it ran, and passed
        kept = nullptr;
        *streaming = true;
    } else if (followed) {
        m_unanswered = true; // its answer is read with the next call
    } else {
        PQexitPipelineMode(m_connection);
    }
    // The checks in their order, on rows they own.
    std::vector<std::pair<const Check*, PGresult*>> toRun;
    toRun.swap(checked);
    for (size_t i = 0; i < toRun.size(); ++i) {
        PgCursor rows(toRun[i].second);
        toRun[i].second = nullptr;
        try {
            (*toRun[i].first)(rows);
        } catch (...) {
            for (size_t j = i + 1; j < toRun.size(); ++j)
                PQclear(toRun[j].second);
            PQclear(kept);
            if (leftOnLine) {
                *streaming = false;
                endStream(true);
            }
            throw;
        }
    }
    return kept;
}

bool PgConnection::mayWaitForLock(const QString& sql)
{
    const QString text = sql.trimmed();
    if (text.contains(u';'))
        return true; // several statements: any of them
    // Starting or undoing a transaction and the session's settings wait for
    // nobody (a commit may: its notice queues behind others').
    static const QRegularExpression free(QStringLiteral("^(BEGIN|ROLLBACK|SET|SHOW|LISTEN)\\b"),
                                         QRegularExpression::CaseInsensitiveOption);
    if (text.contains(free))
        return false;
    const bool read = text.startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive) ||
                      text.startsWith(QLatin1String("WITH"), Qt::CaseInsensitive);
    if (!read)
        return true;
    // Writes inside a WITH, row locks, and the schema's own functions
    // (which write), but for the lists' look at the change marks: it reads
    // the server's table of locks and waits for none, however long many
    // sessions looking at once take.
    static const QRegularExpression locking(
        QStringLiteral("\\b(INSERT|UPDATE|DELETE|MERGE)\\b|\\bFOR\\s+(UPDATE|SHARE|NO\\s+KEY|KEY)"
                       "\\b|\\bvelmora_(?!marks\\s*\\()\\w*\\s*\\(|pg_advisory"),
        QRegularExpression::CaseInsensitiveOption);
    return text.contains(locking);
}

PGresult* PgConnection::awaitResult(bool mayWaitForLock)
{
    if (!awaitReady(mayWaitForLock))
        return nullptr;
    // Several statements give several results: the first error, else the
    // last result, as PQexec would.
    PGresult* kept = nullptr;
    auto failed = [](const PGresult* r) {
        const ExecStatusType status = PQresultStatus(r);
        return status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK;
    };
    while (PGresult* next = PQgetResult(m_connection)) {
        if (kept && failed(kept)) {
            PQclear(next);
            continue;
        }
        PQclear(kept);
        kept = next;
    }
    return kept;
}

bool PgConnection::awaitReady(bool mayWaitForLock, Loading* loading)
{
    // The answer is waited for here rather than inside libpq, so that a
    // statement held up by another session's lock says so (BusyWait), as the
    // embedded file does; lock_timeout and statement_timeout end the wait.
    // A server that answers nobody at all (its machine hangs) ends no wait:
    // past kProbeAfterMs a probe asks whether it still answers a newcomer,
    // and when it does not the session is given up, as one whose server died
    // is, so that the next attempt goes to whichever server takes writes now.
    constexpr int kQuietMs = 200;       // a usual statement never shows a wait
    constexpr int kProbeAfterMs = 3000; // a first look whether the server is there
    constexpr int kProbeEveryMs = 5000; // and again while a long statement runs
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    bool told = false;
    // Once the answer has begun to come, nothing holds it up but the link.
    bool arriving = false;
    bool toldLock = false;
    const auto tell = [&](int waited) {
        if (loading) {
            // A stream's progress, from its start: it ends with the stream.
            const qint64 since = QDateTime::currentMSecsSinceEpoch() - loading->started;
            if (waited > 0 && since >= kQuietMs) {
                loading->told = true;
                BusyWait::notifyLoading(int(since), loading->rows);
            }
            return;
        }
        const bool lock = mayWaitForLock && !arriving;
        // The wait ends, or turns from the lock to the answer.
        if (told && (waited == 0 || lock != toldLock))
            toldLock ? BusyWait::notify(0) : BusyWait::notifyLoading(0);
        told = waited > 0;
        toldLock = lock;
        if (told)
            toldLock ? BusyWait::notify(waited) : BusyWait::notifyLoading(waited);
    };
    m_silentForMs = 0;
    std::optional<ServerProbe> probe;
    qint64 nextProbe = kProbeAfterMs;
    const int socket = PQsocket(m_connection);
    while (PQisBusy(m_connection)) {
        pollfd fd{socket, POLLIN, 0};
        // A list no longer wanted is noticed within a few tens of
        // milliseconds, however long its server takes.
        const int ready = ::poll(&fd, 1, loading ? 50 : told ? 250 : kQuietMs);
        if (loading && ListSink::cancelledHere()) {
            loading->cancelled = true;
            return false;
        }
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0 && !PQconsumeInput(m_connection))
            break;
        if (ready > 0)
            arriving = true;
        const qint64 waited = QDateTime::currentMSecsSinceEpoch() - started;
        if (!PQisBusy(m_connection))
            break;
        if (probe && probe->done()) {
            if (!probe->answered()) {
                tell(0);
                m_lost = true;
                m_silentForMs = int(waited);
                m_silentHost = PQhost(m_connection);
                m_silentPort = PQport(m_connection);
                return false;
            }
            probe.reset();
            nextProbe = waited + kProbeEveryMs;
        }
        if (!probe && waited >= nextProbe)
            probe.emplace(m_connection);
        if (waited >= kQuietMs)
            tell(int(waited));
    }
    tell(0);
    return true;
}

bool PgConnection::othersMayHaveChanged()
{
    // Notifications behind an answer still to come are read after it.
    if (!m_connection || (m_unanswered && !leavePipeline()) || PQconsumeInput(m_connection) == 0)
        return true; // a broken connection says so at its next statement
    bool any = false;
    while (PGnotify* notice = PQnotifies(m_connection)) {
        any = true;
        PQfreemem(notice);
    }
    return any;
}

int PgConnection::noticeSocket() const
{
    if (!m_connection || m_lost || PQstatus(m_connection) != CONNECTION_OK)
        return -1;
    return PQsocket(m_connection);
}

} // namespace velmora
