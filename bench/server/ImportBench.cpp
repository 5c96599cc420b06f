// 100,000 customers read in from a CSV file (Velmora.Import: reading,
// decoding, the duplicate checks and every row through AddCustomer in one
// write transaction) against the floor: the same rows added through
// SqlCustomer::AddCustomer in one write transaction, from memory. Both on a
// SQLite file and on an office server (a throwaway durable cluster, as an
// office login under the server's row-level security) in one run; each
// import reports its time over its engine's floor as `vs_floor`. The server
// runs skip, saying why, when no cluster can be started.

#include "BenchServer.h"
#include "ComponentError.h"
#include "CsvReader.h"
#include "Database.h"
#include "Import.h"
#include "OsLogin.h"
#include "Schema.h"
#include "SqlCustomer.h"
#include "UserRights.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <vector>

using namespace velmora;

namespace {

constexpr int kCustomers = 100000;
const QString kDatabase = QStringLiteral("velmora_import_bench");
const QString kOwner = QStringLiteral("velmora_bench_owner");
const QString kLogin = QStringLiteral("velmora_bench_clerk");

struct Row {
    QString name, yomigana, zip, address, telephone, fax, memo;
};

std::vector<Row> g_rows;
QString g_csv;

struct Engine {
    std::shared_ptr<Database> clerk; // who imports
    std::shared_ptr<Database> owner; // who clears the table between runs
    QString skipped;                 // why it cannot run
    double floorSeconds = 0;
};
std::map<std::string, Engine> g_engines;

void makeRows(const QString& folder)
{
    g_rows.reserve(kCustomers);
    QFile file(folder + QStringLiteral("/customers.csv"));
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write the CSV file");
    file.write("\xEF\xBB\xBF");
    file.write(QStringLiteral("顧客名,よみがな,郵便番号,住所,電話番号,FAX番号,摘要\r\n").toUtf8());
    for (int i = 0; i < kCustomers; ++i) {
        Row r{QStringLiteral("株式会社見本商事%1").arg(i),
              QStringLiteral("かぶしきがいしゃみほんしょうじ%1").arg(i),
              QStringLiteral("%1-%2").arg(100 + i % 900).arg(i % 10000, 4, 10, QLatin1Char('0')),
              QStringLiteral("東京都千代田区丸の内%1-%2-%3, 見本ビル%4F")
                  .arg(i % 9 + 1)
                  .arg(i % 20 + 1)
                  .arg(i % 30 + 1)
                  .arg(i % 12 + 1),
              QStringLiteral("03-%1-%2").arg(i % 10000, 4, 10, QLatin1Char('0')).arg(i % 7919),
              QString(),
              i % 10 == 0 ? QStringLiteral("月末締め \"至急\"") : QString()};
        auto quoted = [](const QString& text) {
            if (!text.contains(u',') && !text.contains(u'"'))
                return text;
            QString out = text;
            out.replace(QStringLiteral("\""), QStringLiteral("\"\""));
            return u'"' + out + u'"';
        };
        file.write((QStringList{quoted(r.name), r.yomigana, r.zip, quoted(r.address), r.telephone,
                                r.fax, quoted(r.memo)}
                        .join(u',') +
                    QStringLiteral("\r\n"))
                       .toUtf8());
        g_rows.push_back(std::move(r));
    }
    g_csv = file.fileName();
}

void clear(Engine& engine)
{
    engine.owner->transact(Transaction::Write,
                           [&] { engine.owner->run(QStringLiteral("DELETE FROM CUSTOMER")); });
}

void BM_AddCustomersFloor(benchmark::State& state, const std::string& name)
{
    Engine& engine = g_engines[name];
    if (!engine.skipped.isEmpty()) {
        state.SkipWithError(qPrintable(engine.skipped));
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        clear(engine);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        Database& db = *engine.clerk;
        SqlCustomer customers(engine.clerk);
        db.transact(Transaction::Write, [&] {
            for (const Row& r : g_rows)
                customers.AddCustomer(r.name, r.yomigana, r.zip, r.address, r.telephone, r.fax,
                                      r.memo);
        });
        seconds += timer.nsecsElapsed() / 1e9;
    }
    engine.floorSeconds = seconds / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kCustomers);
}

void BM_ImportCustomers(benchmark::State& state, const std::string& name)
{
    Engine& engine = g_engines[name];
    if (!engine.skipped.isEmpty()) {
        state.SkipWithError(qPrintable(engine.skipped));
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        clear(engine);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        CsvReader reader(g_csv, CsvInputEncoding::Utf8);
        const ImportReport report =
            SqlImport(engine.clerk).Import(ImportKind::Customers, reader, {});
        seconds += timer.nsecsElapsed() / 1e9;
        if (!report.stored || report.rows != kCustomers) {
            state.SkipWithError(report.problems.isEmpty()
                                    ? "the import stored nothing"
                                    : qPrintable(report.problems.constFirst().text()));
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kCustomers);
    if (engine.floorSeconds > 0)
        state.counters["vs_floor"] = seconds / double(state.iterations()) / engine.floorSeconds;
}

void prepareSqlite(const QString& folder)
{
    Engine& engine = g_engines["sqlite"];
    try {
        engine.clerk =
            std::make_shared<Database>(folder + QStringLiteral("/import.sqlite"), osLoginName());
        engine.owner = engine.clerk;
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
        UserRights(*engine.owner).grant(kLogin, Rights::CustomerStaff);
        engine.clerk = std::make_shared<Database>(server.uri(kDatabase, kLogin), QString());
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
    makeRows(folder.path());
    prepareSqlite(folder.path());
    bench::BenchServer server;
    prepareServer(server);
    if (!g_engines["postgresql"].skipped.isEmpty())
        std::printf("velmora_import_bench: server runs skipped: %s\n",
                    qPrintable(g_engines["postgresql"].skipped));
    // Each floor before its import: the import's counter divides by it.
    for (const std::string engine : {"sqlite", "postgresql"}) {
        benchmark::RegisterBenchmark(("BM_AddCustomersFloor/" + engine).c_str(),
                                     BM_AddCustomersFloor, engine)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(2)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("BM_ImportCustomers/" + engine).c_str(), BM_ImportCustomers,
                                     engine)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(2)
            ->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_engines.clear();
    return 0;
}
