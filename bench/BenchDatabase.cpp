#include "BenchDatabase.h"

#include "ComponentError.h"
#include "OsLogin.h"
#include "SampleNames.h"
#include "Tax.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <cstdio>
#include <malloc.h>
#include <sqlite3.h>
#include <string>
#include <unistd.h>

namespace velmora::bench {

namespace {

// The same kinds of names, places and products as the sample data, written
// with one prepared statement per table in one transaction: a million rows
// through the components' insert would take many minutes.
using sample::kFamilies;
using sample::kPlaces;
using sample::kTrades;
using sample::Name;
using sample::Place;

const Name kProducts[] = {
    {"ボールペン（黒）", "ぼーるぺん（くろ）"},     {"消しゴム", "けしごむ"},
    {"大学ノート A4", "だいがくのーと えーよん"},   {"ホッチキス", "ほっちきす"},
    {"付箋 75mm角", "ふせん ななじゅうごみりかく"}, {"電卓 12桁", "でんたく じゅうにけた"},
};

class Sequence {
public:
    unsigned next()
    {
        m_state = m_state * 1664525u + 1013904223u;
        return m_state >> 8;
    }
    int below(int n) { return int(next() % unsigned(n)); }

private:
    unsigned m_state = 20260401u;
};

class Statement {
public:
    Statement(sqlite3* db, const char* sql) : m_db(db)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            fail();
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement& text(int i, const std::string& s)
    {
        sqlite3_bind_text(m_stmt, i, s.data(), int(s.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& integer(int i, sqlite3_int64 v)
    {
        sqlite3_bind_int64(m_stmt, i, v);
        return *this;
    }
    Statement& null(int i)
    {
        sqlite3_bind_null(m_stmt, i);
        return *this;
    }
    void run()
    {
        if (sqlite3_step(m_stmt) != SQLITE_DONE)
            fail();
        sqlite3_reset(m_stmt);
    }
    [[noreturn]] void fail() const
    {
        throw ComponentError(QString::fromUtf8(sqlite3_errmsg(m_db)));
    }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

void exec(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const QString text = QString::fromUtf8(error);
        sqlite3_free(error);
        throw ComponentError(text);
    }
}

std::string dateText(int dayOfYear, int hour)
{
    const QDate date = QDate(2026, 4, 1).addDays(dayOfYear);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:00:00", date.year(), date.month(),
                  date.day(), hour);
    return buffer;
}

void fill(const QString& path, const std::string& login, int customers)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        throw ComponentError(QStringLiteral("cannot open %1").arg(path));
    }
    struct Closer {
        sqlite3* db;
        ~Closer() { sqlite3_close(db); }
    } closer{db};
    exec(db, "BEGIN IMMEDIATE");
    Sequence random;
    const std::string stamp = dateText(0, 9);
    {
        Statement insert(db, "INSERT INTO CUSTOMER (NAME, YOMIGANA, ZIP, ADDRESS, TELEPHONE, FAX, "
                             "MEMO, BILLDAY, MADEUSER, MADEDATE, LASTUSER, LASTDATE, DELETEDFLAG) "
                             "VALUES (?, ?, ?, ?, ?, '', '', ?, ?, ?, ?, ?, 0)");
        for (int i = 0; i < customers; ++i) {
            const Name& family = kFamilies[random.below(int(std::size(kFamilies)))];
            const Name& trade = kTrades[random.below(int(std::size(kTrades)))];
            const Place& place = kPlaces[random.below(int(std::size(kPlaces)))];
            const std::string serial = std::to_string(i + 1);
            char telephone[32];
            std::snprintf(telephone, sizeof telephone, "%s-0000-%d", place.area, i % 10000);
            insert.text(1, std::string(family.text) + trade.text + serial)
                .text(2, std::string(family.reading) + trade.reading + serial)
                .text(3, place.zip)
                .text(4, place.address)
                .text(5, telephone)
                .integer(6, 1 + random.below(31))
                .text(7, login)
                .text(8, stamp)
                .text(9, login)
                .text(10, stamp)
                .run();
        }
    }
    const int products = std::max(1, customers / 20);
    {
        Statement insert(db, "INSERT INTO PRODUCT (PRODUCTNAME, YOMIGANA, PRICE, MEMO, MADEUSER, "
                             "MADEDATE, LASTUSER, LASTDATE, DELETEDFLAG) "
                             "VALUES (?, ?, ?, '', ?, ?, ?, ?, 0)");
        for (int i = 0; i < products; ++i) {
            const Name& p = kProducts[i % int(std::size(kProducts))];
            insert.text(1, std::string(p.text) + " " + std::to_string(i + 1))
                .text(2, p.reading)
                .integer(3, 100 + 10 * (i % 50))
                .text(4, login)
                .text(5, stamp)
                .text(6, login)
                .text(7, stamp)
                .run();
        }
    }
    {
        Statement insert(db, "INSERT INTO STOCK (PRODUCTID, DATE, NUMBER, MEMO, CONFIRMEDFLAG, "
                             "DUEDATE, SLIPID, MADEUSER, MADEDATE, LASTUSER, LASTDATE, "
                             "DELETEDFLAG) VALUES (?, ?, ?, '', ?, ?, ?, ?, ?, ?, ?, 0)");
        for (int i = 0; i < customers; ++i) {
            const int product = 1 + random.below(products);
            const int day = random.below(365);
            const bool receipt = random.below(3) == 0;
            const bool confirmed = random.below(2) == 0;
            insert.integer(1, product)
                .text(2, dateText(day, 0))
                .integer(3, receipt ? 10 + random.below(90) : -(1 + random.below(20)))
                .integer(4, confirmed ? 1 : 0);
            if (confirmed)
                insert.text(5, dateText(day, 12));
            else
                insert.null(5);
            if (receipt)
                insert.null(6);
            else
                insert.integer(6, 100000 + i);
            insert.text(7, login).text(8, stamp).text(9, login).text(10, stamp).run();
        }
    }
    exec(db, "COMMIT");
}

QMap<int, std::shared_ptr<Database>>& openDatabases()
{
    static QMap<int, std::shared_ptr<Database>> open;
    return open;
}

} // namespace

QString generatedDatabasePath(int customers)
{
    QString folder = qEnvironmentVariable("VELMORA_BENCH_DIR");
    if (folder.isEmpty())
        folder = QStringLiteral(VELMORA_BENCH_DATA_DIR);
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/customers-%1.sqlite").arg(customers);
    if (QFile::exists(path))
        return path;
    std::fprintf(stderr, "generating %d customers into %s\n", customers, qPrintable(path));
    // Generated under another name and renamed when complete, so that an
    // interrupted run leaves nothing that looks finished.
    const QString part = path + QStringLiteral(".part");
    QFile::remove(part);
    const QString login = osLoginName();
    {
        Database schema(part, login);
    } // the schema and the creator's rights
    fill(part, login.toStdString(), customers);
    if (!QFile::rename(part, path))
        throw ComponentError(QStringLiteral("cannot rename %1").arg(part));
    return path;
}

std::shared_ptr<Database> generatedDatabase(int customers)
{
    auto& open = openDatabases();
    if (auto found = open.value(customers))
        return found;
    auto database = std::make_shared<Database>(generatedDatabasePath(customers), osLoginName());
    open.insert(customers, database);
    return database;
}

QString slipDatabasePath(int slips)
{
    const QString customers = generatedDatabasePath(std::max(1, slips / 10));
    const QString path =
        QFileInfo(customers).path() + QStringLiteral("/slips-%1.sqlite").arg(slips);
    if (QFile::exists(path))
        return path;
    std::fprintf(stderr, "generating %d slips into %s\n", slips, qPrintable(path));
    const QString part = path + QStringLiteral(".part");
    QFile::remove(part);
    if (!QFile::copy(customers, part))
        throw ComponentError(QStringLiteral("cannot copy %1").arg(customers));
    {
        // The schema's own triggers give each slip its version and change
        // mark.
        Database database(part, osLoginName());
        database.transact(Transaction::Write, [&] {
            database.run(
                QStringLiteral(
                    "WITH RECURSIVE N(I) AS (SELECT 0 UNION ALL SELECT I + 1 FROM N WHERE I + 1 < "
                    "?) "
                    "INSERT INTO SLIP (CUSTOMERID, SLIPDATE, DELIVERYDATE, MEMO, STATE, SALES10, "
                    "TAX10, SALES8, TAX8, TOTAL, MADEUSER, MADEDATE, LASTUSER, LASTDATE, "
                    "DELETEDFLAG) SELECT 1 + I / 10, date('2026-03-01', '+' || (I % 31) || ' "
                    "days') "
                    "|| ' 00:00:00', date('2026-03-03', '+' || (I % 31) || ' days') || ' "
                    "00:00:00', "
                    "CASE WHEN I % 7 = 0 THEN '至急' ELSE '' END, CASE WHEN I % 4 = 0 THEN 0 "
                    "ELSE 1 END, 1000 * (1 + I % 50), 100 * (1 + I % 50), 80 * (I % 3), "
                    "8 * (I % 3) * 8 / 10, 1100 * (1 + I % 50) + 80 * (I % 3) + 8 * (I % 3) * 8 / "
                    "10, ?, ?, ?, ?, CASE WHEN I % 100 = 0 THEN 1 ELSE 0 END FROM N"),
                {slips, database.login(), database.now(), database.login(), database.now()});
        });
    }
    if (!QFile::rename(part, path))
        throw ComponentError(QStringLiteral("cannot rename %1").arg(part));
    return path;
}

void closeDatabases()
{
    openDatabases().clear();
}

qint64 residentBytes()
{
    malloc_trim(0);
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return qint64(resident) * sysconf(_SC_PAGESIZE);
}

// `customers` more customers closing at the month's end, each with `slips`
// delivered slips of `lines` lines: written as the server takes them (a new
// slip is entered, then delivered), a customer per statement group.
void fillDeliveredSlips(Database& db, int customers, int slips, int lines)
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

} // namespace velmora::bench
