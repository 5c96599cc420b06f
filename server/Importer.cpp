#include "Importer.h"

namespace velmora {

namespace {
ImportField field(const char* key, const QString& caption, bool required = false)
{
    return {QString::fromLatin1(key), caption, required};
}

// Captions compare without their spaces, so that "FAX 番号" finds FAX番号.
QString bare(const QString& caption)
{
    QString text = caption;
    text.remove(QLatin1Char(' '));
    text.remove(QChar(0x3000));
    return text;
}
} // namespace

QList<ImportField> importFields(ImportKind kind)
{
    switch (kind) {
    case ImportKind::Customers:
        return {
            field("NAME", QStringLiteral("顧客名"), true),
            field("YOMIGANA", QStringLiteral("よみがな")),
            field("ZIP", QStringLiteral("郵便番号")),
            field("ADDRESS", QStringLiteral("住所")),
            field("TELEPHONE", QStringLiteral("電話番号")),
            field("FAX", QStringLiteral("FAX番号")),
            field("MEMO", QStringLiteral("摘要")),
            field("BILLDAY", QStringLiteral("締め日")),
            field("ID", QStringLiteral("顧客番号")),
        };
    case ImportKind::Products:
        return {
            field("PRODUCTNAME", QStringLiteral("製品名"), true),
            field("YOMIGANA", QStringLiteral("よみがな")),
            field("PRICE", QStringLiteral("価格"), true),
            field("MEMO", QStringLiteral("摘要")),
            field("ID", QStringLiteral("製品番号")),
        };
    case ImportKind::Stock:
        break;
    }
    return {
        field("PRODUCTID", QStringLiteral("製品番号")),
        field("PRODUCTNAME", QStringLiteral("製品名")),
        field("DATE", QStringLiteral("施行予定日"), true),
        field("NUMBER", QStringLiteral("数量"), true),
        field("MEMO", QStringLiteral("摘要")),
        field("CONFIRMEDFLAG", QStringLiteral("施行ずみ")),
        field("ID", QStringLiteral("入出庫番号")),
    };
}

QList<int> matchColumns(ImportKind kind, const QStringList& header)
{
    QList<int> columns;
    for (const ImportField& f : importFields(kind)) {
        int found = -1;
        for (int i = 0; i < header.size() && found < 0; ++i)
            if (bare(header.at(i)) == bare(f.caption))
                found = i;
        columns << found;
    }
    return columns;
}

QStringList missingFields(ImportKind kind, const QList<int>& columns)
{
    QStringList missing;
    const QList<ImportField> fields = importFields(kind);
    for (int i = 0; i < fields.size(); ++i)
        if (fields.at(i).required && (i >= columns.size() || columns.at(i) < 0))
            missing << fields.at(i).caption;
    // A movement names its product one way or the other.
    if (kind == ImportKind::Stock && (columns.value(0, -1) < 0 && columns.value(1, -1) < 0))
        missing.prepend(QStringLiteral("製品番号または製品名"));
    return missing;
}

QString importKindName(ImportKind kind)
{
    switch (kind) {
    case ImportKind::Customers:
        return QStringLiteral("customers");
    case ImportKind::Products:
        return QStringLiteral("products");
    case ImportKind::Stock:
        break;
    }
    return QStringLiteral("stock");
}

QString ImportProblem::text() const
{
    if (row <= 0)
        return reason;
    QString where = QStringLiteral("%1 行目").arg(row);
    if (!column.isEmpty())
        where += QStringLiteral("「%1」列").arg(column);
    return where + QStringLiteral(": ") + reason;
}

} // namespace velmora
