// The filter box over a list of a million customers: the first keystroke
// (every row's texts searched), a keystroke that lengthens the text (only
// the rows still shown), and, once, what the filter's first use costs (each
// distinct shown text folded). The rows are made up in memory: names, their
// readings in katakana, addresses and telephone numbers, most of them
// distinct, as a long customer list has them.

#include "RowFilter.h"

#include <benchmark/benchmark.h>
#include <memory>

using namespace velmora;

namespace {

constexpr int kRows = 1000000;

std::unique_ptr<RowSet> makeList()
{
    static const QStringList surnames = {QStringLiteral("山田"), QStringLiteral("佐藤"),
                                         QStringLiteral("鈴木"), QStringLiteral("高橋"),
                                         QStringLiteral("田中"), QStringLiteral("伊藤"),
                                         QStringLiteral("渡辺"), QStringLiteral("中村"),
                                         QStringLiteral("小林"), QStringLiteral("加藤")};
    static const QStringList readings = {QStringLiteral("ヤマダ"),   QStringLiteral("サトウ"),
                                         QStringLiteral("スズキ"),   QStringLiteral("タカハシ"),
                                         QStringLiteral("タナカ"),   QStringLiteral("イトウ"),
                                         QStringLiteral("ワタナベ"), QStringLiteral("ナカムラ"),
                                         QStringLiteral("コバヤシ"), QStringLiteral("カトウ")};
    static const QStringList kinds = {QStringLiteral("商事"), QStringLiteral("工務店"),
                                      QStringLiteral("製作所"), QStringLiteral("ﾃｸﾉ"),
                                      QStringLiteral("ＡＢＣ")};
    static const QStringList kindReadings = {
        QStringLiteral("ショウジ"), QStringLiteral("コウムテン"), QStringLiteral("セイサクショ"),
        QStringLiteral("テクノ"), QStringLiteral("エービーシー")};
    auto rs = std::make_unique<RowSet>(QList<ColumnInfo>{
        {QStringLiteral("ID"), FieldType::Integer},
        {QStringLiteral("NAME"), FieldType::VarWChar},
        {QStringLiteral("YOMIGANA"), FieldType::VarWChar},
        {QStringLiteral("ADDRESS"), FieldType::VarWChar},
        {QStringLiteral("TELEPHONE"), FieldType::VarWChar},
    });
    rs->reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        const int s = i % 10, k = (i / 10) % 5, n = i / 50;
        rs->appendRow({i + 1, surnames[s] + kinds[k] + QString::number(n),
                       readings[s] + kindReadings[k] + QString::number(n),
                       QStringLiteral("東京都千代田区%1丁目%2番").arg(i % 97).arg(n),
                       QStringLiteral("03-%1-%2")
                           .arg(n % 10000, 4, 10, QLatin1Char('0'))
                           .arg(i % 10000, 4, 10, QLatin1Char('0'))});
    }
    return rs;
}

RowSet& list()
{
    static const std::unique_ptr<RowSet> rows = makeList();
    return *rows;
}

RowFilter& filter()
{
    static RowFilter f(&list(), {1, 2, 3, 4});
    return f;
}

void BM_RowFilterFirstUse(benchmark::State& state)
{
    list(); // made up before the clock starts
    for (auto _ : state) {
        RowFilter fresh(&list(), {1, 2, 3, 4});
        fresh.setText(QStringLiteral("や"));
        benchmark::DoNotOptimize(fresh.count());
    }
}

// Two texts neither of which contains the other: each keystroke searches
// every row.
void BM_RowFilterFirstKey(benchmark::State& state)
{
    RowFilter& f = filter();
    f.setText(QStringLiteral("x"));
    const QString texts[2] = {QStringLiteral("ﾔ"), QStringLiteral("か")};
    int i = 0;
    for (auto _ : state) {
        f.setText(texts[i++ % 2]);
        benchmark::DoNotOptimize(f.count());
    }
    state.counters["shown"] = f.count();
}

// One more character on a text already typed: the rows still shown only.
void BM_RowFilterNextKey(benchmark::State& state)
{
    RowFilter& f = filter();
    for (auto _ : state) {
        state.PauseTiming();
        f.setText(QStringLiteral("やま"));
        state.ResumeTiming();
        f.setText(QStringLiteral("やまだ"));
        benchmark::DoNotOptimize(f.count());
    }
    state.counters["shown"] = f.count();
}

// Widening again (a character taken back): every row searched.
void BM_RowFilterBackspace(benchmark::State& state)
{
    RowFilter& f = filter();
    for (auto _ : state) {
        state.PauseTiming();
        f.setText(QStringLiteral("03-12"));
        state.ResumeTiming();
        f.setText(QStringLiteral("03-1"));
        benchmark::DoNotOptimize(f.count());
    }
    state.counters["shown"] = f.count();
}

} // namespace

BENCHMARK(BM_RowFilterFirstUse)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RowFilterFirstKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowFilterNextKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowFilterBackspace)->Unit(benchmark::kMillisecond);
