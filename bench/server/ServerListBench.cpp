// The customer list on an office server: 100,000 customers loaded from
// PostgreSQL into a row set (GetCustomerList, as an office login, under the
// server's row-level security), side by side with the floor the server
// itself sets: psql streaming the same SELECT through COPY into /dev/null,
// in one session that stays open as the component's connection does.
// The psql run reports the ratio list / floor as its counter. Then what an
// open list's watching adds to the server: its question twice a second
// while nothing changes, and after another PC's change the question and the
// read of the changed rows, each with the server process's own CPU time.
// Starts its own throwaway durable cluster; skips, saying why, when none can
// be started.

#include "BenchServer.h"
#include "ComponentError.h"
#include "Database.h"
#include "PgConnection.h"
#include "SampleData.h"
#include "Schema.h"
#include "SqlCustomer.h"
#include "SqlUtility.h"
#include "UserRights.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <unistd.h>

using namespace velmora;

namespace {

constexpr int kCustomers = 100000;
const QString kDatabase = QStringLiteral("velmora_list_bench");
const QString kOwner = QStringLiteral("velmora_bench_owner");
const QString kLogin = QStringLiteral("velmora_bench_clerk");
const QString kHolder = QStringLiteral("velmora_bench_holder");

// GetCustomerList's own statement, for a login that sees deleted customers.
const char* const kListSelect =
    "SELECT ID, NAME, YOMIGANA, ZIP, ADDRESS, TELEPHONE, FAX, MEMO, BILLDAY, MADEUSER, "
    "MADEDATE, LASTUSER, LASTDATE, DELETEDFLAG FROM CUSTOMER ORDER BY ID";

bench::BenchServer* s_server = nullptr;
std::shared_ptr<Database> s_clerk;
std::shared_ptr<Database> s_owner;
double s_listSeconds = 0; // per load, from this run's list benchmark

void BM_ServerGetCustomerList(benchmark::State& state)
{
    SqlCustomer customers(s_clerk);
    for (auto _ : state) {
        auto rows = customers.GetCustomerList();
        benchmark::DoNotOptimize(rows.get());
        if (rows->RecordCount() != kCustomers)
            state.SkipWithError("unexpected row count");
    }
    state.SetItemsProcessed(state.iterations() * kCustomers);
}

// One psql session, opened and connected before the timing starts, as the
// component's connection is: each iteration feeds it the COPY through its
// standard input and takes psql's own \timing of that statement, so that
// starting psql and logging in are not counted.
class PsqlSession {
public:
    bool start(const QString& uri, QString& why)
    {
        const QString psql = bench::psqlProgram();
        if (psql.isEmpty()) {
            why = QStringLiteral("psql is not installed");
            return false;
        }
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(psql, {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                               QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"), uri});
        if (!m_process.waitForStarted()) {
            why = QStringLiteral("psql did not start");
            return false;
        }
        // The rows go nowhere; only the timings come back.
        m_process.write("\\o /dev/null\n\\timing on\n");
        if (milliseconds(QByteArrayLiteral("SELECT 1;")) < 0) {
            why = QStringLiteral("psql could not connect: ") + QString::fromLocal8Bit(m_output);
            return false;
        }
        return true;
    }

    // Runs `statement` in the open session; psql's time for it, or -1.
    double milliseconds(const QByteArray& statement)
    {
        m_output.clear();
        m_process.write(statement + '\n');
        for (;;) {
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine();
                if (line.startsWith("Time: "))
                    return line.mid(6).split(' ').value(0).toDouble();
                m_output += line;
            }
            if (m_process.state() != QProcess::Running || !m_process.waitForReadyRead(120000))
                return -1;
        }
    }

    ~PsqlSession()
    {
        if (m_process.state() == QProcess::Running) {
            m_process.closeWriteChannel();
            if (!m_process.waitForFinished(10000))
                m_process.kill();
        }
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

void BM_PsqlCopyFloor(benchmark::State& state)
{
    PsqlSession session;
    QString why;
    if (!session.start(s_server->uri(kDatabase, kLogin), why)) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    const QByteArray copy = QByteArrayLiteral("COPY (") + kListSelect + ") TO STDOUT;";
    double seconds = 0;
    for (auto _ : state) {
        const double ms = session.milliseconds(copy);
        if (ms < 0) {
            state.SkipWithError("psql failed");
            break;
        }
        state.SetIterationTime(ms / 1000);
        seconds += ms / 1000;
    }
    state.SetItemsProcessed(state.iterations() * kCustomers);
    if (s_listSeconds > 0 && state.iterations() > 0)
        state.counters["list_over_psql"] = s_listSeconds / (seconds / double(state.iterations()));
}

// Remembers the list's time per load for the ratio.
class Reporter : public benchmark::ConsoleReporter {
public:
    Reporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // With repetitions, their median (the aggregate when it is reported).
        for (const Run& run : runs) {
            if (run.run_name.function_name != "BM_ServerGetCustomerList" || run.error_occurred ||
                run.iterations <= 0)
                continue;
            const double perLoad = run.real_accumulated_time / double(run.iterations);
            if (run.aggregate_name == "median") {
                s_listSeconds = perLoad;
                return ConsoleReporter::ReportRuns(runs);
            }
            if (run.aggregate_name.empty())
                m_loads.push_back(perLoad);
        }
        if (!m_loads.empty()) {
            std::vector<double> sorted = m_loads;
            std::sort(sorted.begin(), sorted.end());
            const size_t n = sorted.size();
            s_listSeconds = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
        }
        ConsoleReporter::ReportRuns(runs);
    }

private:
    std::vector<double> m_loads;
};

// The CPU time, in microseconds, that the server process serving `db`'s
// connection has used so far; -1 when it cannot be read.
double serverCpuMicroseconds(Database& db)
{
    static QHash<Database*, qint64> pids;
    if (!pids.contains(&db)) {
        Query q = db.run(QStringLiteral("SELECT pg_backend_pid()"));
        pids.insert(&db, q.next() ? q.value(0).toLongLong() : 0);
    }
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pids.value(&db)));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // After the command's closing parenthesis: utime and stime are the
    // 12th and 13th fields.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) * 1e6 /
           double(sysconf(_SC_CLK_TCK));
}

// What twenty open lists, forty questions a second, cost: on the client
// (its wait) and on the server (its process's CPU).
void reportWatchLoad(benchmark::State& state, double clientNanoseconds, double serverMicroseconds)
{
    const double n = double(state.iterations());
    state.counters["client_ms_per_second_for_20_lists"] = 40.0 * clientNanoseconds / 1e6 / n;
    if (serverMicroseconds >= 0) {
        state.counters["server_us_per_watch"] = serverMicroseconds / n;
        state.counters["server_ms_per_second_for_20_lists"] = 40.0 * serverMicroseconds / 1e3 / n;
    }
}

// One open customer list's look at the server while nothing has changed.
void BM_ServerWatchWhileNothingChanges(benchmark::State& state)
{
    SqlUtility utility(s_clerk);
    utility.GetChangeMark();
    const double cpuBefore = serverCpuMicroseconds(*s_clerk);
    QElapsedTimer elapsed;
    elapsed.start();
    for (auto _ : state)
        benchmark::DoNotOptimize(utility.GetChangeMark());
    const double client = double(elapsed.nsecsElapsed());
    const double cpuAfter = serverCpuMicroseconds(*s_clerk);
    reportWatchLoad(state, client, cpuBefore < 0 || cpuAfter < 0 ? -1 : cpuAfter - cpuBefore);
}

// The same list after another PC changed one customer: the look that sees
// it and the read of the changed row. With argument 1 a third login keeps a
// transaction (with a transaction ID) open all the while, as a tool left on
// BEGIN does: the rows each look names, and the server's time, must stay
// what they are without it.
void BM_ServerWatchAfterAChange(benchmark::State& state)
{
    std::unique_ptr<PgConnection> holder;
    if (state.range(0) != 0) {
        holder = std::make_unique<PgConnection>(s_server->uri(kDatabase, kHolder));
        holder->execute(QStringLiteral("SET idle_in_transaction_session_timeout = 0; BEGIN; "
                                       "SELECT pg_current_xact_id()"),
                        {});
    }
    double named = 0;
    SqlUtility utility(s_clerk);
    SqlCustomer theirs(s_owner);
    SqlCustomer mine(s_clerk);
    ChangeMark mark = utility.GetChangeMark();
    double cpu = 0;
    double client = 0;
    int round = 0;
    QElapsedTimer elapsed;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        theirs.UpdateCustomer(1 + (round * 7919) % kCustomers, QStringLiteral("変更%1").arg(round),
                              {}, {}, {}, {}, {}, {});
        const double cpuBefore = serverCpuMicroseconds(*s_clerk);
        elapsed.start();
        state.ResumeTiming();
        // The notice arrives a moment after the commit; the question is
        // asked until it has.
        ChangeMark now;
        do
            now = utility.GetChangeMark();
        while (now == mark && elapsed.elapsed() < 5000);
        const ListChanges changes = mine.GetCustomerListChanges(mark);
        state.PauseTiming();
        client += double(elapsed.nsecsElapsed());
        cpu += serverCpuMicroseconds(*s_clerk) - cpuBefore;
        if (!changes.rows || changes.changed.empty())
            state.SkipWithError("the change was not seen");
        named += double(changes.changed.size());
        mark = now;
        state.ResumeTiming();
    }
    state.counters["server_us_per_change"] = cpu / double(state.iterations());
    state.counters["client_us_per_change"] = client / 1e3 / double(state.iterations());
    state.counters["rows_named_per_look"] = named / double(state.iterations());
}

