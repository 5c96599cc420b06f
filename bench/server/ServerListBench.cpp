// The customer list on an office server: 100,000 customers loaded from
// PostgreSQL into a row set (GetCustomerList, as an office login, under the
// server's row-level security), side by side with the floor the server
// itself sets: psql streaming the same SELECT through COPY into /dev/null.
// The psql run reports the ratio list / floor as its counter. Starts its own
// throwaway cluster; skips, saying why, when none can be started.

#include "BenchServer.h"
#include "ComponentError.h"
#include "Database.h"
#include "SampleData.h"
#include "Schema.h"
#include "SqlCustomer.h"
#include "UserRights.h"

#include <QCoreApplication>
#include <QLocale>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <unistd.h>

using namespace velmora;

namespace {

constexpr int kCustomers = 100000;
const QString kDatabase = QStringLiteral("velmora_list_bench");
const QString kOwner = QStringLiteral("velmora_bench_owner");
const QString kLogin = QStringLiteral("velmora_bench_clerk");

// GetCustomerList's own statement, for a login that sees deleted customers.
const char* const kListSelect =
    "SELECT ID, NAME, YOMIGANA, ZIP, ADDRESS, TELEPHONE, FAX, MEMO, BILLDAY, MADEUSER, "
    "MADEDATE, LASTUSER, LASTDATE, DELETEDFLAG FROM CUSTOMER ORDER BY ID";

bench::BenchServer* g_server = nullptr;
std::shared_ptr<Database> g_clerk;
double g_listSeconds = 0; // per load, from this run's list benchmark

void BM_ServerGetCustomerList(benchmark::State& state)
{
    SqlCustomer customers(g_clerk);
    for (auto _ : state) {
        auto rows = customers.GetCustomerList();
        benchmark::DoNotOptimize(rows.get());
        if (rows->RecordCount() != kCustomers)
            state.SkipWithError("unexpected row count");
    }
    state.SetItemsProcessed(state.iterations() * kCustomers);
}

void BM_PsqlCopyFloor(benchmark::State& state)
{
    const QString psql = bench::psqlProgram();
    if (psql.isEmpty()) {
        state.SkipWithError("psql is not installed");
        return;
    }
    const QStringList arguments{
        QStringLiteral("-X"),
        QStringLiteral("-q"),
        QStringLiteral("-v"),
        QStringLiteral("ON_ERROR_STOP=1"),
        QStringLiteral("-d"),
        g_server->uri(kDatabase, kLogin),
        QStringLiteral("-c"),
        QStringLiteral("COPY (%1) TO STDOUT").arg(QLatin1String(kListSelect))};
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(psql, arguments);
        if (!process.waitForFinished(120000) || process.exitCode() != 0) {
            state.SkipWithError("psql failed");
            break;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetItemsProcessed(state.iterations() * kCustomers);
    if (g_listSeconds > 0 && state.iterations() > 0)
        state.counters["list_over_psql"] = g_listSeconds / (seconds / double(state.iterations()));
}

// Remembers the list's time per load for the ratio.
class Reporter : public benchmark::ConsoleReporter {
public:
    Reporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_name.function_name == "BM_ServerGetCustomerList" && !run.error_occurred &&
                run.iterations > 0 && run.aggregate_name.empty())
                g_listSeconds = run.real_accumulated_time / double(run.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
};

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
        std::fprintf(stderr, "generating %d customers on the server\n", kCustomers);
        SampleData::generate(*owner, kCustomers);
        owner->run(QStringLiteral("VACUUM ANALYZE"));
        g_clerk = std::make_shared<Database>(server.uri(kDatabase, kLogin), QString());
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
    g_server = &server;
    // The list first: the floor's counter divides by its time.
    // Real time for both: the work is the server's and psql's as much as ours.
    benchmark::RegisterBenchmark("BM_ServerGetCustomerList", BM_ServerGetCustomerList)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_PsqlCopyFloor", BM_PsqlCopyFloor)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    g_clerk.reset();
    return 0;
}
