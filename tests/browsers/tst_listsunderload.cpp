// Several people at once: writers on connections of their own change shared
// customers, products and movements through the versioned calls while open
// lists follow them on connections of their own. At every pause the writers
// stop, each list looks until it finds nothing more, and it must then be what
// a fresh read gives for its login and sort, row for row and cell for cell.
// At the end every record's version counts each write that went through:
// none was made over a version its writer did not see.
//
// The writers' choices come from a seed, printed at the start; set
// VELMORA_LOAD_SEED to run one again (the threads' interleaving still varies).

#include "ComponentFixture.h"
#include "ConflictError.h"
#include "ListFollower.h"
#include "TestSupport.h"

#include <QHash>
#include <QTest>
#include <atomic>
#include <mutex>
#include <random>
#include <thread>

using namespace velmora;
using namespace velmora::test;

namespace {

constexpr int kWriters = 6;
constexpr int kPauses = 30;
constexpr int kStepsPerPause = 40; // each writer's, between two pauses

// Names and readings that sort apart only by the Japanese reading order:
// katakana beside hiragana, the long vowel mark, small kana.
const QStringList kCustomerNames = {
    QStringLiteral("佐藤商店"), QStringLiteral("ボーダー社"), QStringLiteral("北海堂"),
    QStringLiteral("阿部工業"), QStringLiteral("カトー物産"), QStringLiteral("伊藤屋"),
    QStringLiteral("和田電機"), QStringLiteral("エース販売"),
};
const QStringList kReadings = {
    QStringLiteral("さとう"),   QStringLiteral("サトウ"),   QStringLiteral("ぼーだー"),
    QStringLiteral("ボーダー"), QStringLiteral("ほっかい"), QStringLiteral("ホッカイ"),
    QStringLiteral("ほうかい"), QStringLiteral("あべ"),     QStringLiteral("アーベ"),
    QStringLiteral("かとー"),   QStringLiteral("カトウ"),   QStringLiteral("いとう"),
    QStringLiteral("イトー"),   QStringLiteral("わだ"),     QStringLiteral("ワーダ"),
    QStringLiteral("えーす"),   QStringLiteral("エース"),   QStringLiteral("ぼうだ"),
};
const QStringList kProductNames = {
    QStringLiteral("ボールペン"), QStringLiteral("消しゴム"), QStringLiteral("万年筆"),
    QStringLiteral("鉛筆"),       QStringLiteral("ノート"),   QStringLiteral("定規"),
};

// A record a writer's versioned call is about: which table, which row.
using RecordKey = QPair<QString, qint32>;

// The shared records: seeded, and the receipts the writers add.
struct Records {
    QList<qint32> customers, products;
    QList<qint32> movements;
    std::mutex movementsLock;

    qint32 movement(std::mt19937& random)
    {
        std::lock_guard lock(movementsLock);
        return movements.at(int(random() % quint32(movements.size())));
    }
    void addMovement(qint32 id)
    {
        std::lock_guard lock(movementsLock);
        movements << id;
    }
};

// What the writers came to, summed over all of them.
struct Tally {
    std::atomic<int> steps{0}, applied{0}, conflicts{0}, refused{0}, overwritten{0};
    std::mutex lock;
    QHash<RecordKey, int> writes; // versioned writes applied, by record
    QStringList refusals;         // texts of calls refused other than by a conflict
};

class Writer {
public:
    Writer(std::shared_ptr<Database> db, quint32 seed)
        : m_db(db), m_customers(db), m_products(db), m_random(seed)
    {
    }

