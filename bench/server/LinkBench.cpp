// A branch office over a slow line: each action a window takes, over the
// line scripts/slow-link.sh makes (a relay with a fixed delay and rate
// between two network namespaces), with the round trips the relay counted
// and the time it took, beside the floors on the same line in the same run:
// one round trip (SELECT 1 on an open session) for a single action, and for
// the list psql's COPY of the same rows and a SELECT of its first screenful.
// Another PC's change (made through the cluster's socket, off the line)
// until the office's open list shows it, woken by the server's notice, is
// timed beside the one round trip too.
//
// Run as root; the line is made at the start and removed at the end. Skips,
// saying why, where it cannot be made (not root, no ip). The office side is
// entered by this process's own thread (setns), so every connection it makes
// goes through the relay; setting up the data goes through the server
// cluster's Unix socket instead, which no namespace separates.

#include "ChangeBell.h"
#include "ComponentError.h"
#include "Database.h"
#include "ListFollower.h"
#include "ListReads.h"
#include "PgConnection.h"
#include "SampleData.h"
#include "Schema.h"
#include "SlowLine.h"
#include "SqlCustomer.h"
#include "SqlProduct.h"
#include "SqlSales.h"
#include "SqlUtility.h"
#include "UserRights.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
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

// The smallest list size, and the one the actions are measured on. It also sets the row counts the
// list checks demand, the size of a batch in growTo, and which size keeps the plain
// BM_Floor_ListCopy name, so changing it reaches all of those.
constexpr int kCustomers = 10000;
const QString kDatabase = QStringLiteral("velmora_link");
const QString kOwner = QStringLiteral("velmora_link_owner");
const QString kLogin = QStringLiteral("velmora_link_clerk");
// Shared by the first-rows floor and the COPY floor, so both read the same columns in the same
// order. The ORDER BY has to stay last: BM_Floor_ListFirstRows appends " LIMIT 50" to it, and the
// COPY floor wraps it in parentheses.
const char* const kListSelect =
    "SELECT ID, NAME, YOMIGANA, ZIP, ADDRESS, TELEPHONE, FAX, MEMO, BILLDAY, MADEUSER, "
    "MADEDATE, LASTUSER, LASTDATE, DELETEDFLAG, VERSION FROM CUSTOMER ORDER BY ID";

QString s_skip;                          // why nothing can run, when the line could not be made
std::shared_ptr<Database> s_session;     // the office PC's open session
std::shared_ptr<Database> s_other;       // another PC's, off the line
std::shared_ptr<Database> s_listSession; // and its lists' own
// Zero means not found: prepareData takes a zero here as a reason to skip the whole run.
qint32 s_customer = 0, s_product = 0, s_receipt = 0;
// The sales actions' customers: one whose slips are entered, delivered and
// countered; one who pays; one whose closing day (the 15th) is his alone.
qint32 s_seller = 0, s_payer = 0, s_closed = 0;
// Belongs to s_seller and is not delivered by any benchmark here, so BM_SaveSlip can go on
// changing it. BM_OpenSlipEditor expects it to hold kSlipLines lines, which BM_SaveSlip keeps by
// saving the same number again.
qint32 s_slip = 0; // an entered slip of kSlipLines lines
constexpr int kSlipLines = 100;
// Tied to three other values in prepareData: BILLDAY 15, set for s_closed alone; BILLDAY 16, given
// to whoever had 15 before; and the delivered slips dated 2026-06-01, which fall before this day.
// Move one and the closing may make no invoice, or several.
const QString kClosingDay = QStringLiteral("2026-06-15");

// ------------------------------------------------------------ the line

