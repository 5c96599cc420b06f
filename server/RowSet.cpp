#include "RowSet.h"

#include "ComponentError.h"
#include "Criteria.h"
#include "RowStorage.h"

#include <QStringDecoder>
#include <QStringList>
#include <algorithm>
#include <numeric>
#include <string_view>

// The row set's own members: building, columns, the cursor and Find, and
// sorting with its keys. The cells live in the storage.

// What a row set sorts by: per column, a dense rank for each value, worked
// out on the first sort by that column and kept while its rows stay as they
// were; and the stable order of the rows by those ranks.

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

private:
    std::vector<ColumnKeys> m_columns;
};

namespace {

// Dense ranks from 1 of `items` (row or entry numbers) by `less`, written to
// ranks[item]; returns the highest rank.
template <class Less>
quint32 rankItems(std::vector<quint32>& items, std::vector<quint32>& ranks, Less less)
{
    if (!std::is_sorted(items.begin(), items.end(), less))
        std::sort(items.begin(), items.end(), less);
    quint32 rank = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i == 0 || less(items[i - 1], items[i]))
            ++rank;
        ranks[items[i]] = rank;
    }
    return rank;
}

// Texts sort case folded, then by UTF-16 code units, as QString compares.
// Each distinct text is decoded into one reused string, so that only a text
// that folding changes costs an allocation.
class Folder {
public:
    void append(QByteArrayView utf8, std::u16string& out)
    {
        bool ascii = true;
        for (const char ch : utf8)
            if (static_cast<unsigned char>(ch) >= 0x80) {
                ascii = false;
                break;
            }
        if (ascii) {
            for (const char ch : utf8)
                out.push_back(ch >= 'A' && ch <= 'Z' ? char16_t(ch + ('a' - 'A')) : char16_t(ch));
            return;
        }
        m_text.resize(m_decoder.requiredSpace(utf8.size()));
        QChar* begin = m_text.data();
        m_text.truncate(m_decoder.appendToBuffer(begin, utf8) - begin);
        const QString folded = m_text.toCaseFolded();
        out.append(reinterpret_cast<const char16_t*>(folded.constData()), size_t(folded.size()));
    }

private:
    QStringDecoder m_decoder{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                       QStringDecoder::Flag::ConvertInitialBom};
    QString m_text;
};

// The first eight code units of a folded text, packed so that comparing the
// numbers compares the units in order; a shorter text is padded with zeros,
// which sort before any unit, and equal prefixes fall back to the whole text.
struct TextKey {
    quint64 high;
    quint64 low;
    quint32 entry;
};

TextKey textKey(std::u16string_view folded, quint32 entry)
{
    quint64 part[2] = {0, 0};
    for (size_t i = 0; i < 8; ++i) {
        const quint64 unit = i < folded.size() ? folded[i] : 0;
        part[i / 4] |= unit << (48 - 16 * (i % 4));
    }
    return TextKey{part[0], part[1], entry};
}

} // namespace

void ColumnKeys::update(const Column& c, int rowCount)
{
    const size_t wanted = c.store == Store::Text ? c.entryCount() : size_t(rowCount);
    if (m_storeFor == c.store && m_ranksFor == wanted && m_ranks.size() == wanted)
        return;
    m_ranks.assign(wanted, 0);
    m_ranksFor = wanted;
    m_storeFor = c.store;
    if (c.store == Store::Text)
        rankTexts(c);
    else
        rankValues(c, rowCount);
}

void ColumnKeys::rankTexts(const Column& c)
{
    // Each distinct entry is folded once; rows take their entry's rank.
    const size_t count = m_ranksFor;
    std::u16string folded;
    folded.reserve(c.bytes.size());
    std::vector<quint32> at(count + 1, 0);
    Folder folder;
    for (size_t e = 0; e < count; ++e) {
        folder.append(c.text(quint32(e)), folded);
        at[e + 1] = quint32(folded.size());
    }
    const std::u16string_view all(folded);
    auto keyOf = [&](quint32 e) { return all.substr(at[e], at[e + 1] - at[e]); };
    std::vector<TextKey> keys;
    keys.reserve(count);
    for (size_t e = 0; e < count; ++e)
        keys.push_back(textKey(keyOf(quint32(e)), quint32(e)));
    auto less = [&](const TextKey& a, const TextKey& b) {
        if (a.high != b.high)
            return a.high < b.high;
        if (a.low != b.low)
            return a.low < b.low;
        return keyOf(a.entry) < keyOf(b.entry);
    };
    std::sort(keys.begin(), keys.end(), less);
    quint32 rank = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i == 0 || less(keys[i - 1], keys[i]))
            ++rank;
        m_ranks[keys[i].entry] = rank;
    }
    m_rankCount = rank;
}

