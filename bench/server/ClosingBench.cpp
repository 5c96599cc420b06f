// The closing run beside its floor: one SQL aggregate of the same sums (each
// customer's delivered lines per rate) on the same database, through the
// same connection. On a SQLite file and on an office server (a throwaway
// durable cluster, as a login holding the sales rights under the server's
// row-level security) in one run. Each iteration runs the closing of every
// customer, then (untimed) cancels it again. The server runs skip, saying
// why, when no cluster can be started.

#include "BenchDatabase.h"
#include "BenchServer.h"
#include "ComponentError.h"
#include "Database.h"
#include "OsLogin.h"
#include "Schema.h"
#include "SqlSales.h"
#include "UserRights.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <map>

using namespace velmora;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

const QString kDate = QStringLiteral("2026-04-30");
const QString kDatabase = QStringLiteral("velmora_closing_bench");
const QString kOwner = QStringLiteral("velmora_bench_owner");
const QString kLogin = QStringLiteral("velmora_bench_biller");

struct Engine {
    std::shared_ptr<Database> biller; // who closes
    std::shared_ptr<Database> owner;  // who fills
    QString skipped;
    int filledCustomers = 0;
};
std::map<std::string, Engine> g_engines;
QTemporaryDir* g_folder = nullptr;

// Timed: the closing. `floor_ms` the aggregate, `closing_ms` the run,
// `ratio` the one over the other.
void BM_ClosingRun(benchmark::State& state, const std::string& name)
{
    Engine& engine = g_engines[name];
    if (!engine.skipped.isEmpty()) {
        state.SkipWithError(qPrintable(engine.skipped));
        return;
    }
    const int customers = int(state.range(0));
    const int lines = int(state.range(1));
    // The series grow one database: each adds the customers it lacks.
    bench::fillDeliveredSlips(*engine.owner, customers - engine.filledCustomers, 10, lines / 10);
    engine.filledCustomers = customers;
    Database& db = *engine.biller;
    SqlSales sales(engine.biller);
    const QVariant date = db.toDatabase(QDateTime(QDate(2026, 4, 30), QTime(0, 0)));
    double floorTotal = 0, closingTotal = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        qint64 sum = 0;
        {
            Transaction read(db, Transaction::Read);
            Query q = db.run(
                QStringLiteral("SELECT S.CUSTOMERID, SUM(CASE WHEN L.TAXRATE = 10 THEN L.AMOUNT "
                               "END), SUM(CASE WHEN L.TAXRATE = 8 THEN L.AMOUNT END) FROM "
                               "SLIPLINE L JOIN SLIP S ON S.ID = L.SLIPID WHERE S.STATE = 1 AND "
                               "S.DELETEDFLAG = 0 AND S.SLIPDATE <= ? GROUP BY S.CUSTOMERID"),
                {date});
            while (q.next())
                sum += q.value(1).toLongLong() + q.value(2).toLongLong();
            read.commit();
        }
        benchmark::DoNotOptimize(sum);
        floorTotal += seconds(start);
        start = Clock::now();
        ClosingResult result;
        try {
            result = sales.RunClosing(kDate);
        } catch (const ComponentError& e) {
            state.SkipWithError(qPrintable(e.description()));
            return;
        }
        const double run = seconds(start);
        closingTotal += run;
        state.SetIterationTime(run);
        if (result.made.size() != customers)
            state.SkipWithError("the closing missed customers");
        state.PauseTiming();
        sales.CancelClosing(kDate);
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["floor_ms"] = 1e3 * floorTotal / n;
    state.counters["closing_ms"] = 1e3 * closingTotal / n;
    state.counters["ratio"] = floorTotal > 0 ? closingTotal / floorTotal : 0;
    state.SetItemsProcessed(state.iterations() * customers * lines);
}

void registerEngine(const std::string& name)
{
    benchmark::RegisterBenchmark(("BM_ClosingRun/" + name).c_str(), BM_ClosingRun, name)
        ->Args({1000, 100})
        ->Args({10000, 100})
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
}

void prepareSqlite()
{
    Engine& engine = g_engines["sqlite"];
    try {
        engine.biller = std::make_shared<Database>(
            g_folder->path() + QStringLiteral("/closing.sqlite"), osLoginName());
        engine.owner = engine.biller;
    } catch (const ComponentError& e) {
        engine.skipped = e.description();
    }
}

void prepareServer(bench::BenchServer& server)
{
    Engine& engine = g_engines["postgresql"];
    QString why;
    if (!server.start(why)) {
        engine.skipped = QStringLiteral("no PostgreSQL server could be started: ") + why;
        return;
    }
    try {
        const QString ownerUri = server.createDatabase(kDatabase, kOwner);
        Schema::createOnServer(ownerUri);
        engine.owner = std::make_shared<Database>(ownerUri, QString());
        UserRights(*engine.owner).grant(kLogin, Rights::Sales | Rights::Billing | Rights::Closing);
        engine.biller = std::make_shared<Database>(server.uri(kDatabase, kLogin), QString());
    } catch (const ComponentError& e) {
        engine.skipped = QStringLiteral("the server is not usable: ") + e.description();
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QTemporaryDir folder;
    g_folder = &folder;
    prepareSqlite();
    bench::BenchServer server;
    prepareServer(server);
    if (!g_engines["postgresql"].skipped.isEmpty())
        std::printf("velmora_closing_bench: server runs skipped: %s\n",
                    qPrintable(g_engines["postgresql"].skipped));
    else
        std::printf("velmora_closing_bench: server: %s\n", qPrintable(server.durability()));
    registerEngine("sqlite");
    registerEngine("postgresql");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_engines.clear();
    return 0;
}
