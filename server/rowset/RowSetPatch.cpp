#include "Patches.h"
#include "RowStorage.h"
#include "SortKeys.h"

#include <algorithm>

// Patching a loaded row set in place, for a list that stays current: a few
// rows in, changed or out, without reading or sorting the rest again.

namespace velmora {

using rowset::SortKeys;

qint64 RowSet::idAt(int idColumn, int natural) const
{
    return m_rows->cellAt(idColumn, natural).toLongLong();
}

RowSet::Patches& RowSet::patches(int idColumn)
{
    if (m_patches) {
        if (m_patches->idColumn != idColumn)
            throw ComponentError(
                QStringLiteral("レコードセットの行を別の項目で差し替えできません"));
        return *m_patches;
    }
    auto p = std::make_unique<Patches>();
    p->idColumn = idColumn;
    p->baseCount = m_rows->rowCount();
    p->baseSorted = true;
    for (int row = 1; row < p->baseCount && p->baseSorted; ++row)
        p->baseSorted = idAt(idColumn, row - 1) < idAt(idColumn, row);
    if (!p->baseSorted)
        for (int row = 0; row < p->baseCount; ++row)
            p->byId[idAt(idColumn, row)] = row;
    p->dead.assign(size_t(p->baseCount), false);
    p->successor.assign(size_t(p->baseCount), -1);
    m_patches = std::move(p);
    materializeOrder();
    return *m_patches;
}

void RowSet::materializeOrder()
{
    // Patches move single rows about: the order must be a list to move them in.
    if (!m_order.empty())
        return;
    const int count = m_rows->rowCount();
    m_order.resize(size_t(count));
    m_positionOfRow.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        m_order[size_t(i)] = i;
        m_positionOfRow[size_t(i)] = i;
    }
    m_positionsStale = false;
}

const std::vector<int>& RowSet::positions() const
{
    if (m_positionsStale) {
        // One pass over the order, when a position is asked for by a row's
        // bookmark or ID, instead of one per patch.
        m_positionOfRow.assign(size_t(m_rows->rowCount()), -1);
        for (size_t p = 0; p < m_order.size(); ++p)
            m_positionOfRow[size_t(m_order[p])] = int(p);
        m_positionsStale = false;
    }
    return m_positionOfRow;
}

int RowSet::naturalOfId(const Patches& p, qint64 id) const
{
    if (const auto it = p.byId.find(id); it != p.byId.end())
        return p.dead[size_t(it->second)] ? -1 : it->second;
    if (!p.baseSorted)
        return -1;
    int low = 0, high = p.baseCount;
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (idAt(p.idColumn, mid) < id)
            low = mid + 1;
        else
            high = mid;
    }
    if (low < p.baseCount && idAt(p.idColumn, low) == id && !p.dead[size_t(low)])
        return low;
    return -1;
}

int RowSet::positionOfId(int idColumn, qint64 id) const
{
    if (m_patches && m_patches->idColumn == idColumn) {
        const int natural = naturalOfId(*m_patches, id);
        return natural < 0 ? -1 : positions()[size_t(natural)];
    }
    const int count = RecordCount();
    for (int p = 0; p < count; ++p)
        if (idAt(idColumn, naturalIndex(p)) == id)
            return p;
    return -1;
}

