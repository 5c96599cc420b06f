// How long another PC's change takes to reach an open list: from the
// writer's commit to the list's patch, on a throwaway durable cluster, with
// the list woken by the server's notice on its session's socket against the
// list that only looks every 500 ms, side by side in one run. Each change is
// made at a random moment between two looks, as changes come. `statements`
// counts what the list's session sent from the commit to the patch (the
// server logs that login's statements), each one round trip.

#include "BenchServer.h"
#include "ChangeBell.h"
#include "ComponentError.h"
#include "Database.h"
#include "ListFollower.h"
#include "PgConnection.h"
#include "Schema.h"
#include "SqlCustomer.h"
#include "SqlUtility.h"
#include "UserRights.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace velmora;

namespace {

constexpr int kCustomers = 1000;
constexpr int kLookMs = 500; // the list window's timed look
const QString kDatabase = QStringLiteral("velmora_notify_bench");
const QString kOwner = QStringLiteral("velmora_bench_owner");
const QString kLogin = QStringLiteral("velmora_bench_clerk");

QString g_log;                       // the server's log
std::shared_ptr<Database> g_writer;  // the other PC
std::shared_ptr<Database> g_watcher; // the PC with the list open
QString g_skipped;
qint32 g_changed = 0;

void prepare(bench::BenchServer& server)
{
    QString why;
    if (!server.start(why)) {
        g_skipped = QStringLiteral("no PostgreSQL server could be started: ") + why;
        return;
    }
    try {
        const QString ownerUri = server.createDatabase(kDatabase, kOwner);
        Schema::createOnServer(ownerUri);
        g_writer = std::make_shared<Database>(ownerUri, QString());
        UserRights(*g_writer).grant(kLogin, Rights::CustomerStaff);
        PgConnection(server.uri(QStringLiteral("postgres"), QStringLiteral("postgres")))
            .execute(QStringLiteral("ALTER ROLE %1 SET log_statement = 'all'")
                         .arg(PgConnection::quoteIdentifier(kLogin)),
                     {});
        g_log = server.logPath();
        SqlCustomer customers(g_writer);
        g_writer->transact(Transaction::Write, [&] {
            for (int i = 0; i < kCustomers; ++i)
                g_changed =
                    customers.AddCustomer(QStringLiteral("顧客%1").arg(i), {}, {}, {}, {}, {}, {});
        });
        g_watcher = std::make_shared<Database>(server.uri(kDatabase, kLogin), QString());
    } catch (const ComponentError& e) {
        g_skipped = QStringLiteral("the server is not usable: ") + e.description();
    }
}

// The statements the server logged since `from` bytes into its log.
qint64 logSize()
{
    return QFileInfo(g_log).size();
}
int statementsSince(qint64 from)
{
    QFile file(g_log);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(from))
        return -1;
    const QByteArray text = file.readAll();
    return int(text.count("LOG:  statement: ") + text.count("LOG:  execute "));
}

void BM_ChangeReachesList(benchmark::State& state, bool woken)
{
    if (!g_skipped.isEmpty()) {
        state.SkipWithError(qPrintable(g_skipped));
        return;
    }
    ListFollower follower({[] { return SqlCustomer(g_watcher).GetCustomerList(); },
                           [](const ChangeMark& since) {
                               return SqlCustomer(g_watcher).GetCustomerListChanges(since);
                           }},
                          [] { return SqlUtility(g_watcher).GetChangeMark(); });
    follower.read();
    QEventLoop loop;
    bool waiting = false;
    const auto look = [&] {
        if (follower.follow().kind == ListFollower::Step::Patched && waiting) {
            waiting = false;
            loop.quit();
        }
    };
    QTimer looks;
    looks.setInterval(kLookMs);
    QObject::connect(&looks, &QTimer::timeout, look);
    std::unique_ptr<ChangeBell> bell;
    if (woken) {
        bell = std::make_unique<ChangeBell>(nullptr, [] { return g_watcher->noticeSocket(); });
        QObject::connect(bell.get(), &ChangeBell::rang, [&] {
            look();
            bell->rearm();
        });
        QObject::connect(&looks, &QTimer::timeout, bell.get(), &ChangeBell::rearm);
    }
    looks.start();
    int serial = 0;
    qint64 statements = 0;
    for (auto _ : state) {
        // Some time between two looks, the change is made.
        QTimer::singleShot(int(QRandomGenerator::global()->bounded(kLookMs)), &loop,
                           &QEventLoop::quit);
        loop.exec();
        SqlCustomer(g_writer).UpdateCustomer(g_changed, QStringLiteral("変更%1").arg(++serial), {},
                                             {}, {}, {}, {}, {});
        QElapsedTimer timer;
        timer.start();
        const qint64 logged = logSize();
        waiting = true;
        loop.exec();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        statements += statementsSince(logged);
    }
    state.counters["statements"] = double(statements) / double(state.iterations());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::BenchServer server;
    prepare(server);
    if (!g_skipped.isEmpty())
        std::printf("velmora_notify_bench: skipped: %s\n", qPrintable(g_skipped));
    benchmark::RegisterBenchmark("BM_ChangeReachesList/timed_looks", BM_ChangeReachesList, false)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(20)
        ->UseManualTime();
    benchmark::RegisterBenchmark("BM_ChangeReachesList/notice", BM_ChangeReachesList, true)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(20)
        ->UseManualTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_watcher.reset();
    g_writer.reset();
    return 0;
}
