#include "SampleData.h"

#include "ComponentError.h"
#include "Conversions.h"
#include "SampleNames.h"
#include "SqlValues.h"
#include "Tax.h"

#include <QElapsedTimer>
#include <chrono>
#include <optional>
#include <thread>

namespace velmora {

namespace {

using namespace sample;

struct Product {
    const char* name;
    const char* reading;
    int price;
};

const Product kProducts[] = {
    {"ボールペン（黒）", "ぼーるぺん（くろ）", 120},
    {"ボールペン（赤）", "ぼーるぺん（あか）", 120},
    {"シャープペンシル", "しゃーぷぺんしる", 350},
    {"消しゴム", "けしごむ", 80},
    {"蛍光ペン　5色セット", "けいこうぺん　ごしょくせっと", 600},
    {"大学ノート A4", "だいがくのーと えーよん", 180},
    {"大学ノート B5", "だいがくのーと びーご", 150},
    {"コピー用紙 A4 500枚", "こぴーようし えーよん ごひゃくまい", 550},
    {"コピー用紙 A3 500枚", "こぴーようし えーさん ごひゃくまい", 1100},
    {"クリアファイル 10枚", "くりあふぁいる じゅうまい", 300},
    {"ホッチキス", "ほっちきす", 980},
    {"ホッチキス針 1000本", "ほっちきすしん せんぼん", 150},
    {"付箋 75mm角", "ふせん ななじゅうごみりかく", 250},
    {"電卓 12桁", "でんたく じゅうにけた", 2480},
    {"ファイルボックス", "ふぁいるぼっくす", 680},
    {"印鑑ケース", "いんかんけーす", 1200},
    {"朱肉", "しゅにく", 450},
    {"封筒 長形3号 100枚", "ふうとう ながけいさんごう ひゃくまい", 780},
    {"レターケース", "れたーけーす", 3200},
    {"デスクマット", "ですくまっと", 2800},
    {"トナーカートリッジ", "となーかーとりっじ", 12800},
    {"インクカートリッジ（黒）", "いんくかーとりっじ（くろ）", 1980},
    {"ラベルシール A4 20面", "らべるしーる えーよん にじゅうめん", 1500},
    {"はさみ", "はさみ", 420},
    {"カッターナイフ", "かったーないふ", 300},
    {"セロハンテープ", "せろはんてーぷ", 160},
    {"ガムテープ", "がむてーぷ", 380},
    {"USBメモリ 32GB", "ゆーえすびーめもり さんじゅうにぎがばいと", 1680},
    {"マウス（無線）", "まうす（むせん）", 2980},
    {"キーボード", "きーぼーど", 3980},
};

const char* const kCustomerMemos[] = {"",         "", "月末締め翌月払い", "担当：営業一課", "",
                                      "要領収書", "", "新規取引先"};

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Writes in batches: each commits after a fraction of a second and then
// leaves the lock free for a moment, so that a long run never holds up
// another user's change for longer than that. The sample data is small and
// goes in as one transaction, so that a break leaves all of it or none.
class Writer {
public:
    enum Batching { InBatches, AllAtOnce };
    Writer(Database& database, Batching batching) : m_db(database), m_batching(batching)
    {
        m_transaction.emplace(m_db, Transaction::Write);
        m_batch.start();
    }

    void finish()
    {
        m_transaction->commit();
        m_transaction.reset();
        m_saved.customers += m_pending.customers;
        m_saved.products += m_pending.products;
        m_saved.movements += m_pending.movements;
        m_saved.slips += m_pending.slips;
        m_pending = {};
    }

    // Runs `body` with the writer; a failure after some batches were saved
    // says how much is there, so that nobody guesses what a rerun would do.
    template <class Body> SampleCounts writeAll(Body&& body)
    {
        try {
            SampleCounts counts = body();
            finish();
            return counts;
        } catch (const ComponentError& error) {
            if (m_saved.customers + m_saved.products + m_saved.movements + m_saved.slips == 0)
                throw;
            throw ComponentError(
                QStringLiteral("途中で止まりました。顧客 %1 件、製品 %2 件、入出庫 %3 件、伝票 "
                               "%4 件は保存済みで、残りは保存されていません: %5")
                    .arg(m_saved.customers)
                    .arg(m_saved.products)
                    .arg(m_saved.movements)
                    .arg(m_saved.slips)
                    .arg(error.description()));
        }
    }

