// The list windows on 100,000 records: what a user waits for when the list
// opens or is reloaded, when a header is clicked, and when the window finds a
// record again by its ID after a change. Runs the real window on the real
// components over a generated database.

#include "ComponentHost.h"
#include "ComponentRegistry.h"
#include "DataGrid.h"
#include "Database.h"
#include "FormBrowser.h"
#include "MessageBox.h"
#include "RowSet.h"
#include "SampleData.h"
#include "SqlComponents.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLocale>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

using namespace velmora;

namespace {

constexpr int kRecords = 100000;

// A database of kRecords customers and as many stock movements, generated
// once into VELMORA_BENCH_DIR (default: a folder in the temporary directory)
// by this login, which therefore holds every right.
void prepareDatabase()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    QString folder = qEnvironmentVariable("VELMORA_BENCH_DIR");
    if (folder.isEmpty())
        folder = QDir::tempPath() + QStringLiteral("/velmora-bench");
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/browsers-%1.sqlite").arg(kRecords);
    qputenv("VELMORA_DATABASE", path.toLocal8Bit());
    if (!QFile::exists(path)) {
        std::fprintf(stderr, "generating %d records into %s\n", kRecords, qPrintable(path));
        Database database(path, Database::osLoginName());
        SampleData::generate(database, kRecords);
    }
}

std::unique_ptr<FormBrowser> openWindow(BrowserKind kind)
{
    prepareDatabase();
    auto form = std::make_unique<FormBrowser>(kind);
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->show();
    form->Form_Load();
    return form;
}

QAbstractButton* refreshButton(FormBrowser& form)
{
    return form.findChild<QAbstractButton*>(QStringLiteral("BTN_REFRESH"));
}

bool fullList(benchmark::State& state, const FormBrowser& form)
{
    if (!form.recordSet() || form.recordSet()->RecordCount() < kRecords) {
        state.SkipWithError("the list did not load");
        return false;
    }
    return true;
}

// Reload with the current record kept: the server's list, binding, the sort
// at load, the grid, and the search for the record by ID.
void BM_Reload(benchmark::State& state)
{
    auto form = openWindow(BrowserKind(state.range(0)));
    if (!fullList(state, *form))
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
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// A header click: the whole list sorted by a text column, the grid following.
void BM_HeaderSort(benchmark::State& state)
{
    auto form = openWindow(BrowserKind::Customer);
    if (!fullList(state, *form))
        return;
    QHeaderView* header = form->grid()->horizontalHeader();
    for (auto _ : state) {
        // Each click flips the direction, so every one is a full reordering.
        Q_EMIT header->sectionClicked(2);
        QApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_HeaderSort)->Iterations(10)->Unit(benchmark::kMillisecond);

// Finding a record again after a change: first row, then "ID=" forwards, to
// the last row, with the grid's selection and the row rule following.
void BM_Reposition(benchmark::State& state)
{
    auto form = openWindow(BrowserKind::Customer);
    if (!fullList(state, *form))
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

// The window's own share of a reload, without the server: binding a list of
// kRecords rows to the customer grid, the sort at load, the grid's refresh
// and finding the last record by ID. The list is fetched once, outside the
// timing, and bound afresh in every iteration.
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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    // A failure would otherwise wait for a click that never comes.
    MessageBox::setTestMode(true);
    registerSqlComponents();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ComponentHost::instance().close();
    return 0;
}
