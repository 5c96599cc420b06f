#include "RowSet.h"

#include "ComponentError.h"
#include "Criteria.h"
#include "StoredText.h"

#include <QHash>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#include <string_view>

namespace velmora {

namespace {

bool isNull(const QVariant& v)
{
    return !v.isValid() || v.isNull();
}

// How a column keeps its cells. Columns of a type the components do not
// deliver, and columns given values of another type by appendRow, keep
// QVariants, so that every value reads back exactly as it was given.
enum class Store : quint8 { Int32, Int64, Bool, Date, Text, Variant };

Store storeFor(int type)
{
    switch (type) {
    case FieldType::Integer:
        return Store::Int32;
    case FieldType::Currency:
        return Store::Int64;
    case FieldType::Boolean:
        return Store::Bool;
    case FieldType::DateTime:
        return Store::Date;
    default:
        return FieldType::isText(type) ? Store::Text : Store::Variant;
    }
}

void appendBit(std::vector<quint64>& bits, int index, bool on)
{
    if (index % 64 == 0)
        bits.push_back(0);
    if (on)
        bits[size_t(index) / 64] |= quint64(1) << (index % 64);
}

bool bitAt(const std::vector<quint64>& bits, int index)
{
    return (bits[size_t(index) / 64] >> (index % 64)) & 1;
}

template <class T> qint64 capacityBytes(const std::vector<T>& v)
{
    return qint64(v.capacity() * sizeof(T));
}

constexpr quint32 kNoEntry = std::numeric_limits<quint32>::max();
// Texts are found again by a small table of recent ones, indexed by a hash:
// repeated values (logins, places, empty memos) are stored once without the
// cost of a full dictionary for columns whose every value differs.
constexpr size_t kFirstSlots = 64;
constexpr size_t kMostSlots = 4096;
constexpr quint32 kTrial = 4096;       // texts looked up before judging a column
constexpr quint32 kRetryAfter = 65536; // texts appended unlooked before trying again

const char16_t kEmpty[1] = {0};

} // namespace

struct RowSet::Column {
    explicit Column(int columnType) : type(columnType), store(storeFor(columnType)) {}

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
    // Sort keys, worked out on the first sort by this column and kept: 0 for
    // Null, then 1 … rankCount in ascending order, equal values alike. Per
    // entry for text, per row otherwise.
    std::vector<quint32> ranks;
    quint32 rankCount = 0;
    size_t ranksFor = 0; // the entries or rows they were worked out for