    qint32 customer(const QString& name, const QString& yomigana, const QString& zip,
                    const QString& address, const QString& telephone, const QString& fax,
                    const QString& memo, const QVariant& billDay, const QVariant& stamp)
    {
        ++m_pending.customers;
        return written(m_db.insert(
            QStringLiteral("INSERT INTO CUSTOMER (NAME, YOMIGANA, ZIP, ADDRESS, TELEPHONE, FAX, "
                           "MEMO, BILLDAY, MADEUSER, MADEDATE, LASTUSER, LASTDATE, DELETEDFLAG) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)"),
            {name, yomigana, zip, address, telephone, sqlvalue::stored(fax), sqlvalue::stored(memo),
             billDay, m_db.login(), stamp, m_db.login(), stamp}));
    }

    qint32 product(const QString& name, const QString& yomigana, qint64 price, const QString& memo,
                   const QVariant& stamp)
    {
        ++m_pending.products;
        return written(m_db.insert(
            QStringLiteral("INSERT INTO PRODUCT (PRODUCTNAME, YOMIGANA, PRICE, MEMO, MADEUSER, "
                           "MADEDATE, LASTUSER, LASTDATE, DELETEDFLAG) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0)"),
            {name, yomigana, price, sqlvalue::stored(memo), m_db.login(), stamp, m_db.login(),
             stamp}));
    }

    qint32 movement(qint32 productId, const QDateTime& date, qint32 number, const QString& memo,
                    const QDateTime& confirmed, const QVariant& slipId, bool deleted,
                    const QVariant& stamp)
    {
        ++m_pending.movements;
        return written(m_db.insert(
            QStringLiteral("INSERT INTO STOCK (PRODUCTID, DATE, NUMBER, MEMO, CONFIRMEDFLAG, "
                           "DUEDATE, SLIPID, MADEUSER, MADEDATE, LASTUSER, LASTDATE, DELETEDFLAG) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {productId, m_db.toDatabase(date), number, sqlvalue::stored(memo),
             confirmed.isValid() ? 1 : 0, m_db.toDatabase(confirmed), slipId, m_db.login(), stamp,
             m_db.login(), stamp, deleted ? 1 : 0}));
    }

    struct SlipLine {
        qint32 productId = 0;
        qint32 quantity = 0;
        qint64 unitPrice = 0;
        qint32 taxRate = tax::kStandardRate;
    };
    // A slip written whole, then delivered: the server takes a slip in
    // before it ships.
    qint32 slip(qint32 customerId, const QDateTime& date, const QList<SlipLine>& lines,
                tax::Rounding rounding, const QVariant& stamp)
    {
        tax::Summer summer;
        QStringList rows;
        QVariantList values;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const SlipLine& line = lines.at(i);
            const qint64 amount = line.quantity * line.unitPrice;
            summer.add(line.taxRate, amount);
            rows << QStringLiteral("(?, ?, ?, ?, ?, ?, ?, '')");
            values << 0 << qint32(i + 1) << line.productId << line.quantity << line.unitPrice
                   << line.taxRate << amount;
        }
        const tax::Totals t = *summer.totals(rounding);
        const QVariant day = m_db.toDatabase(date);
        const qint32 id = m_db.insert(
            QStringLiteral("INSERT INTO SLIP (CUSTOMERID, SLIPDATE, DELIVERYDATE, MEMO, STATE, "
                           "SALES10, TAX10, SALES8, TAX8, TOTAL, MADEUSER, MADEDATE, LASTUSER, "
                           "LASTDATE, DELETEDFLAG) VALUES (?, ?, ?, '', 0, ?, ?, ?, ?, ?, ?, ?, ?, "
                           "?, 0)"),
            {customerId, day, day, t.sales10, t.tax10, t.sales8, t.tax8, t.total(), m_db.login(),
             stamp, m_db.login(), stamp});
        for (qsizetype i = 0; i < lines.size(); ++i)
            values[i * 7] = id;
        m_db.run(QStringLiteral("INSERT INTO SLIPLINE (SLIPID, LINENO, PRODUCTID, QUANTITY, "
                                "UNITPRICE, TAXRATE, AMOUNT, MEMO) VALUES ") +
                     rows.join(u','),
                 values);
        m_db.run(QStringLiteral("UPDATE SLIP SET STATE = 1 WHERE ID = ?"), {id});
        ++m_pending.slips;
        return written(id);
    }

private:
    qint32 written(qint32 id)
    {
        if (m_batching == InBatches && m_batch.elapsed() >= kBatchMs) {
            finish();
            std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs));
            m_transaction.emplace(m_db, Transaction::Write);
            m_batch.restart();
        }
        return id;
    }

    static constexpr int kBatchMs = 250;
    // Longer than the longest nap of a connection waiting for the lock.
    static constexpr int kPauseMs = 40;

    Database& m_db;
    Batching m_batching;
    std::optional<Transaction> m_transaction;
    QElapsedTimer m_batch;
    SampleCounts m_pending, m_saved;
};

