/*
 * Holds the list of tables and fields whose changes are recorded, and turns their names and stored
 * values into display text. caption() and valueText() look the table up through findTable(), which
 * searches the one list tables() builds. A name that is not in the list is no error: the column
 * name or the stored text is then shown unchanged.
 */
#include "History.h"

#include "Conversions.h"

namespace velmora::history {

namespace {
const QString kDeleted = QStringLiteral("DELETEDFLAG");
const QString kConfirmed = QStringLiteral("CONFIRMEDFLAG");

// The column is read as Latin-1, so it must be a plain ASCII name; captions come as QString and
// may be Japanese.
Field field(const char* column, const QString& caption, FieldKind kind = FieldKind::Text)
{
    return {QString::fromLatin1(column), caption, kind};
}
} // namespace

const QList<Table>& tables()
{
    // Built on the first call and kept until the program ends, which is why findTable() can hand
    // out pointers into it. Callers do not own them.
    static const QList<Table> all{
        {QStringLiteral("CUSTOMER"),
         QStringLiteral("顧客番号"),
         {field("YOMIGANA", QStringLiteral("よみがな")), field("NAME", QStringLiteral("顧客名")),
          field("ZIP", QStringLiteral("郵便番号")), field("ADDRESS", QStringLiteral("住所")),
          field("TELEPHONE", QStringLiteral("電話番号")), field("FAX", QStringLiteral("FAX番号")),
          field("MEMO", QStringLiteral("摘要")),
          field("BILLDAY", QStringLiteral("締め日"), FieldKind::Number),
          field("DELETEDFLAG", QStringLiteral("削除ずみ"), FieldKind::Flag)}},
        {QStringLiteral("PRODUCT"),
         QStringLiteral("製品番号"),
         {field("YOMIGANA", QStringLiteral("よみがな")),
          field("PRODUCTNAME", QStringLiteral("製品名")),
          field("PRICE", QStringLiteral("価格"), FieldKind::Number),
          field("MEMO", QStringLiteral("摘要")),
          field("DELETEDFLAG", QStringLiteral("削除ずみ"), FieldKind::Flag)}},
        {QStringLiteral("STOCK"),
         QStringLiteral("入出庫番号"),
         {field("PRODUCTID", QStringLiteral("製品番号"), FieldKind::Number),
          field("CONFIRMEDFLAG", QStringLiteral("施行ずみ"), FieldKind::Flag),
          field("DATE", QStringLiteral("施行予定日"), FieldKind::Date),
          field("DUEDATE", QStringLiteral("施行日"), FieldKind::Date),
          field("NUMBER", QStringLiteral("数量"), FieldKind::Number),
          field("MEMO", QStringLiteral("摘要")),
          field("SLIPID", QStringLiteral("伝票番号"), FieldKind::Number),
          field("DELETEDFLAG", QStringLiteral("削除ずみ"), FieldKind::Flag)}},
    };
    return all;
}

const Table* findTable(const QString& name)
{
    // For example, customers becomes CUSTOMERS and then CUSTOMER. STOCK is the same in both forms
    // and needs no mapping.
    const QString upper = name.toUpper();
    const QString own = upper == QLatin1String("CUSTOMERS")  ? QStringLiteral("CUSTOMER")
                        : upper == QLatin1String("PRODUCTS") ? QStringLiteral("PRODUCT")
                                                             : upper;
    for (const Table& table : tables())
        if (table.name == own)
            return &table;
    return nullptr;
}

QString caption(const QString& table, const QString& column)
{
    if (const Table* t = findTable(table))
        for (const Field& f : t->fields)
            if (f.column == column)
                return f.caption;
    return column;
}

QString valueText(const QString& table, const QString& column, const QVariant& value)
{
    if (value.isNull())
        return {};
    const QString text = value.toString();
    // The two flags are known by column name before any table is looked up, so they read the same
    // for an unknown table. Any text other than 1 counts as not set.
    if (column == kDeleted)
        return text == QLatin1String("1") ? QStringLiteral("はい") : QStringLiteral("いいえ");
    if (column == kConfirmed)
        return text == QLatin1String("1") ? QStringLiteral("済") : QStringLiteral("未");
    if (const Table* t = findTable(table))
        for (const Field& f : t->fields)
            if (f.column == column && f.kind == FieldKind::Date) {
                // Only fields listed as dates are parsed, so a memo that looks like a date stays
                // as written. The text must fit this pattern, as 2024-01-05 00:00:00 does; if it
                // does not, the stored text is returned below.
                const QDateTime date =
                    QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                if (date.isValid())
                    return conv::plainText(date);
            }
    return text;
}

} // namespace velmora::history