void ColumnKeys::rankValues(const Column& c, int rowCount)
{
    std::vector<quint32> items;
    items.reserve(m_ranksFor);
    for (int row = 0; row < rowCount; ++row)
        if (!c.isNullAt(row))
            items.push_back(quint32(row));
    switch (c.store) {
    case Store::Int32:
        m_rankCount = rankItems(items, m_ranks,
                                [&](quint32 a, quint32 b) { return c.int32s[a] < c.int32s[b]; });
        return;
    case Store::Int64:
    case Store::Date:
        m_rankCount = rankItems(items, m_ranks,
                                [&](quint32 a, quint32 b) { return c.int64s[a] < c.int64s[b]; });
        return;
    case Store::Bool:
        // True sorts before False, as -1 before 0.
        for (const quint32 row : items)
            m_ranks[row] = bitAt(c.bools, int(row)) ? 1 : 2;
        m_rankCount = 2;
        return;
    case Store::Text:
        return;
    case Store::Variant:
        break;
    }

    // Values kept as given: the keys of their column's type, worked out once.
    const int type = c.type;
    if (FieldType::isText(type)) {
        std::vector<QString> keys(static_cast<size_t>(rowCount));
        for (const quint32 row : items)
            keys[row] = c.variants[row].toString().toCaseFolded();
        m_rankCount =
            rankItems(items, m_ranks, [&](quint32 a, quint32 b) { return keys[a] < keys[b]; });
    } else if (type == FieldType::Integer || type == FieldType::Currency ||
               type == FieldType::Boolean || type == FieldType::DateTime) {
        std::vector<qint64> keys(static_cast<size_t>(rowCount));
        for (const quint32 row : items) {
            const QVariant& v = c.variants[row];
            if (type == FieldType::DateTime)
                keys[row] = v.toDateTime().toMSecsSinceEpoch();
            else if (type == FieldType::Boolean)
                keys[row] = v.toBool() ? -1 : 0;
            else
                keys[row] = v.toLongLong();
        }
        m_rankCount =
            rankItems(items, m_ranks, [&](quint32 a, quint32 b) { return keys[a] < keys[b]; });
    } else {
        std::vector<double> keys(static_cast<size_t>(rowCount));
        for (const quint32 row : items)
            keys[row] = c.variants[row].toDouble();
        m_rankCount =
            rankItems(items, m_ranks, [&](quint32 a, quint32 b) { return keys[a] < keys[b]; });
    }
}

void SortKeys::orderBy(const RowStorage& rows, int column, bool descending, std::vector<int>& order,
                       std::vector<int>& positionOfRow)
{
    // A stable counting sort on the column's ranks: Nulls (rank 0) come first
    // ascending and last descending.
    const Column& c = rows.column(column);
    const int rowCount = rows.rowCount();
    ColumnKeys& keys = m_columns[size_t(column)];
    keys.update(c, rowCount);
    const quint32 top = keys.top();
    auto key = [&](int row) {
        const quint32 r = keys.rankAt(c, row);
        return descending ? (r == 0 ? top + 1 : top + 1 - r) : r;
    };
    std::vector<int> starts(size_t(top) + 3, 0);
    for (int row = 0; row < rowCount; ++row)
        ++starts[size_t(key(row)) + 1];
    std::partial_sum(starts.begin(), starts.end(), starts.begin());
    order.resize(size_t(rowCount));
    positionOfRow.resize(size_t(rowCount));
    for (int row = 0; row < rowCount; ++row) {
        const int position = starts[size_t(key(row))]++;
        order[size_t(position)] = row;
        positionOfRow[size_t(row)] = position;
    }
}

qint64 SortKeys::bytesUsed() const
{
    qint64 used = qint64(sizeof(*this));
    for (const ColumnKeys& keys : m_columns)
        used += keys.bytesUsed();
    return used;
}

} // namespace velmora::rowset

namespace velmora {

using rowset::Column;
using rowset::RowStorage;
using rowset::SortKeys;
using rowset::Store;

RowSet::RowSet(QList<ColumnInfo> columns, QObject* parent)
    : QObject(parent), m_columns(std::move(columns)),
      m_rows(std::make_unique<RowStorage>(m_columns)),
      m_keys(std::make_unique<SortKeys>(int(m_columns.size())))
{
}

RowSet::~RowSet() = default;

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

void RowSet::rowAdded(int index)
{
    // New rows join the present order at its end; a sort already set applies
    // again on the next setSort.
    if (!m_order.empty()) {
        m_order.push_back(index);
        m_positionOfRow.push_back(index);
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
    return m_rows->rowCount();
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
    if (column < 0 || count == 0) {
        m_order = {};
        m_positionOfRow = {};
    } else {
        m_keys->orderBy(*m_rows, column, descending, m_order, m_positionOfRow);
    }
    m_sort = sortText;
    Q_EMIT Reordered();
    setPosition(count == 0 ? -1 : 0);
}

namespace {

const char16_t kEmpty[1] = {0};

bool matches(const Criteria& criteria, const Column& c, int row)
{
    switch (c.store) {
    case Store::Int32:
        return criteria.matchesNumber(double(c.int32s[size_t(row)]));
    case Store::Int64:
        return criteria.matchesNumber(double(c.int64s[size_t(row)]));
    case Store::Bool:
        return criteria.matchesBoolean(rowset::bitAt(c.bools, row));
    case Store::Date:
        return criteria.matchesDate(c.int64s[size_t(row)]);
    case Store::Text:
    case Store::Variant:
        break;
    }
    return criteria.matches(c.variants[size_t(row)]);
}

} // namespace

bool RowSet::IsBOF() const
{
    return RecordCount() == 0 || m_pos < 0;
}

bool RowSet::IsEOF() const
{
    const int count = RecordCount();
    return count == 0 || m_pos >= count;
}

void RowSet::setPosition(int position)
{
    m_pos = std::clamp(position, -1, RecordCount());
    Q_EMIT MoveComplete();
}

void RowSet::MoveFirst()
{
    if (RecordCount() == 0)
        throw ComponentError(QStringLiteral("レコードがないため先頭に移動できません"));
    setPosition(0);
}

void RowSet::MoveNext()
{
    if (IsEOF())
        throw ComponentError(
            QStringLiteral("最後のレコードより後には移動できません (EOF が真です)"));
    setPosition(m_pos + 1);
}

void RowSet::MoveLast()
{
    if (RecordCount() == 0)
        throw ComponentError(QStringLiteral("レコードがないため最後に移動できません"));
    setPosition(RecordCount() - 1);
}

void RowSet::moveTo(int position)
{
    setPosition(position);
}

QVariant RowSet::bookmarkAt(int position) const
{
    if (position < 0 || position >= RecordCount())
        return QVariant();
    return QVariant(naturalIndex(position));
}

int RowSet::positionOf(const QVariant& bookmark) const
{
    if (rowset::isNull(bookmark) || bookmark.typeId() != QMetaType::Int)
        return -1;
    const int index = bookmark.toInt();
    if (index < 0 || index >= RecordCount())
        return -1;
    return m_positionOfRow.empty() ? index : m_positionOfRow[size_t(index)];
}

QVariant RowSet::Bookmark() const
{
    return hasCurrentRow() ? bookmarkAt(m_pos) : QVariant();
}

void RowSet::setBookmark(const QVariant& bookmark)
{
    const int position = positionOf(bookmark);
    if (position < 0)
        throw ComponentError(
            QStringLiteral("ブックマークがこのレコードセットの行を指していません"));
    setPosition(position);
}

void RowSet::Find(const QString& criteriaText, int skipRecords, int searchDirection)
{
    Criteria criteria = Criteria::parse(criteriaText);
    const int column = columnIndex(criteria.field());
    if (column < 0)
        throw ComponentError(
            QStringLiteral("項目 %1 はこのレコードセットにありません").arg(criteria.field()));
    criteria.bindTo(m_columns[column].type);
    if (skipRecords < 0)
        throw ComponentError(QStringLiteral("読み飛ばす行数が正しくありません"));

    const int step = searchDirection < 0 ? -1 : 1;
    const int count = RecordCount();
    // Worked out wide and clamped to the ends, so that any skip lands on EOF
    // or BOF.
    int p = int(std::clamp(qint64(m_pos) + qint64(step) * skipRecords, qint64(-1), qint64(count)));
    // From an end state the search starts at the row next to it.
    if (step > 0 && p < 0)
        p = 0;
    else if (step < 0 && p >= count)
        p = count - 1;

    const Column& c = m_rows->column(column);
    if (c.store == Store::Text) {
        // Rows that share a text share its answer.
        TextScratch scratch;
        quint32 lastEntry = rowset::kNoEntry;
        bool lastAnswer = false;
        for (; p >= 0 && p < count; p += step) {
            const int row = naturalIndex(p);
            if (c.isNullAt(row))
                continue;
            const quint32 entry = c.entries[size_t(row)];
            if (entry != lastEntry) {
                lastEntry = entry;
                const QByteArrayView utf8 = c.text(entry);
                lastAnswer = utf8.isEmpty()
                                 ? criteria.matchesText(QStringView(kEmpty, qsizetype(0)))
                                 : criteria.matchesUtf8(utf8, scratch);
            }
            if (lastAnswer) {
                setPosition(p);
                return;
            }
        }
    } else {
        for (; p >= 0 && p < count; p += step) {
            const int row = naturalIndex(p);
            if (!c.isNullAt(row) && matches(criteria, c, row)) {
                setPosition(p);
                return;
            }
        }
    }
    setPosition(step > 0 ? count : -1);
}

} // namespace velmora