bool makeLine(const QString& build)
{
    // Passes s_skip by address, so a reason for failure can be left there for main to print and
    // for the benchmarks to report.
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

// A slip of kSlipLines lines of the first product, at its price.
SlipInput slipOf(qint32 customer, const QString& date, int quantity = 1)
{
    // The lines differ only in their text, 明細 1 to 明細 100; product and quantity are the same on
    // all of them. s_product must have been found first, so prepareData calls this only after its
    // checks.
    SlipInput slip;
    slip.customerId = customer;
    slip.slipDate = date;
    for (int i = 0; i < kSlipLines; ++i)
        slip.lines << SlipLineInput{
            s_product, QString::number(quantity), {}, 0, QStringLiteral("明細 %1").arg(i + 1)};
    return slip;
}

// Builds the database from nothing, in an order that matters: role and database, schema, rights,
// data, then the particular rows the benchmarks use, and last the sessions over the line. A
// ComponentError at any step ends it with the reason in s_skip; nothing is undone here, and main
// still takes the line down afterwards.
bool prepareData()
{
    try {
        {
            // Connects to the postgres database because the one to be measured does not exist yet.
            // The inner block closes this superuser session before the owner makes the schema.
            PgConnection superuser(
                socketUri(QStringLiteral("postgres"), QStringLiteral("postgres")));
            superuser.execute(QStringLiteral("CREATE ROLE %1 LOGIN CREATEROLE")
                                  .arg(PgConnection::quoteIdentifier(kOwner)),
                              {});
            superuser.execute(QStringLiteral("CREATE DATABASE %1 OWNER %2")
                                  .arg(PgConnection::quoteIdentifier(kDatabase),
                                       PgConnection::quoteIdentifier(kOwner)),
                              {});
        }
        const QString ownerUri = socketUri(kDatabase, kOwner);
        Schema::createOnServer(ownerUri);
        auto owner = std::make_shared<Database>(ownerUri, QString());
        // No CREATE ROLE for the clerk is issued here, so this grant has to come before the first
        // connection under kLogin further down. The rights cover what the benchmarks do as that
        // login: customers, stock, slips, payments and closings.
        UserRights(*owner).grant(kLogin, Rights::CustomerManager | Rights::StockManager |
                                             Rights::Sales | Rights::Billing | Rights::Closing);
        std::fprintf(stderr, "generating %d customers on the server\n", kCustomers);
        SampleData::generate(*owner, kCustomers);
        // Run after the bulk load, so the planner has statistics for the new rows before anything
        // is timed. PostgreSQL refuses VACUUM inside a transaction block, so this statement must
        // stay on its own.
        owner->run(QStringLiteral("VACUUM ANALYZE"));
        // One row of three values. MIN over no rows gives NULL, which toInt turns into 0, and that
        // is what the check below looks for. The receipt must have a positive number, belong to no
        // slip and be of a live product, so that it can be confirmed and cancelled again and
        // again.
        Query ids(owner->run(QStringLiteral(
            "SELECT (SELECT MIN(ID) FROM CUSTOMER WHERE DELETEDFLAG = 0), "
            "(SELECT MIN(ID) FROM PRODUCT WHERE DELETEDFLAG = 0), "
            "(SELECT MIN(ID) FROM STOCK WHERE NUMBER > 0 AND DELETEDFLAG = 0 AND SLIPID IS NULL "
            "AND PRODUCTID IN (SELECT ID FROM PRODUCT WHERE DELETEDFLAG = 0))")));
        ids.next();
        s_customer = ids.value(0).toInt();
        s_product = ids.value(1).toInt();
        s_receipt = ids.value(2).toInt();
        if (!s_customer || !s_product || !s_receipt) {
            s_skip = QStringLiteral("the generated data has no live customer, product or receipt");
            return false;
        }
        // Leaves out s_customer, whom the customer benchmarks delete and rename, so the sales
        // benchmarks work on customers those do not touch.
        ids = Query(owner->run(
            QStringLiteral(
                "SELECT ID FROM CUSTOMER WHERE DELETEDFLAG = 0 AND ID <> ? ORDER BY ID LIMIT 3"),
            {s_customer}));
        // The three are filled in order, seller, payer, closed. With only two rows s_closed stays
        // 0, so testing that one alone covers all three.
        for (qint32* id : {&s_seller, &s_payer, &s_closed})
            if (ids.next())
                *id = ids.value(0).toInt();
        ids = Query();
        if (!s_closed) {
            s_skip = QStringLiteral("the generated data has too few live customers");
            return false;
        }
        // Empties closing day 15 before giving it to s_closed. In the other order the first
        // statement would move s_closed to 16 as well, and the closing would find nobody.
        owner->run(QStringLiteral("UPDATE CUSTOMER SET BILLDAY = 16 WHERE BILLDAY = 15"));
        owner->run(QStringLiteral("UPDATE CUSTOMER SET BILLDAY = 15 WHERE ID = ?"), {s_closed});
        SqlSales sales(owner);
        s_slip = sales.AddSlip(slipOf(s_seller, QStringLiteral("2026-06-01")));
        // Five delivered slips of 100 lines each, 500 lines in all, give the closing something to
        // bill. They must be delivered here, as the closing benchmarks add no slips of their own.
        for (int i = 0; i < 5; ++i)
            sales.DeliverSlip(sales.AddSlip(slipOf(s_closed, QStringLiteral("2026-06-01"))));
        s_session = std::make_shared<Database>(linkUri(kLogin), QString());
        // The owner's session came through the Unix socket, so changes made on it add nothing to
        // the relay's count. That is what lets followChange count the office's trips alone.
        s_other = owner;
        s_listSession = std::make_shared<Database>(linkUri(kLogin), QString());
        bench::streamListsOn(s_listSession);
    } catch (const ComponentError& e) {
        s_skip = QStringLiteral("the server is not usable: ") + e.description();
        return false;
    }
    return true;
}

// ------------------------------------------------------------ measuring

using slowline::Figures;
using slowline::median;
// The key is the benchmark's own name, mostly its __func__, and printTable and printLongerLists
// look figures up by the same text. Renaming a benchmark function without changing its row there
// drops it from the table silently. References into a std::map stay valid as other entries are
// added, so a benchmark may hold its Figures throughout.
std::map<std::string, Figures> s_figures; // by benchmark name

// Binds the shared measuring loop to this file's s_skip and to the figures kept under name. The
// work is split in two: prepare brings the data into the state the action needs, and action is
// what the window would do.
template <class Prepare, class Action>
void measure(benchmark::State& state, const std::string& name, Prepare&& prepare, Action&& action)
{
    slowline::measure(state, s_skip, s_figures[name], std::forward<Prepare>(prepare),
                      std::forward<Action>(action));
}

// The prepare step for actions that can be repeated without putting anything back.
void nothing() {}

void BM_Floor_OneRoundTrip(benchmark::State& state)
{
    // Opened outside the measured action, so the handshake does not count towards the one round
    // trip. With a reason in s_skip there is no line to connect over, and the pointer stays null.
    std::unique_ptr<PgConnection> connection;
    if (s_skip.isEmpty())
        connection = std::make_unique<PgConnection>(linkUri(kLogin));
    measure(state, __func__, nothing,
            [&] { Query(connection->execute(QStringLiteral("SELECT 1"), {})).next(); });
}

// Connecting alone: the handshake and the server's start-up answer.
void BM_Floor_Connect(benchmark::State& state)
{
    std::unique_ptr<PgConnection> connection;
    // The old connection is dropped in prepare. Otherwise the assignment in the action would also
    // close the previous one, and the floor would hold a disconnect as well as a connect.
    measure(
        state, __func__, [&] { connection.reset(); },
        [&] { connection = std::make_unique<PgConnection>(linkUri(kLogin)); });
    connection.reset();
}

void BM_LogIn(benchmark::State& state)
{
    std::shared_ptr<Database> database;
    // As with the bare connect, the previous session is let go in prepare, so the action opens a
    // new one rather than also closing an old one. Compared with BM_Floor_Connect, the difference
    // is what the user name and rights cost.
    measure(
        state, __func__, [&] { database.reset(); },
        [&] {
            // What the first window does: the shared session, then who the
            // user is and what they may do.
            database = std::make_shared<Database>(linkUri(kLogin), QString());
            SqlUtility utility(database);
            benchmark::DoNotOptimize(utility.GetUserName());
            benchmark::DoNotOptimize(utility.GetUserRights());
        });
    database.reset();
}

void BM_OpenCustomerEditor(benchmark::State& state)
{
    measure(state, __func__, nothing, [] {
        SqlCustomer customers(s_session);
        benchmark::DoNotOptimize(customers.GetCustomer(s_customer).version);
    });
}

void BM_SaveCustomer(benchmark::State& state)
{
    // The version is read again before a save, because the save before it has moved the row on and
    // an old version would no longer match. The count goes into the memo (1 回目, 2 回目, ...), so a
    // save really changes the row.
    qint32 version = 0;
    int n = 0;
    measure(
        state, __func__, [&] { version = SqlCustomer(s_session).GetCustomer(s_customer).version; },
        [&] {
            SqlCustomer customers(s_session);
            customers.UpdateCustomer(
                s_customer, QStringLiteral("株式会社回線試験"), QStringLiteral("かいせんしけん"),
                QStringLiteral("100-0005"), QStringLiteral("東京都千代田区丸の内1-9-1"),
                QStringLiteral("03-0000-0000"), {}, QStringLiteral("%1 回目").arg(++n), version);
        });
}

void BM_DeleteCustomer(benchmark::State& state)
{
    qint32 version = 0;
    measure(
        state, __func__,
        [&] {
            // Live again before each delete.
            SqlCustomer customers(s_session);
            // The call without a version puts the customer back whatever version it is at. An
            // error is passed over, as on the first round, when the customer is already live. The
            // version is read after this step, since the undelete may change it.
            try {
                customers.UndeleteCustomer(s_customer);
            } catch (const ComponentError&) {
            }
            version = customers.GetCustomer(s_customer).version;
        },
        [&] { SqlCustomer(s_session).DeleteCustomer(s_customer, version); });
}

void BM_UndeleteCustomer(benchmark::State& state)
{
    qint32 version = 0;
    measure(
        state, __func__,
        [&] {
            SqlCustomer customers(s_session);
            // The mirror of BM_DeleteCustomer: deleted first without a version, then the version
            // is read for the action.
            try {
                customers.DeleteCustomer(s_customer);
            } catch (const ComponentError&) {
            }
            version = customers.GetCustomer(s_customer).version;
        },
        [&] { SqlCustomer(s_session).UndeleteCustomer(s_customer, version); });
    // Leaves s_customer live, because benchmarks that run later, such as BM_FollowCustomerList,
    // edit the same customer.
    try {
        SqlCustomer(s_session).UndeleteCustomer(s_customer);
    } catch (const ComponentError&) {
    }
}

void BM_ConfirmReceipt(benchmark::State& state)
{
    qint32 version = 0;
    measure(
        state, __func__,
        [&] {
            SqlProduct products(s_session);
            // A receipt can be confirmed again only after its confirmation is cancelled. On the
            // first round there may be nothing to cancel, and that error is passed over. The
            // version is read after the cancel, so it is the one the confirm will meet.
            try {
                products.CancelStockConfirm(s_receipt);
            } catch (const ComponentError&) {
            }
            version = products.GetStock(s_receipt).version;
        },
        [&] { SqlProduct(s_session).ConfirmStock(s_receipt, version); });
}

void BM_CheckStock(benchmark::State& state)
{
    measure(state, __func__, nothing,
            [] { benchmark::DoNotOptimize(SqlProduct(s_session).CheckStock(s_product, 1)); });
}

void BM_CustomerList(benchmark::State& state)
{
    measure(state, __func__, nothing, [&] {
        auto rows = SqlCustomer(s_session).GetCustomerList();
        // Half of 10,000, so 5,000 rows pass: a list that leaves some generated customers out is
        // accepted, while an empty or badly cut one fails the benchmark instead of showing a
        // flattering time.
        if (rows->RecordCount() < kCustomers / 2)
            throw ComponentError(QStringLiteral("the list is short"));
    });
}

// ------------------------------------------------------------ the sales windows

// What the slip editor reads when it opens a slip: the products and the
// office's rounding for new lines, the slip, the customers to choose from.
void BM_OpenSlipEditor(benchmark::State& state)
{
    measure(state, __func__, nothing, [] {
        const SlipEditing editing = SqlSales(s_session).GetSlipEditing(s_slip);
        // The slip is tested for being there before its lines are counted. The check is on sizes
        // already read, so it costs no round trip.
        if (!editing.slip || editing.slip->lines.size() != kSlipLines ||
            editing.customers.size() < kCustomers / 2)
            throw ComponentError(QStringLiteral("the editor's reads are short"));
    });
}

void BM_SaveSlip(benchmark::State& state)
{
    qint32 version = 0;
    int n = 0;
    measure(
        state, __func__, [&] { version = SqlSales(s_session).GetSlip(s_slip).version; },
        [&] {
            // The quantity swaps between 2 and 1: n = 1 gives 1 + 1 = 2, n = 2 gives 1 + 0 = 1.
            // The slip was entered with quantity 1, so the first save changes it too, and no save
            // repeats the one before.
            SqlSales(s_session).UpdateSlip(
                s_slip, slipOf(s_seller, QStringLiteral("2026-06-01"), 1 + (++n % 2)), version);
        });
}

void BM_DeliverSlip(benchmark::State& state)
{
    qint32 slip = 0, version = 0;
    measure(
        state, __func__,
        [&] {
            // Delivery uses a slip up, so a new one of 100 lines is entered for the next delivery,
            // and it stays behind afterwards. They are s_seller's, so they do not swell the
            // invoice of s_closed that the closing benchmarks measure.
            SqlSales sales(s_session);
            slip = sales.AddSlip(slipOf(s_seller, QStringLiteral("2026-06-01")));
            version = sales.GetSlip(slip).version;
        },
        [&] { SqlSales(s_session).DeliverSlip(slip, version); });
}

void BM_CounterSlip(benchmark::State& state)
{
    qint32 slip = 0, version = 0;
    measure(
        state, __func__,
        [&] {
            // A counter-slip needs a delivered slip, so this enters and delivers one first. The
            // version is read last, after the delivery has changed the slip; read any earlier it
            // would be out of date for the action.
            SqlSales sales(s_session);
            slip = sales.AddSlip(slipOf(s_seller, QStringLiteral("2026-06-01")));
            sales.DeliverSlip(slip);
            version = sales.GetSlip(slip).version;
        },
        [&] { SqlSales(s_session).CounterSlip(slip, QString(), version); });
}

void BM_AddPayment(benchmark::State& state)
{
    measure(state, __func__, nothing, [] {
        // Payments are not removed again and pile up on s_payer, a customer no other benchmark
        // here uses.
        SqlSales(s_session).AddPayment(s_payer, QStringLiteral("2026-06-20"),
                                       QStringLiteral("1000"), 0, QStringLiteral("回線試験"));
    });
}

// The invoice list's invoice: its sums and its slips.
void BM_OpenInvoice(benchmark::State& state)
{
    qint32 bill = 0;
    measure(
        state, __func__,
        [&] {
            // One invoice serves all the rounds, as opening it changes nothing. The closing day is
            // cancelled first in case an earlier benchmark left it closed. value(0) gives 0 when
            // the closing made no invoice, and the next prepare then tries again.
            if (!bill) {
                SqlSales sales(s_session);
                try {
                    sales.CancelClosing(kClosingDay);
                } catch (const ComponentError&) {
                }
                bill = sales.RunClosing(kClosingDay).made.value(0);
            }
        },
        [&] {
            if (SqlSales(s_session).GetBill(bill).slips.isEmpty())
                throw ComponentError(QStringLiteral("the invoice holds no slips"));
        });
}

void BM_RunClosing(benchmark::State& state)
{
    // The day is reopened in prepare so that it can be closed again. An error there, as when the
    // day is not closed yet, is passed over.
    measure(
        state, __func__,
        [] {
            try {
                SqlSales(s_session).CancelClosing(kClosingDay);
            } catch (const ComponentError&) {
            }
        },
        [] {
            // Exactly one is expected because prepareData left closing day 15 to s_closed alone.
            // Any other count would mean the time is for a different amount of work.
            if (SqlSales(s_session).RunClosing(kClosingDay).made.size() != 1)
                throw ComponentError(QStringLiteral("the closing made other than one invoice"));
        });
}

void BM_CancelBill(benchmark::State& state)
{
    qint32 bill = 0, version = 0;
    measure(
        state, __func__,
        [&] {
            SqlSales sales(s_session);
            // Starts from an open day whatever the last benchmark or round left, makes the invoice
            // anew and reads its version. The action then cancels that one invoice rather than the
            // whole closing day.
            try {
                sales.CancelClosing(kClosingDay);
            } catch (const ComponentError&) {
            }
            bill = sales.RunClosing(kClosingDay).made.value(0);
            version = sales.GetBill(bill).version;
        },
        [&] { SqlSales(s_session).CancelBill(bill, version); });
}

// The first screenful alone, in one statement on an open session.
void BM_Floor_ListFirstRows(benchmark::State& state)
{
    // Session opened beforehand, as for the SELECT 1 floor, so that only the statement and its 50
    // rows are measured.
    std::unique_ptr<PgConnection> connection;
    if (s_skip.isEmpty())
        connection = std::make_unique<PgConnection>(linkUri(kLogin));
    measure(state, __func__, nothing, [&] {
        Query(
            connection->execute(QString::fromLatin1(kListSelect) + QStringLiteral(" LIMIT 50"), {}))
            .next();
    });
}

// Declared ahead so that the plain benchmark can pass its own __func__ as the key, while
// registerLongerLists passes names with the size added.
void BM_Floor_ListCopyNamed(benchmark::State& state, const std::string& name);

// psql's COPY of the list's rows in an open session; psql's own timing.
void BM_Floor_ListCopy(benchmark::State& state)
{
    BM_Floor_ListCopyNamed(state, __func__);
}

// Drives one psql process through its standard input and output: connects, switches timing on,
// then runs the COPY once per iteration. The time reported is the one psql prints, not one
// measured around the pipe. With no psql found in the usual versioned directories, newest first,
// the one on the PATH is taken.
void BM_Floor_ListCopyNamed(benchmark::State& state, const std::string& name)
{
    if (!s_skip.isEmpty()) {
        state.SkipWithError(qPrintable(s_skip));
        return;
    }
    const QString psql = [] {
        for (const char* version : {"17", "16", "15", "14", "13"}) {
            const QString candidate =
                QStringLiteral("/usr/lib/postgresql/%1/bin/psql").arg(QLatin1String(version));
            if (QFile::exists(candidate))
                return candidate;
        }
        return QStringLiteral("psql");
    }();
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A child process starts in the network namespace of the thread that starts it, so this psql
    // goes through the relay too. -X keeps a user's psqlrc from changing the output, and
    // ON_ERROR_STOP makes psql exit on an error, which run notices instead of waiting for a time
    // that will not come.
    process.start(psql, {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                         QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"), linkUri(kLogin)});
    if (!process.waitForStarted()) {
        state.SkipWithError("psql did not start");
        return;
    }
    // The rows go to /dev/null while the timing lines still arrive on standard output, so the pipe
    // carries little more than what run looks for.
    process.write("\\o /dev/null\n\\timing on\n");
    // Sends one statement and reads on until its timing line, returning milliseconds: "Time:
    // 812.345 ms" loses its first 6 characters, and the text before the next space gives 812.345.
    // Other lines, error texts among them, are skipped. Returns -1 if psql has ended or says
    // nothing for 120 seconds.
    auto run = [&](const QByteArray& statement) -> double {
        process.write(statement + '\n');
        for (;;) {
            while (process.canReadLine()) {
                const QByteArray line = process.readLine();
                if (line.startsWith("Time: "))
                    return line.mid(6).split(' ').value(0).toDouble();
            }
            if (process.state() != QProcess::Running || !process.waitForReadyRead(120000))
                return -1;
        }
    };
    // Waits until the session is up before the first iteration, so the handshake is in neither the
    // time nor the count of the first COPY.
    if (run("SELECT 1;") < 0) {
        state.SkipWithError("psql could not connect");
        return;
    }
    Figures& figures = s_figures[name];
    const QByteArray copy = QByteArrayLiteral("COPY (") + kListSelect + ") TO STDOUT;";
    for (auto _ : state) {
        // The count is cleared just before the COPY and read just after it, so it holds this
        // iteration's trips alone.
        relay("reset");
        const double ms = run(copy);
        const double trips = double(roundTrips());
        if (ms < 0) {
            state.SkipWithError("psql failed");
            break;
        }
        // Google Benchmark takes seconds here, while the figures are kept in milliseconds.
        state.SetIterationTime(ms / 1000);
        figures.ms.push_back(ms);
        figures.trips.push_back(trips);
    }
    // End of input makes psql quit by itself; it is killed only if it has not done so within 10
    // seconds.
    process.closeWriteChannel();
    if (!process.waitForFinished(10000))
        process.kill();
    state.counters["round_trips"] = median(figures.trips);
    state.counters["ms"] = median(figures.ms);
}

// Another PC's change, from its commit until the list open at the office
// shows it: the server's notice wakes the list (ChangeBell), which reads what
// changed since its mark. A timed look every 500 ms, as the list window's,
// stands in for a notice that never came.
template <class Change>
void followChange(benchmark::State& state, const char* name, ListFollower::Source source,
                  Change&& change)
{
    if (!s_skip.isEmpty()) {
        state.SkipWithError(qPrintable(s_skip));
        return;
    }
    Figures& figures = s_figures[name];
    // The lists' reads, the change mark and the bell's socket all use s_session, so what is
    // counted is the traffic of one office session.
    ListFollower follower(std::move(source), [] { return SqlUtility(s_session).GetChangeMark(); });
    QEventLoop loop;
    bool waiting = false;
    ChangeBell bell(nullptr, [] { return s_session->noticeSocket(); });
    // Runs for a notice and for the timed look alike. Only a look that patched the list while a
    // change is awaited ends the wait; one that finds nothing leaves the loop running. The bell is
    // rearmed after both, so that the next notice can ring it.
    const auto look = [&] {
        if (follower.follow().kind == ListFollower::Step::Patched && waiting) {
            waiting = false;
            loop.quit();
        }
        bell.rearm();
    };
    QObject::connect(&bell, &ChangeBell::rang, look);
    QTimer looks;
    // The timer runs freely and is not restarted by a change. If a notice is lost, the next look
    // comes up to 500 ms later, so a median near such times would show that the notices are not
    // arriving.
    looks.setInterval(500);
    QObject::connect(&looks, &QTimer::timeout, look);
    try {
        // The list must be read once in full before the first change, as later looks bring only
        // what changed since that read.
        follower.read();
        looks.start();
        for (auto _ : state) {
            // Whatever the last change left (its notice, a late look) is
            // done with before the line's count starts again.
            QThread::msleep(100);
            QCoreApplication::processEvents();
            relay("reset");
            // The change returns once it is made, and only then does the clock start, so the time
            // the other PC spends saving is left out. The looks run from the event loop, so
            // waiting is set before the loop is entered.
            change();
            QElapsedTimer timer;
            timer.start();
            waiting = true;
            loop.exec();
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            state.SetIterationTime(ms / 1000);
            figures.ms.push_back(ms);
            figures.trips.push_back(double(roundTrips()));
        }
    } catch (const ComponentError& e) {
        state.SkipWithError(qPrintable(e.description()));
        return;
    }
    state.counters["round_trips"] = median(figures.trips);
    state.counters["ms"] = median(figures.ms);
}

void BM_FollowCustomerList(benchmark::State& state)
{
    int n = 0;
    followChange(state, __func__,
                 {[] { return SqlCustomer(s_session).GetCustomerList(); },
                  [](const ChangeMark& since) {
                      return SqlCustomer(s_session).GetCustomerListChanges(since);
                  }},
                 [&] {
                     // The memo carries a new number at each change, so there is something for the
                     // office's list to patch. Saved on s_other, it does not pass the relay.
                     SqlCustomer(s_other).UpdateCustomer(
                         s_customer, QStringLiteral("株式会社回線試験"), {}, {}, {}, {}, {},
                         QStringLiteral("他の PC から %1 回目").arg(++n));
                 });
}

void BM_FollowStockList(benchmark::State& state)
{
    // The receipt is brought to unconfirmed first, since BM_ConfirmReceipt may have left it
    // confirmed. From there the flag keeps step with the data: the first change confirms, the
    // second cancels, the third confirms again.
    bool confirmed = false;
    try {
        SqlProduct(s_other).CancelStockConfirm(s_receipt);
    } catch (const ComponentError&) {
    }
    followChange(state, __func__,
                 {[] { return SqlProduct(s_session).GetStockList(0, {}, {}, {}, {}); },
                  [](const ChangeMark& since) {
                      return SqlProduct(s_session).GetStockListChanges(since, 0, {}, {}, {}, {});
                  },
                  QStringLiteral("PRODUCTID"), QStringLiteral("PRODUCTNAME")},
                 [&] {
                     SqlProduct products(s_other);
                     if (confirmed)
                         products.CancelStockConfirm(s_receipt);
                     else
                         products.ConfirmStock(s_receipt);
                     // Flipped after the call has succeeded, so an error does not put the flag out
                     // of step with the receipt.
                     confirmed = !confirmed;
                 });
}

// Fixed counts keep a run over a slow line short and predictable. UseManualTime makes the library
// report what SetIterationTime was given. The benchmarks run in the order registered here, ahead
// of those main registers.
constexpr int kIterations = 15;
BENCHMARK(BM_Floor_OneRoundTrip)
    ->UseManualTime()
    ->Iterations(kIterations)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_Connect)
    ->UseManualTime()
    ->Iterations(kIterations)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogIn)->UseManualTime()->Iterations(kIterations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCustomerEditor)
    ->UseManualTime()
    ->Iterations(kIterations)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveCustomer)->UseManualTime()->Iterations(kIterations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteCustomer)
    ->UseManualTime()
    ->Iterations(kIterations)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndeleteCustomer)
    ->UseManualTime()
    ->Iterations(kIterations)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConfirmReceipt)
    ->UseManualTime()
    ->Iterations(kIterations)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckStock)->UseManualTime()->Iterations(kIterations)->Unit(benchmark::kMillisecond);
