// The list windows on 1,000,000 records: what a user waits for when the
// application starts, when the list is reloaded, when a header is clicked,
// when the window finds a record again by its ID after a change, and when the
// grid scrolls, jumps to the end or follows a row move. Runs the real window
// on the real components over a generated database.

#include "Application.h"
#include "BenchDatabase.h"
#include "ComponentHost.h"
#include "ComponentRegistry.h"
#include "DataGrid.h"
#include "Database.h"
#include "FormBrowser.h"
#include "FormMain.h"
#include "MessageBox.h"
#include "RowSet.h"
#include "SqlComponents.h"
#include "WindowBench.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTest>
#include <benchmark/benchmark.h>
#include <memory>

using namespace velmora;

namespace {

constexpr int kRecords = 1000000;

// kRecords customers and as many stock movements, written for this login,
// which therefore holds every right.
void prepareDatabase()
{
    static const QString path = bench::generatedDatabasePath(kRecords);
    qputenv("VELMORA_DATABASE", path.toLocal8Bit());
}

// The window shown and exposed, so that its grid really paints: a window the
// platform never exposed paints nothing, however often it is asked to.
std::unique_ptr<FormBrowser> openWindow(BrowserKind kind)
{
    prepareDatabase();
    auto form = std::make_unique<FormBrowser>(kind);
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->show();
    form->Form_Load();
    if (!QTest::qWaitForWindowExposed(form.get()))
        return nullptr;
    QApplication::processEvents();
    return form;
}

// Counts the paints a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) : QObject(widget) { widget->installEventFilter(this); }
    int paints() const { return m_paints; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_paints;
        return false;
    }

private:
    int m_paints = 0;
};

QAbstractButton* refreshButton(FormBrowser& form)
{
    return form.findChild<QAbstractButton*>(QStringLiteral("BTN_REFRESH"));
}

bool fullList(benchmark::State& state, const FormBrowser* form)
{
    if (!form) {
        state.SkipWithError("the window was never exposed");
        return false;
    }
    if (!form->recordSet() || form->recordSet()->RecordCount() < kRecords) {
        state.SkipWithError("the list did not load");
        return false;
    }
    return true;
}

// From nothing to the main window showing the customer list, as main()
// starts it; the resident set it leaves is a counter. Runs first, so that
// the figure is not inflated by the other benchmarks.
void BM_StartApplication(benchmark::State& state)
{
    prepareDatabase();
    const qint64 before = bench::residentBytes();
    qint64 shown = 0;
    for (auto _ : state) {
        std::unique_ptr<FormMain> main(startApplication());
        QApplication::processEvents();
        FormBrowser* list = main->browser(BrowserKind::Customer);
        if (!list || !fullList(state, list))
            return;
        state.PauseTiming();
        shown = bench::residentBytes();
        main.reset();
        QApplication::processEvents();
        ComponentHost::instance().close(); // every start opens the database afresh
        state.ResumeTiming();
    }
    state.counters["rss_MB"] = double(shown - before) / 1e6;
}
BENCHMARK(BM_StartApplication)->Iterations(3)->Unit(benchmark::kMillisecond);

