// velmora_load: many PCs on one office server at once. Starts a throwaway
// durable PostgreSQL cluster (or uses the empty database given with --uri),
// makes it an office, grants logins of several roles, and runs client
// processes (this program again) that each do a few hundred mixed operations
// through the real components. Each client records what it was told
// succeeded; afterwards the database must hold exactly that: no reported
// write missing, no ID twice, STOCK the sum of the confirmed receipts, and no
// error but the refusals the rights call for. Prints operations per second
// and latencies. Exits 1 when an invariant fails or the database cannot be
// read to check them; a server that cannot be started is a skip.
//
//   velmora_load [--clients 20] [--operations 300] [--seed 1]
//                [--uri postgresql://owner@host/emptydb]
//                [--outage-after SECONDS --outage-command 'COMMAND']
//
// With --outage-*, COMMAND (a shell command) takes the server away that long
// after the clients started (kills the primary, restarts the server). A
// client may then be told that a write was not saved; that is no failure,
// but what it was told must be true. The report adds the writes
// acknowledged, lost and doubled, and how long after the outage the first
// client and every client wrote again.
//
// With --start the PCs instead all start at once, as an office does in the
// morning: each (a process of its own, a session of its own) logs in, opens
// the customer, product and stock lists as their windows do, and listens for
// changes; once every PC has its lists (or failed), one change is made and
// every PC must hear of it. The report gives how many got their lists, the
// time until the last one did, what the failures said, and whether any PC
// was told that another user was busy (a lock wait) rather than that its
// list was loading. --logins K shares K logins among the PCs (default: a
// login each, each given room for its PCs; --connections N gives each login
// N sessions instead); --customers sizes the lists. The server is started with
// max_connections room for every PC.
//
//   velmora_load --start [--clients 200] [--logins K] [--customers 2000]
//                [--connections N] [--uri OWNER_URI [--pc-uri URI]]
//
// --uri as below; --pc-uri is the PCs' own way to the same database (a slow
// line's relay, say), each with user=<its login>.
//
// With --uri the URI names an empty database and its owner (with CREATEROLE);
// the clients connect with the same URI and user=<login>, so the logins must
// be able to authenticate without a password prompt (trust, peer, ~/.pgpass).

#include "BenchServer.h"
#include "ComponentError.h"
#include "Database.h"
#include "DatabaseLocation.h"
#include "Percentile.h"
#include "SampleData.h"
#include "Schema.h"
#include "ServerHooks.h"
#include "ServerSessions.h"
#include "SqlCustomer.h"
#include "SqlProduct.h"
#include "SqlUtility.h"
#include "UserRights.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <poll.h>
#include <random>
#include <vector>

using namespace velmora;

namespace {

const QString kDenied = QStringLiteral("この操作を行う権限がありません");
const QString kAlreadyConfirmed = QStringLiteral("は既に入庫施行されています");

QString withUser(QString uri, const QString& login)
{
    // The owner's own user= (as start-ha.sh prints it) gives way.
    static const QRegularExpression user(QStringLiteral("([?&])user=[^&]*&?"));
    uri.replace(user, QStringLiteral("\\1"));
    while (uri.endsWith(u'&') || uri.endsWith(u'?'))
        uri.chop(1);
    return uri + (uri.contains(u'?') ? u'&' : u'?') + QStringLiteral("user=") +
           QString::fromUtf8(QUrl::toPercentEncoding(login));
}

// ---------------------------------------------------------------- client

QSet<qint32> idsOf(RowSet& rows)
{
    QSet<qint32> ids;
    // An empty row set has no first row to move to.
    if (rows.RecordCount() == 0)
        return ids;
    for (rows.MoveFirst(); !rows.IsEOF(); rows.MoveNext())
        ids.insert(rows.Fields(QStringLiteral("ID")).Value().toInt());
    return ids;
}

struct Customer {
    QString name;
    bool deleted = false;
};
struct Product {
    QString name;
    bool deleted = false;
};
struct Receipt {
    qint32 product = 0;
    qint32 number = 0;
    bool confirmed = false;
    bool deleted = false;
};

class Client {
public:
    Client(std::shared_ptr<Database> db, qint32 mask, quint32 seed, QList<qint32> seedProducts,
           QList<qint32> pool, bool outage)
        : m_db(std::move(db)), m_mask(mask), m_outage(outage), m_random(seed), m_customers(m_db),
          m_productsComponent(m_db), m_seedProducts(std::move(seedProducts)),
          m_pool(std::move(pool))
    {
    }

    void run(int operations)
    {
        const bool stockSide = (m_mask & Rights::ChangeStock) != 0;
        for (int i = 0; i < operations; ++i) {
            // Whatever escapes one operation is a failure of its own; what
            // this PC was told so far still gets checked.
            try {
                if (stockSide)
                    stockOperation();
                else
                    customerOperation();
            } catch (const ComponentError& e) {
                if (!toldLost(e.description()))
                    m_failures << QStringLiteral("operation %1: %2").arg(i).arg(e.description());
            }
        }
    }

    QJsonObject result() const
    {
        QJsonObject out;
        out[QStringLiteral("login")] = m_db->login();
        QJsonArray customers, products, receipts, contended, failures;
        for (auto it = m_ownCustomers.begin(); it != m_ownCustomers.end(); ++it)
            customers.append(QJsonObject{{QStringLiteral("id"), it.key()},
                                         {QStringLiteral("name"), it->name},
                                         {QStringLiteral("deleted"), it->deleted}});
        for (auto it = m_ownProducts.begin(); it != m_ownProducts.end(); ++it)
            products.append(QJsonObject{{QStringLiteral("id"), it.key()},
                                        {QStringLiteral("name"), it->name},
                                        {QStringLiteral("deleted"), it->deleted}});
        for (auto it = m_receipts.begin(); it != m_receipts.end(); ++it)
            receipts.append(QJsonObject{{QStringLiteral("id"), it.key()},
                                        {QStringLiteral("product"), it->product},
                                        {QStringLiteral("number"), it->number},
                                        {QStringLiteral("confirmed"), it->confirmed},
                                        {QStringLiteral("deleted"), it->deleted}});
        for (qint32 id : m_contendedWon)
            contended.append(id);
        for (const QString& f : m_failures)
            failures.append(f);
        out[QStringLiteral("customers")] = customers;
        out[QStringLiteral("products")] = products;
        out[QStringLiteral("receipts")] = receipts;
        out[QStringLiteral("contendedWon")] = contended;
        out[QStringLiteral("contendedLost")] = m_contendedLost;
        out[QStringLiteral("refusals")] = m_refusals;
        out[QStringLiteral("failures")] = failures;
        QJsonArray writeTimes;
        for (const auto& [started, done] : m_writeTimes)
            writeTimes.append(QJsonArray{double(started), double(done)});
        out[QStringLiteral("writeTimes")] = writeTimes;
        out[QStringLiteral("toldLost")] = m_toldLost;
        QJsonObject latencies;
        for (auto it = m_latencies.begin(); it != m_latencies.end(); ++it) {
            QJsonArray values;
            for (qint64 ns : it->second)
                values.append(double(ns));
            latencies[it->first] = values;
        }
        out[QStringLiteral("latencies")] = latencies;
        return out;
    }

private:
    enum class Outcome { Done, Refused, Failed };

    // During an outage the user may hear that the server was away.
    bool toldLost(const QString& error)
    {
        if (!m_outage || !(error.contains(QStringLiteral("サーバーとの接続が切れ")) ||
                           error.contains(QStringLiteral("接続し直せませんでした"))))
            return false;
        ++m_toldLost;
        return true;
    }

    // Runs one operation, timed. `required` is the rights it needs: without
    // them only the refusal is right.
    template <typename F> Outcome attempt(const QString& kind, qint32 required, F&& operation)
    {
        const bool allowed = (m_mask & required) != 0;
        QElapsedTimer timer;
        timer.start();
        const qint64 startedAt = QDateTime::currentMSecsSinceEpoch();
        QString error;
        try {
            operation();
        } catch (const ComponentError& e) {
            error = e.description();
        }
        m_latencies[kind].push_back(timer.nsecsElapsed());
        if (error.isNull()) {
            const bool write =
                !kind.startsWith(QLatin1String("Get")) && kind != QLatin1String("CheckStock");
            if (allowed && write)
                m_writeTimes.push_back({startedAt, QDateTime::currentMSecsSinceEpoch()});
            if (allowed)
                return Outcome::Done;
            m_failures << QStringLiteral("%1 succeeded without the rights for it").arg(kind);
            return Outcome::Failed;
        }
        if (!allowed && error == kDenied) {
            ++m_refusals;
            return Outcome::Refused;
        }
        if (!toldLost(error))
            m_failures << QStringLiteral("%1: %2").arg(kind, error);
        return Outcome::Failed;
    }

    int below(int n) { return int(m_random() % quint32(n)); }
    bool chance(int percent) { return below(100) < percent; }

    template <typename Map, typename Pred> qint32 pick(const Map& map, Pred pred)
    {
        QList<qint32> ids;
        for (auto it = map.begin(); it != map.end(); ++it)
            if (pred(*it))
                ids << it.key();
        return ids.isEmpty() ? 0 : ids.at(below(int(ids.size())));
    }

    qint32 seedProduct() { return m_seedProducts.at(below(int(m_seedProducts.size()))); }
    QString date() { return QStringLiteral("2026/07/%1").arg(1 + below(28)); }

    void addCustomer()
    {
        const QString name = QStringLiteral("負荷顧客 %1-%2").arg(m_db->login()).arg(++m_serial);
        qint32 id = 0;
        if (attempt(QStringLiteral("AddCustomer"), Rights::AddCustomer, [&] {
                id = m_customers.AddCustomer(name, QStringLiteral("ふかこきゃく"),
                                             QStringLiteral("100-0005"),
                                             QStringLiteral("東京都千代田区丸の内1-9-1"),
                                             QStringLiteral("03-0000-0000"), {}, {});
            }) == Outcome::Done)
            m_ownCustomers.insert(id, {name, false});
    }

    void customerList()
    {
        std::unique_ptr<RowSet> rows;
        if (attempt(QStringLiteral("GetCustomerList"), ~0,
                    [&] { rows = m_customers.GetCustomerList(); }) != Outcome::Done)
            return;
        // What this PC was told it wrote is what it reads back.
        const QSet<qint32> listed = idsOf(*rows);
        const bool seesDeleted = (m_mask & Rights::SeeDeletedCustomers) != 0;
        for (auto it = m_ownCustomers.begin(); it != m_ownCustomers.end(); ++it) {
            if (!it->deleted && !listed.contains(it.key()))
                m_failures << QStringLiteral("customer %1 missing from the list").arg(it.key());
            if (it->deleted && !seesDeleted && listed.contains(it.key()))
                m_failures << QStringLiteral("deleted customer %1 listed").arg(it.key());
        }
    }

    void reads(int which)
    {
        switch (which) {
        case 0:
            customerList();
            break;
        case 1:
            productList();
            break;
        case 2:
            stockList();
            break;
        default:
            attempt(QStringLiteral("CheckStock"), ~0,
                    [&] { m_productsComponent.CheckStock(seedProduct(), 1 + below(400)); });
        }
    }

    void customerOperation()
    {
        const int roll = below(100);
        const qint32 live = pick(m_ownCustomers, [](const Customer& c) { return !c.deleted; });
        if (roll < 22 || (roll < 55 && !live)) {
            addCustomer();
        } else if (roll < 40) {
            const QString name = m_ownCustomers.value(live).name + QStringLiteral("（改）");
            if (attempt(QStringLiteral("UpdateCustomer"), Rights::ChangeCustomer, [&] {
                    m_customers.UpdateCustomer(live, name, QStringLiteral("ふかこきゃく"),
                                               QStringLiteral("100-0005"),
                                               QStringLiteral("東京都千代田区丸の内1-9-2"),
                                               QStringLiteral("03-0000-0001"), {}, {});
                }) == Outcome::Done)
                m_ownCustomers[live].name = name;
        } else if (roll < 46) {
            attempt(QStringLiteral("SetBillDay"), Rights::SetBillDay,
                    [&] { m_customers.SetBillDay(live, QStringLiteral("20")); });
        } else if (roll < 55) {
            if (attempt(QStringLiteral("DeleteCustomer"), Rights::ChangeCustomer,
                        [&] { m_customers.DeleteCustomer(live); }) == Outcome::Done)
                m_ownCustomers[live].deleted = true;
        } else if (roll < 61) {
            qint32 deleted = pick(m_ownCustomers, [](const Customer& c) { return c.deleted; });
            if (!deleted)
                deleted = live;
            if (!deleted)
                return addCustomer();
            if (attempt(QStringLiteral("UndeleteCustomer"), Rights::UndeleteCustomer,
                        [&] { m_customers.UndeleteCustomer(deleted); }) == Outcome::Done)
                m_ownCustomers[deleted].deleted = false;
        } else if (roll < 65) {
            // Receipts are not this PC's business: the rights refuse them.
            attempt(QStringLiteral("AddStock"), Rights::ChangeStock, [&] {
                m_productsComponent.AddStock(date(), seedProduct(), QStringLiteral("1"), {});
            });
        } else {
            reads(below(4));
        }
    }

    void productList()
    {
        std::unique_ptr<RowSet> rows;
        if (attempt(QStringLiteral("GetProductList"), ~0,
                    [&] { rows = m_productsComponent.GetProductList(); }) != Outcome::Done)
            return;
        const QSet<qint32> listed = idsOf(*rows);
        for (auto it = m_ownProducts.begin(); it != m_ownProducts.end(); ++it)
            if (!it->deleted && !listed.contains(it.key()))
                m_failures << QStringLiteral("product %1 missing from the list").arg(it.key());
    }

    void stockList()
    {
        std::unique_ptr<RowSet> rows;
        const qint32 filter = (m_mask & Rights::ChangeStock) != 0
                                  ? SqlProduct::FilterOwn | SqlProduct::FilterReceipts
                                  : 0;
        if (attempt(QStringLiteral("GetStockList"), ~0, [&] {
                rows = m_productsComponent.GetStockList(filter, {}, {}, {}, {});
            }) != Outcome::Done)
            return;
        const QSet<qint32> listed = idsOf(*rows);
        const bool seesDeleted = (m_mask & Rights::SeeDeletedStock) != 0;
        for (auto it = m_receipts.begin(); it != m_receipts.end(); ++it) {
            if (!it->deleted && !listed.contains(it.key()))
                m_failures << QStringLiteral("receipt %1 missing from the list").arg(it.key());
            if (it->deleted && !seesDeleted && listed.contains(it.key()))
                m_failures << QStringLiteral("deleted receipt %1 listed").arg(it.key());
        }
    }

    void stockOperation()
    {
        const int roll = below(100);
        auto open = [](const Receipt& r) { return !r.deleted && !r.confirmed; };
        const qint32 unconfirmed = pick(m_receipts, open);
        if (roll < 20 || (roll < 42 && !unconfirmed)) {
            const qint32 product = seedProduct();
            const qint32 number = 1 + below(50);
            qint32 id = 0;
            if (attempt(QStringLiteral("AddStock"), Rights::ChangeStock, [&] {
                    id = m_productsComponent.AddStock(date(), product, QString::number(number),
                                                      QStringLiteral("負荷試験"));
                }) == Outcome::Done)
                m_receipts.insert(id, {product, number, false, false});
        } else if (roll < 28) {
            const qint32 product = seedProduct();
            const qint32 number = 1 + below(50);
            if (attempt(QStringLiteral("UpdateStock"), Rights::ChangeStock, [&] {
                    m_productsComponent.UpdateStock(unconfirmed, date(), product,
                                                    QString::number(number),
                                                    QStringLiteral("負荷試験（改）"));
                }) == Outcome::Done) {
                m_receipts[unconfirmed].product = product;
                m_receipts[unconfirmed].number = number;
            }
        } else if (roll < 38) {
            if (attempt(QStringLiteral("ConfirmStock"), Rights::ChangeStock,
                        [&] { m_productsComponent.ConfirmStock(unconfirmed); }) == Outcome::Done)
                m_receipts[unconfirmed].confirmed = true;
        } else if (roll < 42) {
            if (attempt(QStringLiteral("DeleteStock"), Rights::ChangeStock,
                        [&] { m_productsComponent.DeleteStock(unconfirmed); }) == Outcome::Done)
                m_receipts[unconfirmed].deleted = true;
        } else if (roll < 47) {
            qint32 confirmed =
                pick(m_receipts, [](const Receipt& r) { return r.confirmed && !r.deleted; });
            if (!confirmed)
                return addCustomerRefused();
            if (attempt(QStringLiteral("CancelStockConfirm"), Rights::ManageStock, [&] {
                    m_productsComponent.CancelStockConfirm(confirmed);
                }) == Outcome::Done)
                m_receipts[confirmed].confirmed = false;
        } else if (roll < 50) {
            const qint32 deleted = pick(m_receipts, [](const Receipt& r) { return r.deleted; });
            if (!deleted)
                return addCustomerRefused();
            if (attempt(QStringLiteral("UndeleteStock"), Rights::ManageStock,
                        [&] { m_productsComponent.UndeleteStock(deleted); }) == Outcome::Done)
                m_receipts[deleted].deleted = false;
        } else if (roll < 58) {
            contendedConfirm();
        } else if (roll < 66) {
            productOperation();
        } else if (roll < 69) {
            addCustomerRefused();
        } else {
            reads(below(4));
        }
    }

    // Every stock PC confirms the same few receipts: each is confirmed once,
    // and the others are told it already was.
    void contendedConfirm()
    {
        const qint32 id = m_pool.at(below(int(m_pool.size())));
        QElapsedTimer timer;
        timer.start();
        QString error;
        try {
            m_productsComponent.ConfirmStock(id);
        } catch (const ComponentError& e) {
            error = e.description();
        }
        m_latencies[QStringLiteral("ConfirmStock (shared)")].push_back(timer.nsecsElapsed());
        if (error.isNull())
            m_contendedWon << id;
        else if (error.contains(kAlreadyConfirmed))
            ++m_contendedLost;
        else if (!toldLost(error))
            m_failures << QStringLiteral("ConfirmStock (shared) %1: %2").arg(id).arg(error);
    }

    void addCustomerRefused()
    {
        attempt(QStringLiteral("AddCustomer"), Rights::AddCustomer,
                [&] { m_customers.AddCustomer(QStringLiteral("権限外"), {}, {}, {}, {}, {}, {}); });
    }

    void productOperation()
    {
        const int roll = below(100);
        const qint32 live = pick(m_ownProducts, [](const Product& p) { return !p.deleted; });
        if (roll < 40 || !live) {
            const QString name =
                QStringLiteral("負荷製品 %1-%2").arg(m_db->login()).arg(++m_serial);
            qint32 id = 0;
            if (attempt(QStringLiteral("AddProduct"), Rights::ChangeStock, [&] {
                    id = m_productsComponent.AddProduct(name, QStringLiteral("ふかせいひん"),
                                                        QStringLiteral("120"), {});
                }) == Outcome::Done)
                m_ownProducts.insert(id, {name, false});
        } else if (roll < 70) {
            const QString name = m_ownProducts.value(live).name + QStringLiteral("（改）");
            if (attempt(QStringLiteral("UpdateProduct"), Rights::ChangeStock, [&] {
                    m_productsComponent.UpdateProduct(live, name, QStringLiteral("ふかせいひん"),
                                                      QStringLiteral("150"), {});
                }) == Outcome::Done)
                m_ownProducts[live].name = name;
        } else if (roll < 85) {
            if (attempt(QStringLiteral("DeleteProduct"), Rights::ChangeStock,
                        [&] { m_productsComponent.DeleteProduct(live); }) == Outcome::Done)
                m_ownProducts[live].deleted = true;
        } else {
            qint32 deleted = pick(m_ownProducts, [](const Product& p) { return p.deleted; });
            if (!deleted)
                deleted = live;
            if (attempt(QStringLiteral("UndeleteProduct"), Rights::ManageStock,
                        [&] { m_productsComponent.UndeleteProduct(deleted); }) == Outcome::Done)
                m_ownProducts[deleted].deleted = false;
        }
    }

    std::shared_ptr<Database> m_db;
    qint32 m_mask;
    bool m_outage;
    std::mt19937 m_random;
    SqlCustomer m_customers;
    SqlProduct m_productsComponent;
    QList<qint32> m_seedProducts;
    QList<qint32> m_pool;
    QMap<qint32, Customer> m_ownCustomers;
    QMap<qint32, Product> m_ownProducts;
    QMap<qint32, Receipt> m_receipts;
    QList<qint32> m_contendedWon;
    int m_contendedLost = 0;
    int m_refusals = 0;
    int m_serial = 0;
    QStringList m_failures;
    std::map<QString, std::vector<qint64>> m_latencies;
    // When each acknowledged write was asked for and when it came back.
    std::vector<std::pair<qint64, qint64>> m_writeTimes;
    int m_toldLost = 0;
};

QList<qint32> readIds(const QJsonValue& value)
{
    QList<qint32> ids;
    for (const QJsonValue& v : value.toArray())
        ids << v.toInt();
    return ids;
}

int runClient(const QCommandLineParser& args)
{
    QFile planFile(args.value(QStringLiteral("plan")));
    if (!planFile.open(QIODevice::ReadOnly))
        return 3;
    const QJsonObject plan = QJsonDocument::fromJson(planFile.readAll()).object();
    const qint32 mask = args.value(QStringLiteral("mask")).toInt();
    QJsonObject result;
    try {
        auto db = std::make_shared<Database>(args.value(QStringLiteral("uri")), QString());
        Client client(db, mask, args.value(QStringLiteral("seed")).toUInt(),
                      readIds(plan[QStringLiteral("products")]),
                      readIds(plan[QStringLiteral("pool")]),
                      !args.value(QStringLiteral("outage-after")).isEmpty());
        // Connected; wait for every other PC before the first operation.
        std::printf("ready\n");
        std::fflush(stdout);
        char line[16];
        if (!std::fgets(line, sizeof line, stdin))
            return 3;
        client.run(args.value(QStringLiteral("operations")).toInt());
        result = client.result();
    } catch (const ComponentError& e) {
        std::printf("ready\n");
        std::fflush(stdout);
        result[QStringLiteral("failures")] = QJsonArray{e.description()};
    }
    QFile out(args.value(QStringLiteral("out")));
    if (!out.open(QIODevice::WriteOnly))
        return 3;
    out.write(QJsonDocument(result).toJson(QJsonDocument::Compact));
    return 0;
}

// ---------------------------------------------------------------- parent

struct Role {
    const char* name;
    qint32 mask;
};
const Role kRoles[] = {
    {"custmgr", Rights::CustomerManager}, {"custstaff", Rights::CustomerStaff}, {"registrar", 0x08},
    {"stockmgr", Rights::StockManager},   {"stockstaff", Rights::StockStaff},
};

struct Seed {
    QList<qint32> products;
    QList<qint32> pool;
    QMap<qint32, qint64> opening; // product → its confirmed opening receipt
    QMap<qint32, qint64> shipped; // product → unconfirmed shipments
    QMap<qint32, qint32> poolProduct, poolNumber;
    int movements = 0;
};

Seed seedOffice(const std::shared_ptr<Database>& owner)
{
    Seed seed;
    SqlProduct products(owner);
    for (int i = 0; i < 10; ++i) {
        const qint32 id =
            products.AddProduct(QStringLiteral("共有製品 %1").arg(i + 1),
                                QStringLiteral("きょうゆうせいひん"), QStringLiteral("500"), {});
        seed.products << id;
        const qint32 opening = 100 + 10 * i;
        products.ConfirmStock(products.AddStock(QStringLiteral("2026/06/01"), id,
                                                QString::number(opening), QStringLiteral("期首")));
        seed.opening[id] = opening;
        ++seed.movements;
        for (int k = 0; k < 10; ++k) {
            const qint32 number = 1 + (i * 7 + k * 3) % 40;
            const qint32 receipt = products.AddStock(
                QStringLiteral("2026/06/15"), id, QString::number(number), QStringLiteral("共有"));
            seed.pool << receipt;
            seed.poolProduct[receipt] = id;
            seed.poolNumber[receipt] = number;
            ++seed.movements;
        }
        // Shipments come from slips, written as velmora-admin sample does.
        const qint32 shipped = 5 + i;
        const QVariant stamp = owner->now();
        owner->insert(QStringLiteral("INSERT INTO STOCK (PRODUCTID, DATE, NUMBER, MEMO, "
                                     "CONFIRMEDFLAG, DUEDATE, SLIPID, MADEUSER, MADEDATE, "
                                     "LASTUSER, LASTDATE, DELETEDFLAG) "
                                     "VALUES (?, ?, ?, '', 0, NULL, ?, ?, ?, ?, ?, 0)"),
                      {id, QStringLiteral("2026-06-20 00:00:00"), -shipped, 50000 + i,
                       owner->login(), stamp, owner->login(), stamp});
        seed.shipped[id] = shipped;
        ++seed.movements;
    }
    return seed;
}

QString ms(qint64 ns)
{
    return QString::number(double(ns) / 1e6, 'f', 2);
}

class Verifier {
public:
    void fail(const QString& text)
    {
        if (m_failures.size() < 30)
            std::fprintf(stderr, "FAIL: %s\n", qPrintable(text));
        m_failures << text;
    }
    int failures() const { return int(m_failures.size()); }

private:
    QStringList m_failures;
};

// The check's own session, opened as a PC's would be: a cluster still
// failing over refuses it for a while, so it is tried again for up to
// `waitMs` before the refusal stands.
std::shared_ptr<Database> openChecking(const QString& uri, int waitMs)
{
    QElapsedTimer waited;
    waited.start();
    bool told = false;
    for (;;) {
        try {
            return std::make_shared<Database>(uri, QString());
        } catch (const ComponentError& e) {
            if (waited.elapsed() >= waitMs)
                throw;
            if (!told)
                std::printf("velmora_load: the check waits for the server: %s\n",
                            qPrintable(e.description()));
            std::fflush(stdout);
            told = true;
            QThread::msleep(500);
        }
    }
}

// ---------------------------------------------------------------- start

// What a starting PC's status bar would have said.
class StartHooks : public ServerHooks {
public:
    void busyWaiting(int waitedMs) override
    {
        if (waitedMs > 0) {
            ++busyTold;
            busyMaxMs = std::max(busyMaxMs.load(), waitedMs);
        }
    }
    void loading(int waitedMs, int) override
    {
        if (waitedMs > 0)
            ++loadingTold;
    }
    std::atomic<int> busyTold{0}, busyMaxMs{0}, loadingTold{0};
};

qint64 epochMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// One PC: told "go", it logs in and opens its three lists as the windows do
// (each window asks for the rights, then reads its list; the lists' watch
// reads the change mark), says "lists", then waits for another PC's change
// to be told by the server.
int runStarter(const QCommandLineParser& args)
{
    auto hooks = std::make_shared<StartHooks>();
    ServerHooks::install(hooks);
    QJsonObject result;
    std::printf("ready\n");
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        return 3;
    const qint64 go = epochMs();
    std::shared_ptr<Database> db;
    try {
        db = std::make_shared<Database>(args.value(QStringLiteral("uri")), QString());
        result[QStringLiteral("loginMs")] = double(epochMs() - go);
        SqlUtility utility(db);
        SqlCustomer customers(db);
        SqlProduct products(db);
        int rows = 0;
        utility.GetUserRights();
        rows += customers.GetCustomerList()->RecordCount();
        utility.GetUserRights();
        rows += products.GetProductList()->RecordCount();
        utility.GetUserRights();
        rows += products.GetStockList(0, {}, {}, {}, {})->RecordCount();
        utility.GetChangeMark();
        result[QStringLiteral("rows")] = rows;
        result[QStringLiteral("listsAt")] = double(epochMs());
    } catch (const ComponentError& e) {
        result[QStringLiteral("error")] = e.description();
        result[QStringLiteral("failedAt")] = double(epochMs());
    }
    result[QStringLiteral("busyTold")] = hooks->busyTold.load();
    result[QStringLiteral("busyMaxMs")] = hooks->busyMaxMs.load();
    result[QStringLiteral("loadingTold")] = hooks->loadingTold.load();
    std::printf("lists\n");
    std::fflush(stdout);
    if (result.contains(QStringLiteral("listsAt"))) {
        // Heard on the session's own socket, as an open list's bell is.
        const qint64 until = epochMs() + 120000;
        bool heard = false;
        while (!heard && epochMs() < until) {
            const int socket = db->noticeSocket();
            if (socket < 0)
                break;
            pollfd fd{socket, POLLIN, 0};
            ::poll(&fd, 1, 500);
            heard = db->connection().othersMayHaveChanged();
        }
        if (heard)
            result[QStringLiteral("heardAt")] = double(epochMs());
    }
    QFile out(args.value(QStringLiteral("out")));
    if (!out.open(QIODevice::WriteOnly))
        return 3;
    out.write(QJsonDocument(result).toJson(QJsonDocument::Compact));
    return 0;
}

int runStart(const QCommandLineParser& args)
{
    const int clients = args.value(QStringLiteral("clients")).toInt();
    const int logins = args.isSet(QStringLiteral("logins"))
                           ? args.value(QStringLiteral("logins")).toInt()
                           : clients;
    const int customers = args.value(QStringLiteral("customers")).toInt();
    if (clients < 1 || logins < 1) {
        std::fprintf(stderr, "velmora_load: --clients and --logins must be at least 1\n");
        return 2;
    }
    // Room for every PC, a probe each, the owner and the check.
    if (qEnvironmentVariableIsEmpty("VELMORA_PG_SERVER_OPTIONS"))
        qputenv("VELMORA_PG_SERVER_OPTIONS",
                QByteArray("-c max_connections=") + QByteArray::number(2 * clients + 20));
    bench::BenchServer server;
    QString ownerUri = args.value(QStringLiteral("uri"));
    try {
        QString why;
        if (ownerUri.isEmpty()) {
            if (!server.start(why)) {
                std::printf("velmora_load: skipped, no PostgreSQL server could be started: %s\n",
                            qPrintable(why));
                return 0;
            }
            ownerUri = server.createDatabase(QStringLiteral("velmora_load"),
                                             QStringLiteral("velmora_load_owner"));
            std::printf("server: %s, %s\n", qPrintable(server.durability()),
                        qgetenv("VELMORA_PG_SERVER_OPTIONS").constData());
        }
        if (!Schema::createOnServer(ownerUri)) {
            std::fprintf(stderr,
                         "velmora_load: %s already holds an office; give an empty "
                         "database\n",
                         qPrintable(DatabaseLocation::displayLocation(ownerUri)));
            return 2;
        }
    } catch (const ComponentError& e) {
        std::printf("velmora_load: skipped, the server is not usable: %s\n",
                    qPrintable(e.description()));
        return 0;
    }
    auto owner = std::make_shared<Database>(ownerUri, QString());
    std::vector<QString> names;
    for (int i = 0; i < logins; ++i) {
        const Role& role = kRoles[i % std::size(kRoles)];
        const QString login =
            QStringLiteral("start_%1_%2").arg(QString::fromLatin1(role.name)).arg(i + 1);
        // A login shared by several PCs is given room for them all, as the
        // administrator would, unless --connections says otherwise.
        const int pcs = clients / logins + (i < clients % logins ? 1 : 0);
        UserRights(*owner).grant(login, role.mask,
                                 args.isSet(QStringLiteral("connections"))
                                     ? args.value(QStringLiteral("connections")).toInt()
                                     : std::max(10, pcs));
        names.push_back(login);
    }
    const SampleCounts counts = SampleData::generate(*owner, customers);
    owner->run(QStringLiteral("VACUUM ANALYZE"));
    std::printf("velmora_load: %d PCs (%d logins) start at once; lists of %d customers, %d "
                "products, %d movements\n",
                clients, logins, counts.customers, counts.products, counts.movements);
    std::fflush(stdout);

    QTemporaryDir work;
    struct Pc {
        QString out;
        std::unique_ptr<QProcess> process;
    };
    std::vector<Pc> pcs(static_cast<size_t>(clients));
    for (int i = 0; i < clients; ++i) {
        Pc& pc = pcs[size_t(i)];
        pc.out = work.filePath(QStringLiteral("pc-%1.json").arg(i));
        pc.process = std::make_unique<QProcess>();
        pc.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        pc.process->start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--client"), QStringLiteral("--start"), QStringLiteral("--uri"),
             args.value(QStringLiteral("uri")).isEmpty()
                 ? server.uri(QStringLiteral("velmora_load"), names[size_t(i % logins)])
                 : withUser(args.isSet(QStringLiteral("pc-uri"))
                                ? args.value(QStringLiteral("pc-uri"))
                                : ownerUri,
                            names[size_t(i % logins)]),
             QStringLiteral("--out"), pc.out});
    }
    auto waitForLine = [](QProcess& process) {
        while (!process.canReadLine() && process.waitForReadyRead(180000)) {
        }
        const bool got = process.canReadLine();
        process.readLine();
        return got;
    };
    Verifier verify;
    for (Pc& pc : pcs)
        if (!waitForLine(*pc.process))
            verify.fail(QStringLiteral("a PC never got ready"));
    const qint64 go = epochMs();
    for (Pc& pc : pcs)
        pc.process->write("go\n");
    for (Pc& pc : pcs)
        pc.process->waitForBytesWritten();
    for (Pc& pc : pcs)
        if (!waitForLine(*pc.process))
            verify.fail(QStringLiteral("a PC never opened its lists"));
    // Every PC has its lists or has failed: the administrator's list of
    // sessions shows each PC that is in, and then another PC's change.
    int sessions = 0;
    for (const SessionEntry& e : ServerSessions(*owner).list())
        sessions += e.login.startsWith(QLatin1String("start_")) ? 1 : 0;
    const qint64 changed = epochMs();
    SqlCustomer(owner).AddCustomer(QStringLiteral("朝の顧客"), {}, {}, {}, {}, {}, {});
    for (Pc& pc : pcs)
        if (!pc.process->waitForFinished(180000) ||
            pc.process->exitStatus() != QProcess::NormalExit || pc.process->exitCode() != 0)
            verify.fail(QStringLiteral("a PC did not finish cleanly"));

    int listed = 0, heard = 0, busyPcs = 0, loadingPcs = 0, busyMax = 0;
    qint64 lastLists = 0, lastHeard = 0;
    std::vector<qint64> loginMs, listsMs;
    QMap<QString, int> errors;
    for (Pc& pc : pcs) {
        QFile file(pc.out);
        if (!file.open(QIODevice::ReadOnly)) {
            errors[QStringLiteral("(no result)")] += 1;
            continue;
        }
        const QJsonObject r = QJsonDocument::fromJson(file.readAll()).object();
        if (r.contains(QStringLiteral("error"))) {
            errors[r[QStringLiteral("error")].toString()] += 1;
        } else {
            ++listed;
            const qint64 at = qint64(r[QStringLiteral("listsAt")].toDouble()) - go;
            lastLists = std::max(lastLists, at);
            listsMs.push_back(at * 1000000);
            loginMs.push_back(qint64(r[QStringLiteral("loginMs")].toDouble()) * 1000000);
        }
        if (r.contains(QStringLiteral("heardAt"))) {
            ++heard;
            lastHeard =
                std::max(lastHeard, qint64(r[QStringLiteral("heardAt")].toDouble()) - changed);
        }
        if (r[QStringLiteral("busyTold")].toInt() > 0)
            ++busyPcs;
        if (r[QStringLiteral("loadingTold")].toInt() > 0)
            ++loadingPcs;
        busyMax = std::max(busyMax, r[QStringLiteral("busyMaxMs")].toInt());
    }
    std::printf("PCs with their lists: %d of %d; the last after %lld ms "
                "(log-in median %s ms, p95 %s ms; lists median %s ms, p95 %s ms)\n",
                listed, clients, static_cast<long long>(lastLists),
                qPrintable(ms(bench::percentile(loginMs, 0.5))),
                qPrintable(ms(bench::percentile(loginMs, 0.95))),
                qPrintable(ms(bench::percentile(listsMs, 0.5))),
                qPrintable(ms(bench::percentile(listsMs, 0.95))));
    std::printf("PCs that heard the change: %d of %d; the last after %lld ms\n", heard, listed,
                static_cast<long long>(lastHeard));
    std::printf("PCs told another user was busy: %d (longest %d ms); told their list was "
                "loading: %d\n",
                busyPcs, busyMax, loadingPcs);
    for (auto it = errors.cbegin(); it != errors.cend(); ++it)
        std::printf("failed (%d): %s\n", it.value(), qPrintable(it.key()));
    std::printf("sessions the administrator saw while the PCs listened: %d\n", sessions);
    if (listed < clients || heard < listed)
        verify.fail(QStringLiteral("not every PC got its lists and heard the change"));
    return verify.failures() == 0 ? 0 : 1;
}

int runLoad(const QCommandLineParser& args)
{
    const int clients = args.value(QStringLiteral("clients")).toInt();
    const int operations = args.value(QStringLiteral("operations")).toInt();
    const quint32 seedValue = args.value(QStringLiteral("seed")).toUInt();
    if (clients < 1 || operations < 1) {
        std::fprintf(stderr, "velmora_load: --clients and --operations must be at least 1\n");
        return 2;
    }

    bench::BenchServer server;
    QString ownerUri = args.value(QStringLiteral("uri"));
    try {
        if (ownerUri.isEmpty()) {
            QString why;
            if (!server.start(why)) {
                std::printf("velmora_load: skipped, no PostgreSQL server could be started: %s\n",
                            qPrintable(why));
                return 0;
            }
            ownerUri = server.createDatabase(QStringLiteral("velmora_load"),
                                             QStringLiteral("velmora_load_owner"));
            std::printf("server: %s\n", qPrintable(server.durability()));
        }
        if (!Schema::createOnServer(ownerUri)) {
            std::fprintf(stderr,
                         "velmora_load: %s already holds an office; give an empty "
                         "database\n",
                         qPrintable(DatabaseLocation::displayLocation(ownerUri)));
            return 2;
        }
    } catch (const ComponentError& e) {
        std::printf("velmora_load: skipped, the server is not usable: %s\n",
                    qPrintable(e.description()));
        return 0;
    }

    Verifier verify;
    auto owner = std::make_shared<Database>(ownerUri, QString());
    struct Child {
        QString login;
        qint32 mask;
        QString out;
        std::unique_ptr<QProcess> process;
    };
    std::vector<Child> children;
    for (int i = 0; i < clients; ++i) {
        const Role& role = kRoles[i % std::size(kRoles)];
        const QString login =
            QStringLiteral("load_%1_%2").arg(QString::fromLatin1(role.name)).arg(i + 1);
        UserRights(*owner).grant(login, role.mask);
        children.push_back({login, role.mask, {}, nullptr});
    }
    const Seed seed = seedOffice(owner);

    QTemporaryDir work;
    const QString planPath = work.filePath(QStringLiteral("plan.json"));
    {
        QJsonArray products, pool;
        for (qint32 id : seed.products)
            products.append(id);
        for (qint32 id : seed.pool)
            pool.append(id);
        QFile plan(planPath);
        if (!plan.open(QIODevice::WriteOnly))
            return 2;
        plan.write(QJsonDocument(QJsonObject{{QStringLiteral("products"), products},
                                             {QStringLiteral("pool"), pool}})
                       .toJson());
    }

    std::printf("velmora_load: %d clients x %d operations on %s\n", clients, operations,
                qPrintable(DatabaseLocation::displayLocation(ownerUri)));
    std::fflush(stdout);
    for (size_t i = 0; i < children.size(); ++i) {
        Child& child = children[i];
        child.out = work.filePath(QStringLiteral("client-%1.json").arg(i));
        child.process = std::make_unique<QProcess>();
        child.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.process->start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--client"), QStringLiteral("--uri"),
             args.value(QStringLiteral("uri")).isEmpty()
                 ? server.uri(QStringLiteral("velmora_load"), child.login)
                 : withUser(ownerUri, child.login),
             QStringLiteral("--mask"), QString::number(child.mask), QStringLiteral("--seed"),
             QString::number(seedValue * 1000 + quint32(i)), QStringLiteral("--operations"),
             QString::number(operations), QStringLiteral("--plan"), planPath,
             QStringLiteral("--out"), child.out, QStringLiteral("--outage-after"),
             args.value(QStringLiteral("outage-after"))});
    }
    for (Child& child : children) {
        while (!child.process->canReadLine() && child.process->waitForReadyRead(60000)) {
        }
        if (!child.process->canReadLine())
            verify.fail(QStringLiteral("%1 never got ready").arg(child.login));
        child.process->readLine();
    }
    QElapsedTimer wall;
    wall.start();
    for (Child& child : children) {
        child.process->write("go\n");
        child.process->waitForBytesWritten();
    }
    qint64 outageAt = 0;
    if (args.isSet(QStringLiteral("outage-after"))) {
        QThread::msleep(ulong(args.value(QStringLiteral("outage-after")).toDouble() * 1000));
        std::printf("velmora_load: outage: %s\n",
                    qPrintable(args.value(QStringLiteral("outage-command"))));
        std::fflush(stdout);
        QProcess::execute(QStringLiteral("bash"),
                          {QStringLiteral("-c"), args.value(QStringLiteral("outage-command"))});
        // Counted from the command's end: a kill's moment, or a restarted
        // server's return.
        outageAt = QDateTime::currentMSecsSinceEpoch();
    }
    for (Child& child : children) {
        if (!child.process->waitForFinished(30 * 60 * 1000) ||
            child.process->exitStatus() != QProcess::NormalExit || child.process->exitCode() != 0)
            verify.fail(QStringLiteral("%1 did not finish cleanly (exit %2)")
                            .arg(child.login)
                            .arg(child.process->exitCode()));
    }
    const qint64 elapsed = wall.nsecsElapsed();
    // The owner's session went with the outage (and after a failover it was
    // on the old primary): the check reads through a session of its own,
    // made now, as any PC's would be.
    if (outageAt > 0)
        owner = openChecking(ownerUri, 120000);

    // What the clients were told, against what the database holds.
    std::map<QString, std::vector<qint64>> latencies;
    std::vector<qint64> all;
    QSet<qint32> customerIds, productIds, stockIds;
    QMap<qint32, int> poolWins;
    QMap<qint32, qint64> expectedStock;
    for (qint32 id : seed.products)
        expectedStock[id] = seed.opening[id];
    int refusals = 0, lost = 0, reportedCustomers = 0, reportedProducts = 0, reportedReceipts = 0;
    int acknowledged = 0, toldLost = 0, missing = 0, doubled = 0, clientsAgain = 0;
    qint64 firstAgain = -1, everyAgain = -1;

    auto row = [&](const QString& sql, qint32 id) {
        Query q = owner->run(sql, {id});
        QVariantList values;
        if (q.next())
            for (int i = 0; i < q.columnCount(); ++i)
                values << q.value(i);
        return values;
    };

    for (const Child& child : children) {
        QFile file(child.out);
        if (!file.open(QIODevice::ReadOnly)) {
            verify.fail(QStringLiteral("%1 left no result").arg(child.login));
            continue;
        }
        const QJsonObject r = QJsonDocument::fromJson(file.readAll()).object();
        for (const QJsonValue& f : r[QStringLiteral("failures")].toArray())
            verify.fail(QStringLiteral("%1: %2").arg(child.login, f.toString()));
        refusals += r[QStringLiteral("refusals")].toInt();
        toldLost += r[QStringLiteral("toldLost")].toInt();
        const QJsonArray writeTimes = r[QStringLiteral("writeTimes")].toArray();
        acknowledged += int(writeTimes.size());
        for (const QJsonValue& at : writeTimes) {
            // This client's first acknowledged write asked for after the
            // outage, and when it came back.
            if (outageAt > 0 && qint64(at[0].toDouble()) > outageAt) {
                const qint64 after = qint64(at[1].toDouble()) - outageAt;
                firstAgain = firstAgain < 0 ? after : std::min(firstAgain, after);
                everyAgain = std::max(everyAgain, after);
                ++clientsAgain;
                break;
            }
        }
        lost += r[QStringLiteral("contendedLost")].toInt();
        const QJsonObject lat = r[QStringLiteral("latencies")].toObject();
        for (auto it = lat.begin(); it != lat.end(); ++it)
            for (const QJsonValue& v : it.value().toArray()) {
                latencies[it.key()].push_back(qint64(v.toDouble()));
                all.push_back(qint64(v.toDouble()));
            }

        for (const QJsonValue& v : r[QStringLiteral("customers")].toArray()) {
            const QJsonObject c = v.toObject();
            const qint32 id = c[QStringLiteral("id")].toInt();
            ++reportedCustomers;
            if (customerIds.contains(id) && ++doubled)
                verify.fail(QStringLiteral("customer ID %1 given twice").arg(id));
            customerIds.insert(id);
            const QVariantList db =
                row(QStringLiteral("SELECT NAME, DELETEDFLAG, MADEUSER FROM CUSTOMER WHERE ID = ?"),
                    id);
            if (db.isEmpty()) {
                ++missing;
                verify.fail(
                    QStringLiteral("customer %1 of %2 is missing").arg(id).arg(child.login));
            } else if (db[0].toString() != c[QStringLiteral("name")].toString() ||
                       (db[1].toInt() != 0) != c[QStringLiteral("deleted")].toBool() ||
                       db[2].toString() != child.login)
                verify.fail(
                    QStringLiteral("customer %1 is not as %2 left it").arg(id).arg(child.login));
        }
        for (const QJsonValue& v : r[QStringLiteral("products")].toArray()) {
            const QJsonObject p = v.toObject();
            const qint32 id = p[QStringLiteral("id")].toInt();
            ++reportedProducts;
            if (productIds.contains(id) && ++doubled)
                verify.fail(QStringLiteral("product ID %1 given twice").arg(id));
            productIds.insert(id);
            expectedStock[id] = 0;
            const QVariantList db =
                row(QStringLiteral(
                        "SELECT PRODUCTNAME, DELETEDFLAG, MADEUSER FROM PRODUCT WHERE ID = ?"),
                    id);
            if (db.isEmpty()) {
                ++missing;
                verify.fail(QStringLiteral("product %1 of %2 is missing").arg(id).arg(child.login));
            } else if (db[0].toString() != p[QStringLiteral("name")].toString() ||
                       (db[1].toInt() != 0) != p[QStringLiteral("deleted")].toBool() ||
                       db[2].toString() != child.login)
                verify.fail(
                    QStringLiteral("product %1 is not as %2 left it").arg(id).arg(child.login));
        }
        for (const QJsonValue& v : r[QStringLiteral("receipts")].toArray()) {
            const QJsonObject s = v.toObject();
            const qint32 id = s[QStringLiteral("id")].toInt();
            ++reportedReceipts;
            if (stockIds.contains(id) && ++doubled)
                verify.fail(QStringLiteral("movement ID %1 given twice").arg(id));
            stockIds.insert(id);
            const bool confirmed = s[QStringLiteral("confirmed")].toBool();
            const bool deleted = s[QStringLiteral("deleted")].toBool();
            const qint32 product = s[QStringLiteral("product")].toInt();
            const qint32 number = s[QStringLiteral("number")].toInt();
            if (confirmed && !deleted)
                expectedStock[product] += number;
            const QVariantList db =
                row(QStringLiteral("SELECT PRODUCTID, NUMBER, CONFIRMEDFLAG, "
                                   "DELETEDFLAG, MADEUSER FROM STOCK WHERE ID = ?"),
                    id);
            if (db.isEmpty()) {
                ++missing;
                verify.fail(QStringLiteral("receipt %1 of %2 is missing").arg(id).arg(child.login));
            } else if (db[0].toInt() != product || db[1].toInt() != number ||
                       (db[2].toInt() != 0) != confirmed || (db[3].toInt() != 0) != deleted ||
                       db[4].toString() != child.login)
                verify.fail(
                    QStringLiteral("receipt %1 is not as %2 left it").arg(id).arg(child.login));
        }
        for (qint32 id : readIds(r[QStringLiteral("contendedWon")]))
            ++poolWins[id];
    }

    // The shared receipts: confirmed once each, by whoever won.
    for (qint32 id : seed.pool) {
        const int wins = poolWins.value(id);
        if (wins > 1)
            verify.fail(QStringLiteral("shared receipt %1 confirmed %2 times").arg(id).arg(wins));
        const QVariantList db =
            row(QStringLiteral("SELECT CONFIRMEDFLAG FROM STOCK WHERE ID = ?"), id);
        if (db.isEmpty() || (db[0].toInt() != 0) != (wins == 1))
            verify.fail(
                QStringLiteral("shared receipt %1 is not as its confirmer left it").arg(id));
        if (wins == 1)
            expectedStock[seed.poolProduct[id]] += seed.poolNumber[id];
    }

    // Nothing the clients were not told about: every row is a reported one.
    auto count = [&](const char* table) {
        Query q = owner->run(QStringLiteral("SELECT COUNT(*) FROM ") + QString::fromLatin1(table));
        return q.next() ? q.value(0).toInt() : -1;
    };
    doubled += std::max(0, count("CUSTOMER") - reportedCustomers) +
               std::max(0, count("PRODUCT") - int(seed.products.size()) - reportedProducts) +
               std::max(0, count("STOCK") - seed.movements - reportedReceipts);
    if (count("CUSTOMER") != reportedCustomers)
        verify.fail(QStringLiteral("%1 customers in the database, %2 reported")
                        .arg(count("CUSTOMER"))
                        .arg(reportedCustomers));
    if (count("PRODUCT") != int(seed.products.size()) + reportedProducts)
        verify.fail(QStringLiteral("%1 products in the database, %2 reported")
                        .arg(count("PRODUCT"))
                        .arg(int(seed.products.size()) + reportedProducts));
    if (count("STOCK") != seed.movements + reportedReceipts)
        verify.fail(QStringLiteral("%1 movements in the database, %2 reported")
                        .arg(count("STOCK"))
                        .arg(seed.movements + reportedReceipts));

    // STOCK and BACKORDER as the product list computes them.
    auto list = SqlProduct(owner).GetProductList();
    int listed = 0;
    if (list->RecordCount() > 0)
        list->MoveFirst();
    for (; list->RecordCount() > 0 && !list->IsEOF(); list->MoveNext()) {
        const qint32 id = list->Fields(QStringLiteral("ID")).Value().toInt();
        const qint64 stock = list->Fields(QStringLiteral("STOCK")).Value().toLongLong();
        const qint64 backOrder = list->Fields(QStringLiteral("BACKORDER")).Value().toLongLong();
        ++listed;
        if (!expectedStock.contains(id))
            verify.fail(QStringLiteral("product %1 nobody reported").arg(id));
        else if (stock != expectedStock[id])
            verify.fail(QStringLiteral("product %1: STOCK %2, confirmed receipts %3")
                            .arg(id)
                            .arg(stock)
                            .arg(expectedStock[id]));
        if (backOrder != seed.shipped.value(id))
            verify.fail(QStringLiteral("product %1: BACKORDER %2, expected %3")
                            .arg(id)
                            .arg(backOrder)
                            .arg(seed.shipped.value(id)));
    }
    if (listed != int(expectedStock.size()))
        verify.fail(QStringLiteral("%1 products listed, %2 expected")
                        .arg(listed)
                        .arg(expectedStock.size()));

    const double seconds = double(elapsed) / 1e9;
    const size_t total = all.size();
    std::printf("\n%-24s %7s %9s %9s %9s\n", "operation", "count", "p50 ms", "p99 ms", "max ms");
    for (auto& [kind, values] : latencies) {
        const qint64 p50 = bench::percentile(values, 0.50), p99 = bench::percentile(values, 0.99);
        std::printf("%-24s %7zu %9s %9s %9s\n", qPrintable(kind), values.size(),
                    qPrintable(ms(p50)), qPrintable(ms(p99)), qPrintable(ms(values.back())));
    }
    const qint64 p50 = bench::percentile(all, 0.50), p99 = bench::percentile(all, 0.99);
    std::printf("%-24s %7zu %9s %9s %9s\n\n", "all", total, qPrintable(ms(p50)),
                qPrintable(ms(p99)), qPrintable(ms(all.empty() ? 0 : all.back())));
    std::printf("%zu operations in %.2f s: %.0f operations/s; p99 latency %s ms\n", total, seconds,
                double(total) / seconds, qPrintable(ms(p99)));
    std::printf("reported writes: %d customers, %d products, %d receipts; shared receipts "
                "confirmed %d of %lld (%d told already confirmed); rights refusals %d\n",
                reportedCustomers, reportedProducts, reportedReceipts, int(poolWins.size()),
                qlonglong(seed.pool.size()), lost, refusals);
    if (outageAt > 0) {
        std::printf("outage: writes acknowledged %d, told not saved %d, lost %d, doubled %d\n",
                    acknowledged, toldLost, missing, doubled);
        std::printf(
            "outage: first write again after %.1f s, every client (%d of %d) after %.1f s\n",
            double(firstAgain) / 1000, clientsAgain, int(children.size()),
            double(everyAgain) / 1000);
    }
    // An outage that came after the last write proved nothing.
    if (outageAt > 0 && clientsAgain == 0)
        verify.fail(QStringLiteral("no client wrote after the outage: make the run longer"));
    if (verify.failures() > 0) {
        std::printf("velmora_load: %d invariant(s) failed\n", verify.failures());
        return 1;
    }
    std::printf("velmora_load: every invariant holds\n");
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    QCommandLineParser args;
    args.addHelpOption();
    args.addOptions({
        {QStringLiteral("clients"), QStringLiteral("client processes"), QStringLiteral("n"),
         QStringLiteral("20")},
        {QStringLiteral("operations"), QStringLiteral("operations per client"), QStringLiteral("n"),
         QStringLiteral("300")},
        {QStringLiteral("seed"), QStringLiteral("random seed"), QStringLiteral("n"),
         QStringLiteral("1")},
        {QStringLiteral("uri"), QStringLiteral("an empty database and its owner"),
         QStringLiteral("uri")},
        {QStringLiteral("outage-after"), QStringLiteral("seconds into the run"),
         QStringLiteral("s")},
        {QStringLiteral("outage-command"), QStringLiteral("what takes the server away"),
         QStringLiteral("command")},
        // The client side, started by the program itself.
        {QStringLiteral("client"), QStringLiteral("run as one client")},
        {QStringLiteral("mask"), QStringLiteral("client: rights"), QStringLiteral("n")},
        {QStringLiteral("plan"), QStringLiteral("client: shared IDs"), QStringLiteral("file")},
        {QStringLiteral("out"), QStringLiteral("client: result file"), QStringLiteral("file")},
        {QStringLiteral("start"), QStringLiteral("the PCs start at once and open their lists")},
        {QStringLiteral("logins"), QStringLiteral("--start: logins shared by the PCs"),
         QStringLiteral("n")},
        {QStringLiteral("customers"), QStringLiteral("--start: customers in the lists"),
         QStringLiteral("n"), QStringLiteral("2000")},
        {QStringLiteral("connections"), QStringLiteral("--start: each login's session limit"),
         QStringLiteral("n")},
        {QStringLiteral("pc-uri"), QStringLiteral("--start with --uri: the PCs' way in"),
         QStringLiteral("uri")},
    });
    args.process(app);
    if (args.isSet(QStringLiteral("client")))
        return args.isSet(QStringLiteral("start")) ? runStarter(args) : runClient(args);
    try {
        if (args.isSet(QStringLiteral("start")))
            return runStart(args);
        return runLoad(args);
    } catch (const ComponentError& e) {
        // What the clients were told cannot be checked: that is a failure
        // to report, not a crash.
        std::printf("velmora_load: the database could not be read to check the run: %s\n",
                    qPrintable(DatabaseLocation::displayLocation(e.description())));
        return 1;
    }
}
