// The customer list opened a second time over a slow line, from this PC's
// copy of it, at 10,000, 100,000 and 1,000,000 customers, beside its floors
// in the same run: the copy read from the local disk alone (no server), one
// round trip, and the changed rows alone over the line. The first open (the
// list read whole over the line, which writes the copy) is timed too, for
// what the copy saves.
//
// The line as velmora_link_bench makes it (scripts/slow-link.sh, as root;
// VELMORA_LINK_RIG picks the rig). Skips, saying why, where it cannot be
// made. The data goes in through the server cluster's Unix socket.

#include "ComponentError.h"
#include "Database.h"
#include "ListCopy.h"
#include "ListFollower.h"
#include "PgConnection.h"
#include "Schema.h"
#include "SlowLine.h"
#include "SqlCustomer.h"
#include "SqlUtility.h"
#include "UserRights.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using namespace velmora;
namespace slowline = velmora::bench::slowline;

namespace {

// CREATE ROLE and CREATE DATABASE take no IF NOT EXISTS, so the server must hold neither of these
// two names when the run starts.
const QString kDatabase = QStringLiteral("velmora_listcopy");
const QString kOwner = QStringLiteral("velmora_listcopy_owner");
const QString kLogin = QStringLiteral("velmora_listcopy_clerk");
constexpr int kChanged = 100; // customers another PC changes between two opens

// Empty while the run can go on. Once set it stays set, because nothing here clears it, and
// measure() hands it to every later benchmark.
QString s_skip;
std::shared_ptr<Database> s_owner;   // through the socket: the data, the other PC
std::shared_ptr<Database> s_session; // the office PC's, over the line
QString s_copies;                    // the office PC's cache folder
// Rows inserted so far, and also the last series number used. Nothing here deletes customers, so
// the sizes have to run from small to large: after 100,000 a run at 10,000 would fail
// requireRows().
int s_customers = 0;

// ------------------------------------------------------------ the line

bool makeLine(const QString& build)
{
    return slowline::up(build, &s_skip);
}

void removeLine(const QString& build)
{
    slowline::down(build);
}

QString linkUri(const QString& login)
{
    return slowline::linkUri(login, kDatabase);
}

using slowline::relay;
using slowline::roundTrips;
using slowline::socketUri;

bool prepareServer()
{
    try {
        {
            // The inner block ends the superuser's connection as soon as the role and its database
            // exist. What follows runs as the owner or the clerk.
            PgConnection superuser(
                socketUri(QStringLiteral("postgres"), QStringLiteral("postgres")));
            // CREATEROLE lets the owner make further roles without being a superuser. Names cannot
            // be bound as statement parameters, so they are quoted into the text.
            superuser.execute(QStringLiteral("CREATE ROLE %1 LOGIN CREATEROLE")
                                  .arg(PgConnection::quoteIdentifier(kOwner)),
                              {});
            superuser.execute(QStringLiteral("CREATE DATABASE %1 OWNER %2")
                                  .arg(PgConnection::quoteIdentifier(kDatabase),
                                       PgConnection::quoteIdentifier(kOwner)),
                              {});
        }
        const QString ownerUri = socketUri(kDatabase, kOwner);
        // The order matters: the tables come before the owner's session, and the clerk's rights
        // are granted before the clerk's own session is opened over the line.
        Schema::createOnServer(ownerUri);
        s_owner = std::make_shared<Database>(ownerUri, QString());
        UserRights(*s_owner).grant(kLogin, Rights::CustomerManager);
        s_session = std::make_shared<Database>(linkUri(kLogin), QString());
    } catch (const ComponentError& e) {
        s_skip = QStringLiteral("the server is not usable: ") + e.description();
        return false;
    }
    return true;
}

// ------------------------------------------------------------ the list

ListFollower::Source customerList()
{
    // The three functions capture nothing and look up s_session when they are called, so it must
    // be open for as long as a follower made from them is in use.
    ListFollower::Source source;
    source.read = [] { return SqlCustomer(s_session).GetCustomerList(); };
    source.changes = [](const ChangeMark& since) {
        return SqlCustomer(s_session).GetCustomerListChanges(since);
    };
    source.copy = [] {
        const DatabaseIdentity identity = SqlUtility(s_session).GetDatabaseIdentity();
        // localOpen() builds the same key from the same four parts. A change to one of them here
        // must be made there too, or it will look for a copy that was never written.
        return std::make_shared<ListCopy>(ListCopy::Key{identity.location, identity.layout,
                                                        s_session->login(),
                                                        QStringLiteral("FormCustomer")},
                                          s_copies);
    };
    return source;
}

// A new follower for each open, so the list is not carried over in memory from the open before;
// what a later open can start from is the copy under s_copies.
std::unique_ptr<ListFollower> follower()
{
    return std::make_unique<ListFollower>(customerList(),
                                          [] { return SqlUtility(s_session).GetChangeMark(); });
}

// `count` customers on the server, in statements of a hundred thousand.
void growTo(int count)
{
    // Going from 10,000 to 100,000 takes one statement (10001..100000), and from there to
    // 1,000,000 takes nine. When there are enough customers already the loop does nothing, but the
    // VACUUM below still runs.
    while (s_customers < count) {
        const int to = std::min(count, s_customers + 100000);
        std::fprintf(stderr, "customers %d..%d\n", s_customers + 1, to);
        // Both ends of generate_series are included, hence the + 1. The number g makes each row
        // distinct: 12345 gives the telephone 03-00012345, and every seventh row gets a billing
        // day text.
        s_owner->run(
            QStringLiteral("INSERT INTO CUSTOMER (NAME, YOMIGANA, ZIP, ADDRESS, TELEPHONE, FAX, "
                           "MEMO, BILLDAY, MADEUSER, MADEDATE, LASTUSER, LASTDATE, DELETEDFLAG) "
                           "SELECT '株式会社試験商事' || g, 'しけんしょうじ' || g, '100-0005', "
                           "'東京都千代田区丸の内1-9-' || g, '03-' || lpad((g % 100000000)::text, "
                           "8, '0'), '', CASE WHEN g % 7 = 0 THEN '月末締め' ELSE '' END, "
                           "NULL, ?, LOCALTIMESTAMP(0), ?, LOCALTIMESTAMP(0), 0 "
                           "FROM generate_series(?::integer, ?::integer) AS g"),
            {kOwner, kOwner, s_customers + 1, to});
        // Moved on only after the statement has returned, so a failed insert is not counted.
        s_customers = to;
    }
    // Gives the planner fresh statistics after the bulk insert. PostgreSQL refuses VACUUM inside a
    // transaction block, so it has to stay a statement of its own.
    s_owner->run(QStringLiteral("VACUUM ANALYZE CUSTOMER"));
}

// Another PC changes `kChanged` customers.
void changeSome()
{
    // Shared by all sizes and by both benchmarks that change rows, so no two calls write the same
    // memo text.
    static int round = 0;
    ++round;
    // The offset moves the block of changed rows about: with 10,000 customers round 1 starts at
    // 7919 % 5000 = 2919 and round 2 at 15838 % 5000 = 838. It stays below half the list, so a
    // full hundred rows always follow it at the sizes used here. max() keeps the divisor from
    // being zero, and ORDER BY ID makes the block definite.
    s_owner->run(QStringLiteral("UPDATE CUSTOMER SET MEMO = ?, LASTDATE = LOCALTIMESTAMP(0) "
                                "WHERE ID IN (SELECT ID FROM CUSTOMER ORDER BY ID "
                                "OFFSET ? LIMIT ?)"),
                 {QStringLiteral("%1 回目の変更").arg(round),
                  (round * 7919) % std::max(1, s_customers / 2), kChanged});
}

// ------------------------------------------------------------ measuring

using slowline::Figures;
using slowline::median;
// Keyed by the text nameOf() makes, such as "first open/10000". printTable() looks the figures up
// by the same words, so a name changed in one place must be changed in the other.
std::map<std::string, Figures> s_figures;

template <class Prepare, class Action>
void measure(benchmark::State& state, const std::string& name, Prepare&& prepare, Action&& action)
{
    slowline::measure(state, s_skip, s_figures[name], std::forward<Prepare>(prepare),
                      std::forward<Action>(action));
}

std::string nameOf(const char* what, int size)
{
    return std::string(what) + "/" + std::to_string(size);
}

void requireRows(const RowSet& rows, int size)
{
    if (rows.RecordCount() != size)
        throw ComponentError(
            QStringLiteral("the list has %1 rows, not %2").arg(rows.RecordCount()).arg(size));
}

// The first open: read whole over the line, the copy written after.
void firstOpen(benchmark::State& state, int size)
{
    // The only place customers are added. The other benchmarks of a size count on this one having
    // run before them, both for the number of rows and for the copy on disk.
    if (s_skip.isEmpty()) {
        try {
            growTo(size);
        } catch (const std::exception& e) {
            s_skip = QStringLiteral("the customers could not be made: ") +
                     QString::fromLocal8Bit(e.what());
        }
    }
    // The copies are deleted before each iteration; otherwise the second one could open from the
    // copy the first had written.
    measure(
        state, nameOf("first open", size), [] { QDir(s_copies).removeRecursively(); },
        [&] {
            // The wait for the copy is part of this action, while secondOpen() leaves it to the
            // next preparation. The last iteration leaves behind the copy that the later
            // benchmarks of this size read.
            auto list = follower();
            requireRows(*list->read(), size);
            if (list->readFromCopy())
                throw ComponentError(QStringLiteral("the first open came from a copy"));
            // The copy is written behind the list; the next open waits for it.
            list->copy()->wait();
        });
}

// The floor: the copy read from the local disk, nothing asked of the server.
void localOpen(benchmark::State& state, int size)
{
    measure(
        state, nameOf("local disk alone", size), [] {},
        [&] {
            const DatabaseIdentity identity = SqlUtility(s_session).GetDatabaseIdentity();
            ListCopy copy({identity.location, identity.layout, s_session->login(),
                           QStringLiteral("FormCustomer")},
                          s_copies);
            // Empty when nothing is kept under this key, which is reported as an error instead of
            // being timed as a very quick read.
            std::optional<ListCopy::Kept> kept = copy.load();
            if (!kept)
                throw ComponentError(QStringLiteral("no copy"));
            requireRows(*kept->rows, size);
        });
}

// The first iteration opens from the copy firstOpen() left. Changing customers updates rows and
// adds none, so the expected row count is the same with `changed` or without.
void secondOpen(benchmark::State& state, int size, bool changed)
{
    // The list stays open until the next iteration's preparation, which
    // waits for the copy written behind it: no part of the open.
    std::unique_ptr<ListFollower> list;
    // Waits before letting go of the list. On the first iteration there is no list yet and it does
    // nothing.
    auto settle = [&] {
        if (list && list->copy())
            list->copy()->wait();
        list.reset();
    };
    measure(
        state, nameOf(changed ? "second open, 100 changed" : "second open", size),
        [&] {
            settle();
            // Made only after the previous open's copy is finished, so the changes fall between
            // two opens and not into the writing of that copy.
            if (changed)
                changeSome();
        },
        [&] {
            list = follower();
            requireRows(*list->read(), size);
            if (!list->readFromCopy())
                throw ComponentError(QStringLiteral("the second open read the list whole"));
        });
    // No preparation follows the last iteration, so its copy is waited for here, before the next
    // benchmark starts.
    settle();
}

// The floor for the changed rows: their read alone over the line, since a
// mark taken just before.
void changesAlone(benchmark::State& state, int size)
{
    ChangeMark since;
    measure(
        state, nameOf("changed rows alone", size),
        [&] {
            // The mark must be taken before the change: taken after it, the read would find none
            // of the hundred rows. The action checks that it gets exactly kChanged.
            since = SqlUtility(s_session).GetChangeMark();
            changeSome();
        },
        [&] {
            const ListChanges changes = SqlCustomer(s_session).GetCustomerListChanges(since);
            if (!changes.rows || changes.rows->RecordCount() != kChanged)
                throw ComponentError(QStringLiteral("not the changed rows"));
        });
}

void oneRoundTrip(benchmark::State& state)
{
    // Connected outside the measured action, so the figure holds a statement and not a login. When
    // the run is skipped the pointer stays null, and the action relies on not being called then.
    std::unique_ptr<PgConnection> connection;
    if (s_skip.isEmpty())
        connection = std::make_unique<PgConnection>(linkUri(kLogin));
    measure(
        state, "one round trip", [] {},
        [&] { Query(connection->execute(QStringLiteral("SELECT 1"), {})).next(); });
}

void printTable(const std::vector<int>& sizes)
{
    // -1.0 stands for a benchmark that has no entry, for instance one filtered out on the command
    // line.
    auto m = [](const std::string& name) {
        const auto it = s_figures.find(name);
        return it == s_figures.end() ? -1.0 : median(it->second.ms);
    };
    auto t = [](const std::string& name) {
        const auto it = s_figures.find(name);
        return it == s_figures.end() ? -1.0 : median(it->second.trips);
    };
    std::printf("\nthe customer list over the line (%s ms each way, %s Mbit/s), medians in ms; "
                "one round trip %.1f ms\n\n",
                qPrintable(slowline::rig("VELMORA_LINK_DELAY_MS")),
                qPrintable(slowline::rig("VELMORA_LINK_RATE_MBIT")), m("one round trip"));
    std::printf("%10s %12s %12s %12s %12s %14s %12s %16s\n", "customers", "first open",
                "local disk", "second open", "(trips)", "2nd, 100 chg", "chg alone",
                "bound 1.5x+chg");
    for (const int size : sizes) {
        // The last column is worked out from these two: a local read of 40 ms and changed rows of
        // 20 ms give 1.5 * 40 + 20 = 80. If both were left out it shows -2.5, so a negative figure
        // means not measured.
        const double local = m(nameOf("local disk alone", size));
        const double changes = m(nameOf("changed rows alone", size));
        std::printf("%10d %12.1f %12.1f %12.1f %12.0f %14.1f %12.1f %16.1f\n", size,
                    m(nameOf("first open", size)), local, m(nameOf("second open", size)),
                    t(nameOf("second open", size)), m(nameOf("second open, 100 changed", size)),
                    changes, 1.5 * local + changes);
    }
    std::printf("\nsecond open: bound 1.5 x local disk alone = ");
    for (const int size : sizes)
        std::printf("%d: %.1f  ", size, 1.5 * m(nameOf("local disk alone", size)));
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    benchmark::Initialize(&argc, argv);
    QTemporaryDir build(QDir::tempPath() + QStringLiteral("/velmora-listcopy-XXXXXX"));
    // QTemporaryDir makes a folder only its owner can enter. This lets other accounts read and
    // enter it too, while writing stays with the owner.
    QFile::setPermissions(build.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                            QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                            QFile::ExeOther);
    s_copies = build.path() + QStringLiteral("/cache/lists");
    std::vector<int> sizes = {10000, 100000, 1000000};
    // 100000 keeps the two smaller sizes. Unset or empty keeps all three, and text that is no
    // number counts as 0, which leaves only the round trip.
    if (const QByteArray most = qgetenv("VELMORA_LISTCOPY_MOST"); !most.isEmpty())
        sizes.erase(
            std::remove_if(sizes.begin(), sizes.end(), [&](int s) { return s > most.toInt(); }),
            sizes.end());
    // The server is prepared only once the line is up, since the clerk's session goes over it.
    // Whichever step fails, the benchmarks are still registered and get the reason through s_skip.
    const bool made = makeLine(build.path()) && prepareServer();
    if (!made)
        std::printf("velmora_listcopy_bench: skipped: %s\n", qPrintable(s_skip));

    // The time reported is the one the benchmark sets itself, which keeps preparation out of it.
    // The fixed iteration count stops the library from repeating slow opens until it is satisfied.
    auto manual = [](benchmark::internal::Benchmark* b, int iterations) {
        b->UseManualTime()->Iterations(iterations)->Unit(benchmark::kMillisecond);
    };
    manual(benchmark::RegisterBenchmark("BM_Floor_OneRoundTrip", oneRoundTrip), 15);
    // Benchmarks run in the order they are registered, and here that order counts: the first open
    // makes the customers and the copy, and the opens without changes come before those with them.
    for (const int size : sizes) {
        const int few = size >= 1000000 ? 3 : 5;
        const std::string n = std::to_string(size);
        manual(benchmark::RegisterBenchmark(("BM_FirstOpen/" + n).c_str(),
                                            [size](benchmark::State& s) { firstOpen(s, size); }),
               size >= 1000000 ? 1 : 3);
        manual(benchmark::RegisterBenchmark(("BM_Floor_LocalDisk/" + n).c_str(),
                                            [size](benchmark::State& s) { localOpen(s, size); }),
               few);
        manual(benchmark::RegisterBenchmark(
                   ("BM_SecondOpen/" + n).c_str(),
                   [size](benchmark::State& s) { secondOpen(s, size, false); }),
               few);
        manual(benchmark::RegisterBenchmark(
                   ("BM_SecondOpenChanged/" + n).c_str(),
                   [size](benchmark::State& s) { secondOpen(s, size, true); }),
               few);
        manual(benchmark::RegisterBenchmark(("BM_Floor_ChangedRowsAlone/" + n).c_str(),
                                            [size](benchmark::State& s) { changesAlone(s, size); }),
               few);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Both sessions are closed before the line is taken down, and not left to the destruction of
    // globals after main().
    s_session.reset();
    s_owner.reset();
    if (made)
        printTable(sizes);
    // Runs even when the setup failed, as the line may be up although the server could not be
    // prepared.
    removeLine(build.path());
    return 0;
}
