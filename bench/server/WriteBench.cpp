// Write throughput on an office server: write transactions per second and
// their p99 latency with 1, 10, 20 and 50 writers at once, each writer one PC
// (a process of its own, with its own connection) updating customers through
// the component (UpdateCustomer, each call on a fresh component object, as
// the editors make theirs), against pgbench running the very statements the component
// sent, as the same login, on the same durable cluster, in the same run.
//
// pgbench's script is not written by hand: one UpdateCustomer runs with the
// server logging the login's statements, and the transaction found in the log
// (its BEGIN to its COMMIT, every parameter as sent) becomes the script, the
// customer's ID drawn at random as the writers draw theirs. The floor thus
// follows the component whenever its statements change.
//
// Two more series put the headline in context; neither is the components'
// figure. "one lock" runs pgbench's script with a single transaction-wide
// advisory lock taken with BEGIN, as every writer once did: what the writers
// cost when one lock queues them all. "no sync wait" runs the components and
// pgbench as a second login whose commits do not wait for the disk
// (synchronous_commit off for that login only, so not durable): with one
// writer a durable commit waits for one flush of its own while many writers
// share each flush, so this shows how the writers scale when the disk's
// flush rate is taken away.
//
// Each figure is one run of kSeconds; five repetitions of every series, run
// interleaved, give the medians printed side by side at the end, with the
// components' rate over pgbench's and each rate at 50 writers over the same
// series' rate at 1, and what the writers' server sessions waited on
// (pg_stat_activity, sampled during the components' runs). Starts its own
// throwaway durable cluster; skips, saying why, when none can be started.
// VELMORA_PG_SERVER_OPTIONS reaches that cluster (commit_delay, say): the
// context line shows the group-commit settings in force.

#include "BenchServer.h"
#include "ComponentError.h"
#include "Database.h"
#include "Percentile.h"
#include "PgConnection.h"
#include "SampleData.h"
#include "Schema.h"
#include "SqlCustomer.h"
#include "UserRights.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace velmora;