// Small deterministic generator, so that every run writes the same rows.
class Sequence {
public:
    quint32 next()
    {
        m_state = m_state * 1664525u + 1013904223u;
        return m_state >> 8;
    }
    int below(int n) { return int(next() % quint32(n)); }

private:
    quint32 m_state = 20260401u;
};

const QDate kBaseDate(2026, 4, 1);

} // namespace

SampleCounts SampleData::load(Database& database)
{
    Writer writer(database, Writer::AllAtOnce);
    return writer.writeAll([&] {
        database.requireRights(Rights::Administrator);
        Query existing = database.run(QStringLiteral(
            "SELECT (SELECT COUNT(*) FROM CUSTOMER) + (SELECT COUNT(*) FROM PRODUCT)"));
        if (existing.next() && existing.value(0).toInt() > 0)
            throw ComponentError(
                QStringLiteral("データベースには既に顧客または製品があります。見本データは"
                               "空のデータベースにだけ読み込めます"));

        SampleCounts counts;
        const QVariant stamp = database.toDatabase(conv::makeDateTime(kBaseDate, QTime(9, 0)));

        // Customers: family name and trade, each once, 40 in all.
        const int families = int(std::size(kFamilies));
        const int trades = int(std::size(kTrades));
        const int places = int(std::size(kPlaces));
        for (int i = 0; i < 40; ++i) {
            const Name& family = kFamilies[i % families];
            const Name& trade = kTrades[(i * 7 + i / families) % trades];
            const Place& place = kPlaces[(i * 5) % places];
            const bool company = i % 3 != 2;
            const QString name = company ? s("株式会社") + s(family.text) + s(trade.text)
                                         : s(family.text) + s(trade.text);
            const QString reading =
                company ? s("かぶしきがいしゃ") + s(family.reading) + s(trade.reading)
                        : s(family.reading) + s(trade.reading);
            const QString number =
                QStringLiteral("%1-%2").arg(1000 + (i * 137) % 9000).arg(1000 + (i * 7919) % 9000);
            const QString telephone = s(place.area) + u'-' + number;
            const QString fax = i % 4 == 3 ? QString()
                                           : s(place.area) + u'-' + number.left(5) +
                                                 QString::number(9000 + i).right(4);
            const QVariant billDay =
                i % 5 == 4 ? QVariant() : QVariant(qint32(i % 3 == 0 ? 31 : 20));
            writer.customer(name, reading, s(place.zip), s(place.address), telephone, fax,
                            s(kCustomerMemos[i % std::size(kCustomerMemos)]), billDay, stamp);
            ++counts.customers;
        }
        // Two customers are kept as deleted, for the managers' view.
        database.run(QStringLiteral("UPDATE CUSTOMER SET DELETEDFLAG = 1 WHERE ID IN (?, ?)"),
                     {qint32(7), qint32(23)});

        QList<qint32> productIds;
        for (const Product& p : kProducts) {
            productIds.append(writer.product(s(p.name), s(p.reading), p.price, QString(), stamp));
            ++counts.products;
        }
        database.run(QStringLiteral("UPDATE PRODUCT SET DELETEDFLAG = 1, MEMO = ? WHERE ID = ?"),
                     {s("販売終了"), productIds.last()});

        // Movements: for each product an opening receipt (confirmed), shipments by
        // slip (most already out, some still to go), a scheduled receipt, and now
        // and then a receipt entered by mistake and deleted.
        int slip = 10001;
        for (int i = 0; i < productIds.size(); ++i) {
            const qint32 product = productIds.at(i);
            const QDateTime opening = conv::makeDateTime(kBaseDate, QTime(10, 0));
            writer.movement(product, opening, 100 + 10 * (i % 5), s("期首在庫"), opening,
                            QVariant(), false, stamp);
            ++counts.movements;
            for (int k = 0; k < 3; ++k) {
                const QDateTime date = conv::makeDateTime(kBaseDate.addDays(7 + 9 * k + i % 5));
                const bool shipped = k < 2 || i % 3 == 0;
                writer.movement(
                    product, date, -(5 + (i * 3 + k * 7) % 40), shipped ? QString() : s("出荷待ち"),
                    shipped ? date.addSecs(15 * 3600) : QDateTime(), qint32(slip++), false, stamp);
                ++counts.movements;
            }
            const QDateTime scheduled = conv::makeDateTime(kBaseDate.addDays(30 + i % 10));
            const bool arrived = i % 4 == 1;
            writer.movement(product, scheduled, 50 + 5 * (i % 6), s("定期発注"),
                            arrived ? scheduled.addSecs(11 * 3600) : QDateTime(), QVariant(), false,
                            stamp);
            ++counts.movements;
            if (i % 6 == 2) {
                writer.movement(product, scheduled.addDays(2), 999, s("入力誤り"), QDateTime(),
                                QVariant(), true, stamp);
                ++counts.movements;
            }
        }
        return counts;
    });
}

