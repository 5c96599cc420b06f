// An open list that stays current while others work: how long the window is
// held while a change of ten rows by another PC comes into the customer list
// (goal: 20 ms at most at 1,000,000 rows, about what it is at 100), the
// user's own change, or a renamed product into the stock list, and what
// watching costs while nothing changes, the load that every open list adds
// to the database twice a second. The server's side of watching is in
// velmora_server_bench.

#include "BenchDatabase.h"
#include "ComponentError.h"
#include "ComponentHost.h"
#include "ComponentRegistry.h"
#include "Components.h"
#include "DataGrid.h"
#include "Database.h"
#include "FormBrowser.h"
#include "MessageBox.h"
#include "OsLogin.h"
#include "RowSet.h"
#include "SqlComponents.h"
#include "SqlCustomer.h"
#include "SqlProduct.h"
#include "SqlUtility.h"
#include "WindowBench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <memory>
#include <set>

using namespace velmora;

namespace {

// The window on a copy of the generated database of `records` customers,
// so that the changes made here stay out of the other benchmarks' data.
struct OpenList {
    QTemporaryDir folder;
    QString path;
    std::unique_ptr<FormBrowser> form;
    QTimer* watch = nullptr;

    bool open(benchmark::State& state, int records, BrowserKind kind = BrowserKind::Customer)
    {
        path = folder.path() + QStringLiteral("/office.sqlite");
        QString generated;
        try {
            generated = bench::generatedDatabasePath(records);
        } catch (const ComponentError& e) {
            state.SkipWithError(qPrintable(e.description()));
            return false;
        }
        if (!QFile::copy(generated, path)) {
            state.SkipWithError("the generated database could not be copied");
            return false;
        }
        qputenv("VELMORA_DATABASE", path.toLocal8Bit());
        form = std::make_unique<FormBrowser>(kind);
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        form->show();
        form->Form_Load();
        if (!QTest::qWaitForWindowExposed(form.get()) || !form->recordSet() ||
            form->recordSet()->RecordCount() < records) {
            state.SkipWithError("the list did not open");
            return false;
        }
        // Sorted by name, as a clerk looks for a customer: a renamed
        // customer moves in the list. The stock list keeps its own order.
        if (kind == BrowserKind::Customer)
            Q_EMIT form->grid()->horizontalHeader()->sectionClicked(1);
        // The window's own timer is stopped; each iteration asks once.
        watch = form->findChild<QTimer*>(QStringLiteral("ListWatch"));
        if (!watch) {
            state.SkipWithError("the list does not watch");
            return false;
        }
        watch->stop();
        QApplication::processEvents();
        return true;
    }
};

// Ten customers changed at another PC, eight renamed (each moves under the
// name sort), one added and one deleted; then the window's next look at the
// database, up to the grid repainted: the reading of the ten rows, the
// patch into the list and the paint.
void BM_TenChangesComeIntoAnOpenList(benchmark::State& state)
{
    const int records = int(state.range(0));
    OpenList list;
    if (!list.open(state, records))
        return;
    RowSet* rows = list.form->recordSet();
    rows->moveTo(rows->RecordCount() / 2);
    QApplication::processEvents();
    auto other = std::make_shared<Database>(list.path, osLoginName());
    SqlCustomer theirs(other);
    quint32 seed = 20261220;
    auto below = [&seed](int n) { return int((seed = seed * 1664525u + 1013904223u) >> 8) % n; };
    std::set<int> deleted;
    auto live = [&] {
        int id = 0;
        do
            id = 1 + below(records);
        while (deleted.count(id));
        return id;
    };
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        try {
            for (int i = 0; i < 8; ++i)
                theirs.UpdateCustomer(live(), QStringLiteral("変更%1-%2").arg(round).arg(i),
                                      QStringLiteral("へんこう"), QStringLiteral("100-0001"),
                                      QStringLiteral("港区"), {}, {}, {});
            theirs.AddCustomer(QStringLiteral("新顧客%1").arg(round), {}, {}, {}, {}, {}, {});
            const int gone = live();
            theirs.DeleteCustomer(gone);
            deleted.insert(gone);
        } catch (const ComponentError& e) {
            state.SkipWithError(qPrintable(e.description()));
            return;
        }
        state.ResumeTiming();
        QMetaObject::invokeMethod(list.watch, "timeout");
        list.form->grid()->viewport()->repaint();
        state.PauseTiming();
        if (list.form->recordSet() != rows) {
            state.SkipWithError("the list was read again instead of patched");
            return;
        }
        state.ResumeTiming();
    }
    state.counters["rows"] = rows->RecordCount();
}
BENCHMARK(BM_TenChangesComeIntoAnOpenList)
    ->Arg(100)
    ->Arg(1000000)
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