// Fewer rounds, as each brings the whole list over the line; the COPY floor it is compared with
// has the same count.
BENCHMARK(BM_CustomerList)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FollowCustomerList)
    ->UseManualTime()
    ->Iterations(kIterations)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FollowStockList)
    ->UseManualTime()
    ->Iterations(kIterations)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSlipEditor)
    ->UseManualTime()
    ->Iterations(kIterations)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveSlip)->UseManualTime()->Iterations(kIterations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeliverSlip)->UseManualTime()->Iterations(kIterations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CounterSlip)->UseManualTime()->Iterations(kIterations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddPayment)->UseManualTime()->Iterations(kIterations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenInvoice)->UseManualTime()->Iterations(kIterations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunClosing)->UseManualTime()->Iterations(kIterations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CancelBill)->UseManualTime()->Iterations(kIterations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_ListFirstRows)
    ->UseManualTime()
    ->Iterations(kIterations)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_ListCopy)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------ longer lists

const int kListSizes[] = {kCustomers, 100000, 1000000};

// Copies of the generated customers, under other names, up to `size`; made
// through the server room's socket, not the line.
void growTo(int size)
{
    // Its own short-lived owner session, through the socket, so the growing neither crosses the
    // line nor disturbs s_other.
    auto owner = std::make_shared<Database>(socketUri(kDatabase, kOwner), QString());
    Query count(owner->run(QStringLiteral("SELECT COUNT(*) FROM CUSTOMER")));
    count.next();
    int have = count.value(0).toInt();
    // The table is only ever grown, never cut back, so sizes must be run from small to large. A
    // smaller size asked for after a larger one would be measured on the larger table.
    if (have >= size)
        return;
    std::fprintf(stderr, "growing the customers from %d to %d\n", have, size);
    // The copies need no versions nor change marks of their own: the
    // table's triggers are off meanwhile (its owner may do that).
    owner->run(QStringLiteral("ALTER TABLE CUSTOMER DISABLE TRIGGER USER"));
    // One batch per round, at most 10,000 rows, the last cut to what is left. From 10,000 to
    // 100,000 takes nine rounds. BILLDAY is copied too, so after this more than one customer may
    // have closing day 15; the closing benchmarks therefore have to run before it.
    for (int copy = 1; have < size; ++copy) {
        const int adding = std::min(kCustomers, size - have);
        owner->run(QStringLiteral("INSERT INTO CUSTOMER (NAME, YOMIGANA, ZIP, ADDRESS, TELEPHONE, "
                                  "FAX, MEMO, BILLDAY, MADEUSER, MADEDATE, LASTUSER, LASTDATE, "
                                  "DELETEDFLAG) SELECT NAME || ?, YOMIGANA, ZIP, ADDRESS, "
                                  "TELEPHONE, FAX, MEMO, BILLDAY, MADEUSER, MADEDATE, LASTUSER, "
                                  "LASTDATE, DELETEDFLAG FROM CUSTOMER WHERE ID IN (SELECT ID "
                                  "FROM CUSTOMER ORDER BY ID LIMIT ?)"),
                   {QStringLiteral("・%1").arg(have / kCustomers + copy), adding});
        // The suffix keeps names apart between batches: growing from 10,000 it is 1 + 1 = 2, then
        // 2 + 2 = 4, up to 18; growing on from 100,000 it is 10 + 1 = 11, then 11 + 2 = 13, odd
        // throughout.
        have += adding;
    }
    // Switched on again before the table is used further, as changes to customers need their
    // versions and change marks again.
    owner->run(QStringLiteral("ALTER TABLE CUSTOMER ENABLE TRIGGER USER"));
    owner->run(QStringLiteral("VACUUM ANALYZE CUSTOMER"));
}

