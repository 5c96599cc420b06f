#include "RowSet.h"

#include "ComponentError.h"
#include "Patches.h"
#include "RowStorage.h"
#include "SortKeys.h"

#include <QStringList>
#include <algorithm>

// The row set's own members: building, columns, reading cells and sorting.
// The cells live in the storage, the cursor and Find in RowSetCursor.cpp,
// how values compare in the sort keys.

namespace velmora {

using rowset::RowStorage;
using rowset::SortKeys;

RowSet::RowSet(QList<ColumnInfo> columns, QObject* parent)
    : QObject(parent), m_columns(std::move(columns)),
      m_rows(std::make_shared<RowStorage>(m_columns)),
      m_keys(std::make_unique<SortKeys>(int(m_columns.size())))
{
}

RowSet::~RowSet() = default;

FrozenRows RowSet::freeze() const
{
    FrozenRows frozen;
    frozen.m_rows = m_rows;
    frozen.m_order = m_order;
    frozen.m_count = RecordCount();
    frozen.m_columns = m_columns;
    return frozen;
}

QVariant FrozenRows::value(int position, int column) const
{
    if (!m_rows || position < 0 || position >= m_count || column < 0 || column >= m_columns.size())
        return QVariant();
    return m_rows->cellAt(column, m_order.empty() ? position : m_order[size_t(position)]);
}

void FrozenRows::requireRows() const
{
    if (m_count == 0)
        throw ComponentError(kNoRowsToMoveTo);
}

void RowSet::reserve(int rows)
{
    m_rows->reserve(rows);
}

void RowSet::addNull()
{
    m_rows->addNull();
}

void RowSet::addInteger(qint64 value)
{
    m_rows->addInteger(value);
}

void RowSet::addText(QByteArrayView utf8)
{
    m_rows->addText(utf8);
}

void RowSet::addDateTime(qint64 msecs)
{
    m_rows->addDateTime(msecs);
}

void RowSet::endRow()
{
    rowAdded(m_rows->endRow());
}

void RowSet::appendRow(QList<QVariant> values)
{
    rowAdded(m_rows->appendRow(std::move(values)));
}

std::unique_ptr<RowSet> RowSet::takeRows()
{
    auto taken = std::make_unique<RowSet>(m_columns);
    std::swap(taken->m_rows, m_rows);
    taken->m_pos = m_pos;
    m_pos = -1;
    return taken;
}

void RowSet::appendRows(const RowSet& chunk)
{
    const int count = chunk.m_rows->rowCount();
    if (count == 0)
        return;
    // A patched set finds its rows through an index of those it had: the
    // chunks all come before the first patch.
    if (m_patches)
        throw ComponentError(QStringLiteral("差し替えた後のレコードセットには行を追加できません"));
    const int position = RecordCount();
    const int first = m_rows->rowCount();
    m_rows->appendFrom(*chunk.m_rows);
    for (int index = first; index < first + count; ++index)
        rowAdded(index);
    Q_EMIT RowsAppended(position, count);
}

void RowSet::rowAdded(int index)
{
    // New rows join the present order at its end; a sort already set applies
    // again on the next setSort.
    if (!m_order.empty()) {
        m_order.push_back(index);
        m_positionsStale = true;
    }
    if (index == 0)
        m_pos = 0; // a freshly built set opens on its first row
}

qint64 RowSet::bytesUsed() const
{
    return qint64(sizeof(*this)) + rowset::capacityBytes(m_order) +
           rowset::capacityBytes(m_positionOfRow) + m_rows->bytesUsed() + m_keys->bytesUsed();
}

int RowSet::RecordCount() const
{
    return m_rows->rowCount() - (m_patches ? m_patches->deadCount : 0);
}

int RowSet::columnIndex(const QString& name) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

Field RowSet::Fields(const QString& name) const
{
    const int column = columnIndex(name);
    if (column < 0)
        throw ComponentError(QStringLiteral("項目 %1 はこのレコードセットにありません").arg(name));
    return Field(this, column, m_columns[column].name, m_columns[column].type);
}

QVariant Field::Value() const
{
    if (!m_rowSet->hasCurrentRow())
        throw ComponentError(
            QStringLiteral("現在のレコードがありません (BOF または EOF のどちらかが真です)"));
    return m_rowSet->cell(m_rowSet->m_pos, m_column);
}

QVariant RowSet::cell(int position, int column) const
{
    return m_rows->cellAt(column, naturalIndex(position));
}

QVariant RowSet::value(int position, int column) const
{
    if (position < 0 || position >= RecordCount() || column < 0 || column >= columnCount())
        return QVariant();
    return cell(position, column);
}

void RowSet::setSort(const QString& sortText)
{
    const QStringList parts = sortText.simplified().split(u' ', Qt::SkipEmptyParts);
    if (parts.size() > 2)
        throw ComponentError(
            QStringLiteral("並べ替えの指定「%1」が正しくありません").arg(sortText));
    bool descending = false;
    int column = -1;
    if (!parts.isEmpty()) {
        column = columnIndex(parts[0]);
        if (column < 0)
            throw ComponentError(
                QStringLiteral("項目 %1 はこのレコードセットにありません").arg(parts[0]));
        if (parts.size() == 2) {
            if (parts[1].compare(u"DESC", Qt::CaseInsensitive) == 0)
                descending = true;
            else if (parts[1].compare(u"ASC", Qt::CaseInsensitive) != 0)
                throw ComponentError(
                    QStringLiteral("並べ替えの指定「%1」が正しくありません").arg(sortText));
        }
    }

    const int count = RecordCount();
    m_sortColumn = column;
    m_sortDescending = descending;
    if (m_patches) {
        // The natural order of a patched set is its ID order, as loaded.
        // The rows loaded keep their ties in ID order by themselves; the
        // few patched in since are placed among them one by one, so that
        // ties keep the ID order throughout.
        m_keys->orderBy(*m_rows, column < 0 ? m_patches->idColumn : column, descending, m_order,
                        m_positionOfRow);
        const int base = m_patches->baseCount;
        std::vector<int> added;
        std::erase_if(m_order, [&](int row) {
            if (row < base)
                return bool(m_patches->dead[size_t(row)]);
            if (!m_patches->dead[size_t(row)])
                added.push_back(row);
            return true;
        });
        for (const int row : added)
            m_order.insert(m_order.begin() + sortedPlace(row), row);
        m_positionsStale = true;
    } else if (column < 0 || count == 0) {
        m_order = {};
        m_positionOfRow = {};
        m_positionsStale = false;
    } else {
        m_keys->orderBy(*m_rows, column, descending, m_order, m_positionOfRow);
        m_positionsStale = false;
    }
    m_sort = sortText;
    Q_EMIT Reordered();
    setPosition(count == 0 ? -1 : 0);
}

} // namespace velmora
