// Writing a 100,000-row list as CSV, as the grid's context menu does: every
// shown cell as the grid formats it, quoted where needed, encoded. Built,
// not run by ctest.

#include "CsvWriter.h"
#include "DataGrid.h"
#include "GridSnapshot.h"
#include "GuiBench.h"

#include <QDateTime>
#include <benchmark/benchmark.h>
#include <memory>

using namespace velmora;

namespace {

constexpr int kRows = 100000;

// A product list as it comes from the server: texts with the odd comma,
// quote and line break, a yen price, a stock count, a date, a Null or two.
std::unique_ptr<DataGrid> productGrid()
{
    auto rs = std::make_shared<RowSet>(QList<ColumnInfo>{
        {QStringLiteral("ID"), FieldType::Integer},
        {QStringLiteral("PRODUCTNAME"), FieldType::VarWChar},
        {QStringLiteral("MAKER"), FieldType::VarWChar},
        {QStringLiteral("PRICE"), FieldType::Currency},
        {QStringLiteral("STOCK"), FieldType::Integer},
        {QStringLiteral("UPDATED"), FieldType::DateTime},
        {QStringLiteral("NOTE"), FieldType::VarWChar},
    });
    rs->reserve(kRows);
    const QDateTime base(QDate(2024, 4, 1), QTime(9, 30));
    for (int i = 1; i <= kRows; ++i)
        rs->appendRow(
            {i, QStringLiteral("製品%1 (標準品)").arg(i),
             i % 7 == 0 ? QStringLiteral("山田工業, 株式会社") : QStringLiteral("佐藤製作所"),
             qint64(i) * 37, i % 500, base.addSecs(qint64(i) * 600),
             i % 11 == 0   ? QVariant()
             : i % 13 == 0 ? QVariant(QStringLiteral("\"至急\"\n再入荷待ち"))
                           : QVariant(QStringLiteral("備考なし"))});
    auto grid = std::make_unique<DataGrid>();
    grid->setColumnDefs({
        {QStringLiteral("製品番号"), QStringLiteral("ID")},
        {QStringLiteral("製品名"), QStringLiteral("PRODUCTNAME")},
        {QStringLiteral("メーカー"), QStringLiteral("MAKER")},
        {QStringLiteral("単価"), QStringLiteral("PRICE"), GridPattern::Yen},
        {QStringLiteral("在庫"), QStringLiteral("STOCK"), GridPattern::Grouped},
        {QStringLiteral("更新日"), QStringLiteral("UPDATED"), GridPattern::Date},
        {QStringLiteral("備考"), QStringLiteral("NOTE")},
    });
    grid->setDataSource(rs);
    return grid;
}

DataGrid& grid()
{
    static const std::unique_ptr<DataGrid> g = productGrid();
    return *g;
}

void BM_CsvUtf8(benchmark::State& state)
{
    const CsvWriter writer(gridSnapshot(grid(), QString()));
    qsizetype bytes = 0;
    for (auto _ : state) {
        const CsvWriter::Result r = writer.render(CsvEncoding::Utf8Bom);
        bytes = r.bytes.size();
        benchmark::DoNotOptimize(r.bytes.constData());
    }
    state.counters["rows"] = kRows;
    state.counters["MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_CsvUtf8)->Unit(benchmark::kMillisecond);

void BM_CsvCp932(benchmark::State& state)
{
    const CsvWriter writer(gridSnapshot(grid(), QString()));
    for (auto _ : state) {
        const CsvWriter::Result r = writer.render(CsvEncoding::Cp932);
        if (r.unencodable)
            state.SkipWithError("unencodable text in the fixture");
        benchmark::DoNotOptimize(r.bytes.constData());
    }
    state.counters["rows"] = kRows;
}
BENCHMARK(BM_CsvCp932)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::runGuiBenchmarks(argc, argv);
}