// The list window's read (ListStream, on the list's own open session): to
// its first 50 rows in the row set, or to its last.
void BM_StreamedList(benchmark::State& state, bool whole, int size)
{
    const std::string name =
        (whole ? "BM_StreamedListWhole/" : "BM_StreamedListFirst50/") + std::to_string(size);
    if (s_skip.isEmpty()) {
        try {
            growTo(size); // the larger lists come after the smaller
        } catch (const ComponentError& e) {
            state.SkipWithError(qPrintable(e.description()));
            return;
        }
    }
    if (whole) {
        measure(state, name.c_str(), nothing, [&] {
            const bench::StreamedRead read = bench::streamCustomerList(false);
            if (read.rows < size)
                throw ComponentError(QStringLiteral("the list is short"));
        });
        return;
    }
    // The stream's own clock, to the chunk that brought the 50th row; what
    // is still on the line is then given up, untimed.
    if (!s_skip.isEmpty()) {
        state.SkipWithError(qPrintable(s_skip));
        return;
    }
    Figures& figures = s_figures[name];
    for (auto _ : state) {
        try {
            // The last iteration gave up its session: the list's window
            // finds its own open, as after any list it read to the end.
            Query(s_listSession->run(QStringLiteral("SELECT 1")));
            QThread::msleep(100);
            relay("reset");
            // The argument is the reverse of whole: true asks for the first rows and gives the
            // rest up, false reads to the end.
            const bench::StreamedRead read = bench::streamCustomerList(true);
            if (read.rows < 50 || read.firstMs < 0)
                throw ComponentError(QStringLiteral("the list is short"));
            state.SetIterationTime(read.firstMs / 1000);
            figures.ms.push_back(read.firstMs);
            // The trips are kept with the other figures but not reported as a counter, since the
            // stream was given up while rows could still be on the line.
            figures.trips.push_back(double(roundTrips()));
        } catch (const ComponentError& e) {
            state.SkipWithError(qPrintable(e.description()));
            return;
        }
    }
    state.counters["ms"] = median(figures.ms);
}

