#pragma once

// The history of a record: what the database's own triggers keep of every
// change of a customer, a product and a stock movement, one entry a field.
// The fields below are the ones kept, in the order the lists show them; the
// schema's triggers are made from this list, so a field added here needs a
// new schema step.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

namespace velmora {

struct HistoryEntry {
    QDateTime date; // the database's clock when the change was made
    QString login;  // who made it
    QString field;  // the column, e.g. NAME
    // As stored, as text; Null where the record held nothing (an add's old
    // value).
    QVariant oldValue, newValue;
};

namespace history {

enum class FieldKind { Text, Number, Date, Flag };

struct Field {
    QString column;
    QString caption; // as the lists name the column
    FieldKind kind = FieldKind::Text;
};

struct Table {
    QString name;      // the table, e.g. CUSTOMER
    QString idCaption; // e.g. 顧客番号
    QList<Field> fields;
};

// CUSTOMER, PRODUCT and STOCK.
const QList<Table>& tables();
// The table named `name` (its own name in any case, or customers, products,
// stock); null when there is none.
const Table* findTable(const QString& name);

// The field's caption, or the column itself where the table has no such field.
QString caption(const QString& table, const QString& column);
// A stored value as the lists show it: a flag as はい/いいえ or 済/未, a date
// in the general form.
QString valueText(const QString& table, const QString& column, const QVariant& value);

} // namespace history

} // namespace velmora