int RowSet::sortedPlace(int natural) const
{
    // The first position whose row sorts after this one; ties keep the ID
    // order, as the natural order does.
    const int column = m_sortColumn < 0 ? m_patches->idColumn : m_sortColumn;
    const bool descending = m_sortColumn >= 0 && m_sortDescending;
    const int idColumn = m_patches->idColumn;
    const qint64 id = idAt(idColumn, natural);
    auto after = [&](int other) {
        int c = SortKeys::compare(*m_rows, column, other, natural);
        if (descending)
            c = -c;
        if (c != 0)
            return c > 0;
        return idAt(idColumn, other) > id;
    };
    int low = 0, high = int(m_order.size());
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (after(m_order[size_t(mid)]))
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

int RowSet::placeOf(int natural) const
{
    if (!m_positionsStale)
        return m_positionOfRow[size_t(natural)];
    // The order is sorted, ties by ID: the row stands just before the first
    // one that sorts after it. An order that breaks ties otherwise (a set
    // not loaded by ID) is walked instead.
    const int after = sortedPlace(natural);
    if (after > 0 && m_order[size_t(after - 1)] == natural)
        return after - 1;
    const auto it = std::find(m_order.begin(), m_order.end(), natural);
    return it == m_order.end() ? -1 : int(it - m_order.begin());
}

bool RowSet::sameCells(int natural, const QList<QVariant>& values) const
{
    for (int c = 0; c < columnCount(); ++c) {
        const QVariant stored = m_rows->cellAt(c, natural);
        const QVariant given = c < values.size() ? values.at(c) : QVariant();
        if (rowset::isNull(stored) != rowset::isNull(given) ||
            (!rowset::isNull(stored) && stored != given))
            return false;
    }
    return true;
}

bool RowSet::upsertRow(int idColumn, QList<QVariant> values)
{
    if (idColumn < 0 || idColumn >= columnCount() || idColumn >= values.size())
        throw ComponentError(QStringLiteral("差し替える行の ID がありません"));
    Patches& p = patches(idColumn);
    const qint64 id = values.at(idColumn).toLongLong();
    const int old = naturalOfId(p, id);
    // A row read again as it stands (a change and its undoing, a look that
    // asked for more than had changed) is no change to show.
    if (old >= 0 && sameCells(old, values))
        return false;
    const int natural = m_rows->appendRow(std::move(values));
    p.byId[id] = natural;
    p.dead.push_back(false);
    p.successor.push_back(-1);

    const bool wasCurrent = old >= 0 && hasCurrentRow() && m_order[size_t(m_pos)] == old;
    int oldPosition = -1;
    int position = 0;
    if (old >= 0) {
        oldPosition = placeOf(old);
        p.dead[size_t(old)] = true;
        p.successor[size_t(old)] = natural;
        ++p.deadCount;
        // The new values' place among the others (the old row, still in
        // the order, counted out); only the rows in between shift.
        position = sortedPlace(natural);
        if (oldPosition < position)
            --position;
        m_order[size_t(oldPosition)] = natural;
        const auto at = m_order.begin();
        if (position > oldPosition)
            std::rotate(at + oldPosition, at + oldPosition + 1, at + position + 1);
        else if (position < oldPosition)
            std::rotate(at + position, at + oldPosition, at + oldPosition + 1);
    } else {
        position = sortedPlace(natural);
        m_order.insert(m_order.begin() + position, natural);
    }
    m_positionsStale = true;

    // The cursor stays on its record.
    if (wasCurrent) {
        m_pos = position;
    } else if (m_pos >= 0) {
        if (oldPosition >= 0 && oldPosition < m_pos)
            --m_pos;
        if (position <= m_pos)
            ++m_pos;
    }
    if (oldPosition == position) {
        Q_EMIT RowChanged(position);
    } else {
        if (oldPosition >= 0)
            Q_EMIT RowRemoved(oldPosition);
        Q_EMIT RowInserted(position);
    }
    if (wasCurrent)
        Q_EMIT MoveComplete();
    return true;
}

bool RowSet::removeRow(int idColumn, qint64 id)
{
    Patches& p = patches(idColumn);
    const int natural = naturalOfId(p, id);
    if (natural < 0)
        return false;
    const int position = placeOf(natural);
    const bool wasCurrent = hasCurrentRow() && m_pos == position;
    p.dead[size_t(natural)] = true;
    ++p.deadCount;
    p.byId.erase(id);
    m_order.erase(m_order.begin() + position);
    m_positionsStale = true;
    if (m_pos > position)
        --m_pos;
    // The current row gone, the next one is current; after the last, EOF.
    Q_EMIT RowRemoved(position);
    if (wasCurrent) {
        m_pos = std::min(m_pos, RecordCount());
        Q_EMIT MoveComplete();
    }
    return true;
}

} // namespace velmora