void registerLongerLists(int size)
{
    // The largest list gets fewer rounds: at 1,000,000 customers 2 whole reads and 5 first
    // screens, at 100,000 customers 5 and 15.
    const int iterations = size >= 1000000 ? 2 : 5;
    benchmark::RegisterBenchmark(("BM_StreamedListFirst50/" + std::to_string(size)).c_str(),
                                 BM_StreamedList, false, size)
        ->UseManualTime()
        ->Iterations(size >= 1000000 ? 5 : kIterations)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_StreamedListWhole/" + std::to_string(size)).c_str(),
                                 BM_StreamedList, true, size)
        ->UseManualTime()
        ->Iterations(iterations)
        ->Unit(benchmark::kMillisecond);
    if (size == kCustomers)
        return; // the floors below are registered once already
    // This floor does not grow the table itself. It relies on being registered after the two
    // streamed benchmarks of the same size, which have done so by the time it runs.
    benchmark::RegisterBenchmark(("BM_Floor_ListCopy/" + std::to_string(size)).c_str(),
                                 [size](benchmark::State& state) {
                                     BM_Floor_ListCopyNamed(state, "BM_Floor_ListCopy/" +
                                                                       std::to_string(size));
                                 })
        ->UseManualTime()
        ->Iterations(iterations)
        ->Unit(benchmark::kMillisecond);
}

