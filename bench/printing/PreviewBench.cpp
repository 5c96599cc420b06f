// The print preview on lists of 10,000 to 1,000,000 rows, as users wait for
// it: page 1 on the screen after the window is shown, the page count that
// follows, any page once the count is known against laying out one page
// from the first row, and paging through the whole document. Each figure is
// paired with its floor in the same run; run with --benchmark_repetitions=5
// (the default below) for medians.
//   QT_QPA_PLATFORM=offscreen ./bench_preview

#include "DataGrid.h"
#include "FormPrintPreview.h"
#include "GridReport.h"
#include "GuiBench.h"
#include "PicDoc.h"
#include "PrintBench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <benchmark/benchmark.h>
#include <chrono>
#include <map>
#include <memory>

using namespace velmora;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

DataGrid* list(int rows)
{
    static std::map<int, std::unique_ptr<DataGrid>> lists;
    auto& grid = lists[rows];
    if (!grid)
        grid = bench::makeCustomerList(rows);
    return grid.get();
}

FormPrintPreview* preview()
{
    return FormPrintPreview::instance();
}

PicDoc* page()
{
    return preview()->findChild<PicDoc*>(QStringLiteral("PicDoc"));
}

// The pages LABEL_MAXPAGE shows: "/12" or, while counting, "/12…".
int pagesShown()
{
    QString text = preview()->findChild<QLabel*>(QStringLiteral("LABEL_MAXPAGE"))->text().mid(1);
    if (text.endsWith(QChar(0x2026)))
        text.chop(1);
    return text.toInt();
}

QLineEdit* pageBox()
{
    return preview()->findChild<QLineEdit*>(QStringLiteral("TXT_PAGE"));
}

// Counts the paints of the page picture: page 1 is on the screen once the
// picture has been painted after the window was shown.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Shows the preview of `rows` and waits for the page count; returns the
// page count.
qint32 shownAndCounted(int rows)
{
    preview()->hide();
    preview()->SetTitle(QStringLiteral("登録顧客一覧"), list(rows));
    preview()->show();
    while (preview()->countingPages())
        QCoreApplication::processEvents();
    return pagesShown();
}

// From show() to page 1 painted on the screen, and on to the page count;
// the floor is laying out and drawing page 1 alone from the first row on the
// same page picture.
void BM_PreviewFirstPage(benchmark::State& state)
{
    const int rows = int(state.range(0));
    DataGrid* grid = list(rows);
    PaintCounter counter;
    page()->installEventFilter(&counter);
    double floorTotal = 0, firstTotal = 0, countTotal = 0, knownAtFirst = 0;
    qint32 pages = 0;
    for (auto _ : state) {
        preview()->hide();
        preview()->SetTitle(QStringLiteral("登録顧客一覧"), grid);
        QCoreApplication::processEvents();
        counter.paints = 0;
        const auto start = Clock::now();
        preview()->show();
        QElapsedTimer patience;
        patience.start();
        while (counter.paints == 0 && patience.elapsed() < 10000)
            QCoreApplication::processEvents();
        const double first = seconds(start);
        if (counter.paints == 0) {
            state.SkipWithError("page 1 was never painted");
            break;
        }
        knownAtFirst += pagesShown();
        while (preview()->countingPages())
            QCoreApplication::processEvents();
        countTotal += seconds(start);
        firstTotal += first;
        state.SetIterationTime(first);

        const auto floorStart = Clock::now();
        page()->Cls();
        preview()->PrintGrid(*page(), 1, 1);
        floorTotal += seconds(floorStart);
        pages = pagesShown();
    }
    page()->removeEventFilter(&counter);
    const double n = double(state.iterations());
    state.counters["first_page_ms"] = 1000 * firstTotal / n;
    state.counters["count_done_ms"] = 1000 * countTotal / n;
    state.counters["one_page_ms"] = 1000 * floorTotal / n;
    state.counters["pages_known_at_first_paint"] = knownAtFirst / n;
    state.counters["pages"] = pages;
    state.counters["rows"] = rows;
}
BENCHMARK(BM_PreviewFirstPage)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Page k once the count is known, against laying out and drawing page 1
// from the first row (one page's cost); `ratio` is k's time over the floor's.
void BM_PreviewPageK(benchmark::State& state)
{
    const int rows = int(state.range(0));
    const qint32 pages = shownAndCounted(rows);
    const qint32 k = state.range(1) == 0 ? pages : qMax(1, pages / 2);
    QLineEdit* box = pageBox();
    double floorTotal = 0, pageTotal = 0;
    for (auto _ : state) {
        box->setText(QStringLiteral("1"));
        auto start = Clock::now();
        page()->Cls();
        preview()->PrintGrid(*page(), 1, 1);
        floorTotal += seconds(start);
        start = Clock::now();
        box->setText(QString::number(k)); // clears the page and draws page k
        const double shown = seconds(start);
        pageTotal += shown;
        state.SetIterationTime(shown);
    }
    state.counters["page"] = k;
    state.counters["one_page_ms"] = 1000 * floorTotal / double(state.iterations());
    state.counters["ratio"] = floorTotal > 0 ? pageTotal / floorTotal : 0;
}
BENCHMARK(BM_PreviewPageK)
    ->Args({10000, 0})
    ->Args({1000000, 1})
    ->Args({1000000, 0})
    ->Iterations(20)
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Every page in turn, as PageDown does once the count is known: the time
// per page stays the same whatever the document's length.
void BM_PreviewEveryPage(benchmark::State& state)
{
    const int rows = int(state.range(0));
    const qint32 pages = shownAndCounted(rows);
    QLineEdit* box = pageBox();
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (qint32 k = 1; k <= pages; ++k)
            box->setText(QString::number(k));
        const double all = seconds(start);
        total += all;
        state.SetIterationTime(all);
    }
    state.counters["pages"] = pages;
    state.counters["us_per_page"] = 1e6 * total / double(state.iterations()) / pages;
    state.SetComplexityN(pages);
}
BENCHMARK(BM_PreviewEveryPage)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// What showing page k cost before the preview knew where pages begin: one
// walk from the first row to page k, measured on a hidden page. For the
// last page, the whole document.
void BM_WalkToPage(benchmark::State& state)
{
    const int rows = int(state.range(0));
    const qint32 pages = shownAndCounted(rows);
    PicDoc hidden; // never shown: every page before k only measured
    hidden.setPageSize(qint32(page()->Width()), qint32(page()->Height()));
    qint32 last = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(last = preview()->PrintGrid(hidden, pages, pages));
    state.counters["page"] = last;
}
BENCHMARK(BM_WalkToPage)->Arg(10000)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::runGuiBenchmarks(argc, argv, bench::preparePrinting, [] { preview()->hide(); });
}