namespace {

constexpr int kCustomers = 10000;
constexpr int kSeconds = 5;
constexpr int kWriters[] = {1, 10, 20, 50};
const QString kDatabase = QStringLiteral("velmora_write_bench");
const QString kOwner = QStringLiteral("velmora_bench_owner");
const QString kLogin = QStringLiteral("velmora_bench_writer");
// The same rights; its commits do not wait for the disk.
const QString kNoSyncLogin = QStringLiteral("velmora_bench_writer_nosync");
// The key of the "one lock" series' advisory lock.
constexpr int kLockKey = 4711;

// What every write sends but the customer's ID.
const QString kName = QStringLiteral("株式会社書込試験");
const QString kYomigana = QStringLiteral("かぶしきがいしゃかきこみしけん");
const QString kZip = QStringLiteral("100-0005");
const QString kAddress = QStringLiteral("東京都千代田区丸の内1-9-1");
const QString kTelephone = QStringLiteral("03-0000-0000");

bench::BenchServer* s_server = nullptr;
qint32 s_firstId = 0, s_lastId = 0;
QString s_script;       // the component's transaction, for pgbench
QString s_lockedScript; // the same with one lock for every writer
QString s_noSyncScript; // the same as the no-sync login sends it

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// ------------------------------------------------------------ the script

// The statements in the server's log from the last BEGIN to the COMMIT after
// it (and the notice sent right after it), with the parameters put in as the
// literals the log shows.
QStringList loggedTransaction(const QString& logText)
{
    static const QRegularExpression statement(
        QStringLiteral(R"(LOG:  (?:statement|execute [^:]*): (.*)$)"));
    static const QRegularExpression parameter(QStringLiteral(R"(\$(\d+) = (NULL|'(?:[^']|'')*'))"));
    QStringList statements;
    const QStringList lines = logText.split(u'\n');
    for (const QString& line : lines) {
        const QRegularExpressionMatch s = statement.match(line);
        if (s.hasMatch()) {
            statements << s.captured(1);
            continue;
        }
        const qsizetype detail = line.indexOf(QLatin1String("DETAIL:  parameters: "));
        if (detail < 0 || statements.isEmpty())
            continue;
        std::map<int, QString, std::greater<>> values; // $10 before $1
        for (auto it = parameter.globalMatch(line.mid(detail)); it.hasNext();) {
            const QRegularExpressionMatch p = it.next();
            values[p.captured(1).toInt()] = p.captured(2);
        }
        QString& sql = statements.last();
        for (const auto& [number, literal] : values)
            sql.replace(u'$' + QString::number(number), literal);
    }
    qsizetype begin = -1;
    for (qsizetype i = 0; i < statements.size(); ++i)
        if (statements[i].startsWith(QLatin1String("BEGIN"), Qt::CaseInsensitive))
            begin = i;
    if (begin < 0)
        return {};
    QStringList transaction;
    for (qsizetype i = begin; i < statements.size(); ++i) {
        transaction << statements[i];
        if (statements[i].compare(QLatin1String("COMMIT"), Qt::CaseInsensitive) != 0)
            continue;
        // The notice the component sends right after the COMMIT, in its
        // round trip, belongs to the write.
        if (i + 1 < statements.size() &&
            statements[i + 1].startsWith(QLatin1String("SELECT velmora_ring(")))
            transaction << statements[i + 1];
        return transaction;
    }
    return {};
}

// A pgbench script of `transaction`, the ID `id` drawn afresh each time. A
// line of several statements stays one round trip, as the component sent it.
// With `oneLock`, the BEGIN's round trip also takes one advisory lock held to
// the COMMIT, the same for every writer.
QString pgbenchScript(const QStringList& transaction, qint32 id, bool oneLock)
{
    QString script = QStringLiteral("\\set id random(%1, %2)\n").arg(s_firstId).arg(s_lastId);
    const QString literal = QStringLiteral("'%1'").arg(id);
    // Each write records a token of its own, unique in the token table: the
    // one the component sent is replaced by a fresh one per transaction.
    static const QRegularExpression token(QStringLiteral(R"(velmora_write_done\('[^']*')"));
    for (const QString& sql : transaction) {
        QStringList parts = sql.split(u';', Qt::SkipEmptyParts);
        if (parts.isEmpty())
            continue;
        for (QString& part : parts) {
            part = part.trimmed().replace(literal, QStringLiteral(":id"));
            part.replace(token, QStringLiteral("velmora_write_done(md5(random()::text || "
                                               "clock_timestamp()::text || pg_backend_pid())"));
        }
        if (oneLock && &sql == &transaction.first())
            parts << QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kLockKey);
        script += parts.join(QStringLiteral(" \\; ")) + QStringLiteral(";\n");
    }
    return script;
}