void printLongerLists()
{
    // An entry may exist with no times in it, as a benchmark creates its entry before its first
    // round succeeds. Both cases give null, so median is not asked for the middle of nothing.
    auto figure = [](const std::string& name) -> const Figures* {
        const auto it = s_figures.find(name);
        return it == s_figures.end() || it->second.ms.empty() ? nullptr : &it->second;
    };
    const Figures* trip = figure("BM_Floor_OneRoundTrip");
    const Figures* first = figure("BM_Floor_ListFirstRows");
    std::printf("\nthe customer list as its window reads it (in chunks, on its own session), "
                "medians:\n\n");
    std::printf("%-10s %14s %14s %12s %12s %12s\n", "customers", "first 50 ms", "whole ms",
                "1 trip ms", "SELECT 50 ms", "COPY ms");
    for (const int size : kListSizes) {
        const std::string n = std::to_string(size);
        const Figures* f = figure("BM_StreamedListFirst50/" + n);
        const Figures* w = figure("BM_StreamedListWhole/" + n);
        // The floor for 10,000 customers was measured under the plain name, without a size; the
        // larger ones carry theirs, as BM_Floor_ListCopy/100000.
        const Figures* copy = figure(size == kCustomers ? std::string("BM_Floor_ListCopy")
                                                        : "BM_Floor_ListCopy/" + n);
        if (!f && !w)
            continue;
        // A missing figure prints as -1.0, so it cannot be taken for a very fast one. The one-trip
        // and SELECT columns repeat the same value in each row, as those floors were measured
        // once.
        std::printf("%-10d %14.1f %14.1f %12.1f %12.1f %12.1f\n", size, f ? median(f->ms) : -1.0,
                    w ? median(w->ms) : -1.0, trip ? median(trip->ms) : -1.0,
                    first ? median(first->ms) : -1.0, copy ? median(copy->ms) : -1.0);
    }
}

