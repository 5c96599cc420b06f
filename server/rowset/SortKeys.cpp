#include "SortKeys.h"

#include "JapaneseOrder.h"

#include <QStringDecoder>
#include <algorithm>
#include <numeric>
#include <string_view>

namespace velmora::rowset {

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

// Texts are folded (case, and full and half width) and then sorted in
// Japanese reading order (JapaneseOrder.h). Each distinct text is decoded into one reused string,
// so that only a text that folding changes costs an allocation.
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
        const QString folded = foldedText(m_text);
        out.append(reinterpret_cast<const char16_t*>(folded.constData()), size_t(folded.size()));
    }

private:
    QStringDecoder m_decoder{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                       QStringDecoder::Flag::ConvertInitialBom};
    QString m_text;
};

// The first eight code units of a text's reading, packed so that comparing the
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
    // Each distinct entry is folded and read once; rows take their entry's
    // rank.
    const size_t count = m_ranksFor;
    std::u16string folded, readings;
    folded.reserve(c.bytes.size());
    readings.reserve(c.bytes.size());
    std::vector<quint32> at(count + 1, 0), readingAt(count + 1, 0);
    Folder folder;
    for (size_t e = 0; e < count; ++e) {
        folder.append(c.text(quint32(e)), folded);
        at[e + 1] = quint32(folded.size());
        appendReading(std::u16string_view(folded).substr(at[e]), readings);
        readingAt[e + 1] = quint32(readings.size());
    }
    const std::u16string_view all(folded), allReadings(readings);
    auto foldedOf = [&](quint32 e) { return all.substr(at[e], at[e + 1] - at[e]); };
    auto readingOf = [&](quint32 e) {
        return allReadings.substr(readingAt[e], readingAt[e + 1] - readingAt[e]);
    };
    std::vector<TextKey> keys;
    keys.reserve(count);
    for (size_t e = 0; e < count; ++e)
        keys.push_back(textKey(readingOf(quint32(e)), quint32(e)));
    auto less = [&](const TextKey& a, const TextKey& b) {
        if (a.high != b.high)
            return a.high < b.high;
        if (a.low != b.low)
            return a.low < b.low;
        const int byReading = readingOf(a.entry).compare(readingOf(b.entry));
        if (byReading != 0)
            return byReading < 0;
        return compareMarks(foldedOf(a.entry), foldedOf(b.entry)) < 0;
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
        struct Key {
            QString folded;
            std::u16string reading;
        };
        std::vector<Key> keys(static_cast<size_t>(rowCount));
        for (const quint32 row : items) {
            Key& key = keys[row];
            key.folded = foldedText(c.variants[row].toString());
            appendReading(
                std::u16string_view(reinterpret_cast<const char16_t*>(key.folded.constData()),
                                    size_t(key.folded.size())),
                key.reading);
        }
        m_rankCount = rankItems(items, m_ranks, [&](quint32 a, quint32 b) {
            const int byReading = keys[a].reading.compare(keys[b].reading);
            if (byReading != 0)
                return byReading < 0;
            const QString& x = keys[a].folded;
            const QString& y = keys[b].folded;
            return compareMarks(
                       {reinterpret_cast<const char16_t*>(x.constData()), size_t(x.size())},
                       {reinterpret_cast<const char16_t*>(y.constData()), size_t(y.size())}) < 0;
        });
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

int SortKeys::compare(const RowStorage& rows, int column, int a, int b)
{
    const Column& c = rows.column(column);
    const bool nullA = c.isNullAt(a), nullB = c.isNullAt(b);
    if (nullA || nullB)
        return int(nullB) - int(nullA);
    auto order = [](auto x, auto y) { return x < y ? -1 : y < x ? 1 : 0; };
    switch (c.store) {
    case Store::Int32:
        return order(c.int32s[size_t(a)], c.int32s[size_t(b)]);
    case Store::Int64:
    case Store::Date:
        return order(c.int64s[size_t(a)], c.int64s[size_t(b)]);
    case Store::Bool:
        // True before False, as in the keys.
        return order(bitAt(c.bools, b), bitAt(c.bools, a));
    case Store::Text: {
        Folder folder;
        std::u16string x, y;
        folder.append(c.text(c.entries[size_t(a)]), x);
        folder.append(c.text(c.entries[size_t(b)]), y);
        return order(std::u16string_view(x), std::u16string_view(y));
    }
    case Store::Variant:
        break;
    }
    const QVariant& x = c.variants[size_t(a)];
    const QVariant& y = c.variants[size_t(b)];
    if (FieldType::isText(c.type))
        return order(x.toString().toCaseFolded(), y.toString().toCaseFolded());
    if (c.type == FieldType::DateTime)
        return order(x.toDateTime().toMSecsSinceEpoch(), y.toDateTime().toMSecsSinceEpoch());
    if (c.type == FieldType::Boolean)
        return order(x.toBool() ? -1 : 0, y.toBool() ? -1 : 0);
    if (c.type == FieldType::Integer || c.type == FieldType::Currency)
        return order(x.toLongLong(), y.toLongLong());
    return order(x.toDouble(), y.toDouble());
}

qint64 SortKeys::bytesUsed() const
{
    qint64 used = qint64(sizeof(*this));
    for (const ColumnKeys& keys : m_columns)
        used += keys.bytesUsed();
    return used;
}

} // namespace velmora::rowset