    bool isNullAt(int row) const { return bitAt(nulls, row); }
    QByteArrayView text(quint32 entry) const
    {
        return QByteArrayView(bytes.data() + starts[entry], starts[entry + 1] - starts[entry]);
    }
    quint32 rankAt(int row) const
    {
        if (isNullAt(row))
            return 0;
        return store == Store::Text ? ranks[entries[size_t(row)]] : ranks[size_t(row)];
    }
    quint32 intern(QByteArrayView utf8);
    quint32 intern(QStringView text);
    quint32 internTail(size_t from);
    quint32 addEntry();
    void pushPlaceholder();
};

quint32 RowSet::Column::intern(QByteArrayView utf8)
{
    const size_t from = bytes.size();
    if (from + size_t(utf8.size()) > std::numeric_limits<quint32>::max())
        throw ComponentError(QStringLiteral("一覧の文字列が大きすぎて保持できません"));
    bytes.insert(bytes.end(), utf8.data(), utf8.data() + utf8.size());
    return internTail(from);
}

quint32 RowSet::Column::intern(QStringView text)
{
    // Encoded straight onto the end of the buffer: no QByteArray per cell.
    const size_t from = bytes.size();
    const size_t most = size_t(text.size()) * 3;
    if (from + most > std::numeric_limits<quint32>::max())
        throw ComponentError(QStringLiteral("一覧の文字列が大きすぎて保持できません"));
    bytes.resize(from + most);
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    char* end = encoder.appendToBuffer(bytes.data() + from, text);
    bytes.resize(size_t(end - bytes.data()));
    return internTail(from);
}

quint32 RowSet::Column::internTail(size_t from)
{
    // The new text lies at the end of the buffer; when it equals a recent
    // entry it is dropped again and the entry named instead. A column whose
    // texts hardly ever repeat (names, telephone numbers) stops looking for a
    // while, and tries again later.
    if (!interning) {
        if (++skipped < kRetryAfter)
            return addEntry();
        interning = true;
        tried = hits = skipped = 0;
    }
    if (recent.size() < kMostSlots && starts.size() > recent.size() * 2)
        recent.assign(std::max(kFirstSlots, recent.size() * 4), kNoEntry);
    const QByteArrayView added(bytes.data() + from, qsizetype(bytes.size() - from));
    const size_t slot = qHash(added) & (recent.size() - 1);
    const quint32 seen = recent[slot];
    const bool hit = seen != kNoEntry && text(seen) == added;
    if (++tried == kTrial) {
        interning = (hits + hit) * 16 >= tried;
        tried = hits = 0;
    } else {
        hits += hit;
    }
    if (hit) {
        bytes.resize(from);
        return seen;
    }
    const quint32 entry = addEntry();
    recent[slot] = entry;
    return entry;
}

quint32 RowSet::Column::addEntry()
{
    const quint32 entry = quint32(starts.size() - 1);
    starts.push_back(quint32(bytes.size()));
    return entry;
}

void RowSet::Column::pushPlaceholder()
{
    switch (store) {
    case Store::Int32:
        int32s.push_back(0);
        break;
    case Store::Int64:
    case Store::Date:
        int64s.push_back(0);
        break;
    case Store::Bool:
        break; // the bit is pushed with the Null bit
    case Store::Text:
        entries.push_back(0);
        break;
    case Store::Variant:
        variants.emplace_back();
        break;
    }
}

QVariant Field::Value() const
{
    if (!m_rowSet->hasCurrentRow())
        throw ComponentError(
            QStringLiteral("現在のレコードがありません (BOF または EOF のどちらかが真です)"));
    return m_rowSet->cell(m_rowSet->m_pos, m_column);
}

RowSet::RowSet(QList<ColumnInfo> columns, QObject* parent)
    : QObject(parent), m_columns(std::move(columns))
{
    m_data.reserve(size_t(m_columns.size()));
    for (const ColumnInfo& column : std::as_const(m_columns)) {
        m_data.push_back(std::make_unique<Column>(column.type));
        m_data.back()->recent.assign(kFirstSlots, kNoEntry);
    }
}

RowSet::~RowSet() = default;

void RowSet::reserve(int rows)
{
    const size_t n = size_t(std::max(rows, 0));
    for (auto& c : m_data) {
        c->nulls.reserve(n / 64 + 1);
        switch (c->store) {
        case Store::Int32:
            c->int32s.reserve(n);
            break;
        case Store::Int64:
        case Store::Date:
            c->int64s.reserve(n);
            break;
        case Store::Bool:
            c->bools.reserve(n / 64 + 1);
            break;
        case Store::Text:
            c->entries.reserve(n);
            break;
        case Store::Variant:
            c->variants.reserve(n);
            break;
        }
    }
}

RowSet::Column& RowSet::nextCell()
{
    if (m_buildColumn >= columnCount())
        throw ComponentError(QStringLiteral("行の値が項目の数より多くあります"));
    return *m_data[size_t(m_buildColumn++)];
}

void RowSet::addNull()
{
    Column& c = nextCell();
    appendBit(c.nulls, m_rowCount, true);
    if (c.store == Store::Bool)
        appendBit(c.bools, m_rowCount, false);
    c.pushPlaceholder();
}

void RowSet::addInteger(qint64 value)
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

void RowSet::addText(QByteArrayView utf8)
{
    Column& c = nextCell();
    if (c.store != Store::Text) {
        storeConverted(c, QVariant(textFromUtf8(utf8)));
        return;
    }
    appendBit(c.nulls, m_rowCount, false);
    c.entries.push_back(c.intern(utf8));
}

void RowSet::addDateTime(qint64 msecs)
{
    Column& c = nextCell();
    if (c.store != Store::Date) {
        storeConverted(c, QVariant(QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC)));
        return;
    }
    appendBit(c.nulls, m_rowCount, false);
    c.int64s.push_back(msecs);
}

void RowSet::endRow()
{
    while (m_buildColumn < columnCount())
        addNull();
    rowDone();
}

