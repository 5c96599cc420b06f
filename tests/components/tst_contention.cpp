// Several writers on the same records at once, each on a connection of its
// own: a change that names the version its writer saw is applied only over
// that version. Of two writers naming the same one, exactly one goes
// through and the other is told of the conflict, never with the database's
// own text; many writers together lose no update.

#include "ComponentFixture.h"
#include "ConflictError.h"
#include "SqliteConnection.h"
#include "TestSupport.h"

#include <QTest>
#include <atomic>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

using namespace velmora;
using namespace velmora::test;

namespace {

// IDs of one database's rows, filled by addRecords and zero until then. Both writer threads read
// the same const object, so nothing may change it once they run.
struct Records {
    qint32 customer = 0;
    qint32 product = 0;
    qint32 receipt = 0;
    qint32 confirmed = 0;
    qint32 otherProduct = 0;
};

// Both components share one Database, so a writer's customer and product calls go through the same
// session. A thread that is to compete with another needs a Writer of its own.
struct Writer {
    explicit Writer(std::shared_ptr<Database> db) : customers(db), products(db) {}
    SqlCustomer customers;
    SqlProduct products;
};

// One versioned call of a writer at `version`.
using Call = std::function<void(Writer&, const Records&, qint32 version)>;

// Which record a case is about: its table, for the lock held meanwhile,
// and how to read its version.
struct Target {
    // Concatenated into the SQL text, since a table name cannot be bound as a parameter; it must
    // stay a fixed name from this file.
    QString table;
    // A function rather than a number, because the data rows are built before the test body has
    // made its database and knows any ID.
    std::function<qint32(const Records&)> id;
    // Reads through the writer's own component, so the version is the one a user of that session
    // would be shown.
    std::function<qint32(Writer&, const Records&)> version;
};

Target customer()
{
    return {
        QStringLiteral("CUSTOMER"), [](const Records& r) { return r.customer; },
        [](Writer& w, const Records& r) { return w.customers.GetCustomer(r.customer).version; }};
}
Target product()
{
    return {QStringLiteral("PRODUCT"), [](const Records& r) { return r.product; },
            [](Writer& w, const Records& r) { return w.products.GetProduct(r.product).version; }};
}
Target receipt()
{
    return {QStringLiteral("STOCK"), [](const Records& r) { return r.receipt; },
            [](Writer& w, const Records& r) { return w.products.GetStock(r.receipt).version; }};
}
// A product neither receipt is on at the start, so a case can delete it while a receipt is being
// moved or added to it.
Target otherProduct()
{
    return {
        QStringLiteral("PRODUCT"), [](const Records& r) { return r.otherProduct; },
        [](Writer& w, const Records& r) { return w.products.GetProduct(r.otherProduct).version; }};
}
// Same table as receipt(), but a row that is already confirmed, which is what cancelling a
// confirmation needs.
Target confirmed()
{
    return {QStringLiteral("STOCK"), [](const Records& r) { return r.confirmed; },
            [](Writer& w, const Records& r) { return w.products.GetStock(r.confirmed).version; }};
}

// Makes the same small set of records in each test's own database. The product comes before the
// receipts because they are added with its ID.
Records addRecords(ComponentFixture& f)
{
    SqlCustomer customers(f.admin());
    SqlProduct products(f.admin());
    Records r;
    r.customer = customers.AddCustomer(QStringLiteral("佐藤商店"), {}, {}, {}, {}, {}, {});
    r.product = products.AddProduct(QStringLiteral("ボールペン"), {}, QStringLiteral("120"), {});
    r.receipt =
        products.AddStock(QStringLiteral("2026/05/10"), r.product, QStringLiteral("10"), {});
    r.confirmed =
        products.AddStock(QStringLiteral("2026/05/11"), r.product, QStringLiteral("5"), {});
    // Confirming is a further write that raises the version, so this receipt no longer stands at
    // the version of a newly added one. The tests therefore read a record's version instead of
    // assuming it.
    products.ConfirmStock(r.confirmed);
    r.otherProduct = products.AddProduct(QStringLiteral("鉛筆"), {}, QStringLiteral("50"), {});
    return r;
}

// What a writer's call came to.
enum class Outcome { None, Applied, Conflict, Other };

// Another session holding `table`'s row `id` (on the embedded file, its
// write lock) until destroyed, as a third user in the middle of a change.
class HeldRow {
public:
    // Returns only once the lock is held, so a thread started afterwards cannot get its change in
    // first. The lock belongs to the open transaction, which is why the connection is kept as a
    // member.
    HeldRow(const ComponentFixture& f, const QString& table, qint32 id)
    {
        if (onPostgres()) {
            m_connection = std::make_unique<PgConnection>(f.locationFor(kAdmin));
            m_connection->execute(QStringLiteral("BEGIN"), {});
            // FOR UPDATE makes others that want to change or lock this row wait, while plain reads
            // still pass. The result is not needed: the row stays locked until the transaction
            // ends.
            m_connection->execute(QStringLiteral("SELECT ID FROM ") + table +
                                      QStringLiteral(" WHERE ID = ? FOR UPDATE"),
                                  {id});
        } else {
            m_connection =
                std::make_unique<SqliteConnection>(f.path(), SqliteConnection::Mode::ReadWrite);
            // IMMEDIATE takes the write lock at once; a plain BEGIN would take none before its
            // first statement. The lock covers the whole file, so the table and ID play no part
            // here.
            m_connection->execute(QStringLiteral("BEGIN IMMEDIATE"), {});
        }
    }
    // Rolls back, which ends the lock and leaves the row and its version untouched. The reset
    // makes a second call do nothing, so the destructor may follow an explicit release.
    void release()
    {
        if (m_connection)
            m_connection->execute(QStringLiteral("ROLLBACK"), {});
        m_connection.reset();
    }
    ~HeldRow() { release(); }

private:
    // Null once released. Held by its base type so that the rest of the class is the same for both
    // engines.
    std::unique_ptr<SqlConnection> m_connection;
};

// Sessions of the test's database waiting for a lock, on the server.
int waitingSessions(const ComponentFixture& f)
{
    // A superuser, because the server hides what other roles' sessions are waiting for from an
    // ordinary login.
    auto superuser = postgresSuperuser();
    // Both the first waiter, which waits for the holder's transaction, and those queued behind it
    // for the row show the wait type Lock. The filter on the database keeps out sessions of other
    // tests on the same server.
    Query query(superuser->execute(QStringLiteral("SELECT count(*) FROM pg_stat_activity "
                                                  "WHERE datname = ? AND wait_event_type = 'Lock'"),
                                   {f.serverDatabase()}));
    // The -1 stands for no answer; it equals no expected number of waiters, so a caller that polls
    // goes on polling.
    return query.next() ? query.value(0).toInt() : -1;
}

// Whether `sessions` were seen waiting for a lock at one moment. Seen once
// is enough (a waiter waits until the lock is let go), and asked only
// once: the server's view of its sessions' waits may flicker between two
// looks.
bool seenWaiting(const ComponentFixture& f, int sessions)
{
    // Polls for up to 20 seconds for exactly this number. The session that holds the row is not
    // waiting itself, so only the writers count.
    return QTest::qWaitFor([&] { return waitingSessions(f) == sessions; }, 20000);
}

// What each of the database's sessions is doing, for a wait that never came.
QString sessionActivity(const ComponentFixture& f)
{
    auto superuser = postgresSuperuser();
    // In SQL, joining a text with NULL gives NULL, so without coalesce a session lacking a state
    // or a wait would lose its whole line. The query text is cut to 120 characters.
    Query query(superuser->execute(
        QStringLiteral("SELECT usename || ' ' || coalesce(state, '') || ' ' || "
                       "coalesce(wait_event_type, '') || '/' || coalesce(wait_event, '') || ' ' || "
                       "left(coalesce(query, ''), 120) FROM pg_stat_activity WHERE datname = ?"),
        {f.serverDatabase()}));
    QStringList lines;
    while (query.next())
        lines << query.value(0).toString();
    return lines.join(u'\n');
}

} // namespace

