// The customer list: loading it into a row set, paired with the floor of
// reading the same rows straight through SQLite, what the list window then
// does with it (sort, find), what it costs in memory and what freeing it
// costs.

#include "BenchDatabase.h"
#include "ComponentError.h"
#include "ListFloor.h"
#include "OsLogin.h"
#include "SqlCustomer.h"

#include <benchmark/benchmark.h>
#include <chrono>

using namespace velmora;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

std::unique_ptr<RowSet> loadList(int customers)
{
    SqlCustomer component(bench::generatedDatabase(customers));
    return component.GetCustomerList();
}

// Each iteration reads the rows once through SQLite alone and once into a
// row set through the component; the timing is the component's, and `ratio`
// is its total over the floor's total in the same run.
void BM_GetCustomerList(benchmark::State& state)
{
    const int customers = int(state.range(0));
    SqlCustomer component(bench::generatedDatabase(customers));
    bench::ListFloor floor(bench::generatedDatabasePath(customers).toUtf8().constData());
    std::uint64_t checksum = 0;
    double floorTotal = 0, loadTotal = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        const int floorRows = floor.readCustomers(checksum);
        floorTotal += seconds(start);
        start = Clock::now();
        auto rows = component.GetCustomerList();
        const double load = seconds(start);
        loadTotal += load;
        state.SetIterationTime(load);
        if (rows->RecordCount() != customers || floorRows != customers)
            state.SkipWithError("unexpected row count");
        rows.reset(); // freed outside the timing; BM_FreeList measures it
    }
    benchmark::DoNotOptimize(checksum);
    state.counters["floor_ms"] = 1000 * floorTotal / double(state.iterations());
    state.counters["ratio"] = floorTotal > 0 ? loadTotal / floorTotal : 0;
    state.SetItemsProcessed(state.iterations() * customers);
}
BENCHMARK(BM_GetCustomerList)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetCustomerList)
    ->Arg(100000)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetCustomerList)
    ->Arg(1000000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Memory of a 100,000-row list: the process's resident set with the list
// held, above the same process holding an empty list, per row.
void BM_ListMemory(benchmark::State& state)
{
    const int customers = int(state.range(0));
    SqlCustomer component(bench::generatedDatabase(customers));
    component.GetCustomerList(); // warm the connection and the page cache
    double rssPerRow = 0, heldPerRow = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const qint64 before = bench::residentBytes();
        state.ResumeTiming();
        auto rows = component.GetCustomerList();
        state.PauseTiming();
        const qint64 after = bench::residentBytes();
        rssPerRow = double(after - before) / customers;
        heldPerRow = double(rows->bytesUsed()) / customers;
        rows.reset();
        state.ResumeTiming();
    }
    state.counters["rss_bytes_per_row"] = rssPerRow;
    state.counters["rss_MB"] = rssPerRow * customers / 1e6;
    state.counters["held_bytes_per_row"] = heldPerRow;
    state.counters["held_MB"] = heldPerRow * customers / 1e6;
}
BENCHMARK(BM_ListMemory)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);

// What opening the list costs a process that had not read it: a connection
// opened for it and the list read through it, both kept, above the process
// before it opened the connection. Unlike BM_ListMemory this counts what
// the read leaves in the connection's page cache.
void BM_OpenedListMemory(benchmark::State& state)
{
    const int customers = int(state.range(0));
    const QString path = bench::generatedDatabasePath(customers);
    double rssMB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const qint64 before = bench::residentBytes();
        state.ResumeTiming();
        auto database = std::make_shared<Database>(path, osLoginName());
        auto rows = SqlCustomer(database).GetCustomerList();
        state.PauseTiming();
        rssMB = double(bench::residentBytes() - before) / 1e6;
        rows.reset();
        database.reset();
        state.ResumeTiming();
    }
    state.counters["rss_MB"] = rssMB;
}
BENCHMARK(BM_OpenedListMemory)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);

// Dropping a loaded list, as every reload does with the old one.
void BM_FreeList(benchmark::State& state)
{
    const int customers = int(state.range(0));
    for (auto _ : state) {
        auto rows = loadList(customers);
        const auto start = Clock::now();
        rows.reset();
        state.SetIterationTime(seconds(start));
    }
}
BENCHMARK(BM_FreeList)->Arg(1000000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Sorting by name again, alternating the direction so that every iteration is a
// full reordering.
void BM_SortByName(benchmark::State& state)
{
    const int customers = int(state.range(0));
    auto rows = loadList(customers);
    rows->setSort(QStringLiteral("NAME")); // its keys; BM_FirstSortByName measures them
    bool descending = true;
    for (auto _ : state) {
        rows->setSort(descending ? QStringLiteral("NAME DESC") : QStringLiteral("NAME"));
        descending = !descending;
    }
    state.SetItemsProcessed(state.iterations() * customers);
}
BENCHMARK(BM_SortByName)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The first sort by name of a freshly loaded list, which has no sort keys yet.
void BM_FirstSortByName(benchmark::State& state)
{
    const int customers = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto rows = loadList(customers);
        state.ResumeTiming();
        rows->setSort(QStringLiteral("NAME"));
        state.PauseTiming();
        rows.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstSortByName)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);

