// Slips on a SQLite file: opening one of 100 lines and saving it again, and
// the slip list beside the floor of reading the same rows straight through
// SQLite. (The closing run is measured on both engines by
// velmora_closing_bench.)

#include "BenchDatabase.h"
#include "ListFloor.h"
#include "OsLogin.h"
#include "SqlSales.h"
#include "UserRights.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>

using namespace velmora;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// Opening a slip of 100 lines and saving it again, on a file of 1,000
// customers' slips.
void BM_OpenAndSaveSlip100(benchmark::State& state)
{
    QTemporaryDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/slip-XXXXXX"));
    auto db = std::make_shared<Database>(dir.path() + QStringLiteral("/slip.sqlite"),
                                         QStringLiteral("bench"));
    bench::fillDeliveredSlips(*db, 1000, 10, 10);
    SqlSales sales(db);
    SlipInput input;
    input.customerId = 1;
    input.slipDate = QStringLiteral("2026-04-12");
    for (int l = 0; l < 100; ++l)
        input.lines << SlipLineInput{
            1, QString::number(1 + l % 7), QString::number(100 + l), l % 3 == 0 ? 8 : 10, {}};
    const qint32 id = sales.AddSlip(input);
    int turn = 0;
    for (auto _ : state) {
        const SlipRecord slip = sales.GetSlip(id);
        input.lines[turn % 100].quantity = QString::number(1 + turn % 9);
        ++turn;
        sales.UpdateSlip(id, input, slip.version);
    }
}
BENCHMARK(BM_OpenAndSaveSlip100)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

namespace {

// The slip list's columns, their order and the order of its rows, as
// GetSlipList reads them for a login who sees deleted slips.
const char kSlipListSql[] =
    "SELECT S.ID, S.SLIPDATE, S.DELIVERYDATE, S.CUSTOMERID, C.NAME, C.YOMIGANA, S.TOTAL, "
    "S.TAX10 + S.TAX8, S.STATE, S.COUNTERSLIPID, S.BILLID, S.MEMO, S.MADEUSER, S.MADEDATE, "
    "S.LASTUSER, S.LASTDATE, S.DELETEDFLAG, S.VERSION FROM SLIP S LEFT JOIN CUSTOMER C ON "
    "C.ID = S.CUSTOMERID ORDER BY S.ID";

// As BM_GetCustomerList: each iteration reads the rows once through SQLite
// alone and once into a row set through the component; `ratio` is the
// component's total over the floor's in the same run.
void BM_GetSlipList(benchmark::State& state)
{
    const int slips = int(state.range(0));
    const QString path = bench::slipDatabasePath(slips);
    SqlSales component(std::make_shared<Database>(path, osLoginName()));
    bench::ListFloor floor(path.toUtf8().constData());
    std::uint64_t checksum = 0;
    double floorTotal = 0, loadTotal = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        const int floorRows = floor.read(kSlipListSql, checksum);
        floorTotal += seconds(start);
        start = Clock::now();
        auto rows = component.GetSlipList();
        const double load = seconds(start);
        loadTotal += load;
        state.SetIterationTime(load);
        if (rows->RecordCount() != slips || floorRows != slips)
            state.SkipWithError("unexpected row count");
        rows.reset();
    }
    benchmark::DoNotOptimize(checksum);
    state.counters["floor_ms"] = 1000 * floorTotal / double(state.iterations());
    state.counters["ratio"] = floorTotal > 0 ? loadTotal / floorTotal : 0;
    state.SetItemsProcessed(state.iterations() * slips);
}
BENCHMARK(BM_GetSlipList)
    ->Arg(1000000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