    void run(int steps, Records& records, Tally& tally)
    {
        for (int i = 0; i < steps; ++i) {
            ++tally.steps;
            try {
                step(records);
                ++tally.applied;
            } catch (const ConflictError&) {
                ++tally.conflicts;
            } catch (const ComponentError& error) {
                ++tally.refused;
                std::lock_guard lock(tally.lock);
                tally.refusals << error.description();
            }
            std::lock_guard lock(tally.lock);
            for (const RecordKey& key : std::as_const(m_written))
                ++tally.writes[key];
            m_written.clear();
        }
        tally.overwritten += m_overwritten;
        m_overwritten = 0;
        // A write's notice goes after its commit, answered with the
        // session's next call; the pause begins once every writer's is in,
        // as it would be by the next thing each PC did.
        m_db->run(QStringLiteral("SELECT 1"));
    }

private:
    struct Seen {
        qint32 version = 0;
        bool deleted = false;
        bool confirmed = false;
        qint32 productId = 0;
        qint32 number = 0;
    };
    // The record as stored now, in one read: what the call then names.
    Seen read(const QString& table, qint32 id)
    {
        const bool stock = table == QLatin1String("STOCK");
        Query q = m_db->run(QStringLiteral("SELECT VERSION, DELETEDFLAG, %1 FROM %2 WHERE ID = ?")
                                .arg(stock ? QStringLiteral("CONFIRMEDFLAG, PRODUCTID, NUMBER")
                                           : QStringLiteral("0, 0, 0"),
                                     table),
                            {id});
        if (!q.next())
            throw ComponentError(QStringLiteral("%1 %2 not found").arg(table).arg(id));
        return {q.value(0).toInt(), q.value(1).toInt() != 0, q.value(2).toInt() != 0,
                q.value(3).toInt(), q.value(4).toInt()};
    }
    template <typename T> const T& pick(const QList<T>& from)
    {
        return from.at(int(m_random() % quint32(from.size())));
    }
    void wrote(const QString& table, qint32 id) { m_written << RecordKey(table, id); }
    void returned(qint32 made, const Seen& seen)
    {
        if (made != seen.version + 1)
            ++m_overwritten;
    }

    // One random step: one call, or two on the same record (the second at
    // the version the first made); each write applied is noted in
    // m_written, also when a later one fails.
    void step(Records& records)
    {
        const QString customer = QStringLiteral("CUSTOMER");
        const QString product = QStringLiteral("PRODUCT");
        const QString stock = QStringLiteral("STOCK");
        switch (m_random() % 8) {
        case 0:
        case 1: { // a customer renamed, or brought back first
            const qint32 id = pick(records.customers);
            const Seen s = read(customer, id);
            if (s.deleted)
                m_customers.UndeleteCustomer(id, s.version);
            else
                returned(m_customers.UpdateCustomer(id, pick(kCustomerNames), pick(kReadings), {},
                                                    {}, {}, {}, {}, s.version),
                         s);
            return wrote(customer, id);
        }
        case 2: { // a customer deleted or brought back
            const qint32 id = pick(records.customers);
            const Seen s = read(customer, id);
            if (s.deleted)
                m_customers.UndeleteCustomer(id, s.version);
            else
                m_customers.DeleteCustomer(id, s.version);
            return wrote(customer, id);
        }
        case 3: { // a product renamed
            const qint32 id = pick(records.products);
            const Seen s = read(product, id);
            returned(m_products.UpdateProduct(id, pick(kProductNames), {}, QStringLiteral("100"),
                                              {}, s.version),
                     s);
            return wrote(product, id);
        }
        case 4: { // a receipt added
            records.addMovement(m_products.AddStock(
                QStringLiteral("2026/05/%1").arg(1 + m_random() % 28, 2, 10, QLatin1Char('0')),
                pick(records.products), QString::number(1 + m_random() % 9), {}));
            return;
        }
        case 5: { // a receipt confirmed, or its confirmation cancelled
            const qint32 id = records.movement(m_random);
            const Seen s = read(stock, id);
            if (s.deleted)
                m_products.UndeleteStock(id, s.version);
            else if (s.confirmed)
                m_products.CancelStockConfirm(id, s.version);
            else
                m_products.ConfirmStock(id, s.version);
            return wrote(stock, id);
        }
        case 6: { // a receipt moved to another product, its confirmation cancelled first
            const qint32 id = records.movement(m_random);
            Seen s = read(stock, id);
            if (s.deleted) {
                m_products.UndeleteStock(id, s.version);
                return wrote(stock, id);
            }
            if (s.confirmed) {
                m_products.CancelStockConfirm(id, s.version);
                wrote(stock, id);
                ++s.version;
            }
            returned(m_products.UpdateStock(id, QStringLiteral("2026/05/15"),
                                            pick(records.products), QString::number(s.number), {},
                                            s.version),
                     s);
            return wrote(stock, id);
        }
        default: { // a movement deleted or brought back
            const qint32 id = records.movement(m_random);
            const Seen s = read(stock, id);
            if (s.deleted)
                m_products.UndeleteStock(id, s.version);
            else if (s.confirmed)
                m_products.CancelStockConfirm(id, s.version);
            else
                m_products.DeleteStock(id, s.version);
            return wrote(stock, id);
        }
        }
    }

