// The product list and the stock list, each paired in the same run with a
// plain C reader through SQLite's own API: the product list with 1,000,000
// stock movements against reading the product rows alone, and the stock
// list from 10,000 to 1,000,000 movements against reading the same join.
// The C reader opens its own connection and sets it up as the components set
// up theirs, so that both read through the same page cache.

#include "BenchDatabase.h"
#include "ComponentError.h"
#include "ListFloor.h"
#include "SqlEngine.h"
#include "SqlProduct.h"

#include <benchmark/benchmark.h>
#include <chrono>

using namespace velmora;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// The product rows as the list shows them, without the movements' sums.
const char kProductRows[] = "SELECT ID, PRODUCTNAME, YOMIGANA, PRICE, MEMO, MADEUSER, MADEDATE, "
                            "LASTUSER, LASTDATE, DELETEDFLAG FROM PRODUCT ORDER BY ID";

// The stock list's join, columns and order, unfiltered (the login sees
// deleted movements too).
const char kStockRows[] =
    "SELECT S.ID, S.PRODUCTID, S.CONFIRMEDFLAG, S.DATE, S.DUEDATE, P.PRODUCTNAME, S.NUMBER, "
    "S.MEMO, S.SLIPID, S.MADEUSER, S.MADEDATE, S.LASTUSER, S.LASTDATE, S.DELETEDFLAG "
    "FROM STOCK S JOIN PRODUCT P ON P.ID = S.PRODUCTID ORDER BY S.ID";

// The floor reads through a connection set up as the component's is.
bench::ListFloor floorFor(int movements)
{
    const QString path = bench::generatedDatabasePath(movements);
    return bench::ListFloor(path.toUtf8().constData(),
                            SqlEngine::forLocation(path).connectionSetup());
}

// With 1,000,000 movements (50,000 products): the list against the product
// rows alone. `ratio` is the list's total over the floor's in the same run.
void BM_GetProductList(benchmark::State& state)
{
    const int movements = int(state.range(0));
    SqlProduct component(bench::generatedDatabase(movements));
    bench::ListFloor floor = floorFor(movements);
    std::uint64_t checksum = 0;
    double floorTotal = 0, listTotal = 0;
    int products = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        products = floor.read(kProductRows, checksum);
        floorTotal += seconds(start);
        start = Clock::now();
        auto rows = component.GetProductList();
        const double list = seconds(start);
        listTotal += list;
        state.SetIterationTime(list);
        if (rows->RecordCount() != products)
            state.SkipWithError("unexpected row count");
    }
    benchmark::DoNotOptimize(checksum);
    state.counters["products"] = products;
    state.counters["floor_ms"] = 1000 * floorTotal / double(state.iterations());
    state.counters["ratio"] = floorTotal > 0 ? listTotal / floorTotal : 0;
}
BENCHMARK(BM_GetProductList)
    ->Arg(1000000)
    ->Iterations(5)
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The stock list of every movement, 10,000 to 1,000,000 of them, against a C
// reader of the same join; the time per row should not grow with the list.
void BM_GetStockList(benchmark::State& state)
{
    const int movements = int(state.range(0));
    SqlProduct component(bench::generatedDatabase(movements));
    bench::ListFloor floor = floorFor(movements);
    std::uint64_t checksum = 0;
    double floorTotal = 0, listTotal = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        const int floorRows = floor.read(kStockRows, checksum);
        floorTotal += seconds(start);
        start = Clock::now();
        auto rows = component.GetStockList(0, QVariant(), QVariant(), QVariant(), QVariant());
        const double list = seconds(start);
        listTotal += list;
        state.SetIterationTime(list);
        if (rows->RecordCount() != movements || floorRows != movements)
            state.SkipWithError("unexpected row count");
        rows.reset(); // freed outside the timing
    }
    benchmark::DoNotOptimize(checksum);
    const double n = double(state.iterations());
    state.counters["us_per_row"] = 1e6 * listTotal / n / movements;
    state.counters["floor_us_per_row"] = 1e6 * floorTotal / n / movements;
    state.counters["ratio"] = floorTotal > 0 ? listTotal / floorTotal : 0;
    state.SetComplexityN(movements);
}
BENCHMARK(BM_GetStockList)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(3)
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
