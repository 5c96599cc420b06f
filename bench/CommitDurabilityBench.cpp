// What a durable commit costs: one customer added through the component on a
// real file, with each commit synced to disk (the setting every connection
// uses), paired with the same write on a second file whose connection syncs
// only at checkpoints. Both run in the same iterations, on the same disk.

#include "SqlCustomer.h"

#include <QCoreApplication>
#include <QDir>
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

// Timed: the durable write. `normal_us` is the floor's write, `full_us` the
// durable one, per commit; `ratio` the one over the other.
void BM_AddCustomerCommit(benchmark::State& state)
{
    // Beside the build, not in a memory file system where a sync is free.
    QTemporaryDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/commit-XXXXXX"));
    auto durable = std::make_shared<Database>(dir.path() + QStringLiteral("/full.sqlite"),
                                              QStringLiteral("bench"));
    auto floorDb = std::make_shared<Database>(dir.path() + QStringLiteral("/normal.sqlite"),
                                              QStringLiteral("bench"));
    floorDb->run(QStringLiteral("PRAGMA synchronous = NORMAL"));
    SqlCustomer full(durable);
    SqlCustomer normal(floorDb);
    const QString name = QStringLiteral("山田商事");
    double normalTotal = 0, fullTotal = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        normal.AddCustomer(name, {}, {}, {}, {}, {}, {});
        normalTotal += seconds(start);
        start = Clock::now();
        full.AddCustomer(name, {}, {}, {}, {}, {}, {});
        const double write = seconds(start);
        fullTotal += write;
        state.SetIterationTime(write);
    }
    const double n = double(state.iterations());
    state.counters["normal_us"] = 1e6 * normalTotal / n;
    state.counters["full_us"] = 1e6 * fullTotal / n;
    state.counters["ratio"] = normalTotal > 0 ? fullTotal / normalTotal : 0;
}
BENCHMARK(BM_AddCustomerCommit)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace
