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

// The records of `table` changed since `since`, whether the login may still
// see them or not, as a query of one column, ID (for `Products`, each
// changed movement's PRODUCTID, else 0): a list names its changed records
// by query rather than by IDs read first, so that the IDs, their rows and
// whatever else the list reads of them go to a server together, in one
// round trip, and read one snapshot.
struct ChangedQuery {
    QString sql;
    QVariantList values;
};
enum class Column { Ids, Products };
ChangedQuery changedQuery(Database& db, const QString& table, qint64 since,
                          Column column = Column::Ids);
// The IDs any of `queries` names, each once.
ChangedQuery anyOf(std::initializer_list<ChangedQuery> queries);
// The IDs `changed` names, read with the next statement on a server.
Later<QList<qint32>> readChanged(Database& db, const ChangedQuery& changed);
// " AND <column> IN (<changed>) …", its values appended to `values`: no row
// passes when `changed`, or any of `fewToo`, names more than kMostIdsNamed
// (the list is then better read whole).
QString onlyChanged(const QString& column, const ChangedQuery& changed, QVariantList& values,
                    std::initializer_list<const ChangedQuery*> fewToo = {});
inline constexpr int kMostIdsNamed = 500;

} // namespace velmora::versions