void RowSet::rowDone()
{
    m_buildColumn = 0;
    const int index = m_rowCount++;
    // New rows join the present order at its end; a sort already set applies
    // again on the next setSort.
    if (!m_order.empty()) {
        m_order.push_back(index);
        m_positionOfRow.push_back(index);
    }
    if (index == 0)
        m_pos = 0; // a freshly built set opens on its first row
}

void RowSet::appendRow(QList<QVariant> values)
{
    if (m_buildColumn != 0)
        throw ComponentError(QStringLiteral("組み立て中の行が終わっていません"));
    values.resize(m_columns.size());
    for (qsizetype i = 0; i < values.size(); ++i)
        storeValue(*m_data[size_t(i)], values[i]);
    rowDone();
}

void RowSet::storeValue(Column& c, const QVariant& value)
{
    const int row = m_rowCount;
    if (isNull(value)) {
        appendBit(c.nulls, row, true);
        if (c.store == Store::Bool)
            appendBit(c.bools, row, false);
        c.pushPlaceholder();
        return;
    }
    const int id = value.typeId();
    switch (c.store) {
    case Store::Int32:
        if (id == QMetaType::Int) {
            appendBit(c.nulls, row, false);
            c.int32s.push_back(value.toInt());
            return;
        }
        break;
    case Store::Int64:
        if (id == QMetaType::LongLong) {
            appendBit(c.nulls, row, false);
            c.int64s.push_back(value.toLongLong());
            return;
        }
        break;
    case Store::Bool:
        if (id == QMetaType::Bool) {
            appendBit(c.nulls, row, false);
            appendBit(c.bools, row, value.toBool());
            return;
        }
        break;
    case Store::Date:
        if (id == QMetaType::QDateTime) {
            const QDateTime date = value.toDateTime();
            if (date.isValid() && date.timeSpec() == Qt::UTC) {
                appendBit(c.nulls, row, false);
                c.int64s.push_back(date.toMSecsSinceEpoch());
                return;
            }
        }
        break;
    case Store::Text:
        if (id == QMetaType::QString) {
            appendBit(c.nulls, row, false);
            c.entries.push_back(c.intern(QStringView(value.toString())));
            return;
        }
        break;
    case Store::Variant:
        appendBit(c.nulls, row, false);
        c.variants.push_back(value);
        return;
    }
    toVariants(c);
    appendBit(c.nulls, row, false);
    c.variants.push_back(value);
}

void RowSet::storeConverted(Column& c, const QVariant& value)
{
    // As the database's value of another type would be read into the column.
    QVariant converted;
    switch (c.store) {
    case Store::Int32:
        converted = QVariant(qint32(value.toLongLong()));
        break;
    case Store::Int64:
        converted = QVariant(qint64(value.toLongLong()));
        break;
    case Store::Bool:
        converted = QVariant(value.toLongLong() != 0);
        break;
    case Store::Date:
        if (value.typeId() == QMetaType::QDateTime)
            converted = value;
        break;
    case Store::Text:
    case Store::Variant:
        converted = QVariant(value.toString());
        break;
    }
    storeValue(c, converted);
}

void RowSet::toVariants(Column& c)
{
    std::vector<QVariant> variants;
    variants.reserve(size_t(m_rowCount) + 1);
    for (int row = 0; row < m_rowCount; ++row)
        variants.push_back(cellAt(c, row));
    c = Column(c.type);
    c.store = Store::Variant;
    c.variants = std::move(variants);
    for (int row = 0; row < m_rowCount; ++row)
        appendBit(c.nulls, row, isNull(c.variants[size_t(row)]));
}

