#include "ListSnapshot.h"

namespace velmora {

ListSnapshot::ListSnapshot(QString title, QList<ShownColumn> columns, const RowSet* rows)
    : m_title(std::move(title)), m_columns(std::move(columns)), m_hasRows(rows != nullptr)
{
    for (const ShownColumn& c : std::as_const(m_columns))
        m_fields << (rows ? rows->columnIndex(c.def.dataField) : -1);
    if (rows)
        m_rows = rows->freeze();
}

QList<ShownColumn> ListSnapshot::visibleColumns(const QList<GridColumnDef>& defs)
{
    QList<ShownColumn> shown;
    for (const GridColumnDef& def : defs)
        if (def.visible)
            shown.append(ShownColumn{def, double(def.width)});
    return shown;
}

ListSnapshot ListSnapshot::withDeletedMarks() const
{
    static const QString flag = QStringLiteral("DELETEDFLAG");
    int field = -1;
    for (int c = 0; c < m_rows.columns().size() && field < 0; ++c)
        if (m_rows.columns().at(c).name.compare(flag, Qt::CaseInsensitive) == 0)
            field = c;
    if (field < 0 || m_fields.contains(field))
        return *this;
    bool marked = false;
    for (int r = 0; r < m_rows.count() && !marked; ++r)
        marked = m_rows.value(r, field).toBool();
    if (!marked)
        return *this;
    GridColumnDef mark;
    mark.caption = QStringLiteral("削除");
    mark.dataField = m_rows.columns().at(field).name;
    mark.alignment = GridAlign::Center;
    mark.trueText = QStringLiteral("削除");
    mark.width = 600;
    ListSnapshot shown = *this;
    shown.m_columns.prepend(ShownColumn{mark, double(mark.width)});
    shown.m_fields.prepend(field);
    return shown;
}

int ListSnapshot::typeOf(int column) const
{
    const int field = fieldOf(column);
    return field < 0 ? FieldType::VarWChar : m_rows.columns().at(field).type;
}

QVariant ListSnapshot::value(int row, int column) const
{
    const int field = fieldOf(column);
    return field < 0 ? QVariant() : m_rows.value(row, field);
}

QString ListSnapshot::text(int row, int column) const
{
    return formatCell(value(row, column), m_columns.at(column).def);
}

} // namespace velmora