// Runs one UpdateCustomer with the server logging the login's statements and
// makes the scripts from what it sent.
bool captureScripts(QString& why)
{
    PgConnection superuser(s_server->uri(QStringLiteral("postgres"), QStringLiteral("postgres")));
    const QString role = PgConnection::quoteIdentifier(kLogin);
    QFile log(s_server->logPath());
    const qint64 from = log.size();
    // A role's setting applies to the sessions it starts from now on.
    superuser.execute(QStringLiteral("ALTER ROLE %1 SET log_statement = 'all'").arg(role), {});
    const qint32 id = s_firstId + (s_lastId - s_firstId) / 2;
    try {
        auto database = std::make_shared<Database>(s_server->uri(kDatabase, kLogin), QString());
        SqlCustomer(database).UpdateCustomer(id, kName, kYomigana, kZip, kAddress, kTelephone, {},
                                             {});
        // What went after the COMMIT unwaited for is answered (and logged)
        // before this.
        database->run(QStringLiteral("SELECT 1"));
    } catch (const ComponentError& e) {
        superuser.execute(QStringLiteral("ALTER ROLE %1 RESET log_statement").arg(role), {});
        why = QStringLiteral("UpdateCustomer failed: ") + e.description();
        return false;
    }
    superuser.execute(QStringLiteral("ALTER ROLE %1 RESET log_statement").arg(role), {});
    if (!log.open(QIODevice::ReadOnly) || !log.seek(from)) {
        why = QStringLiteral("cannot read the server's log ") + log.fileName();
        return false;
    }
    const QStringList transaction = loggedTransaction(QString::fromUtf8(log.readAll()));
    if (transaction.isEmpty()) {
        why = QStringLiteral("no transaction of UpdateCustomer found in the server's log");
        return false;
    }
    s_script = pgbenchScript(transaction, id, false);
    s_lockedScript = pgbenchScript(transaction, id, true);
    // The login's name is among the literals (its rights, its stamps).
    s_noSyncScript =
        QString(s_script).replace(u'\'' + kLogin + u'\'', u'\'' + kNoSyncLogin + u'\'');
    if (!s_script.contains(QLatin1String(":id"))) {
        why = QStringLiteral("the customer's ID is not in the logged statements");
        return false;
    }
    return true;
}

// ------------------------------------------------------------ the runs

struct Figures {
    double perSecond = 0;
    double p99ms = 0;
    qint64 transactions = 0;
    double seconds = 0;
};

void report(benchmark::State& state, const Figures& f)
{
    state.SetIterationTime(f.seconds);
    state.counters["tx_per_s"] = f.perSecond;
    state.counters["p99_ms"] = f.p99ms;
    state.counters["transactions"] = double(f.transactions);
}

// ------------------------------------------------------------ a writer