// The same by the reading column, which holds kana: what a Japanese list is
// sorted by.
void BM_SortByReading(benchmark::State& state)
{
    const int customers = int(state.range(0));
    auto rows = loadList(customers);
    rows->setSort(QStringLiteral("YOMIGANA"));
    bool descending = true;
    for (auto _ : state) {
        rows->setSort(descending ? QStringLiteral("YOMIGANA DESC") : QStringLiteral("YOMIGANA"));
        descending = !descending;
    }
    state.SetItemsProcessed(state.iterations() * customers);
}
BENCHMARK(BM_SortByReading)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_FirstSortByReading(benchmark::State& state)
{
    const int customers = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto rows = loadList(customers);
        state.ResumeTiming();
        rows->setSort(QStringLiteral("YOMIGANA"));
        state.PauseTiming();
        rows.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstSortByReading)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);

// Ten customers renamed elsewhere patched into a list sorted by reading,
// each placed where the sort puts it.
void BM_PatchTenIntoReadingSort(benchmark::State& state)
{
    const int customers = int(state.range(0));
    auto rows = loadList(customers);
    rows->setSort(QStringLiteral("YOMIGANA"));
    const int id = rows->columnIndex(QStringLiteral("ID"));
    const int reading = rows->columnIndex(QStringLiteral("YOMIGANA"));
    int round = 0;
    for (auto _ : state) {
        ++round;
        for (int i = 0; i < 10; ++i) {
            const int position = (i * 7919 + round * 104729) % rows->RecordCount();
            QList<QVariant> values;
            for (int c = 0; c < rows->columnCount(); ++c)
                values << rows->value(position, c);
            values[reading] = QStringLiteral("ボール%1かいしゃ").arg(round * 10 + i);
            rows->upsertRow(id, values);
        }
    }
    state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_PatchTenIntoReadingSort)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// A header click on the reading after a row was patched in: the patched
// text has no key yet.
void BM_SortByReadingAfterAPatch(benchmark::State& state)
{
    const int customers = int(state.range(0));
    auto rows = loadList(customers);
    rows->setSort(QStringLiteral("YOMIGANA"));
    const int id = rows->columnIndex(QStringLiteral("ID"));
    const int reading = rows->columnIndex(QStringLiteral("YOMIGANA"));
    bool descending = true;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QList<QVariant> values;
        for (int c = 0; c < rows->columnCount(); ++c)
            values << rows->value(customers / 2, c);
        values[reading] = QStringLiteral("ぽすと%1").arg(++round);
        rows->upsertRow(id, values);
        state.ResumeTiming();
        rows->setSort(descending ? QStringLiteral("YOMIGANA DESC") : QStringLiteral("YOMIGANA"));
        descending = !descending;
    }
    state.SetItemsProcessed(state.iterations() * customers);
}
BENCHMARK(BM_SortByReadingAfterAPatch)->Arg(1000000)->Iterations(5)->Unit(benchmark::kMillisecond);

// Finding from the top the first customer whose reading is at or after a
// kana, as in a list sorted by reading.
void BM_FindReadingAtOrAfter(benchmark::State& state)
{
    const int customers = int(state.range(0));
    auto rows = loadList(customers);
    const QString criteria = QStringLiteral("YOMIGANA >= 'ん'");
    for (auto _ : state) {
        rows->MoveFirst();
        rows->Find(criteria);
    }
    state.SetItemsProcessed(state.iterations() * customers);
}
BENCHMARK(BM_FindReadingAtOrAfter)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_FindLastId(benchmark::State& state)
{
    const int customers = int(state.range(0));
    auto rows = loadList(customers);
    rows->MoveLast();
    const QString criteria =
        QStringLiteral("ID=") + rows->Fields(QStringLiteral("ID")).Value().toString();
    for (auto _ : state) {
        rows->MoveFirst();
        rows->Find(criteria);
        if (rows->IsEOF())
            state.SkipWithError("last ID not found");
    }
    state.SetItemsProcessed(state.iterations() * customers);
}
BENCHMARK(BM_FindLastId)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_FindNamePrefix(benchmark::State& state)
{
    const int customers = int(state.range(0));
    auto rows = loadList(customers);
    // The last customer's whole name as the prefix: the search passes every
    // row before it matches.
    rows->MoveLast();
    const QString criteria = QStringLiteral("NAME like '%1*'")
                                 .arg(rows->Fields(QStringLiteral("NAME")).Value().toString());
    for (auto _ : state) {
        rows->MoveFirst();
        rows->Find(criteria);
        if (rows->IsEOF())
            state.SkipWithError("prefix not found");
    }
    state.SetItemsProcessed(state.iterations() * customers);
}
BENCHMARK(BM_FindNamePrefix)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace
