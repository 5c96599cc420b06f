#pragma once

// The rows of a row set, held by column in natural order: a few large arrays
// per column, Nulls and Booleans as bits, dates as milliseconds, texts as
// UTF-8 with each distinct recent text kept once. Only the row set itself
// sees this; the order, the cursor and the sort keys live beside it.

#include "ComponentError.h"
#include "RowSet.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QVariant>
#include <limits>
#include <memory>
#include <vector>

namespace velmora::rowset {

inline bool isNull(const QVariant& v)
{
    return !v.isValid() || v.isNull();
}

// How a column keeps its cells. Columns of a type the components do not
// deliver, and columns given values of another type by appendRow, keep
// QVariants, so that every value reads back exactly as it was given.
enum class Store : quint8 { Int32, Int64, Bool, Date, Text, Variant };

inline void appendBit(std::vector<quint64>& bits, int index, bool on)
{
    if (index % 64 == 0)
        bits.push_back(0);
    if (on)
        bits[size_t(index) / 64] |= quint64(1) << (index % 64);
}

inline bool bitAt(const std::vector<quint64>& bits, int index)
{
    return (bits[size_t(index) / 64] >> (index % 64)) & 1;
}

template <class T> qint64 capacityBytes(const std::vector<T>& v)
{
    return qint64(v.capacity() * sizeof(T));
}

constexpr quint32 kNoEntry = std::numeric_limits<quint32>::max();

struct Column {
    explicit Column(int columnType);

    int type;
    Store store;
    std::vector<quint64> nulls; // one bit per row, set for Null
    std::vector<qint32> int32s; // Integer
    std::vector<qint64> int64s; // Currency; DateTime as milliseconds, Qt::UTC
    std::vector<quint64> bools; // one bit per row, set for True
    // Text: each distinct entry's UTF-8 bytes once, entry e from starts[e]
    // to starts[e + 1]; each row names its entry.
    std::vector<char> bytes;
    std::vector<quint32> starts{0};
    std::vector<quint32> entries;
    std::vector<quint32> recent; // hash slot -> entry
    bool interning = true;
    quint32 tried = 0, hits = 0, skipped = 0;
    std::vector<QVariant> variants;

    bool isNullAt(int row) const { return bitAt(nulls, row); }
    size_t entryCount() const { return starts.size() - 1; }
    QByteArrayView text(quint32 entry) const
    {
        return QByteArrayView(bytes.data() + starts[entry], starts[entry + 1] - starts[entry]);
    }
    quint32 intern(QByteArrayView utf8);
    quint32 intern(QStringView text);
    quint32 internTail(size_t from);
    quint32 addEntry();
    void pushPlaceholder();
    qint64 bytesUsed() const;
};

class RowStorage {
public:
    explicit RowStorage(const QList<ColumnInfo>& columns);

    int rowCount() const { return m_rowCount; }
    int columnCount() const { return int(m_data.size()); }
    const Column& column(int column) const { return *m_data[size_t(column)]; }

    void reserve(int rows);

    // One call per cell, in column order, then finishRow(). Kept inline: a
    // list load makes one such call per cell.
    void addNull()
    {
        Column& c = nextCell();
        appendBit(c.nulls, m_rowCount, true);
        if (c.store == Store::Bool)
            appendBit(c.bools, m_rowCount, false);
        c.pushPlaceholder();
    }
    void addInteger(qint64 value)
    {
        Column& c = nextCell();
        switch (c.store) {
        case Store::Int32:
            appendBit(c.nulls, m_rowCount, false);
            c.int32s.push_back(qint32(value));
            return;
        case Store::Int64:
            appendBit(c.nulls, m_rowCount, false);
            c.int64s.push_back(value);
            return;
        case Store::Bool:
            appendBit(c.nulls, m_rowCount, false);
            appendBit(c.bools, m_rowCount, value != 0);
            return;
        default:
            storeConverted(c, QVariant(value));
        }
    }
    void addText(QByteArrayView utf8)
    {
        Column& c = nextCell();
        if (c.store != Store::Text) {
            storeTextConverted(c, utf8);
            return;
        }
        appendBit(c.nulls, m_rowCount, false);
        c.entries.push_back(c.intern(utf8));
    }
    void addDateTime(qint64 msecs)
    {
        Column& c = nextCell();
        if (c.store != Store::Date) {
            storeDateConverted(c, msecs);
            return;
        }
        appendBit(c.nulls, m_rowCount, false);
        c.int64s.push_back(msecs);
    }
    // Fills the row's missing cells with Null; returns the new row's index.
    int endRow()
    {
        while (m_buildColumn < columnCount())
            addNull();
        return finishRow();
    }
    // A whole row, one value per column (missing ones Null); returns its index.
    int appendRow(QList<QVariant> values);
    // Every row of `other`, a storage of the same columns, after these,
    // cell by cell without a detour through QVariant.
    void appendFrom(const RowStorage& other);

    QVariant cellAt(int column, int row) const;
    qint64 bytesUsed() const;

private:
    Column& nextCell()
    {
        if (m_buildColumn >= columnCount())
            throw ComponentError(QStringLiteral("行の値が項目の数より多くあります"));
        return *m_data[size_t(m_buildColumn++)];
    }
    int finishRow()
    {
        m_buildColumn = 0;
        return m_rowCount++;
    }
    void storeValue(Column& c, const QVariant& value);
    void storeConverted(Column& c, const QVariant& value);
    void storeTextConverted(Column& c, QByteArrayView utf8);
    void storeDateConverted(Column& c, qint64 msecs);
    void toVariants(Column& c);

    std::vector<std::unique_ptr<Column>> m_data; // one per column, rows in natural order
    int m_rowCount = 0;
    int m_buildColumn = 0; // the next cell of the row being built
};

} // namespace velmora::rowset