void printTable()
{
    auto figure = [](const char* name) -> const Figures* {
        const auto it = s_figures.find(name);
        return it == s_figures.end() || it->second.ms.empty() ? nullptr : &it->second;
    };
    const Figures* trip = figure("BM_Floor_OneRoundTrip");
    const Figures* connect = figure("BM_Floor_Connect");
    const Figures* first = figure("BM_Floor_ListFirstRows");
    const Figures* copy = figure("BM_Floor_ListCopy");
    std::printf("\nover the line (%s ms each way, %s Mbit/s), medians:\n\n",
                qPrintable(slowline::rig("VELMORA_LINK_DELAY_MS")),
                qPrintable(slowline::rig("VELMORA_LINK_RATE_MBIT")));
    std::printf("%-40s %12s %10s %10s\n", "action", "round trips", "ms", "floor ms");
    // One line of the table: the text shown, the key into s_figures and the floor to compare with,
    // null if that floor was not measured.
    struct Row {
        const char* title;
        const char* name;
        const Figures* floor;
    };
    // The list appears twice under the same key, beside two floors: the first rows, because
    // GetCustomerList shows nothing until it is complete, and the COPY of the same rows.
    const Row rows[] = {
        {"log in (session, user name, rights)", "BM_LogIn", connect},
        {"open a customer's editor", "BM_OpenCustomerEditor", trip},
        {"save it (with its version)", "BM_SaveCustomer", trip},
        {"delete a customer", "BM_DeleteCustomer", trip},
        {"undelete it", "BM_UndeleteCustomer", trip},
        {"confirm a receipt", "BM_ConfirmReceipt", trip},
        {"availability check", "BM_CheckStock", trip},
        {"open a slip (100 lines) in its editor", "BM_OpenSlipEditor", trip},
        {"save the slip (with its version)", "BM_SaveSlip", trip},
        {"deliver a slip", "BM_DeliverSlip", trip},
        {"counter-slip a delivered slip", "BM_CounterSlip", trip},
        {"add a payment", "BM_AddPayment", trip},
        {"open an invoice of the invoice list", "BM_OpenInvoice", trip},
        {"closing of one customer", "BM_RunClosing", trip},
        {"cancel its invoice", "BM_CancelBill", trip},
        {"customer list, first rows (= complete)", "BM_CustomerList", first},
        {"customer list, complete (10k)", "BM_CustomerList", copy},
        {"another PC's change in the customer list", "BM_FollowCustomerList", trip},
        {"another PC's change in the stock list", "BM_FollowStockList", trip},
    };
    // A benchmark left out on the command line, or one that failed before its first figure, gets
    // no line. A floor that is missing prints as 0.0.
    for (const Row& row : rows) {
        const Figures* f = figure(row.name);
        if (!f)
            continue;
        std::printf("%-40s %12.0f %10.1f %10.1f\n", row.title, median(f->trips), median(f->ms),
                    row.floor ? median(row.floor->ms) : 0.0);
    }
    if (trip)
        std::printf("\nfloors: one round trip %.1f ms; connecting %.1f ms (%.0f round trips); "
                    "first 50 rows %.1f ms; psql COPY of the list %.1f ms (%.0f round trips)\n",
                    median(trip->ms), connect ? median(connect->ms) : 0.0,
                    connect ? median(connect->trips) : 0.0, first ? median(first->ms) : 0.0,
                    copy ? median(copy->ms) : 0.0, copy ? median(copy->trips) : 0.0);
    if (trip && figure("BM_FollowCustomerList"))
        std::printf("another PC's change: from its commit, the notice's one way (%s ms) "
                    "included\n",
                    qPrintable(slowline::rig("VELMORA_LINK_DELAY_MS")));
}

} // namespace

