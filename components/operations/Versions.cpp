#include "Versions.h"

#include "ConflictError.h"
#include "SqlValues.h"

namespace velmora::versions {

namespace {
bool isDate(const QString& column)
{
    return column == QLatin1String("DATE") || column == QLatin1String("DUEDATE") ||
           column == QLatin1String("LASTDATE");
}

[[noreturn]] void notFound(const Table& table, qint32 id)
{
    throw ComponentError(
        QStringLiteral("%1番号 %2 のデータが見つかりません").arg(table.recordName).arg(id));
}
} // namespace

const Table& customers()
{
    static const Table table{QStringLiteral("CUSTOMER"), QStringLiteral("顧客"),
                             QStringList{QStringLiteral("NAME"), QStringLiteral("YOMIGANA"),
                                         QStringLiteral("ZIP"), QStringLiteral("ADDRESS"),
                                         QStringLiteral("TELEPHONE"), QStringLiteral("FAX"),
                                         QStringLiteral("MEMO"), QStringLiteral("BILLDAY"),
                                         QStringLiteral("DELETEDFLAG"), QStringLiteral("LASTUSER"),
                                         QStringLiteral("LASTDATE")}};
    return table;
}

const Table& products()
{
    static const Table table{QStringLiteral("PRODUCT"), QStringLiteral("製品"),
                             QStringList{QStringLiteral("PRODUCTNAME"), QStringLiteral("YOMIGANA"),
                                         QStringLiteral("PRICE"), QStringLiteral("MEMO"),
                                         QStringLiteral("DELETEDFLAG"), QStringLiteral("LASTUSER"),
                                         QStringLiteral("LASTDATE")}};
    return table;
}

const Table& movements()
{
    static const Table table{QStringLiteral("STOCK"), QStringLiteral("入出庫"),
                             QStringList{QStringLiteral("DATE"), QStringLiteral("PRODUCTID"),
                                         QStringLiteral("NUMBER"), QStringLiteral("MEMO"),
                                         QStringLiteral("CONFIRMEDFLAG"), QStringLiteral("DUEDATE"),
                                         QStringLiteral("DELETEDFLAG"), QStringLiteral("LASTUSER"),
                                         QStringLiteral("LASTDATE")}};
    return table;
}

qint32 current(Database& db, const Table& table, qint32 id)
{
    Query query = db.run(QStringLiteral("SELECT VERSION FROM ") + table.name +
                             QStringLiteral(" WHERE ID = ?"),
                         {id});
    if (!query.next())
        notFound(table, id);
    return qint32(query.value(0).toLongLong());
}

Later<qint32> written(Database& db, const Table& table, qint32 id)
{
    return db.readLater<qint32>(
        QStringLiteral("SELECT VERSION FROM ") + table.name + QStringLiteral(" WHERE ID = ?"), {id},
        [](SqlCursor& rows) { return rows.next() ? qint32(rows.int64(0)) : -1; });
}

namespace {
QString lockingSelect(Database& db, const Table& table)
{
    return QStringLiteral("SELECT VERSION, ") + table.columns.join(u',') +
           QStringLiteral(" FROM ") + table.name + QStringLiteral(" WHERE ID = ?") +
           db.engine().lockRows();
}

std::optional<Stored> storedOf(Database& db, const Table& table, SqlCursor& rows)
{
    if (!rows.next())
        return std::nullopt;
    Stored stored;
    stored.version = qint32(rows.int64(0));
    for (int i = 0; i < table.columns.size(); ++i) {
        const QString& column = table.columns.at(i);
        const QVariant value = rows.value(i + 1);
        if (isDate(column))
            stored.values.insert(column, db.fromDatabase(value));
        else if (value.isNull())
            stored.values.insert(column, QVariant());
        else if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray)
            stored.values.insert(column, value.toString());
        else
            stored.values.insert(column, value.toLongLong());
    }
    return stored;
}
} // namespace

Stored lockForChange(Database& db, const Table& table, qint32 id, std::optional<qint32> seen)
{
    // Locked as it is read: a second writer naming the same version waits
    // here and then reads the version the first one wrote.
    Query query = db.run(lockingSelect(db, table), {id});
    return checked(table, id, storedOf(db, table, query.cursor()), seen);
}

Later<std::optional<Stored>> lockLater(Database& db, const Table& table, qint32 id)
{
    return db.readLater<std::optional<Stored>>(
        lockingSelect(db, table), {id},
        [&db, &table](SqlCursor& rows) { return storedOf(db, table, rows); });
}

Stored checked(const Table& table, qint32 id, const std::optional<Stored>& found,
               std::optional<qint32> seen)
{
    if (!found)
        notFound(table, id);
    const Stored& stored = *found;
    if (!seen || *seen == stored.version)
        return stored;
    const QString when = stored.values.value(QStringLiteral("LASTDATE"))
                             .toDateTime()
                             .toString(QStringLiteral("yyyy/MM/dd HH:mm"));
    const QString who = stored.values.value(QStringLiteral("LASTUSER")).toString();
    throw ConflictError(
        ConflictError::changedBy(QStringLiteral("この") + table.recordName, when, who) +
            QStringLiteral("。表示中の内容は最新ではないため、変更できません"),
        stored.version, stored.values);
}

ChangedQuery changedQuery(Database& db, const QString& table, qint64 since, Column column)
{
    const SqlStatement statement = db.engine().changedSince(table, since);
    return {QStringLiteral("SELECT ") +
                (column == Column::Products ? QStringLiteral("PRODUCTID") : QStringLiteral("ID")) +
                QStringLiteral(" FROM (") + statement.sql + QStringLiteral(") AS CHANGED"),
            statement.values};
}

ChangedQuery anyOf(std::initializer_list<ChangedQuery> queries)
{
    ChangedQuery any;
    for (const ChangedQuery& query : queries) {
        if (!any.sql.isEmpty())
            any.sql += QStringLiteral(" UNION ");
        any.sql += query.sql;
        any.values += query.values;
    }
    return any;
}

Later<QList<qint32>> readChanged(Database& db, const ChangedQuery& changed)
{
    return db.readLater<QList<qint32>>(changed.sql, changed.values, [](SqlCursor& rows) {
        QList<qint32> ids;
        while (rows.next())
            ids << qint32(rows.int64(0));
        return ids;
    });
}

QString onlyChanged(const QString& column, const ChangedQuery& changed, QVariantList& values,
                    std::initializer_list<const ChangedQuery*> fewToo)
{
    QString restriction =
        QStringLiteral(" AND ") + column + QStringLiteral(" IN (") + changed.sql + u')';
    values += changed.values;
    const auto few = [&](const ChangedQuery& query) {
        restriction += QStringLiteral(" AND (SELECT COUNT(*) FROM (") + query.sql +
                       QStringLiteral(") AS NAMED) <= ?");
        values += query.values;
        values << kMostIdsNamed;
    };
    few(changed);
    for (const ChangedQuery* query : fewToo)
        few(*query);
    return restriction;
}

} // namespace velmora::versions
