// The customer list on 100,000 customers: loading it into a row set and what
// the list window then does with it.

#include "BenchDatabase.h"
#include "ComponentError.h"
#include "SqlCustomer.h"

#include <benchmark/benchmark.h>

using namespace velmora;

namespace {

constexpr int kCustomers = 100000;

std::unique_ptr<RowSet> loadList()
{
    SqlCustomer customers(bench::generatedDatabase(kCustomers));
    return customers.GetCustomerList();
}

void BM_GetCustomerList(benchmark::State& state)
{
    SqlCustomer customers(bench::generatedDatabase(kCustomers));
    for (auto _ : state) {
        auto rows = customers.GetCustomerList();
        benchmark::DoNotOptimize(rows.get());
        if (rows->RecordCount() != kCustomers)
            state.SkipWithError("unexpected row count");
    }
    state.SetItemsProcessed(state.iterations() * kCustomers);
}
BENCHMARK(BM_GetCustomerList)->Unit(benchmark::kMillisecond);

void BM_SortByName(benchmark::State& state)
{
    auto rows = loadList();
    bool descending = false;
    for (auto _ : state) {
        // Alternating keeps every iteration a full reordering.
        rows->setSort(descending ? QStringLiteral("NAME DESC") : QStringLiteral("NAME"));
        descending = !descending;
    }
    state.SetItemsProcessed(state.iterations() * kCustomers);
}
BENCHMARK(BM_SortByName)->Unit(benchmark::kMillisecond);

void BM_FindLastId(benchmark::State& state)
{
    auto rows = loadList();
    rows->MoveLast();
    const QString criteria =
        QStringLiteral("ID=") + rows->Fields(QStringLiteral("ID")).Value().toString();
    for (auto _ : state) {
        rows->MoveFirst();
        rows->Find(criteria);
        if (rows->IsEOF())
            state.SkipWithError("last ID not found");
    }
    state.SetItemsProcessed(state.iterations() * kCustomers);
}
BENCHMARK(BM_FindLastId)->Unit(benchmark::kMillisecond);

void BM_FindNamePrefix(benchmark::State& state)
{
    auto rows = loadList();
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
    state.SetItemsProcessed(state.iterations() * kCustomers);
}
BENCHMARK(BM_FindNamePrefix)->Unit(benchmark::kMillisecond);

} // namespace