int main(int argc, char** argv)
{
    // Has to exist before the process, timer and event loop used by the benchmarks.
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    // Takes the library's own options out of argv before anything is set up.
    benchmark::Initialize(&argc, argv);
    QTemporaryDir build(QDir::tempPath() + QStringLiteral("/velmora-link-XXXXXX"));
    // QTemporaryDir makes a directory for its owner alone. Others may now read and enter it, as
    // PostgreSQL will not run its server as root and so needs another user, while writing stays
    // with the owner.
    QFile::setPermissions(build.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                            QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                            QFile::ExeOther);
    // The data is prepared only once the line is up. If either fails the benchmarks are still
    // registered and run, so that they report the reason from s_skip.
    const bool made = makeLine(build.path()) && prepareData();
    if (!made)
        std::printf("velmora_link_bench: skipped: %s\n", qPrintable(s_skip));
    // After the actions above, on 10,000 customers: the list at each size.
    for (const int size : kListSizes)
        registerLongerLists(size);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The sessions are closed while the line and the server are still there, before removeLine
    // takes them away.
    s_listSession.reset();
    s_session.reset();
    s_other.reset();
    if (made)
        if (made) {
            printTable();
            printLongerLists();
        }
    // Called whether or not the line came up, so that a start that stopped halfway is cleared up
    // as well. The exit status is 0 for a skip too.
    removeLine(build.path());
    return 0;
}
