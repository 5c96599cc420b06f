#pragma once

// The version every record carries (kept by the database's own triggers) and
// the check a versioned change makes before it writes: inside the change's
// write transaction, so that nothing can slip in between.

#include "Database.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace velmora::versions {

struct Table {
    QString name;        // CUSTOMER, PRODUCT, STOCK
    QString recordName;  // how a message names one record: 顧客 …
    QStringList columns; // what a conflict reports as stored now
};

const Table& customers();
const Table& products();
const Table& movements();

// The record's VERSION; throws ComponentError when there is no such row
// (or the login may not see it).
qint32 current(Database& db, const Table& table, qint32 id);
// Throws ConflictError, carrying the stored record, unless the record is
// still at `seen`.
void require(Database& db, const Table& table, qint32 id, qint32 seen);

// The records of `table` changed since `since`, each with its PRODUCTID for
// a movement (else 0), whether the login may still see them or not.
struct Changed {
    qint32 id;
    qint32 productId;
};
QList<Changed> changedSince(Database& db, const QString& table, qint64 since);
// " AND <column> IN (?, …)" for `ids`, the IDs appended to `values`; empty
// when there are too many to name, and the list is better read whole.
QString onlyIds(const QString& column, const QList<qint32>& ids, QVariantList& values);
inline constexpr int kMostIdsNamed = 500;

// Names the version the caller saw for the one call it wraps.
struct Seen {
    Seen(std::optional<qint32>& slot, qint32 version) : m_slot(slot) { m_slot = version; }
    ~Seen() { m_slot.reset(); }
    Seen(const Seen&) = delete;
    Seen& operator=(const Seen&) = delete;
    std::optional<qint32>& m_slot;
};

} // namespace velmora::versions