// One writer PC, a process of its own (this program started with --writer):
// it opens its connection, says "ready", and on "go" updates random
// customers for `seconds`, each call on a component made for it and dropped
// after it, as the editors make theirs. Then it prints how many it wrote,
// over how long, and each call's latency in µs.
int writerMain(const QStringList& args)
{
    if (args.size() != 5)
        return 2;
    const QString uri = args[0];
    const qint32 first = args[1].toInt(), last = args[2].toInt();
    const quint32 seed = args[3].toUInt();
    const int seconds = args[4].toInt();
    std::shared_ptr<Database> database;
    try {
        database = std::make_shared<Database>(uri, QString());
    } catch (const ComponentError& e) {
        std::printf("failed %s\n", qPrintable(e.description()));
        return 0;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        return 0;
    std::mt19937 random(seed);
    std::uniform_int_distribution<qint32> ids(first, last);
    std::vector<qint64> latencies;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    for (auto now = start; now < end; now = std::chrono::steady_clock::now()) {
        try {
            SqlCustomer(database).UpdateCustomer(ids(random), kName, kYomigana, kZip, kAddress,
                                                 kTelephone, {}, {});
        } catch (const ComponentError& e) {
            std::printf("failed %s\n", qPrintable(e.description().simplified()));
            return 0;
        }
        latencies.push_back(std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::steady_clock::now() - now)
                                .count());
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("done %zu %.6f\n", latencies.size(), elapsed);
    for (qint64 us : latencies)
        std::printf("%lld\n", static_cast<long long>(us));
    return 0;
}

// ------------------------------------------------------------ wait events

// What the login's server sessions are doing, sampled every few ms while a
// series runs: the wait event of each busy one ("CPU" when it waits on
// nothing), or that it is idle, waiting for its client.
class WaitSampler {
public:
    using Counts = std::map<QString, qint64>;

    WaitSampler(const QString& login, Counts& counts) : m_counts(counts)
    {
        m_thread = std::thread([this, login] { sample(login); });
    }
    ~WaitSampler()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    void sample(const QString& login)
    {
        try {
            PgConnection connection(
                s_server->uri(QStringLiteral("postgres"), QStringLiteral("postgres")));
            while (!m_stop.load()) {
                Query rows(connection.execute(
                    QStringLiteral("SELECT CASE WHEN state = 'active' THEN coalesce("
                                   "wait_event_type || ':' || wait_event, 'CPU') "
                                   "ELSE state || ' (client)' END "
                                   "FROM pg_stat_activity WHERE usename = $1 "
                                   "AND backend_type = 'client backend'"),
                    {login}));
                while (rows.next())
                    ++m_counts[rows.value(0).toString()];
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        } catch (const ComponentError&) {
        }
    }

    Counts& m_counts;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The samples of each components series, by its name and its writers.
std::map<std::pair<std::string, int>, WaitSampler::Counts> s_waits;

// `writers` PCs, each a process with its own connection opened before the
// clock starts, updating random customers through the component for kSeconds.
void runComponents(benchmark::State& state, const QString& login, const char* series)
{
    const int writers = int(state.range(0));
    WaitSampler::Counts& waits = s_waits[{series, writers}];
    for (auto _ : state) {
        std::vector<std::unique_ptr<QProcess>> pcs;
        QString failure;
        for (int w = 0; w < writers; ++w) {
            auto pc = std::make_unique<QProcess>();
            pc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            pc->start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--writer"), s_server->uri(kDatabase, login),
                       QString::number(s_firstId), QString::number(s_lastId),
                       QString::number(state.iterations() * 1000 + w + 1),
                       QString::number(kSeconds)});
            pcs.push_back(std::move(pc));
        }
        for (auto& pc : pcs) {
            while (failure.isEmpty() && !pc->canReadLine())
                if (!pc->waitForReadyRead(60000))
                    failure = QStringLiteral("a writer did not start");
            const QString line = QString::fromUtf8(pc->readLine()).trimmed();
            if (failure.isEmpty() && line != QLatin1String("ready"))
                failure = line;
        }
        if (!failure.isEmpty()) {
            for (auto& pc : pcs) {
                pc->kill();
                pc->waitForFinished();
            }
            state.SkipWithError(qPrintable(QStringLiteral("a writer failed: ") + failure));
            return;
        }
        std::vector<qint64> all;
        double perSecond = 0, seconds = 0;
        {
            WaitSampler sampler(login, waits);
            for (auto& pc : pcs) {
                pc->write("go\n");
                pc->waitForBytesWritten();
            }
            for (auto& pc : pcs) {
                if (!pc->waitForFinished((kSeconds + 120) * 1000)) {
                    pc->kill();
                    pc->waitForFinished();
                }
                const QList<QByteArray> lines = pc->readAllStandardOutput().split('\n');
                const QList<QByteArray> done = lines.value(0).split(' ');
                if (done.value(0) != "done") {
                    failure = QString::fromUtf8(lines.value(0));
                    continue;
                }
                const double elapsed = done.value(2).toDouble();
                perSecond += elapsed > 0 ? done.value(1).toDouble() / elapsed : 0;
                seconds = std::max(seconds, elapsed);
                for (qsizetype i = 1; i < lines.size(); ++i)
                    if (!lines[i].isEmpty())
                        all.push_back(lines[i].toLongLong() * 1000);
            }
        }
        if (!failure.isEmpty()) {
            state.SkipWithError(qPrintable(QStringLiteral("a write failed: ") + failure));
            return;
        }
        Figures f;
        f.transactions = qint64(all.size());
        f.seconds = seconds;
        f.perSecond = perSecond;
        f.p99ms = double(bench::percentile(all, 0.99)) / 1e6;
        report(state, f);
    }
}

void BM_ComponentWrites(benchmark::State& state)
{
    runComponents(state, kLogin, "BM_ComponentWrites");
}

void BM_ComponentWritesNoSyncWait(benchmark::State& state)
{
    runComponents(state, kNoSyncLogin, "BM_ComponentWritesNoSyncWait");
}

// pgbench with `writers` clients on `script`, as `login`.
void runPgbench(benchmark::State& state, const QString& script, const QString& login)
{
    const int writers = int(state.range(0));
    const QString pgbench = bench::postgresProgram(QStringLiteral("pgbench"));
    if (pgbench.isEmpty()) {
        state.SkipWithError("pgbench is not installed");
        return;
    }
    QTemporaryDir folder;
    const QString scriptPath = folder.filePath(QStringLiteral("write.sql"));
    {
        QFile file(scriptPath);
        if (!file.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write pgbench's script");
            return;
        }
        file.write(script.toUtf8());
    }
    for (auto _ : state) {
        const QString prefix = folder.filePath(QStringLiteral("run-%1").arg(state.iterations()));
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(pgbench,
                      {QStringLiteral("-n"), QStringLiteral("-M"), QStringLiteral("simple"),
                       QStringLiteral("-c"), QString::number(writers), QStringLiteral("-j"),
                       QString::number(writers), QStringLiteral("-T"), QString::number(kSeconds),
                       QStringLiteral("-f"), scriptPath, QStringLiteral("-l"),
                       QStringLiteral("--log-prefix=") + prefix, QStringLiteral("-h"),
                       s_server->socket(), QStringLiteral("-U"), login, kDatabase});
        const bool finished = process.waitForFinished((kSeconds + 120) * 1000);
        const QString output = QString::fromLocal8Bit(process.readAll());
        if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            state.SkipWithError(qPrintable(QStringLiteral("pgbench failed: ") + output));
            return;
        }
        static const QRegularExpression tps(QStringLiteral(R"(tps = ([0-9.]+))"));
        static const QRegularExpression failed(
            QStringLiteral(R"(number of failed transactions: (\d+))"));
        const QRegularExpressionMatch rate = tps.match(output);
        const QRegularExpressionMatch failures = failed.match(output);
        if (!rate.hasMatch() || (failures.hasMatch() && failures.captured(1).toInt() > 0)) {
            state.SkipWithError(qPrintable(QStringLiteral("pgbench: ") + output));
            return;
        }
        // Each client's log: client, transaction, latency in µs, ...
        std::vector<qint64> latencies;
        const QStringList logs =
            QDir(folder.path()).entryList({QFileInfo(prefix).fileName() + u'*'}, QDir::Files);
        for (const QString& name : logs) {
            QFile file(folder.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            while (!file.atEnd()) {
                const QList<QByteArray> fields = file.readLine().split(' ');
                if (fields.size() > 2)
                    latencies.push_back(fields[2].toLongLong() * 1000);
            }
        }
        Figures f;
        f.perSecond = rate.captured(1).toDouble();
        f.transactions = qint64(latencies.size());
        f.seconds = kSeconds;
        f.p99ms = double(bench::percentile(latencies, 0.99)) / 1e6;
        report(state, f);
    }
}

void BM_PgbenchWrites(benchmark::State& state)
{
    runPgbench(state, s_script, kLogin);
}

void BM_PgbenchWritesOneLock(benchmark::State& state)
{
    runPgbench(state, s_lockedScript, kLogin);
}

void BM_PgbenchWritesNoSyncWait(benchmark::State& state)
{
    runPgbench(state, s_noSyncScript, kNoSyncLogin);
}

// The figures side by side at the end: the median of each series and the
// components' rate over pgbench's, for each number of writers.
class Reporter : public benchmark::ConsoleReporter {
public:
    Reporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred || !run.aggregate_name.empty())
                continue;
            Series& series = m_series[{run.run_name.function_name, run.run_name.args}];
            series.rates.push_back(run.counters.at("tx_per_s").value);
            series.p99s.push_back(run.counters.at("p99_ms").value);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nmedians of each series: write transactions/s (p99 ms)\n\n"
                    "durable commits:\n");
        table("BM_ComponentWrites", "BM_PgbenchWrites", "BM_PgbenchWritesOneLock",
              "pgbench, one lock");
        std::printf("\nextra, NOT durable (commits do not wait for the disk; not the "
                    "components' figure):\n");
        table("BM_ComponentWritesNoSyncWait", "BM_PgbenchWritesNoSyncWait", nullptr, nullptr);
        std::printf("\nwhat the writers' server sessions did, sampled every 5 ms over all "
                    "runs (durable series, share of samples):\n");
        for (int writers : kWriters) {
            const WaitSampler::Counts& counts = s_waits[{"BM_ComponentWrites", writers}];
            qint64 total = 0;
            for (const auto& [event, n] : counts)
                total += n;
            std::vector<std::pair<qint64, QString>> byCount;
            for (const auto& [event, n] : counts)
                byCount.emplace_back(n, event);
            std::sort(byCount.rbegin(), byCount.rend());
            std::printf("%3d writers:", writers);
            for (const auto& [n, event] : byCount)
                if (total > 0 && n * 200 >= total)
                    std::printf("  %s %.1f%%", qPrintable(event), 100.0 * double(n) / double(total));
            std::printf("\n");
        }
    }

