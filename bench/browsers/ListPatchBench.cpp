// An open list that stays current while others work: how long the window is
// held while a change of ten rows is patched into a list of 1,000,000 (goal:
// 20 ms at most), and what watching costs while nothing changes, the load
// that every open list adds to the database twice a second.

#include "BrowserTable.h"
#include "Components.h"
#include "DataGrid.h"
#include "Database.h"
#include "MessageBox.h"
#include "RowSet.h"
#include "SqlCustomer.h"
#include "SqlUtility.h"

#include <QApplication>
#include <QLocale>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

using namespace velmora;

namespace {

constexpr int kRecords = 1000000;

// The customer list of kRecords rows, as the server hands it out.
std::shared_ptr<RowSet> customerList()
{
    auto rows = std::make_shared<RowSet>(SqlCustomer::listColumns());
    rows->reserve(kRecords);
    const QDateTime stamp(QDate(2026, 5, 1), QTime(9, 0));
    for (int id = 1; id <= kRecords; ++id)
        rows->appendRow({id, QStringLiteral("顧客%1").arg((id * 7919) % kRecords),
                         QStringLiteral("こきゃく%1").arg(id % 5000), QStringLiteral("100-0001"),
                         QStringLiteral("千代田区%1").arg(id % 900), QStringLiteral("03-0000-0000"),
                         QString(), QString(), QVariant(), QStringLiteral("kanri"), stamp,
                         QStringLiteral("kanri"), stamp, false, 1});
    return rows;
}

// Ten rows changed by others, as the list's changes bring them: eight
// renamed (each moves under the name sort), one new, one gone.
void BM_PatchTenRowsIntoAMillion(benchmark::State& state)
{
    auto rows = customerList();
    rows->setSort(QStringLiteral("NAME"));
    DataGrid grid;
    grid.setColumnDefs(BrowserTable::of(BrowserKind::Customer).columns);
    grid.setDataSource(rows);
    grid.resize(900, 600);
    grid.show();
    rows->moveTo(kRecords / 2);
    QCoreApplication::processEvents();
    const int idColumn = rows->columnIndex(QStringLiteral("ID"));
    const QDateTime stamp(QDate(2026, 5, 1), QTime(14, 5));
    int round = 0;
    int nextId = kRecords + 1;
    for (auto _ : state) {
        ++round;
        for (int i = 0; i < 8; ++i) {
            const int id = 1 + (round * 104729 + i * 7727) % kRecords;
            rows->upsertRow(idColumn, {id, QStringLiteral("変更%1-%2").arg(round).arg(i),
                                       QStringLiteral("へんこう"), QStringLiteral("100-0001"),
                                       QStringLiteral("港区"), QString(), QString(), QString(),
                                       QVariant(), QStringLiteral("kanri"), stamp,
                                       QStringLiteral("suzuki"), stamp, false, round + 1});
        }
        rows->upsertRow(idColumn, {nextId++, QStringLiteral("新顧客%1").arg(round), QString(),
                                   QString(), QString(), QString(), QString(), QString(),
                                   QVariant(), QStringLiteral("suzuki"), stamp,
                                   QStringLiteral("suzuki"), stamp, false, 1});
        rows->removeRow(idColumn, 1 + (round * 15485863) % kRecords);
        grid.rowsPatched();
        // The repaint the patch asks for is part of the wait.
        grid.viewport()->repaint();
    }
    state.counters["rows"] = rows->RecordCount();
}
BENCHMARK(BM_PatchTenRowsIntoAMillion)->Unit(benchmark::kMillisecond)->Iterations(50);

// One open list's question while nothing has changed, on a file database.
// Twenty open lists ask it forty times a second in all.
void BM_WatchWhileNothingChanges(benchmark::State& state)
{
    QTemporaryDir dir;
    auto db = std::make_shared<Database>(dir.path() + QStringLiteral("/watch.sqlite"),
                                         QStringLiteral("kanri"));
    SqlUtility utility(db);
    utility.GetChangeMark();
    for (auto _ : state)
        benchmark::DoNotOptimize(utility.GetChangeMark());
    state.counters["per_second_for_20_lists"] =
        benchmark::Counter(40, benchmark::Counter::kDefaults);
}
BENCHMARK(BM_WatchWhileNothingChanges)->Unit(benchmark::kMicrosecond);

// The same question when another connection has just committed: the one
// read of the change counters that follows.
void BM_WatchAfterAChange(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/watch.sqlite");
    auto db = std::make_shared<Database>(path, QStringLiteral("kanri"));
    auto other = std::make_shared<Database>(path, QStringLiteral("kanri"));
    SqlUtility utility(db);
    SqlCustomer customers(other);
    const qint32 id = customers.AddCustomer(QStringLiteral("甲"), {}, {}, {}, {}, {}, {});
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        customers.UpdateCustomer(id, QStringLiteral("甲%1").arg(++round), {}, {}, {}, {}, {}, {});
        state.ResumeTiming();
        benchmark::DoNotOptimize(utility.GetChangeMark());
    }
}
BENCHMARK(BM_WatchAfterAChange)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    MessageBox::setTestMode(true);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
