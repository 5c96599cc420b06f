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

// Stored texts decoded into one reused buffer and keyed in the Japanese
// order (JapaneseOrder.h), so that a text costs no allocation of its own.
class KeyWriter {
public:
    void append(QByteArrayView utf8, std::string& out)
    {
        m_text.resize(m_decoder.requiredSpace(utf8.size()));
        QChar* begin = m_text.data();
        const qsizetype length = m_decoder.appendToBuffer(begin, utf8) - begin;
        appendOrderKey({reinterpret_cast<const char16_t*>(begin), size_t(length)}, out);
    }

private:
    QStringDecoder m_decoder{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                       QStringDecoder::Flag::ConvertInitialBom};
    QString m_text;
};

// The first sixteen bytes of a text's key as two numbers that compare as
// the bytes do; a shorter key is padded with zeros, which sort before any
// byte, and equal prefixes fall back to the whole key.
struct TextKey {
    quint64 high;
    quint64 low;
    quint32 entry;
};

TextKey textKey(std::string_view key, quint32 entry)
{
    quint64 part[2] = {0, 0};
    for (size_t i = 0; i < 16 && i < key.size(); ++i)
        part[i / 8] |= quint64(static_cast<unsigned char>(key[i])) << (56 - 8 * (i % 8));
    return TextKey{part[0], part[1], entry};
}

} // namespace

void ColumnKeys::update(const Column& c, int rowCount)
{
    const size_t wanted = c.store == Store::Text ? c.entryCount() : size_t(rowCount);
    if (m_storeFor == c.store && m_ranksFor == wanted && m_ranks.size() == wanted)
        return;
    if (c.store == Store::Text && m_storeFor == Store::Text && m_ranks.size() == m_ranksFor &&
        m_ranksFor > 0 && wanted > m_ranksFor && wanted - m_ranksFor <= m_ranksFor / 8 + 64) {
        rankAddedTexts(c, m_ranksFor);
        return;
    }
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
    // Each distinct entry is keyed once; rows take their entry's rank. The
    // keys are dropped once ranked: the ranks alone are kept.
    const size_t count = m_ranksFor;
    std::string keys;
    keys.reserve(c.bytes.size() * 2);
    std::vector<size_t> at(count + 1, 0);
    KeyWriter writer;
    for (size_t e = 0; e < count; ++e) {
        writer.append(c.text(quint32(e)), keys);
        at[e + 1] = keys.size();
    }
    const std::string_view all(keys);
    auto keyOf = [&](quint32 e) { return all.substr(at[e], at[e + 1] - at[e]); };
    std::vector<TextKey> sorted;
    sorted.reserve(count);
    for (size_t e = 0; e < count; ++e)
        sorted.push_back(textKey(keyOf(quint32(e)), quint32(e)));
    auto less = [&](const TextKey& a, const TextKey& b) {
        if (a.high != b.high)
            return a.high < b.high;
        if (a.low != b.low)
            return a.low < b.low;
        return compareKeys(keyOf(a.entry), keyOf(b.entry)) < 0;
    };
    std::sort(sorted.begin(), sorted.end(), less);
    quint32 rank = 0;
    for (size_t i = 0; i < sorted.size(); ++i) {
        if (i == 0 || less(sorted[i - 1], sorted[i]))
            ++rank;
        m_ranks[sorted[i].entry] = rank;
    }
    m_rankCount = rank;
}

void ColumnKeys::rankAddedTexts(const Column& c, size_t from)
{
    const size_t count = c.entryCount();
    // One entry of each present rank, to compare the added texts with.
    std::vector<quint32> ofRank(size_t(m_rankCount) + 1, 0);
    for (size_t e = 0; e < from; ++e)
        ofRank[m_ranks[e]] = quint32(e);
    KeyWriter writer;
    std::string key, other;
    auto keyOfRank = [&](quint32 rank) -> const std::string& {
        other.clear();
        writer.append(c.text(ofRank[rank]), other);
        return other;
    };
    // Each added text either takes a present rank or falls in the gap just
    // after rank `gap` (0 before the first), where the added texts of one gap
    // are ordered among themselves.
    struct Added {
        quint32 entry;
        quint32 gap;
        bool equal;
        std::string key;
    };
    std::vector<Added> added;
    added.reserve(count - from);
    for (size_t e = from; e < count; ++e) {
        key.clear();
        writer.append(c.text(quint32(e)), key);
        quint32 low = 1, high = m_rankCount + 1; // the first rank not before the text
        while (low < high) {
            const quint32 mid = low + (high - low) / 2;
            if (compareKeys(keyOfRank(mid), key) < 0)
                low = mid + 1;
            else
                high = mid;
        }
        const bool equal = low <= m_rankCount && compareKeys(keyOfRank(low), key) == 0;
        added.push_back({quint32(e), equal ? low : low - 1, equal, key});
    }
    std::sort(added.begin(), added.end(), [](const Added& a, const Added& b) {
        if (a.gap != b.gap)
            return a.gap < b.gap;
        if (a.equal != b.equal)
            return a.equal; // a present rank before the gap after it
        return compareKeys(a.key, b.key) < 0;
    });
    // How many new ranks each gap opens, and from them where every present
    // rank moves.
    std::vector<quint32> opened(size_t(m_rankCount) + 1, 0);
    for (size_t i = 0; i < added.size(); ++i) {
        const Added& a = added[i];
        if (!a.equal && (i == 0 || added[i - 1].gap != a.gap || added[i - 1].equal ||
                         compareKeys(added[i - 1].key, a.key) != 0))
            ++opened[a.gap];
    }
    std::vector<quint32> moved(size_t(m_rankCount) + 1, 0);
    quint32 before = 0; // new ranks opened before the present rank r
    for (quint32 r = 0; r <= m_rankCount; ++r) {
        moved[r] = r + before;
        before += opened[r];
    }
    m_ranks.resize(count, 0);
    for (size_t e = 0; e < from; ++e)
        m_ranks[e] = moved[m_ranks[e]];
    quint32 sub = 0;
    for (size_t i = 0; i < added.size(); ++i) {
        const Added& a = added[i];
        if (a.equal) {
            m_ranks[a.entry] = moved[a.gap];
            continue;
        }
        if (i == 0 || added[i - 1].gap != a.gap || added[i - 1].equal)
            sub = 1;
        else if (compareKeys(added[i - 1].key, a.key) != 0)
            ++sub;
        m_ranks[a.entry] = moved[a.gap] + sub;
    }
    m_rankCount += before;
    m_ranksFor = count;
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
        std::vector<std::string> keys(static_cast<size_t>(rowCount));
        for (const quint32 row : items)
            keys[row] = orderKey(c.variants[row].toString());
        m_rankCount = rankItems(items, m_ranks, [&](quint32 a, quint32 b) {
            return compareKeys(keys[a], keys[b]) < 0;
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
        if (c.entries[size_t(a)] == c.entries[size_t(b)])
            return 0;
        const QString x = QString::fromUtf8(c.text(c.entries[size_t(a)]));
        const QString y = QString::fromUtf8(c.text(c.entries[size_t(b)]));
        return compareInOrder(x, y);
    }
    case Store::Variant:
        break;
    }
    const QVariant& x = c.variants[size_t(a)];
    const QVariant& y = c.variants[size_t(b)];
    if (FieldType::isText(c.type))
        return compareInOrder(x.toString(), y.toString());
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