    std::shared_ptr<Database> m_db;
    SqlCustomer m_customers;
    SqlProduct m_products;
    std::mt19937 m_random;
    int m_overwritten = 0;
    QList<RecordKey> m_written;
};

enum class Listed { Customers, Products, Stock };

// One open list: who reads it, which, and in what order.
struct Watched {
    QString title;
    std::shared_ptr<Database> db;
    ListFollower::Source source;
    QString sort;
    bool whileWriting = true;
    std::unique_ptr<ListFollower> follower;
    int patches = 0, fullReads = 0;
    QStringList failures; // looks and reads that failed

    void read()
    {
        follower->read()->setSort(sort);
        ++fullReads;
    }
    // One look; a list that must be read whole is.
    ListFollower::Step look(ListFollower::Look how = ListFollower::Look::IfMoved)
    {
        try {
            if (!follower->rows()) // a read that failed before
                read();
            const ListFollower::Step step = follower->follow(how);
            if (step.kind == ListFollower::Step::Patched)
                ++patches;
            else if (step.kind == ListFollower::Step::ReadAgain ||
                     step.kind == ListFollower::Step::RightsChanged)
                read();
            return step;
        } catch (const ComponentError& error) {
            failures << error.description();
            return {};
        }
    }
};

ListFollower::Source sourceOf(Listed listed, std::shared_ptr<Database> db)
{
    ListFollower::Source source;
    switch (listed) {
    case Listed::Customers:
        source.read = [db] { return SqlCustomer(db).GetCustomerList(); };
        source.changes = [db](const ChangeMark& since) {
            return SqlCustomer(db).GetCustomerListChanges(since);
        };
        break;
    case Listed::Products:
        source.read = [db] { return SqlProduct(db).GetProductList(); };
        source.changes = [db](const ChangeMark& since) {
            return SqlProduct(db).GetProductListChanges(since);
        };
        break;
    case Listed::Stock:
        source.read = [db] {
            return SqlProduct(db).GetStockList(0, QVariant(), QVariant(), QVariant(), QVariant());
        };
        source.changes = [db](const ChangeMark& since) {
            return SqlProduct(db).GetStockListChanges(since, 0, QVariant(), QVariant(), QVariant(),
                                                      QVariant());
        };
        source.namedIdField = QStringLiteral("PRODUCTID");
        source.nameField = QStringLiteral("PRODUCTNAME");
        break;
    }
    return source;
}

// Every place where `rows` differs from a fresh read of `source` sorted the
// same: cells by record, records missing or extra, and the first place where
// the order parts. Empty when none.
QStringList differences(const RowSet& rows, const ListFollower::Source& source)
{
    std::unique_ptr<RowSet> fresh = source.read();
    fresh->setSort(rows.Sort());
    QStringList found;
    const int freshId = fresh->columnIndex(QStringLiteral("ID"));
    const int shownId = rows.columnIndex(QStringLiteral("ID"));
    for (int p = 0; p < fresh->RecordCount(); ++p) {
        const qint32 id = fresh->value(p, freshId).toInt();
        const int shown = rows.positionOfId(shownId, id);
        if (shown < 0) {
            found << QStringLiteral("ID %1 (fresh row %2) not shown").arg(id).arg(p);
            continue;
        }
        for (int c = 0; c < fresh->columnCount(); ++c) {
            const QString column = fresh->columns()[c].name;
            const QVariant want = fresh->value(p, c);
            const QVariant have = rows.value(shown, rows.columnIndex(column));
            if (want.isNull() != have.isNull() || (!want.isNull() && want != have))
                found << QStringLiteral("ID %1 (row %2), %3: shown %4, fresh %5")
                             .arg(id)
                             .arg(shown)
                             .arg(column, have.toString(), want.toString());
        }
    }
    for (int p = 0; p < rows.RecordCount(); ++p)
        if (fresh->positionOfId(freshId, rows.value(p, shownId).toInt()) < 0)
            found << QStringLiteral("ID %1 (row %2) shown, no longer listed")
                         .arg(rows.value(p, shownId).toInt())
                         .arg(p);
    const int common = std::min(fresh->RecordCount(), rows.RecordCount());
    for (int p = 0; p < common; ++p) {
        const qint32 have = rows.value(p, shownId).toInt();
        const qint32 want = fresh->value(p, freshId).toInt();
        if (have != want) {
            // With the sorted column's values, to see which comparison erred.
            const QString sorted = rows.Sort().section(u' ', 0, 0);
            const int shownKey = rows.columnIndex(sorted);
            const int freshKey = fresh->columnIndex(sorted);
            found << QStringLiteral("order from row %1: shown ID %2 (%3), fresh ID %4 (%5)")
                         .arg(p)
                         .arg(have)
                         .arg(shownKey < 0 ? QString() : rows.value(p, shownKey).toString())
                         .arg(want)
                         .arg(freshKey < 0 ? QString() : fresh->value(p, freshKey).toString());
            break;
        }
    }
    return found;
}

} // namespace

class TestListsUnderLoad : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        VELMORA_REQUIRE_ENGINE();
        prepareEnvironment();
    }

    void listsFollowSeveralWriters()
    {
        bool given = false;
        const quint32 seed = quint32(qEnvironmentVariableIntValue("VELMORA_LOAD_SEED", &given));
        const quint32 base = given ? seed : 20270103U;
        qInfo("seed %u (VELMORA_LOAD_SEED=%u runs it again)", base, base);

        ComponentFixture f;
        Records records;
        {
            SqlCustomer customers(f.admin());
            SqlProduct products(f.admin());
            for (int i = 0; i < kCustomerNames.size(); ++i)
                records.customers << customers.AddCustomer(kCustomerNames.at(i),
                                                           kReadings.at(i * 2 % kReadings.size()),
                                                           {}, {}, {}, {}, {});
            for (int i = 0; i < kProductNames.size(); ++i)
                records.products << products.AddProduct(kProductNames.at(i), {},
                                                        QStringLiteral("100"), {});
            for (int i = 0; i < 12; ++i) {
                const qint32 id = products.AddStock(
                    QStringLiteral("2026/05/%1").arg(1 + i, 2, 10, QLatin1Char('0')),
                    records.products.at(i % records.products.size()), QString::number(1 + i), {});
                if (i % 2)
                    products.ConfirmStock(id);
                records.movements << id;
            }
        }
        // Every record's version before the writers start; a receipt added
        // later starts at 1.
        QHash<RecordKey, qint32> initial;
        for (const QString& table :
             {QStringLiteral("CUSTOMER"), QStringLiteral("PRODUCT"), QStringLiteral("STOCK")}) {
            Query q = f.admin()->run(QStringLiteral("SELECT ID, VERSION FROM %1").arg(table));
            while (q.next())
                initial.insert(RecordKey(table, q.value(0).toInt()), q.value(1).toInt());
        }

        std::vector<std::unique_ptr<Writer>> writers;
        for (int i = 0; i < kWriters; ++i)
            writers.push_back(std::make_unique<Writer>(
                f.as(otherLogin(QStringLiteral("load_writer%1").arg(i)), Rights::Creator),
                base * 31U + quint32(i)));

        const qint32 manager = Rights::CustomerManager | Rights::StockManager;
        const qint32 staff = Rights::CustomerStaff | Rights::StockStaff;
        auto managerDb = f.as(otherLogin(QStringLiteral("load_manager")), manager);
        auto staffDb = f.as(otherLogin(QStringLiteral("load_staff")), staff);
        struct Opened {
            const char* title;
            Listed listed;
            bool asManager;
            const char* sort;
            // False: as under a modal window, only at the pauses, with all
            // the writers' changes at once.
            bool whileWriting;
        };
        const Opened opened[] = {
            {"customers by reading (manager)", Listed::Customers, true, "YOMIGANA", true},
            {"customers by reading, deleted hidden (staff)", Listed::Customers, false,
             "YOMIGANA DESC", true},
            {"products by stock (staff)", Listed::Products, false, "STOCK DESC", true},
            {"stock by product name (manager)", Listed::Stock, true, "PRODUCTNAME", true},
            {"stock, deleted hidden (staff)", Listed::Stock, false, "ID DESC", true},
            {"customers by reading, at pauses (staff)", Listed::Customers, false, "YOMIGANA",
             false},
            {"products by back order, at pauses (manager)", Listed::Products, true, "BACKORDER",
             false},
            {"stock by product name, at pauses (staff)", Listed::Stock, false, "PRODUCTNAME DESC",
             false},
        };
        std::vector<Watched> lists;
        for (const Opened& o : opened) {
            // Each list on a connection of its own, as on another PC.
            auto db = f.open(o.asManager ? managerDb->login() : staffDb->login());
            Watched w;
            w.title = QString::fromLatin1(o.title);
            w.db = db;
            w.source = sourceOf(o.listed, db);
            w.sort = QString::fromLatin1(o.sort);
            w.whileWriting = o.whileWriting;
            w.follower = std::make_unique<ListFollower>(
                w.source, [db] { return SqlUtility(db).GetChangeMark(); });
            w.read();
            lists.push_back(std::move(w));
        }

        Tally tally;
        int divergences = 0;
        int late = 0; // lists that caught up only after a notice came late
        // Waits for a late notice, bounded so that a list that is wrong for
        // good does not wait at every pause.
        int lateWaits = 10;
        QStringList report;
        for (int pause = 1; pause <= kPauses; ++pause) {
            std::atomic<int> running{kWriters};
            std::vector<std::thread> threads;
            for (auto& writer : writers)
                threads.emplace_back([&, w = writer.get()] {
                    w->run(kStepsPerPause, records, tally);
                    --running;
                });
            // The lists look as their timers would, all the while.
            while (running.load() > 0)
                for (Watched& w : lists)
                    if (w.whileWriting)
                        w.look();
            for (std::thread& thread : threads)
                thread.join();

            for (Watched& w : lists) {
                // Until a look finds nothing more.
                for (int looks = 0; looks < 20; ++looks)
                    if (w.look().kind == ListFollower::Step::Unchanged)
                        break;
                if (!w.follower->rows())
                    continue; // unread: its failures say why
                QStringList found = differences(*w.follower->rows(), w.source);
                if (!found.isEmpty()) {
                    // On the server a notice may come a moment after the
                    // writes: a list that then catches up was only early.
                    // A file tells at once.
                    const bool caughtUp =
                        onPostgres() && lateWaits-- > 0 &&
                        QTest::qWaitFor(
                            [&] {
                                w.look();
                                return differences(*w.follower->rows(), w.source).isEmpty();
                            },
                            1000);
                    if (caughtUp) {
                        ++late;
                        found.clear();
                    }
                }
                if (found.isEmpty())
                    continue;
                ++divergences;
                w.look(ListFollower::Look::Always);
                const bool ownLookMends = differences(*w.follower->rows(), w.source).isEmpty();
                report << QStringLiteral("pause %1, %2 (sort %3)%4:")
                              .arg(pause)
                              .arg(w.title, w.sort,
                                   ownLookMends ? QStringLiteral(", mended by a look at once")
                                                : QString());
                for (const QString& difference : found.mid(0, 12))
                    report << QStringLiteral("    ") + difference;
                // Whole again, so that one fault is not counted at every pause.
                w.read();
            }
        }

        // The audit: each record's version moved once per write applied.
        int lost = 0;
        QStringList lostReport;
        for (const QString& table :
             {QStringLiteral("CUSTOMER"), QStringLiteral("PRODUCT"), QStringLiteral("STOCK")}) {
            Query q = f.admin()->run(QStringLiteral("SELECT ID, VERSION FROM %1").arg(table));
            while (q.next()) {
                const RecordKey key(table, q.value(0).toInt());
                const int moved = q.value(1).toInt() - initial.value(key, 1);
                const int writes = tally.writes.value(key);
                if (moved != writes) {
                    lost += std::abs(writes - moved);
                    lostReport << QStringLiteral("%1 %2: %3 writes applied, version moved %4")
                                      .arg(table)
                                      .arg(key.second)
                                      .arg(writes)
                                      .arg(moved);
                }
            }
        }

        qInfo("%s: %d operations, %d applied, %d conflicts, %d refused, %d lists x %d pauses, "
              "%d divergences, %d caught up late, %d lost updates, %d new versions not the next",
              onPostgres() ? "PostgreSQL" : "SQLite", tally.steps.load(), tally.applied.load(),
              tally.conflicts.load(), tally.refused.load(), int(lists.size()), kPauses, divergences,
              late, lost, tally.overwritten.load());
        for (const Watched& w : lists)
            qInfo("  %s: %d patches, %d full reads", qPrintable(w.title), w.patches, w.fullReads);

        for (const Watched& w : lists)
            QVERIFY2(w.failures.isEmpty(),
                     qPrintable(w.title + QStringLiteral(": ") + w.failures.join(u'\n')));
        QVERIFY2(report.isEmpty(), qPrintable(report.join(u'\n')));
        QVERIFY2(lostReport.isEmpty(), qPrintable(lostReport.join(u'\n')));
        QCOMPARE(tally.overwritten.load(), 0);
        // A call the state it read allowed is either applied or told of the
        // conflict: never refused for what another writer did meanwhile.
        QVERIFY2(tally.refusals.isEmpty(), qPrintable(tally.refusals.join(u'\n')));
        QCOMPARE(tally.applied + tally.conflicts, kWriters * kPauses * kStepsPerPause);
        QCOMPARE(divergences, 0);
        QCOMPARE(lost, 0);
    }
};

QTEST_GUILESS_MAIN(TestListsUnderLoad)
#include "tst_listsunderload.moc"