qint64 RowSet::bytesUsed() const
{
    qint64 bytes = qint64(sizeof(*this)) + capacityBytes(m_order) + capacityBytes(m_positionOfRow);
    for (const auto& c : m_data) {
        bytes += qint64(sizeof(Column)) + capacityBytes(c->nulls) + capacityBytes(c->int32s) +
                 capacityBytes(c->int64s) + capacityBytes(c->bools) + capacityBytes(c->bytes) +
                 capacityBytes(c->starts) + capacityBytes(c->entries) + capacityBytes(c->recent) +
                 capacityBytes(c->variants) + capacityBytes(c->ranks);
        for (const QVariant& v : c->variants)
            if (v.typeId() == QMetaType::QString)
                bytes += v.toString().capacity() * qint64(sizeof(QChar));
    }
    return bytes;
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

bool RowSet::IsBOF() const
{
    return m_rowCount == 0 || m_pos < 0;
}

bool RowSet::IsEOF() const
{
    return m_rowCount == 0 || m_pos >= m_rowCount;
}

void RowSet::setPosition(int position)
{
    m_pos = std::clamp(position, -1, m_rowCount);
    Q_EMIT MoveComplete();
}

void RowSet::MoveFirst()
{
    if (m_rowCount == 0)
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
    if (m_rowCount == 0)
        throw ComponentError(QStringLiteral("レコードがないため最後に移動できません"));
    setPosition(m_rowCount - 1);
}

void RowSet::moveTo(int position)
{
    setPosition(position);
}

QVariant RowSet::cellAt(const Column& c, int row) const
{
    if (c.isNullAt(row))
        return QVariant();
    switch (c.store) {
    case Store::Int32:
        return QVariant(c.int32s[size_t(row)]);
    case Store::Int64:
        return QVariant(c.int64s[size_t(row)]);
    case Store::Bool:
        return QVariant(bitAt(c.bools, row));
    case Store::Date:
        return QVariant(QDateTime::fromMSecsSinceEpoch(c.int64s[size_t(row)], Qt::UTC));
    case Store::Text: {
        const QByteArrayView utf8 = c.text(c.entries[size_t(row)]);
        // An empty text is a text, never Null.
        return utf8.isEmpty() ? QVariant(QString(QStringLiteral("")))
                              : QVariant(textFromUtf8(utf8));
    }
    case Store::Variant:
        return c.variants[size_t(row)];
    }
    return QVariant();
}

QVariant RowSet::cell(int position, int column) const
{
    return cellAt(*m_data[size_t(column)], naturalIndex(position));
}

QVariant RowSet::value(int position, int column) const
{
    if (position < 0 || position >= m_rowCount || column < 0 || column >= columnCount())
        return QVariant();
    return cell(position, column);
}

QVariant RowSet::bookmarkAt(int position) const
{
    if (position < 0 || position >= m_rowCount)
        return QVariant();
    return QVariant(naturalIndex(position));
}

int RowSet::positionOf(const QVariant& bookmark) const
{
    if (isNull(bookmark) || bookmark.typeId() != QMetaType::Int)
        return -1;
    const int index = bookmark.toInt();
    if (index < 0 || index >= m_rowCount)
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

bool RowSet::matches(const Criteria& criteria, const Column& c, int row) const
{
    switch (c.store) {
    case Store::Int32:
        return criteria.matchesNumber(double(c.int32s[size_t(row)]));
    case Store::Int64:
        return criteria.matchesNumber(double(c.int64s[size_t(row)]));
    case Store::Bool:
        return criteria.matchesBoolean(bitAt(c.bools, row));
    case Store::Date:
        return criteria.matchesDate(c.int64s[size_t(row)]);
    case Store::Text:
    case Store::Variant:
        break;
    }
    return criteria.matches(c.variants[size_t(row)]);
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
    const int count = m_rowCount;
    // Worked out wide and clamped to the ends, so that any skip lands on EOF
    // or BOF.
    int p = int(std::clamp(qint64(m_pos) + qint64(step) * skipRecords, qint64(-1), qint64(count)));
    // From an end state the search starts at the row next to it.
    if (step > 0 && p < 0)
        p = 0;
    else if (step < 0 && p >= count)
        p = count - 1;

    const Column& c = *m_data[size_t(column)];
    if (c.store == Store::Text) {
        // Rows that share a text share its answer.
        TextScratch scratch;
        quint32 lastEntry = kNoEntry;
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

    if (column < 0 || m_rowCount == 0) {
        m_order = {};
        m_positionOfRow = {};
    } else {
        // A stable counting sort on the column's ranks: ties keep the natural
        // order both ways, Nulls (rank 0) come first ascending and last
        // descending.
        Column& c = *m_data[size_t(column)];
        sortKeys(c);
        const quint32 top = c.rankCount;
        auto key = [&](int row) {
            const quint32 r = c.rankAt(row);
            return descending ? (r == 0 ? top + 1 : top + 1 - r) : r;
        };
        std::vector<int> starts(size_t(top) + 3, 0);
        for (int row = 0; row < m_rowCount; ++row)
            ++starts[size_t(key(row)) + 1];
        std::partial_sum(starts.begin(), starts.end(), starts.begin());
        m_order.resize(size_t(m_rowCount));
        m_positionOfRow.resize(size_t(m_rowCount));
        for (int row = 0; row < m_rowCount; ++row) {
            const int position = starts[size_t(key(row))]++;
            m_order[size_t(position)] = row;
            m_positionOfRow[size_t(row)] = position;
        }
    }
    m_sort = sortText;
    Q_EMIT Reordered();
    setPosition(m_rowCount == 0 ? -1 : 0);
}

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

void RowSet::sortKeys(Column& c)
{
    const size_t wanted = c.store == Store::Text ? c.starts.size() - 1 : size_t(m_rowCount);
    if (c.ranksFor == wanted && c.ranks.size() == wanted)
        return;
    c.ranks.assign(wanted, 0);
    c.ranksFor = wanted;
    std::vector<quint32> items;
    items.reserve(wanted);

    if (c.store == Store::Text) {
        // Each distinct entry is folded once; rows take their entry's rank.
        std::u16string folded;
        folded.reserve(c.bytes.size());
        std::vector<quint32> at(wanted + 1, 0);
        Folder folder;
        for (size_t e = 0; e < wanted; ++e) {
            folder.append(c.text(quint32(e)), folded);
            at[e + 1] = quint32(folded.size());
        }
        const std::u16string_view all(folded);
        auto keyOf = [&](quint32 e) { return all.substr(at[e], at[e + 1] - at[e]); };
        std::vector<TextKey> keys;
        keys.reserve(wanted);
        for (size_t e = 0; e < wanted; ++e)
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
            c.ranks[keys[i].entry] = rank;
        }
        c.rankCount = rank;
        return;
    }

    for (int row = 0; row < m_rowCount; ++row)
        if (!c.isNullAt(row))
            items.push_back(quint32(row));
    switch (c.store) {
    case Store::Int32:
        c.rankCount = rankItems(items, c.ranks,
                                [&](quint32 a, quint32 b) { return c.int32s[a] < c.int32s[b]; });
        return;
    case Store::Int64:
    case Store::Date:
        c.rankCount = rankItems(items, c.ranks,
                                [&](quint32 a, quint32 b) { return c.int64s[a] < c.int64s[b]; });
        return;
    case Store::Bool:
        // True sorts before False, as -1 before 0.
        for (const quint32 row : items)
            c.ranks[row] = bitAt(c.bools, int(row)) ? 1 : 2;
        c.rankCount = 2;
        return;
    case Store::Text:
        return;
    case Store::Variant:
        break;
    }

    // Values kept as given: the keys of their column's type, worked out once.
    const int type = c.type;
    if (FieldType::isText(type)) {
        std::vector<QString> keys(static_cast<size_t>(m_rowCount));
        for (const quint32 row : items)
            keys[row] = c.variants[row].toString().toCaseFolded();
        c.rankCount =
            rankItems(items, c.ranks, [&](quint32 a, quint32 b) { return keys[a] < keys[b]; });
    } else if (type == FieldType::Integer || type == FieldType::Currency ||
               type == FieldType::Boolean || type == FieldType::DateTime) {
        std::vector<qint64> keys(static_cast<size_t>(m_rowCount));
        for (const quint32 row : items) {
            const QVariant& v = c.variants[row];
            if (type == FieldType::DateTime)
                keys[row] = v.toDateTime().toMSecsSinceEpoch();
            else if (type == FieldType::Boolean)
                keys[row] = v.toBool() ? -1 : 0;
            else
                keys[row] = v.toLongLong();
        }
        c.rankCount =
            rankItems(items, c.ranks, [&](quint32 a, quint32 b) { return keys[a] < keys[b]; });
    } else {
        std::vector<double> keys(static_cast<size_t>(m_rowCount));
        for (const quint32 row : items)
            keys[row] = c.variants[row].toDouble();
        c.rankCount =
            rankItems(items, c.ranks, [&](quint32 a, quint32 b) { return keys[a] < keys[b]; });
    }
}

} // namespace velmora
