#pragma once

// What a product's STOCK and BACKORDER are, stated once for every place that
// works them out: the lists and the components' own check, the file's
// triggers that keep the sums, and the server's check of them.

#include <QString>

namespace velmora::stocksums {

// What one movement adds to its product's STOCK: its NUMBER when it is
// confirmed and not deleted, else 0. `row` qualifies the columns ("S",
// "NEW"); empty for none.
inline QString stockTerm(const QString& row = {})
{
    const QString r = row.isEmpty() ? QString() : row + u'.';
    return QStringLiteral("CASE WHEN %1DELETEDFLAG = 0 AND %1CONFIRMEDFLAG = 1 THEN %1NUMBER "
                          "ELSE 0 END")
        .arg(r);
}

// What one movement adds to its product's BACKORDER: the quantity of a
// shipment not yet confirmed and not deleted, as a positive number, else 0.
inline QString backorderTerm(const QString& row = {})
{
    const QString r = row.isEmpty() ? QString() : row + u'.';
    return QStringLiteral("CASE WHEN %1DELETEDFLAG = 0 AND %1CONFIRMEDFLAG = 0 AND %1NUMBER < 0 "
                          "THEN -%1NUMBER ELSE 0 END")
        .arg(r);
}

} // namespace velmora::stocksums
