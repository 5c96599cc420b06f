#pragma once

// The version every record carries (kept by the database's own triggers) and
// the check a versioned change makes before it writes: the record is locked
// as it is read, inside the change's write transaction, so that no other
// change can come between the check and the write.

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
// The same at the end of a write that changed the record (and holds it),
// read with the write's next round trip; -1 should the change have taken it
// out of the login's sight.
Later<qint32> written(Database& db, const Table& table, qint32 id);
// The record as stored now: its version and the table's columns.
struct Stored {
    qint32 version = 0;
    QVariantMap values;
    bool flag(const QString& column) const { return values.value(column).toInt() != 0; }
};
// In a write: reads the record and holds it until the transaction ends
// (another writer waits, then reads what this one wrote). Throws
// ComponentError when there is no such row, and ConflictError, carrying
// what is stored, when `seen` names a version the record has moved on from.
Stored lockForChange(Database& db, const Table& table, qint32 id, std::optional<qint32> seen);
// The same read and lock sent with the write's next statement, in its round
// trip (for a change that statement makes only where what is stored allows
// it); nothing when there is no such row. checked() then throws as
// lockForChange() does.
Later<std::optional<Stored>> lockLater(Database& db, const Table& table, qint32 id);
Stored checked(const Table& table, qint32 id, const std::optional<Stored>& found,
               std::optional<qint32> seen);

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

} // namespace velmora::versions