private:
    struct Series {
        std::vector<double> rates, p99s;
    };
    // One row a number of writers: the components, pgbench and their ratio,
    // and `third` beside them with the components' rate over it; then each
    // series' rate at the most writers over its rate at one.
    void table(const char* components, const char* pgbench, const char* third,
               const char* thirdTitle)
    {
        std::printf("%-8s %20s %20s %13s", "writers", "components", "pgbench", "comp/pgbench");
        if (third)
            std::printf(" %20s %13s", thirdTitle, "comp/it");
        std::printf("\n");
        auto rate = [](const Series& s) { return median(s.rates); };
        auto over = [](double a, double b) { return b > 0 ? a / b : 0.0; };
        for (int writers : kWriters) {
            const Series& c = series(components, writers);
            const Series& p = series(pgbench, writers);
            std::printf("%-8d %20s %20s %13.2f", writers, qPrintable(figure(c)),
                        qPrintable(figure(p)), over(rate(c), rate(p)));
            if (third) {
                const Series& t = series(third, writers);
                std::printf(" %20s %13.2f", qPrintable(figure(t)), over(rate(c), rate(t)));
            }
            std::printf("\n");
        }
        const int fewest = kWriters[0], most = kWriters[std::size(kWriters) - 1];
        auto scale = [&](const char* name) {
            return over(rate(series(name, most)), rate(series(name, fewest)));
        };
        std::printf("%d writers over %d: components %.1fx, pgbench %.1fx", most, fewest,
                    scale(components), scale(pgbench));
        if (third)
            std::printf(", %s %.1fx", thirdTitle, scale(third));
        std::printf("\n");
    }
    const Series& series(const char* name, int writers)
    {
        return m_series[{name, "writers:" + std::to_string(writers)}];
    }
    static QString figure(const Series& s)
    {
        if (s.rates.empty())
            return QStringLiteral("-");
        return QStringLiteral("%1 (%2)")
            .arg(median(s.rates), 0, 'f', 0)
            .arg(median(s.p99s), 0, 'f', 1);
    }
    std::map<std::pair<std::string, std::string>, Series> m_series;
};