// Needed for these types to serve as columns of test data. The macro specialises a Qt template, so
// it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(Target)

class TestContention : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        prepareEnvironment();
        VELMORA_REQUIRE_ENGINE();
    }

    // A third session holds the record while two writers make their calls
    // at the version both saw; once it lets go, one is applied and the
    // other meets the conflict.
    void oneOfTwoAtTheSameVersion_data()
    {
        // Each row below must stream its values in the order of these columns and with exactly
        // these types.
        QTest::addColumn<Target>("target");
        QTest::addColumn<Call>("first");
        QTest::addColumn<Call>("second");
        // Whether the record is marked deleted before (for an undelete).
        QTest::addColumn<bool>("deletedFirst");

        // Declared as Call, not auto: the type of a bare lambda would not match the column. When
        // both writers send this same call the second brings identical values, and still has to
        // meet the conflict, because the version decides and not the content.
        const Call update = [](Writer& w, const Records& r, qint32 v) {
            w.customers.UpdateCustomer(r.customer, QStringLiteral("佐藤商店"), {}, {},
                                       QStringLiteral("港区2"), {}, {}, {}, v);
        };
        // Sets a field the update does not name, yet the pair must conflict: the version stands
        // for the whole record, not for single fields.
        const Call billDay = [](Writer& w, const Records& r, qint32 v) {
            w.customers.SetBillDay(r.customer, QStringLiteral("20"), v);
        };
        const Call deleteCustomer = [](Writer& w, const Records& r, qint32 v) {
            w.customers.DeleteCustomer(r.customer, v);
        };
        // Needs a record that is marked deleted, so its rows set deletedFirst to true.
        const Call undeleteCustomer = [](Writer& w, const Records& r, qint32 v) {
            w.customers.UndeleteCustomer(r.customer, v);
        };
        QTest::newRow("customer updated twice") << customer() << update << update << false;
        QTest::newRow("customer updated and closing day set")
            << customer() << update << billDay << false;
        QTest::newRow("customer updated and deleted")
            << customer() << update << deleteCustomer << false;
        QTest::newRow("customer deleted twice")
            << customer() << deleteCustomer << deleteCustomer << false;
        QTest::newRow("customer undeleted twice")
            << customer() << undeleteCustomer << undeleteCustomer << true;

        const Call updateProduct = [](Writer& w, const Records& r, qint32 v) {
            w.products.UpdateProduct(r.product, QStringLiteral("ボールペン"), {},
                                     QStringLiteral("150"), {}, v);
        };
        const Call deleteProduct = [](Writer& w, const Records& r, qint32 v) {
            w.products.DeleteProduct(r.product, v);
        };
        const Call undeleteProduct = [](Writer& w, const Records& r, qint32 v) {
            w.products.UndeleteProduct(r.product, v);
        };
        QTest::newRow("product updated twice")
            << product() << updateProduct << updateProduct << false;
        QTest::newRow("product updated and deleted")
            << product() << updateProduct << deleteProduct << false;
        QTest::newRow("product undeleted twice")
            << product() << undeleteProduct << undeleteProduct << true;

        // Keeps the product and changes the date and the number, from 10 to 11.
        const Call updateStock = [](Writer& w, const Records& r, qint32 v) {
            w.products.UpdateStock(r.receipt, QStringLiteral("2026/05/12"), r.product,
                                   QStringLiteral("11"), {}, v);
        };
        const Call confirm = [](Writer& w, const Records& r, qint32 v) {
            w.products.ConfirmStock(r.receipt, v);
        };
        const Call deleteStock = [](Writer& w, const Records& r, qint32 v) {
            w.products.DeleteStock(r.receipt, v);
        };
        const Call undeleteStock = [](Writer& w, const Records& r, qint32 v) {
            w.products.UndeleteStock(r.receipt, v);
        };
        // Acts on r.confirmed, so it belongs with the target confirmed(); with receipt() the row
        // held and the version read would be another record's.
        const Call cancel = [](Writer& w, const Records& r, qint32 v) {
            w.products.CancelStockConfirm(r.confirmed, v);
        };
        QTest::newRow("receipt updated twice") << receipt() << updateStock << updateStock << false;
        QTest::newRow("receipt confirmed twice") << receipt() << confirm << confirm << false;
        QTest::newRow("receipt updated and confirmed")
            << receipt() << updateStock << confirm << false;
        // If the delete goes first, the confirm must still fail with the conflict. A refusal
        // because the receipt is deleted would come out as Other and fail the test, so the version
        // has to be judged ahead of the record's state.
        QTest::newRow("receipt deleted and confirmed")
            << receipt() << deleteStock << confirm << false;
        QTest::newRow("receipt undeleted twice")
            << receipt() << undeleteStock << undeleteStock << true;
        QTest::newRow("confirmation cancelled twice") << confirmed() << cancel << cancel << false;
    }
    void oneOfTwoAtTheSameVersion()
    {
        QFETCH(Target, target);
        QFETCH(Call, first);
        QFETCH(Call, second);
        QFETCH(bool, deletedFirst);

        // Declared first so that it is destroyed last, after the writers connected to its
        // database.
        ComponentFixture f;
        const Records r = addRecords(f);
        if (deletedFirst) {
            // Has to come before the version is read below, so that both calls name the version of
            // the record as it stands once marked.
            f.admin()->run(QStringLiteral("UPDATE ") + target.table +
                               QStringLiteral(" SET DELETEDFLAG = 1 WHERE ID = ?"),
                           {target.id(r)});
        }
        // Both sessions are opened before the lock is taken, so that only the two calls under test
        // run into it. They have the same rights, so either may be the one that goes through.
        Writer one(f.as(QStringLiteral("sato"), Rights::Creator));
        Writer two(f.as(QStringLiteral("suzuki"), Rights::Creator));
        // Read once, before either thread starts, and handed to both: this is what makes them name
        // the same version whatever the timing.
        const qint32 seen = target.version(one, r);

        // Each thread writes only its own element and the test reads them after the joins, so no
        // lock is needed.
        Outcome outcomes[2] = {Outcome::None, Outcome::None};
        QString texts[2];
        // Atomic because the test reads it while the threads are still running.
        std::atomic<int> started{0};
        auto run = [&](int i, Writer& w, const Call& call) {
            // Counted before the call, so it shows that the thread is running, not that its call
            // has reached the lock.
            ++started;
            try {
                call(w, r, seen);
                outcomes[i] = Outcome::Applied;
            } catch (const ConflictError& conflict) {
                // This handler stands ahead of the one for ComponentError, so that a conflict
                // cannot be taken for Other.
                outcomes[i] = Outcome::Conflict;
                texts[i] = conflict.description();
            } catch (const ComponentError& error) {
                outcomes[i] = Outcome::Other;
                texts[i] = error.description();
            }
        };
        {
            // Taken before the threads exist, so neither call can finish before the other has
            // begun.
            HeldRow held(f, target.table, target.id(r));
            // std::thread copies its arguments; std::ref makes it use the writer itself, with its
            // open connection.
            std::thread a(run, 0, std::ref(one), first);
            std::thread b(run, 1, std::ref(two), second);
            // On the embedded file this is the only thing waited for, so there the second call may
            // reach the lock after it has been let go. The outcome must be the same.
            QTRY_COMPARE(started.load(), 2);
            // On the server both are seen waiting for the held row.
            if (onPostgres())
                QVERIFY2(seenWaiting(f, 2), qPrintable(sessionActivity(f)));
            // Must come before the joins, which wait for calls that are themselves waiting for
            // this lock.
            held.release();
            a.join();
            b.join();
        }

        // Checked ahead of the counts, so that an unexpected error is reported with its text and
        // not merely as a wrong number.
        for (int i = 0; i < 2; ++i)
            QVERIFY2(outcomes[i] != Outcome::Other, qPrintable(texts[i]));
        // Which of the two wins is left open. Applied and Conflict in either order give 1 here and
        // 1 below, while two applied writes would give 2 and 0.
        QCOMPARE(int(outcomes[0] == Outcome::Applied) + int(outcomes[1] == Outcome::Applied), 1);
        QCOMPARE(int(outcomes[0] == Outcome::Conflict) + int(outcomes[1] == Outcome::Conflict), 1);
        // One step only: if both saw version 1, the record must now be at 2. The delete cases end
        // here too, so the version must still be readable on a record marked deleted.
        QCOMPARE(target.version(one, r), seen + 1);
    }

    // Without versions: a record deleted by the writer that got it first is
    // refused to the one after with the components' own text.
    void deletedMeanwhileIsRefused_data()
    {
        QTest::addColumn<Target>("target");
        QTest::addColumn<Call>("remove");
        QTest::addColumn<Call>("change");
        // May hold %1, which the check replaces with the target's ID: for ID 2 the text begins
        // 製品番号 2. The texts without it are compared as they are.
        QTest::addColumn<QString>("refusal");
        // The calls here leave out the version argument and ignore the third parameter, so what
        // stops the later one is the record's state and not a version.
        QTest::newRow("customer") << customer() << Call([](Writer& w, const Records& r, qint32) {
            w.customers.DeleteCustomer(r.customer);
        }) << Call([](Writer& w, const Records& r, qint32) {
            w.customers.UpdateCustomer(r.customer, QStringLiteral("佐藤商店"), {}, {},
                                       QStringLiteral("港区2"), {}, {}, {});
        }) << "削除された顧客は更新できません";
        QTest::newRow("product") << product() << Call([](Writer& w, const Records& r, qint32) {
            w.products.DeleteProduct(r.product);
        }) << Call([](Writer& w, const Records& r, qint32) {
            w.products.UpdateProduct(r.product, QStringLiteral("ボールペン"), {},
                                     QStringLiteral("150"), {});
        }) << "削除された製品は更新できません";
        QTest::newRow("receipt") << receipt() << Call([](Writer& w, const Records& r, qint32) {
            w.products.DeleteStock(r.receipt);
        }) << Call([](Writer& w, const Records& r, qint32) {
            w.products.UpdateStock(r.receipt, QStringLiteral("2026/05/12"), r.product,
                                   QStringLiteral("11"), {});
        }) << "削除された入出庫データは更新できません";
        const Call deleteOther = [](Writer& w, const Records& r, qint32) {
            w.products.DeleteProduct(r.otherProduct);
        };
        // The row held is the product's, not the receipt's. On the server the change is expected
        // to wait for it too, so it must lock the product it refers to before judging whether that
        // is deleted.
        QTest::newRow("product a receipt is moved to")
            << otherProduct() << deleteOther << Call([](Writer& w, const Records& r, qint32) {
                   w.products.UpdateStock(r.receipt, QStringLiteral("2026/05/12"), r.otherProduct,
                                          QStringLiteral("11"), {});
               })
            << "製品番号 %1 の製品は削除されているため指定できません";
        QTest::newRow("product a receipt is added to")
            << otherProduct() << deleteOther << Call([](Writer& w, const Records& r, qint32) {
                   w.products.AddStock(QStringLiteral("2026/05/12"), r.otherProduct,
                                       QStringLiteral("3"), {});
               })
            << "製品番号 %1 の製品は削除されているため指定できません";
    }
    void deletedMeanwhileIsRefused()
    {
        QFETCH(Target, target);
        QFETCH(Call, remove);
        QFETCH(Call, change);
        QFETCH(QString, refusal);

        ComponentFixture f;
        const Records r = addRecords(f);
        Writer one(f.as(QStringLiteral("sato"), Rights::Creator));
        Writer two(f.as(QStringLiteral("suzuki"), Rights::Creator));
        QString removeError;
        QString changeError;
        std::atomic<int> started{0};
        auto run = [&](Writer& w, const Call& call, QString& error) {
            ++started;
            try {
                // The 0 only fills the parameter, which none of these calls uses. An error text
                // left empty means that the call went through.
                call(w, r, 0);
            } catch (const ComponentError& e) {
                error = e.description();
            }
        };
        {
            HeldRow held(f, target.table, target.id(r));
            // On the server the row goes to the first to wait for it.
            std::thread a(run, std::ref(one), remove, std::ref(removeError));
            // The remover must be seen waiting alone before the second thread starts. Started
            // together, the change could be first in the queue and would then rightly succeed.
            if (onPostgres())
                QVERIFY2(seenWaiting(f, 1), qPrintable(sessionActivity(f)));
            std::thread b(run, std::ref(two), change, std::ref(changeError));
            QTRY_COMPARE(started.load(), 2);
            if (onPostgres())
                QVERIFY2(seenWaiting(f, 2), qPrintable(sessionActivity(f)));
            held.release();
            a.join();
            b.join();
        }
        // Expected on both engines: the remover names no version, so it goes through even where
        // the change was made before it.
        QVERIFY2(removeError.isEmpty(), qPrintable(removeError));
        // The embedded file hands its lock to either: a change made first
        // goes through.
        if (onPostgres() || !changeError.isEmpty())
            QCOMPARE(changeError,
                     QString(refusal).replace(QStringLiteral("%1"), QString::number(target.id(r))));
    }

    // Eight writers, each on its own connection, on nine shared records:
    // each reads a record's counter and version and writes the counter
    // plus one at that version. Every write that went through is counted
    // once in the record: none was made over a version its writer did not
    // see.
    void noLostUpdates()
    {
        constexpr int kWriters = 8;
        constexpr int kCallsEach = 60;
        ComponentFixture f;
        SqlCustomer customers(f.admin());
        SqlProduct products(f.admin());
        // Counters: a customer's MEMO, a product's PRICE, a receipt's NUMBER.
        QList<qint32> customerIds, productIds, receiptIds;
        // The counters start at 0, and all nine records exist before any thread runs.
        for (int i = 0; i < 3; ++i) {
            customerIds << customers.AddCustomer(QStringLiteral("顧客%1").arg(i), {}, {}, {}, {},
                                                 {}, QStringLiteral("0"));
            productIds << products.AddProduct(QStringLiteral("製品%1").arg(i), {},
                                              QStringLiteral("0"), {});
        }
        // Receipt i is on product i, so writes to receipts and writes to products also meet on
        // related records.
        for (int i = 0; i < 3; ++i)
            receiptIds << products.AddStock(QStringLiteral("2026/05/10"), productIds.at(i),
                                            QStringLiteral("0"), {});

        // Per record (customers 0-2, products 3-5, receipts 6-8): writes
        // applied, and those whose new version was not the one after the
        // version named.
        std::atomic<int> applied[9] = {};
        std::atomic<int> overwritten{0};
        std::atomic<int> conflicts{0};
        // Guards the list of failures, which several threads may append to; the plain counters are
        // atomic instead.
        std::mutex failuresLock;
        QStringList failures;

        // Filled before the threads start and not changed while they run, so each can look up its
        // own writer without a lock.
        std::vector<std::unique_ptr<Writer>> writers;
        for (int i = 0; i < kWriters; ++i)
            writers.push_back(std::make_unique<Writer>(
                std::make_shared<Database>(f.locationFor(kAdmin), kAdmin)));

        auto work = [&](int index) {
            Writer& w = *writers[size_t(index)];
            // A fixed seed for each writer, 17 for index 0 and 7936 for index 1, so each picks the
            // same sequence of records in every run. Only the interleaving differs.
            std::mt19937 random(quint32(index) * 7919U + 17U);
            for (int call = 0; call < kCallsEach; ++call) {
                const int record = int(random() % 9);
                try {
                    qint32 seen = 0;
                    qint32 made = 0;
                    if (record < 3) {
                        const qint32 id = customerIds.at(record);
                        const CustomerRecord c = w.customers.GetCustomer(id);
                        seen = c.version;
                        // The new counter comes from the same read as the version named. The
                        // version then vouches for it: if anyone wrote in between, the call is
                        // refused and the stale sum is not stored.
                        made = w.customers.UpdateCustomer(
                            id, c.name.toString(), {}, {}, {}, {}, {},
                            QString::number(c.memo.toString().toInt() + 1), seen);
                    } else if (record < 6) {
                        const qint32 id = productIds.at(record - 3);
                        const ProductRecord p = w.products.GetProduct(id);
                        seen = p.version;
                        made = w.products.UpdateProduct(id, p.productName.toString(), {},
                                                        QString::number(p.price.toLongLong() + 1),
                                                        {}, seen);
                    } else {
                        // Record 7, for example, is receiptIds.at(1).
                        const qint32 id = receiptIds.at(record - 6);
                        const StockRecord s = w.products.GetStock(id);
                        seen = s.version;
                        made = w.products.UpdateStock(
                            id, QStringLiteral("2026/05/10"), s.productId.toInt(),
                            QString::number(s.number.toInt() + 1), {}, seen);
                    }
                    // Reached only when the call returned; a conflict or another error jumps past
                    // it, so refused writes are not counted.
                    ++applied[record];
                    // A write naming version 4 must return 5. A 6 would mean that another write
                    // had come between and been written over.
                    if (made != seen + 1)
                        ++overwritten;
                } catch (const ConflictError&) {
                    // A refused write is not tried again: it uses up one of the writer's calls,
                    // which the total at the end relies on.
                    ++conflicts;
                } catch (const ComponentError& error) {
                    std::lock_guard lock(failuresLock);
                    failures << error.description();
                }
            }
        };
        std::vector<std::thread> threads;
        for (int i = 0; i < kWriters; ++i)
            threads.emplace_back(work, i);
        for (std::thread& thread : threads)
            thread.join();

        // No check is made before all threads are joined, because a failing one returns from the
        // function while they would still be using its locals.
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
        QCOMPARE(overwritten.load(), 0);
        int total = 0;
        for (int record = 0; record < 9; ++record) {
            qint32 counter = 0;
            qint32 version = 0;
            if (record < 3) {
                const CustomerRecord c = customers.GetCustomer(customerIds.at(record));
                counter = c.memo.toString().toInt();
                version = c.version;
            } else if (record < 6) {
                const ProductRecord p = products.GetProduct(productIds.at(record - 3));
                counter = qint32(p.price.toLongLong());
                version = p.version;
            } else {
                const StockRecord s = products.GetStock(receiptIds.at(record - 6));
                counter = s.number.toInt();
                version = s.version;
            }
            // Each applied write added exactly one, so 7 applied writes must leave 7. A lost
            // update would leave the counter lower.
            QCOMPARE(counter, applied[record].load());
            // A new record is at version 1, so 7 applied writes bring it to 8.
            QCOMPARE(version, 1 + applied[record].load());
            total += applied[record].load();
        }
        // With no failures left, each of the 8 × 60 = 480 calls ended either applied or in
        // conflict. A smaller sum would mean a call that vanished unreported.
        QCOMPARE(total + conflicts.load(), kWriters * kCallsEach);
    }
};

// Runs the tests with an application object but no GUI. The moc file is included below because the
// class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestContention)
#include "tst_contention.moc"
