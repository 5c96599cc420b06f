// The client's memory for a customer list against the row set's own size,
// on both engines, at 10,000, 100,000 and 1,000,000 customers: the growth of
// the process's peak resident set while one list is read (what was freed
// given back to the system first), divided by the bytes the finished row
// set holds. Three ways to read it: the driver holding the whole result
// before the row set is filled (how lists were read before; on the file the
// rows are stepped either way), GetCustomerList as it is now (rows handed
// over as they arrive), and the list windows' way (ListStream: chunks on a
// thread of its own and a connection of its own), with the time to the
// first 50 rows and to the last. A SQLite file in a temporary folder, and a
// throwaway durable PostgreSQL cluster on this machine's Unix socket (skipped,
// saying why, when none starts).

#include "BenchServer.h"
#include "BusyWait.h"
#include "ComponentError.h"
#include "Database.h"
#include "ListReads.h"
#include "SampleData.h"
#include "Schema.h"
#include "SqlCustomer.h"
#include "UserRights.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <vector>

using namespace velmora;

namespace {

const int kSizes[] = {10000, 100000, 1000000};
constexpr int kBase = 10000; // generated customers; the rest are copies of them

struct Engine {
    QString name;
    std::shared_ptr<Database> owner;
    std::shared_ptr<Database> clerk;  // the window's connection
    std::shared_ptr<Database> reader; // its list's own
};
std::vector<Engine> s_engines;

struct Figure {
    double ratio = 0;
    double peakMb = 0;
    double rowSetMb = 0;
    double firstMs = -1;
    double wholeMs = 0;
};
std::map<QString, Figure> s_figures; // "engine/way/size"

// Copies of the generated customers, under other names, up to `size`.
void growTo(Engine& engine, int size)
{
    Database& db = *engine.owner;
    Query count(db.run(QStringLiteral("SELECT COUNT(*) FROM CUSTOMER")));
    count.next();
    int have = count.value(0).toInt();
    if (have >= size)
        return;
    std::fprintf(stderr, "%s: growing the customers to %d\n", qPrintable(engine.name), size);
    // The copies need no versions nor change marks of their own: the
    // table's triggers are off meanwhile (its owner may do that).
    const bool server = engine.owner->isServer();
    if (server)
        db.run(QStringLiteral("ALTER TABLE CUSTOMER DISABLE TRIGGER USER"));
    for (int copy = have / kBase; have < size; ++copy) {
        db.transact(Transaction::Write, [&] {
            db.run(QStringLiteral("INSERT INTO CUSTOMER (NAME, YOMIGANA, ZIP, ADDRESS, TELEPHONE, "
                                  "FAX, MEMO, BILLDAY, MADEUSER, MADEDATE, LASTUSER, LASTDATE, "
                                  "DELETEDFLAG) SELECT NAME || ?, YOMIGANA, ZIP, ADDRESS, "
                                  "TELEPHONE, FAX, MEMO, BILLDAY, MADEUSER, MADEDATE, LASTUSER, "
                                  "LASTDATE, DELETEDFLAG FROM CUSTOMER WHERE ID <= ?"),
                   {QStringLiteral("・%1").arg(copy), kBase});
        });
        have += kBase;
    }
    if (server) {
        db.run(QStringLiteral("ALTER TABLE CUSTOMER ENABLE TRIGGER USER"));
        db.run(QStringLiteral("VACUUM ANALYZE CUSTOMER"));
    }
}

// The list as it was read before: the driver's whole result first.
std::unique_ptr<RowSet> heldWhole(Database& db)
{
    return db.transact(Transaction::Read, [&] {
        BusyWait::exemptListRead(db);
        Query query = db.run(QStringLiteral(
            "SELECT ID, NAME, YOMIGANA, ZIP, ADDRESS, TELEPHONE, FAX, MEMO, BILLDAY, MADEUSER, "
            "MADEDATE, LASTUSER, LASTDATE, DELETEDFLAG, VERSION FROM CUSTOMER ORDER BY ID"));
        auto rows = std::make_unique<RowSet>(SqlCustomer::listColumns());
        db.readRows(query, *rows);
        return rows;
    });
}

void BM_ListMemory(benchmark::State& state, Engine* engine, int way, int size)
{
    static const char* const kWays[] = {"held whole", "GetCustomerList", "ListStream"};
    Figure& figure = s_figures
        [QStringLiteral("%1/%2/%3").arg(engine->name, QLatin1String(kWays[way])).arg(size)];
    try {
        growTo(*engine, size); // the larger lists come after the smaller
    } catch (const ComponentError& e) {
        state.SkipWithError(qPrintable(e.description()));
        return;
    }
    for (auto _ : state) {
        try {
            const qint64 before = bench::resetPeak();
            QElapsedTimer timer;
            timer.start();
            qint64 bytes = 0;
            int rows = 0;
            if (way == 2) {
                bench::streamListsOn(engine->reader);
                const bench::StreamedRead read = bench::streamCustomerList(false);
                figure.firstMs = read.firstMs;
                figure.wholeMs = read.wholeMs;
                bytes = read.rowSetBytes;
                rows = read.rows;
            } else {
                const std::unique_ptr<RowSet> read =
                    way == 0 ? heldWhole(*engine->clerk)
                             : SqlCustomer(engine->clerk).GetCustomerList();
                figure.wholeMs = double(timer.nsecsElapsed()) / 1e6;
                bytes = read->bytesUsed();
                rows = read->RecordCount();
            }
            const qint64 peak = bench::peakSince(before);
            state.SetIterationTime(figure.wholeMs / 1000);
            if (rows != size) {
                state.SkipWithError("the list is short");
                return;
            }
            figure.peakMb = double(peak) / 1e6;
            figure.rowSetMb = double(bytes) / 1e6;
            figure.ratio = double(peak) / double(bytes);
        } catch (const ComponentError& e) {
            state.SkipWithError(qPrintable(e.description()));
            return;
        }
    }
    state.counters["peak_MB"] = figure.peakMb;
    state.counters["rowset_MB"] = figure.rowSetMb;
    state.counters["peak_per_rowset"] = figure.ratio;
    if (figure.firstMs >= 0)
        state.counters["first50_ms"] = figure.firstMs;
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
    bench::BenchServer server;
    try {
        const QString file = folder.path() + QStringLiteral("/velmora.sqlite");
        Engine sqlite{QStringLiteral("sqlite"),
                      std::make_shared<Database>(file, QStringLiteral("kanri")), nullptr, nullptr};
        UserRights(*sqlite.owner).grant(QStringLiteral("clerk"), Rights::CustomerManager);
        std::fprintf(stderr, "generating %d customers in the file\n", kBase);
        SampleData::generate(*sqlite.owner, kBase);
        sqlite.clerk = std::make_shared<Database>(file, QStringLiteral("clerk"));
        sqlite.reader = std::make_shared<Database>(file, QStringLiteral("clerk"));
        s_engines.push_back(sqlite);
    } catch (const ComponentError& e) {
        std::printf("velmora_listmemory_bench: the file is not usable: %s\n",
                    qPrintable(e.description()));
        return 1;
    }
    QString why;
    if (server.start(why)) {
        try {
            const QString ownerUri = server.createDatabase(QStringLiteral("velmora_listmemory"),
                                                           QStringLiteral("velmora_lm_owner"));
            Schema::createOnServer(ownerUri);
            Engine pg{QStringLiteral("postgresql"), std::make_shared<Database>(ownerUri, QString()),
                      nullptr, nullptr};
            UserRights(*pg.owner).grant(QStringLiteral("velmora_lm_clerk"),
                                        Rights::CustomerManager);
            std::fprintf(stderr, "generating %d customers on the server\n", kBase);
            SampleData::generate(*pg.owner, kBase);
            const QString clerk = server.uri(QStringLiteral("velmora_listmemory"),
                                             QStringLiteral("velmora_lm_clerk"));
            pg.clerk = std::make_shared<Database>(clerk, QString());
            pg.reader = std::make_shared<Database>(clerk, QString());
            s_engines.push_back(pg);
        } catch (const ComponentError& e) {
            std::printf("velmora_listmemory_bench: the server is not usable: %s\n",
                        qPrintable(e.description()));
        }
    } else {
        std::printf("velmora_listmemory_bench: PostgreSQL skipped: %s\n", qPrintable(why));
    }
    // In this order: each size's first benchmark grows its engine's list.
    for (const int size : kSizes) {
        for (Engine& engine : s_engines) {
            for (int way = 0; way < 3; ++way) {
                if (engine.name == QLatin1String("sqlite") && way == 0)
                    continue; // the file's rows are stepped either way
                const std::string name = QStringLiteral("BM_ListMemory/%1/%2/%3")
                                             .arg(engine.name)
                                             .arg(way == 0   ? "held_whole"
                                                  : way == 1 ? "GetCustomerList"
                                                             : "ListStream")
                                             .arg(size)
                                             .toStdString();
                benchmark::RegisterBenchmark(name.c_str(), BM_ListMemory, &engine, way, size)
                    ->Unit(benchmark::kMillisecond)
                    ->UseManualTime()
                    ->Iterations(size >= 1000000 ? 1 : 3);
            }
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nclient memory per list (peak resident growth / row set bytes), last run:\n\n");
    std::printf("%-44s %10s %10s %8s %10s %10s\n", "engine/way/size", "peak MB", "rowset MB",
                "ratio", "first50 ms", "whole ms");
    for (const auto& [name, f] : s_figures)
        std::printf("%-44s %10.1f %10.1f %8.2f %10.1f %10.1f\n", qPrintable(name), f.peakMb,
                    f.rowSetMb, f.ratio, f.firstMs, f.wholeMs);
    s_engines.clear();
    return 0;
}
