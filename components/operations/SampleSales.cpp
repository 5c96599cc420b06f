#include "SampleData.h"
#include "SqlSales.h"

namespace velmora {

SampleSalesCounts SampleData::loadSales(Database& database)
{
    // The components take a shared database; this one outlives them.
    std::shared_ptr<Database> db(&database, [](Database*) {});
    SqlSales sales(db);
    SampleSalesCounts counts;

    OfficeRecord office = sales.GetOffice();
    office.name = QStringLiteral("株式会社ベルモラ商会");
    office.address = QStringLiteral("東京都千代田区神田小川町 1-2-3");
    office.telephone = QStringLiteral("03-1234-5678");
    office.registration = QStringLiteral("T1234567890123");
    office.bank = QStringLiteral("みどり銀行 神田支店 普通 1234567 カ）ベルモラショウカイ");
    sales.SetOffice(office);

    // Customers closing at the month's end, and one closing on the 20th.
    QList<qint32> monthEnd;
    qint32 twentieth = 0;
    {
        Query query = database.run(QStringLiteral(
            "SELECT ID, BILLDAY FROM CUSTOMER WHERE DELETEDFLAG = 0 AND BILLDAY IS NOT NULL "
            "ORDER BY ID"));
        while (query.next()) {
            if (query.value(1).toInt() == 31 && monthEnd.size() < 3)
                monthEnd << query.value(0).toInt();
            else if (query.value(1).toInt() == 20 && twentieth == 0)
                twentieth = query.value(0).toInt();
        }
    }
    QList<qint32> products;
    {
        Query query = database.run(
            QStringLiteral("SELECT ID FROM PRODUCT WHERE DELETEDFLAG = 0 ORDER BY ID LIMIT 6"));
        while (query.next())
            products << query.value(0).toInt();
    }
    if (monthEnd.isEmpty() || products.size() < 3)
        return counts;

    auto slip = [&](qint32 customer, const QString& date, QList<SlipLineInput> lines,
                    bool deliver) {
        SlipInput input;
        input.customerId = customer;
        input.slipDate = date;
        input.lines = std::move(lines);
        const qint32 id = sales.AddSlip(input);
        ++counts.slips;
        if (deliver) {
            sales.DeliverSlip(id);
            ++counts.delivered;
        }
    };
    // Reduced-rate goods (8%) beside standard ones on the same slip.
    slip(monthEnd.at(0), QStringLiteral("2026-04-08"),
         {{products.at(0), QStringLiteral("10"), {}, 0, {}},
          {products.at(1), QStringLiteral("3"), {}, 0, {}},
          {products.at(2), QStringLiteral("12"), QStringLiteral("180"), 8,
           QStringLiteral("お茶（軽減税率）")}},
         true);
    slip(monthEnd.at(0), QStringLiteral("2026-04-22"),
         {{products.at(1), QStringLiteral("5"), {}, 0, {}}}, true);
    if (monthEnd.size() > 1)
        slip(monthEnd.at(1), QStringLiteral("2026-04-15"),
             {{products.at(2), QStringLiteral("2"), {}, 0, {}},
              {products.at(0), QStringLiteral("24"), QStringLiteral("95"), 8,
               QStringLiteral("菓子（軽減税率）")}},
             true);
    // Still to go out.
    slip(monthEnd.at(0), QStringLiteral("2026-04-28"),
         {{products.at(0), QStringLiteral("4"), {}, 0, QStringLiteral("出荷待ち")}}, false);
    if (twentieth != 0)
        slip(twentieth, QStringLiteral("2026-04-12"),
             {{products.at(1), QStringLiteral("1"), {}, 0, {}}}, true);

    counts.invoices = int(sales.RunClosing(QStringLiteral("2026-04-30")).made.size());
    // Paid in May against April's invoice: the next closing counts it.
    sales.AddPayment(monthEnd.at(0), QStringLiteral("2026-05-12"), QStringLiteral("10000"), 0,
                     QStringLiteral("4月分の一部"));
    ++counts.payments;
    return counts;
}

} // namespace velmora
