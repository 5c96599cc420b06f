// The preview's work on a long list: CountPages lays out (and draws) the
// whole document; showing the last page lays out every page before it.
//   QT_QPA_PLATFORM=offscreen ./bench_printing

#include "DataGrid.h"
#include "Design.h"
#include "FormPrintPreview.h"
#include "GridReport.h"
#include "MessageBox.h"
#include "PicDoc.h"
#include "Printer.h"
#include "RowSet.h"

#include <QApplication>
#include <QHeaderView>
#include <QLocale>
#include <benchmark/benchmark.h>
#include <memory>

using namespace velmora;

namespace {

constexpr int kRows = 10000;

// A customer list as the list window shows it.
struct List {
    std::unique_ptr<DataGrid> grid;
    List()
    {
        auto rows = std::make_shared<RowSet>(QList<ColumnInfo>{
            {QStringLiteral("ID"), FieldType::Integer},
            {QStringLiteral("NAME"), FieldType::VarWChar},
            {QStringLiteral("KANA"), FieldType::VarWChar},
            {QStringLiteral("ZIP"), FieldType::VarWChar},
            {QStringLiteral("ADDRESS"), FieldType::VarWChar},
            {QStringLiteral("TEL"), FieldType::VarWChar},
        });
        rows->reserve(kRows);
        const QStringList towns{QStringLiteral("東京都千代田区丸の内"),
                                QStringLiteral("大阪府大阪市北区梅田"),
                                QStringLiteral("愛知県名古屋市中村区名駅"),
                                QStringLiteral("福岡県福岡市博多区博多駅前")};
        for (int i = 1; i <= kRows; ++i)
            rows->appendRow({i, QStringLiteral("株式会社サンプル商事%1").arg(i),
                             QStringLiteral("サンプルショウジ%1").arg(i),
                             QStringLiteral("100-%1").arg(i % 10000, 4, 10, QLatin1Char('0')),
                             towns[i % towns.size()] + QStringLiteral("%1丁目%2番%3号")
                                                           .arg(i % 9 + 1)
                                                           .arg(i % 20 + 1)
                                                           .arg(i % 30 + 1),
                             QStringLiteral("03-%1-%2").arg(1000 + i % 9000).arg(i % 10000)});
        grid = std::make_unique<DataGrid>();
        QList<GridColumnDef> defs;
        const struct {
            const char* caption;
            const char* field;
            int width;
            int alignment;
        } columns[] = {{"ID", "ID", 600, 3},          {"顧客名", "NAME", 2400, 0},
                       {"フリガナ", "KANA", 2000, 0}, {"郵便番号", "ZIP", 1000, 0},
                       {"住所", "ADDRESS", 3600, 0},  {"電話番号", "TEL", 1500, 0}};
        for (const auto& c : columns) {
            GridColumnDef s;
            s.caption = QString::fromUtf8(c.caption);
            s.dataField = QString::fromLatin1(c.field);
            s.width = c.width;
            s.alignment = c.alignment;
            defs << s;
        }
        grid->setColumnDefs(defs);
        grid->setHeadFont(design::font(design::kPGothic, 9));
        grid->setFont(design::font(design::kPMincho, 9));
        grid->setDataSource(rows);
    }
};

List& list()
{
    static List l;
    return l;
}

FormPrintPreview* preparedPreview()
{
    FormPrintPreview* preview = FormPrintPreview::instance();
    preview->SetTitle(QStringLiteral("登録顧客一覧"), list().grid.get());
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

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    design::installFontSubstitutions();
    MessageBox::setTestMode(true); // a layout failure must not wait for a click
    Printer::setInstalledForTesting(std::nullopt);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