bool prepare(bench::BenchServer& server)
{
    QString why;
    if (!server.start(why)) {
        std::printf("velmora_write_bench: skipped, no PostgreSQL server could be started: %s\n",
                    qPrintable(why));
        return false;
    }
    s_server = &server;
    try {
        const QString ownerUri = server.createDatabase(kDatabase, kOwner);
        Schema::createOnServer(ownerUri);
        auto owner = std::make_shared<Database>(ownerUri, QString());
        UserRights(*owner).grant(kLogin, Rights::CustomerStaff);
        UserRights(*owner).grant(kNoSyncLogin, Rights::CustomerStaff);
        std::fprintf(stderr, "generating %d customers on the server\n", kCustomers);
        SampleData::generate(*owner, kCustomers);
        owner->run(QStringLiteral("VACUUM ANALYZE"));
        Query range(owner->run(
            QStringLiteral("SELECT MIN(ID), MAX(ID), COUNT(*), SUM(DELETEDFLAG) FROM CUSTOMER")));
        range.next();
        s_firstId = range.value(0).toInt();
        s_lastId = range.value(1).toInt();
        // Every ID in the range a live customer: a write never meets a refusal.
        if (range.value(2).toInt() != s_lastId - s_firstId + 1 || range.value(3).toInt() != 0) {
            std::printf("velmora_write_bench: skipped, the customers' IDs have gaps\n");
            return false;
        }
    } catch (const ComponentError& e) {
        std::printf("velmora_write_bench: skipped, the server is not usable: %s\n",
                    qPrintable(e.description()));
        return false;
    }
    if (!captureScripts(why)) {
        std::printf("velmora_write_bench: skipped, %s\n", qPrintable(why));
        return false;
    }
    try {
        // Only this login's commits skip the wait for the disk; the headline
        // login's stay durable, and both are checked as a session sees them.
        PgConnection superuser(server.uri(QStringLiteral("postgres"), QStringLiteral("postgres")));
        superuser.execute(QStringLiteral("ALTER ROLE %1 SET synchronous_commit = off")
                              .arg(PgConnection::quoteIdentifier(kNoSyncLogin)),
                          {});
        // Every writer is a PC of the same clerk: the office's bound on one
        // login's sessions is lifted for the bench's logins.
        for (const QString& login : {kLogin, kNoSyncLogin})
            superuser.execute(QStringLiteral("ALTER ROLE %1 CONNECTION LIMIT -1")
                                  .arg(PgConnection::quoteIdentifier(login)),
                              {});
        for (const auto& [login, expected] : {std::pair{kLogin, QStringLiteral("on")},
                                              std::pair{kNoSyncLogin, QStringLiteral("off")}}) {
            PgConnection session(server.uri(kDatabase, login));
            Query value(session.execute(
                QStringLiteral("SELECT current_setting('synchronous_commit')"), {}));
            if (!value.next() || value.value(0).toString() != expected) {
                std::printf("velmora_write_bench: skipped, synchronous_commit of %s is not %s\n",
                            qPrintable(login), qPrintable(expected));
                return false;
            }
        }
    } catch (const ComponentError& e) {
        std::printf("velmora_write_bench: skipped, cannot set up the no-sync login: %s\n",
                    qPrintable(e.description()));
        return false;
    }
    std::fprintf(stderr, "pgbench's script, from the component's statements:\n%s\n",
                 qPrintable(s_script));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    if (argc > 1 && qstrcmp(argv[1], "--writer") == 0)
        return writerMain(app.arguments().mid(2));
    // The series' runs interleaved, so that a change in the machine's load
    // during the run falls on all of them alike; a later flag overrides.
    std::vector<char*> arguments(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave);
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
        return 1;
    bench::BenchServer server;
    if (!prepare(server))
        return 0;
    benchmark::AddCustomContext("server", qPrintable(server.durability()));
    for (int writers : kWriters) {
        auto figure = [&](const char* name, auto function) {
            benchmark::RegisterBenchmark(name, function)
                ->Arg(writers)
                ->ArgName("writers")
                ->Iterations(1)
                ->Repetitions(5)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        };
        figure("BM_PgbenchWrites", BM_PgbenchWrites);
        figure("BM_ComponentWrites", BM_ComponentWrites);
        figure("BM_PgbenchWritesOneLock", BM_PgbenchWritesOneLock);
        figure("BM_ComponentWritesNoSyncWait", BM_ComponentWritesNoSyncWait);
        figure("BM_PgbenchWritesNoSyncWait", BM_PgbenchWritesNoSyncWait);
    }
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