// Reload with the current record kept: the server's list, binding, the sort
// at load, the grid, and the search for the record by ID.
void BM_Reload(benchmark::State& state)
{
    auto form = openWindow(BrowserKind(state.range(0)));
    if (!fullList(state, form.get()))
        return;
    form->recordSet()->MoveLast(); // the worst case for finding it again
    for (auto _ : state) {
        refreshButton(*form)->click();
        QApplication::processEvents(); // let the grid lay out what it got
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Reload)
    ->Arg(int(BrowserKind::Customer))
    ->Arg(int(BrowserKind::Stock))
    ->ArgName("kind")
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// A header click: the whole list sorted by the name column, the grid
// following. The first click on a column of a newly loaded list also works
// out that column's sort keys; later clicks only reorder (each flips the
// direction, so every one is a full reordering). The two are reported apart:
// a user meets the first once per load, the later ones at every click.
void BM_HeaderSortFirstClick(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto form = openWindow(BrowserKind::Customer); // a new list: no keys yet
        if (!fullList(state, form.get()))
            return;
        QHeaderView* header = form->grid()->horizontalHeader();
        state.ResumeTiming();
        Q_EMIT header->sectionClicked(2);
        QApplication::processEvents();
        state.PauseTiming();
        form.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_HeaderSortFirstClick)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_HeaderSortLaterClick(benchmark::State& state)
{
    auto form = openWindow(BrowserKind::Customer);
    if (!fullList(state, form.get()))
        return;
    QHeaderView* header = form->grid()->horizontalHeader();
    Q_EMIT header->sectionClicked(2); // the keys, outside the timing
    QApplication::processEvents();
    for (auto _ : state) {
        Q_EMIT header->sectionClicked(2);
        QApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_HeaderSortLaterClick)->Iterations(10)->Unit(benchmark::kMillisecond);

// Finding a record again after a change: first row, then "ID=" forwards, to
// the last row, with the grid's selection and the row rule following.
void BM_Reposition(benchmark::State& state)
{
    auto form = openWindow(BrowserKind::Customer);
    if (!fullList(state, form.get()))
        return;
    RowSet* rs = form->recordSet();
    rs->MoveLast();
    const QString criteria =
        QStringLiteral("ID=") + rs->Fields(QStringLiteral("ID")).Value().toString();
    for (auto _ : state) {
        rs->MoveFirst();
        rs->Find(criteria, 0, RowSet::adSearchForward);
        QApplication::processEvents();
        if (!rs->hasCurrentRow())
            state.SkipWithError("not found");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Reposition)->Unit(benchmark::kMillisecond);

// The grid alone on the window's list: jumping to the last and first rows,
// paging through the rows with the scroll bar, and the user's selecting a row
// (the cursor and the row rule follow). Each iteration ends when the event
// loop has painted what changed; an iteration that paints nothing measured
// nothing, and fails the benchmark.
void BM_GridOperation(benchmark::State& state)
{
    auto form = openWindow(BrowserKind::Customer);
    if (!fullList(state, form.get()))
        return;
    DataGrid* grid = form->grid();
    RowSet* rs = form->recordSet();
    QScrollBar* bar = grid->verticalScrollBar();
    const PaintCounter* counter = new PaintCounter(grid->viewport());
    int step = 0;
    for (auto _ : state) {
        const int before = counter->paints();
        switch (state.range(0)) {
        case 0: // jump to the end and back
            if (step++ % 2 == 0)
                rs->MoveLast();
            else
                rs->MoveFirst();
            break;
        case 1: // a page further down, wrapping at the end
            bar->setValue(bar->value() + bar->pageStep() > bar->maximum()
                              ? 0
                              : bar->value() + bar->pageStep());
            break;
        case 2: { // a click on a row a page away from the current one
            const int row = (rs->position() + 37) % kRecords;
            grid->selectionModel()->setCurrentIndex(grid->model()->index(row, 1),
                                                    QItemSelectionModel::ClearAndSelect |
                                                        QItemSelectionModel::Rows);
            if (rs->position() != row)
                state.SkipWithError("the cursor did not follow");
            break;
        }
        }
        QApplication::processEvents();
        if (counter->paints() == before) {
            state.SkipWithError("the grid painted nothing");
            break;
        }
    }
    state.counters["paints_per_iteration"] =
        benchmark::Counter(double(counter->paints()), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GridOperation)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("jump_page_select")
    ->Unit(benchmark::kMillisecond);

// The window's own share of a reload, without the server: binding the list
// to the customer grid, the sort at load, the grid's refresh and finding the
// last record by ID. The list is fetched once, outside the timing, and bound
// afresh in every iteration.
void BM_BindSortFind(benchmark::State& state)
{
    prepareDatabase();
    std::shared_ptr<RowSet> rows(CreateObject<ICustomer>(kCustomerComponent)->GetCustomerList());
    DataGrid grid;
    grid.setColumnDefs(BrowserTable::of(BrowserKind::Customer).columns);
    grid.show();
    rows->MoveLast();
    const QString criteria =
        QStringLiteral("ID=") + rows->Fields(QStringLiteral("ID")).Value().toString();
    for (auto _ : state) {
        grid.setDataSource(nullptr);
        rows->setSort(QString());
        grid.setDataSource(rows);
        rows->setSort(QStringLiteral("ID"));
        grid.Refresh();
        rows->MoveFirst();
        rows->Find(criteria, 0, RowSet::adSearchForward);
        QApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_BindSortFind)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::runWindowBenchmarks(argc, argv);
}
