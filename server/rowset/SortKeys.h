#pragma once

// What a row set sorts by: per column, a dense rank for each value, worked
// out on the first sort by that column and kept while its rows stay as they
// were; and the stable order of the rows by those ranks. How values compare
// is decided here and nowhere else (texts in the order of JapaneseOrder.h).

#include "RowStorage.h"

#include <vector>

namespace velmora::rowset {

// The keys of one column: 0 for Null, then 1 … top() in ascending order,
// equal values alike. Per entry for text, per row otherwise.
class ColumnKeys {
public:
    // Works the keys out unless those held are still those of the column.
    void update(const Column& c, int rowCount);
    quint32 top() const { return m_rankCount; }
    quint32 rankAt(const Column& c, int row) const
    {
        if (c.isNullAt(row))
            return 0;
        return c.store == Store::Text ? m_ranks[c.entries[size_t(row)]] : m_ranks[size_t(row)];
    }
    qint64 bytesUsed() const { return qint64(sizeof(*this)) + capacityBytes(m_ranks); }

private:
    void rankTexts(const Column& c);
    // Texts added since the ranks were worked out (a few patched rows)
    // ranked among them, without keying the others again.
    void rankAddedTexts(const Column& c, size_t from);
    void rankValues(const Column& c, int rowCount);

    std::vector<quint32> m_ranks;
    quint32 m_rankCount = 0;
    size_t m_ranksFor = 0;          // the entries or rows they were worked out for
    Store m_storeFor = Store::Text; // the column's storage when they were
};

class SortKeys {
public:
    explicit SortKeys(int columnCount) : m_columns(size_t(columnCount)) {}

    // The rows in order of the column: stable (ties keep the natural order
    // both ways), Nulls first ascending and last descending. Fills order
    // (position -> natural index) and positionOfRow (its inverse).
    void orderBy(const RowStorage& rows, int column, bool descending, std::vector<int>& order,
                 std::vector<int>& positionOfRow);

    qint64 bytesUsed() const;

    // Rows a and b of the column compared as orderBy orders them ascending
    // (Nulls first, ties left to the caller): negative, 0 or positive. For
    // placing a single row without working the keys out again.
    static int compare(const RowStorage& rows, int column, int a, int b);

private:
    std::vector<ColumnKeys> m_columns;
};

} // namespace velmora::rowset
