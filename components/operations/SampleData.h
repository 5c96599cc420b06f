#pragma once

// Data for trying the application and for measuring it. Both write straight
// into the tables (shipments come from slips, which no component creates)
// and need the administrator's right.

#include "Database.h"

namespace velmora {

struct SampleCounts {
    int customers = 0;
    int products = 0;
    int movements = 0;
    int slips = 0;
    int slipLines = 0;
};

// What the sales half of the sample holds.
struct SampleSalesCounts {
    int slips = 0;
    int delivered = 0;
    int payments = 0;
    int invoices = 0;
};

class SampleData {
public:
    // A fixed set of customers, products, receipts (scheduled, confirmed,
    // deleted) and shipments with slip numbers; the same on every run. Refuses
    // a database that already holds customers or products.
    static SampleCounts load(Database& database);

    // After load(): a few slips (most delivered), payments and the closing
    // of the month's end, through the sales components as the
    // administrator; each in its own transaction.
    static SampleSalesCounts loadSales(Database& database);

    // `customers` synthetic customers, one product per 20 customers (at least
    // one) and as many movements as customers; with `slipsPerCustomer`, that
    // many delivered slips for each customer, of 1 to 10 lines each, dated
    // in the month before the base date.
    static SampleCounts generate(Database& database, int customers, int slipsPerCustomer = 0);
};

} // namespace velmora