// The user's own change in an open list of `records` customers: a delete of
// the current record and then its undelete, each a click answered Yes, up
// to the grid repainted with the cursor back on the record.
void BM_OwnChangeIntoAnOpenList(benchmark::State& state)
{
    const int records = int(state.range(0));
    OpenList list;
    if (!list.open(state, records))
        return;
    RowSet* rows = list.form->recordSet();
    rows->moveTo(rows->RecordCount() / 2);
    const qint32 id = rows->Fields(QStringLiteral("ID")).Value().toInt();
    auto* remove = list.form->findChild<QPushButton*>(QStringLiteral("BTN_DELETE"));
    auto* undelete = list.form->findChild<QPushButton*>(QStringLiteral("BTN_UNDELETE"));
    if (!remove || !undelete) {
        state.SkipWithError("the list has no delete and undelete");
        return;
    }
    bool deleted = false;
    for (auto _ : state) {
        (deleted ? undelete : remove)->click();
        deleted = !deleted;
        list.form->grid()->viewport()->repaint();
        state.PauseTiming();
        const RowSet* now = list.form->recordSet();
        if (!now || !now->hasCurrentRow() ||
            now->Fields(QStringLiteral("ID")).Value().toInt() != id) {
            state.SkipWithError("the cursor did not come back to the record");
            return;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OwnChangeIntoAnOpenList)
    ->Arg(100)
    ->Arg(1000000)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

// A product renamed at another PC, in the open stock list of `records`
// movements (one product for every twenty): the window's next look, up to
// the grid repainted, with the product's movements taking the new name. The
// first rename after the list was read also gathers the names the list
// shows (BM_FirstRenameIntoTheStockList, each iteration on a list read
// afresh); the later ones only look them up.
void renameIntoTheStockList(benchmark::State& state, bool first)
{
    const int records = int(state.range(0));
    const int products = std::max(1, records / 20);
    quint32 seed = 20261221;
    auto below = [&seed](int n) { return int((seed = seed * 1664525u + 1013904223u) >> 8) % n; };
    std::unique_ptr<OpenList> list;
    std::shared_ptr<Database> other;
    int round = 0;
    auto rename = [&] {
        SqlProduct(other).UpdateProduct(1 + below(products), QStringLiteral("改名%1").arg(++round),
                                        QStringLiteral("かいめい"), QStringLiteral("100"), {});
    };
    auto look = [&] {
        QMetaObject::invokeMethod(list->watch, "timeout");
        list->form->grid()->viewport()->repaint();
    };
    for (auto _ : state) {
        state.PauseTiming();
        try {
            if (!list || first) {
                list.reset();
                other.reset();
                list = std::make_unique<OpenList>();
                if (!list->open(state, records, BrowserKind::Stock))
                    return;
                other = std::make_shared<Database>(list->path, osLoginName());
                if (!first) { // the names gathered outside the timing
                    rename();
                    look();
                }
            }
            rename();
        } catch (const ComponentError& e) {
            state.SkipWithError(qPrintable(e.description()));
            return;
        }
        state.ResumeTiming();
        look();
    }
    state.counters["rows"] = list ? list->form->recordSet()->RecordCount() : 0;
}
void BM_FirstRenameIntoTheStockList(benchmark::State& state)
{
    renameIntoTheStockList(state, true);
}
void BM_LaterRenameIntoTheStockList(benchmark::State& state)
{
    renameIntoTheStockList(state, false);
}
BENCHMARK(BM_FirstRenameIntoTheStockList)
    ->Arg(100)
    ->Arg(1000000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaterRenameIntoTheStockList)
    ->Arg(100)
    ->Arg(1000000)
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

// One open list's question while nothing has changed, on a file database.
// Twenty open lists ask it forty times a second in all.
void BM_WatchWhileNothingChanges(benchmark::State& state)
{
    QTemporaryDir dir;
    auto db = std::make_shared<Database>(dir.path() + QStringLiteral("/watch.sqlite"),
                                         QStringLiteral("kanri"));
    SqlUtility utility(db);
    utility.GetChangeMark();
    QElapsedTimer elapsed;
    elapsed.start();
    for (auto _ : state)
        benchmark::DoNotOptimize(utility.GetChangeMark());
    // Twenty lists ask forty times a second: the milliseconds of each
    // second that go into watching.
    state.counters["ms_per_second_for_20_lists"] =
        40.0 * double(elapsed.nsecsElapsed()) / 1e6 / double(state.iterations());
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
    return bench::runWindowBenchmarks(argc, argv);
}
