// The closing run beside its floor: one SQL aggregate of the same sums (each
// customer's delivered lines per rate) on the same file. Each iteration runs
// the closing of every customer, then (untimed) cancels it again.

#include "SqlSales.h"
#include "Tax.h"
#include "UserRights.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>

using namespace velmora;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

const QString kDate = QStringLiteral("2026-04-30");

// `customers` customers closing at the month's end, each with `slips`
// delivered slips of `lines` lines.
void fill(Database& db, int customers, int slips, int lines)
{
    Transaction transaction(db, Transaction::Write);
    const QVariant now = db.now();
    const QVariant day = db.toDatabase(QDateTime(QDate(2026, 4, 10), QTime(0, 0)));
    const qint32 product = db.insert(
        QStringLiteral("INSERT INTO PRODUCT (PRODUCTNAME, YOMIGANA, PRICE, MEMO, MADEUSER, "
                       "MADEDATE, LASTUSER, LASTDATE) VALUES ('品', '', 100, '', ?, ?, ?, ?)"),
        {db.login(), now, db.login(), now});
    for (int c = 0; c < customers; ++c) {
        const qint32 customer = db.insert(
            QStringLiteral("INSERT INTO CUSTOMER (NAME, YOMIGANA, ZIP, ADDRESS, TELEPHONE, FAX, "
                           "MEMO, BILLDAY, MADEUSER, MADEDATE, LASTUSER, LASTDATE) VALUES "
                           "(?, '', '', '', '', '', '', 31, ?, ?, ?, ?)"),
            {QStringLiteral("顧客%1").arg(c), db.login(), now, db.login(), now});
        for (int s = 0; s < slips; ++s) {
            tax::Summer summer;
            QVariantList values;
            QStringList rows;
            for (int l = 0; l < lines; ++l) {
                const int rate = l % 3 == 0 ? 8 : 10;
                const qint64 price = 100 + (c * 7 + s * 13 + l) % 900;
                summer.add(rate, price);
                rows << QStringLiteral("(?, ?, ?, 1, ?, ?, ?, '')");
                values << 0 << l + 1 << product << price << rate << price;
            }
            const tax::Totals t = *summer.totals(tax::Rounding::Truncate);
            const qint32 slip = db.insert(
                QStringLiteral("INSERT INTO SLIP (CUSTOMERID, SLIPDATE, DELIVERYDATE, MEMO, STATE, "
                               "SALES10, TAX10, SALES8, TAX8, TOTAL, MADEUSER, MADEDATE, "
                               "LASTUSER, LASTDATE) VALUES (?, ?, ?, '', 1, ?, ?, ?, ?, ?, ?, ?, "
                               "?, ?)"),
                {customer, day, day, t.sales10, t.tax10, t.sales8, t.tax8, t.total(), db.login(),
                 now, db.login(), now});
            for (int l = 0; l < lines; ++l)
                values[l * 6] = slip;
            db.run(QStringLiteral("INSERT INTO SLIPLINE (SLIPID, LINENO, PRODUCTID, QUANTITY, "
                                  "UNITPRICE, TAXRATE, AMOUNT, MEMO) VALUES ") +
                       rows.join(u','),
                   values);
        }
    }
    transaction.commit();
}

// Timed: the closing. `floor_ms` the aggregate, `closing_ms` the run,
// `ratio` the one over the other.
void BM_ClosingRun(benchmark::State& state)
{
    QTemporaryDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/closing-XXXXXX"));
    auto db = std::make_shared<Database>(dir.path() + QStringLiteral("/closing.sqlite"),
                                         QStringLiteral("bench"));
    const int customers = int(state.range(0));
    const int lines = int(state.range(1));
    fill(*db, customers, 10, lines / 10);
    SqlSales sales(db);
    const QVariant date = db->toDatabase(QDateTime(QDate(2026, 4, 30), QTime(0, 0)));
    double floorTotal = 0, closingTotal = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        qint64 sum = 0;
        {
            Transaction read(*db, Transaction::Read);
            Query q = db->run(
                QStringLiteral("SELECT S.CUSTOMERID, SUM(CASE WHEN L.TAXRATE = 10 THEN L.AMOUNT "
                               "END), SUM(CASE WHEN L.TAXRATE = 8 THEN L.AMOUNT END) FROM "
                               "SLIPLINE L JOIN SLIP S ON S.ID = L.SLIPID WHERE S.STATE = 1 AND "
                               "S.DELETEDFLAG = 0 AND S.SLIPDATE <= ? GROUP BY S.CUSTOMERID"),
                {date});
            while (q.next())
                sum += q.value(1).toLongLong() + q.value(2).toLongLong();
            read.commit();
        }
        benchmark::DoNotOptimize(sum);
        floorTotal += seconds(start);
        start = Clock::now();
        const ClosingResult result = sales.RunClosing(kDate);
        const double run = seconds(start);
        closingTotal += run;
        state.SetIterationTime(run);
        if (result.made.size() != customers)
            state.SkipWithError("the closing missed customers");
        state.PauseTiming();
        sales.CancelClosing(kDate);
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["floor_ms"] = 1e3 * floorTotal / n;
    state.counters["closing_ms"] = 1e3 * closingTotal / n;
    state.counters["ratio"] = floorTotal > 0 ? closingTotal / floorTotal : 0;
}
BENCHMARK(BM_ClosingRun)
    ->Args({1000, 100})
    ->Args({10000, 100})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

namespace {

// Opening a slip of 100 lines and saving it again, on a file of 1,000
// customers' slips.
void BM_OpenAndSaveSlip100(benchmark::State& state)
{
    QTemporaryDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/slip-XXXXXX"));
    auto db = std::make_shared<Database>(dir.path() + QStringLiteral("/slip.sqlite"),
                                         QStringLiteral("bench"));
    fill(*db, 1000, 10, 10);
    SqlSales sales(db);
    SlipInput input;
    input.customerId = 1;
    input.slipDate = QStringLiteral("2026-04-12");
    for (int l = 0; l < 100; ++l)
        input.lines << SlipLineInput{
            1, QString::number(1 + l % 7), QString::number(100 + l), l % 3 == 0 ? 8 : 10, {}};
    const qint32 id = sales.AddSlip(input);
    int turn = 0;
    for (auto _ : state) {
        const SlipRecord slip = sales.GetSlip(id);
        input.lines[turn % 100].quantity = QString::number(1 + turn % 9);
        ++turn;
        sales.UpdateSlip(id, input, slip.version);
    }
}
BENCHMARK(BM_OpenAndSaveSlip100)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