bool prepare(bench::BenchServer& server)
{
    QString why;
    if (!server.start(why)) {
        std::printf("velmora_server_bench: skipped, no PostgreSQL server could be started: %s\n",
                    qPrintable(why));
        return false;
    }
    try {
        const QString ownerUri = server.createDatabase(kDatabase, kOwner);
        Schema::createOnServer(ownerUri);
        auto owner = std::make_shared<Database>(ownerUri, QString());
        UserRights(*owner).grant(kLogin, Rights::CustomerManager);
        UserRights(*owner).grant(kHolder, 0);
        std::fprintf(stderr, "generating %d customers on the server\n", kCustomers);
        SampleData::generate(*owner, kCustomers);
        owner->run(QStringLiteral("VACUUM ANALYZE"));
        s_clerk = std::make_shared<Database>(server.uri(kDatabase, kLogin), QString());
        s_owner = owner;
    } catch (const ComponentError& e) {
        std::printf("velmora_server_bench: skipped, the server is not usable: %s\n",
                    qPrintable(e.description()));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::BenchServer server;
    if (!prepare(server))
        return 0;
    s_server = &server;
    benchmark::AddCustomContext("server", qPrintable(server.durability()));
    // The list first: the floor's counter divides by its time.
    // Real time for both: the work is the server's and psql's as much as ours.
    benchmark::RegisterBenchmark("BM_ServerGetCustomerList", BM_ServerGetCustomerList)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_PsqlCopyFloor", BM_PsqlCopyFloor)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    benchmark::RegisterBenchmark("BM_ServerWatchWhileNothingChanges",
                                 BM_ServerWatchWhileNothingChanges)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_ServerWatchAfterAChange", BM_ServerWatchAfterAChange)
        ->Arg(0)
        ->Arg(1)
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(200)
        ->UseRealTime();
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    s_clerk.reset();
    s_owner.reset();
    return 0;
}
