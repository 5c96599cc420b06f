// The preview's work on a long list: CountPages lays out (and draws) the
// whole document; showing the last page lays out every page before it.
//   QT_QPA_PLATFORM=offscreen ./bench_printing

#include "DataGrid.h"
#include "Design.h"
#include "FormPrintPreview.h"
#include "GridReport.h"
#include "GuiBench.h"
#include "PicDoc.h"
#include "PrintBench.h"

#include <QHeaderView>
#include <benchmark/benchmark.h>
#include <memory>

using namespace velmora;

namespace {

constexpr int kRows = 10000;

DataGrid* list()
{
    static const std::unique_ptr<DataGrid> grid = bench::makeCustomerList(kRows);
    return grid.get();
}

FormPrintPreview* preparedPreview()
{
    FormPrintPreview* preview = FormPrintPreview::instance();
    preview->SetTitle(QStringLiteral("登録顧客一覧"), list());
    if (!preview->isVisible())
        preview->show(); // the page takes the printer's paper, as when a list opens it
    return preview;
}

void BM_CountPages(benchmark::State& state)
{
    FormPrintPreview* preview = preparedPreview();
    qint32 pages = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(pages = preview->CountPages());
    state.counters["pages"] = pages;
    state.counters["rows"] = kRows;
}
BENCHMARK(BM_CountPages)->Unit(benchmark::kMillisecond);

void BM_DrawLastPage(benchmark::State& state)
{
    FormPrintPreview* preview = preparedPreview();
    const qint32 last = preview->CountPages();
    PicDoc page;
    page.setPageSize(11906, 16838);
    for (auto _ : state) {
        page.Cls();
        benchmark::DoNotOptimize(preview->PrintGrid(page, last, last));
    }
    state.counters["page"] = last;
}
BENCHMARK(BM_DrawLastPage)->Unit(benchmark::kMillisecond);

// One cell of n characters in a 2000-twip column: the line filling stays
// linear in the text's length.
void BM_PrintCellLongText(benchmark::State& state)
{
    PicDoc page;
    page.setPageSize(11906, 16838);
    page.DrawingSurface::setFont(design::font(design::kPMincho, 9));
    const QString text =
        QString(QStringLiteral("顧客名サンプルabc123")).repeated(int(state.range(0)) / 13);
    for (auto _ : state) {
        page.setCurrentX(0);
        page.setCurrentY(0);
        benchmark::DoNotOptimize(report::PrintCell(page, text, 2000, 0, false));
    }
    state.SetComplexityN(text.size());
}
BENCHMARK(BM_PrintCellLongText)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity()
    ->Unit(benchmark::kMicrosecond);

// Taking a list for the paper: its snapshot, the deleted-row check and the
// columns' widths measured over a sample, once per print or preview.
void BM_TakeTable(benchmark::State& state)
{
    const std::unique_ptr<DataGrid> grid = bench::makeCustomerList(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(report::gridTable(grid.get()).columns.size());
    state.counters["rows"] = double(state.range(0));
}
BENCHMARK(BM_TakeTable)->Arg(10000)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::runGuiBenchmarks(argc, argv, bench::preparePrinting);
}