SampleCounts SampleData::generate(Database& database, int customers, int slipsPerCustomer)
{
    if (customers < 1)
        throw ComponentError(QStringLiteral("件数は 1 以上で指定してください"));
    if (slipsPerCustomer < 0)
        throw ComponentError(QStringLiteral("伝票の件数は 0 以上で指定してください"));
    Writer writer(database, Writer::InBatches);
    return writer.writeAll([&] {
        database.requireRights(Rights::Administrator);

        Sequence random;
        SampleCounts counts;
        const QVariant stamp = database.toDatabase(conv::makeDateTime(kBaseDate, QTime(9, 0)));
        const int families = int(std::size(kFamilies));
        const int trades = int(std::size(kTrades));
        const int places = int(std::size(kPlaces));

        QList<qint32> customerIds;
        customerIds.reserve(customers);
        for (int i = 0; i < customers; ++i) {
            const Name& family = kFamilies[random.below(families)];
            const Name& trade = kTrades[random.below(trades)];
            const Place& place = kPlaces[random.below(places)];
            const QString serial = QString::number(i + 1);
            customerIds << writer.customer(
                s(family.text) + s(trade.text) + serial,
                s(family.reading) + s(trade.reading) + serial, s(place.zip), s(place.address),
                s(place.area) + QStringLiteral("-0000-%1").arg(i % 10000), QString(), QString(),
                QVariant(qint32(1 + random.below(31))), stamp);
        }
        counts.customers = customers;

        const int productCount = std::max(1, customers / 20);
        const int catalogue = int(std::size(kProducts));
        QList<qint32> productIds;
        productIds.reserve(productCount);
        for (int i = 0; i < productCount; ++i) {
            const Product& p = kProducts[i % catalogue];
            productIds.append(writer.product(s(p.name) + u' ' + QString::number(i + 1),
                                             s(p.reading), p.price, QString(), stamp));
        }
        counts.products = productCount;

        for (int i = 0; i < customers; ++i) {
            const qint32 product = productIds.at(random.below(productCount));
            const QDateTime date = conv::makeDateTime(kBaseDate.addDays(random.below(365)));
            const bool receipt = random.below(3) == 0;
            const bool confirmed = random.below(2) == 0;
            writer.movement(product, date,
                            receipt ? 10 + random.below(90) : -(1 + random.below(20)), QString(),
                            confirmed ? date.addSecs(12 * 3600) : QDateTime(),
                            receipt ? QVariant() : QVariant(qint32(100000 + i)), false, stamp);
        }
        counts.movements = customers;

        if (slipsPerCustomer > 0) {
            // The slips' totals are rounded by the office's rule, as the
            // server checks them.
            Query office = database.run(QStringLiteral("SELECT ROUNDING FROM OFFICE WHERE ID = 1"));
            const int rule = office.next() ? office.value(0).toInt() : 0;
            office = Query();
            const tax::Rounding rounding = rule == 1   ? tax::Rounding::HalfUp
                                           : rule == 2 ? tax::Rounding::Up
                                                       : tax::Rounding::Truncate;
            const QDate month = kBaseDate.addMonths(-1);
            for (qint32 customer : customerIds)
                for (int k = 0; k < slipsPerCustomer; ++k) {
                    QList<Writer::SlipLine> lines;
                    const int n = 1 + random.below(10);
                    for (int l = 0; l < n; ++l)
                        lines << Writer::SlipLine{
                            productIds.at(random.below(productCount)), 1 + random.below(20),
                            qint64(100 + 10 * random.below(200)),
                            random.below(4) == 0 ? tax::kReducedRate : tax::kStandardRate};
                    writer.slip(
                        customer,
                        conv::makeDateTime(month.addDays(random.below(month.daysInMonth()))), lines,
                        rounding, stamp);
                    counts.slipLines += n;
                }
            counts.slips = int(customerIds.size()) * slipsPerCustomer;
        }
        return counts;
    });
}

} // namespace velmora
