// The closing run beside its floor: one SQL aggregate of the same sums (each
// customer's delivered lines per rate) on the same database, through the
// same connection. On a SQLite file and on an office server (a throwaway
// durable cluster, as a login holding the sales rights under the server's
// row-level security) in one run. Each iteration runs the closing of every
// customer, then (untimed) cancels it again. The server runs skip, saying
// why, when no cluster can be started.

#include "BenchServer.h"
#include "ComponentError.h"
#include "Database.h"
#include "OsLogin.h"
#include "Schema.h"
#include "SqlSales.h"
#include "Tax.h"
#include "UserRights.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <map>

using namespace velmora;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

const QString kDate = QStringLiteral("2026-04-30");
const QString kDatabase = QStringLiteral("velmora_closing_bench");
const QString kOwner = QStringLiteral("velmora_bench_owner");
const QString kLogin = QStringLiteral("velmora_bench_biller");

struct Engine {
    std::shared_ptr<Database> biller; // who closes
    std::shared_ptr<Database> owner;  // who fills
    QString skipped;
    int filledCustomers = 0;
};
std::map<std::string, Engine> g_engines;
QTemporaryDir* g_folder = nullptr;

// `customers` more customers closing at the month's end, each with `slips`
// delivered slips of `lines` lines: written as the server takes them (a new
// slip is entered, then delivered), a customer per statement group.
void fill(Database& db, int customers, int slips, int lines)
{
    Transaction transaction(db, Transaction::Write);
    const QVariant now = db.now();
    const QVariant day = db.toDatabase(QDateTime(QDate(2026, 4, 10), QTime(0, 0)));
    Query found = db.run(QStringLiteral("SELECT MIN(ID) FROM PRODUCT"));
    qint32 product = found.next() && !found.value(0).isNull() ? found.value(0).toInt() : 0;
    found = Query();
    if (product == 0)
        product = db.insert(QStringLiteral("INSERT INTO PRODUCT (PRODUCTNAME, YOMIGANA, PRICE, "
                                           "MEMO, MADEUSER, MADEDATE, LASTUSER, LASTDATE) VALUES "
                                           "('品', '', 100, '', ?, ?, ?, ?)"),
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
                               "LASTUSER, LASTDATE) VALUES (?, ?, ?, '', 0, ?, ?, ?, ?, ?, ?, ?, "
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
    db.run(QStringLiteral("UPDATE SLIP SET STATE = 1 WHERE STATE = 0"));
    transaction.commit();
}

// Timed: the closing. `floor_ms` the aggregate, `closing_ms` the run,
// `ratio` the one over the other.
void BM_ClosingRun(benchmark::State& state, const std::string& name)
{
    Engine& engine = g_engines[name];
    if (!engine.skipped.isEmpty()) {
        state.SkipWithError(qPrintable(engine.skipped));
        return;
    }
    const int customers = int(state.range(0));
    const int lines = int(state.range(1));
    // The series grow one database: each adds the customers it lacks.
    fill(*engine.owner, customers - engine.filledCustomers, 10, lines / 10);
    engine.filledCustomers = customers;
    Database& db = *engine.biller;
    SqlSales sales(engine.biller);
    const QVariant date = db.toDatabase(QDateTime(QDate(2026, 4, 30), QTime(0, 0)));
    double floorTotal = 0, closingTotal = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        qint64 sum = 0;
        {
            Transaction read(db, Transaction::Read);
            Query q = db.run(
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
        ClosingResult result;
        try {
            result = sales.RunClosing(kDate);
        } catch (const ComponentError& e) {
            state.SkipWithError(qPrintable(e.description()));
            return;
        }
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
    state.SetItemsProcessed(state.iterations() * customers * lines);
}

void registerEngine(const std::string& name)
{
    benchmark::RegisterBenchmark(("BM_ClosingRun/" + name).c_str(), BM_ClosingRun, name)
        ->Args({1000, 100})
        ->Args({10000, 100})
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
}

void prepareSqlite()
{
    Engine& engine = g_engines["sqlite"];
    try {
        engine.biller = std::make_shared<Database>(
            g_folder->path() + QStringLiteral("/closing.sqlite"), osLoginName());
        engine.owner = engine.biller;
    } catch (const ComponentError& e) {
        engine.skipped = e.description();
    }
}

void prepareServer(bench::BenchServer& server)
{
    Engine& engine = g_engines["postgresql"];
    QString why;
    if (!server.start(why)) {
        engine.skipped = QStringLiteral("no PostgreSQL server could be started: ") + why;
        return;
    }
    try {
        const QString ownerUri = server.createDatabase(kDatabase, kOwner);
        Schema::createOnServer(ownerUri);
        engine.owner = std::make_shared<Database>(ownerUri, QString());
        UserRights(*engine.owner).grant(kLogin, Rights::Sales | Rights::Billing | Rights::Closing);
        engine.biller = std::make_shared<Database>(server.uri(kDatabase, kLogin), QString());
    } catch (const ComponentError& e) {
        engine.skipped = QStringLiteral("the server is not usable: ") + e.description();
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QTemporaryDir folder;
    g_folder = &folder;
    prepareSqlite();
    bench::BenchServer server;
    prepareServer(server);
    if (!g_engines["postgresql"].skipped.isEmpty())
        std::printf("velmora_closing_bench: server runs skipped: %s\n",
                    qPrintable(g_engines["postgresql"].skipped));
    else
        std::printf("velmora_closing_bench: server: %s\n", qPrintable(server.durability()));
    registerEngine("sqlite");
    registerEngine("postgresql");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_engines.clear();
    return 0;
}
