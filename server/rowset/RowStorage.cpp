#include "RowStorage.h"

#include "StoredText.h"

#include <QHash>
#include <QStringEncoder>
#include <algorithm>

namespace velmora::rowset {

namespace {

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

// Texts are found again by a small table of recent ones, indexed by a hash:
// repeated values (logins, places, empty memos) are stored once without the
// cost of a full dictionary for columns whose every value differs.
constexpr size_t kFirstSlots = 64;
constexpr size_t kMostSlots = 4096;
constexpr quint32 kTrial = 4096;       // texts looked up before judging a column
constexpr quint32 kRetryAfter = 65536; // texts appended unlooked before trying again

QVariant cellOf(const Column& c, int row)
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

} // namespace

Column::Column(int columnType) : type(columnType), store(storeFor(columnType)) {}

quint32 Column::intern(QByteArrayView utf8)
{
    const size_t from = bytes.size();
    if (from + size_t(utf8.size()) > std::numeric_limits<quint32>::max())
        throw ComponentError(QStringLiteral("一覧の文字列が大きすぎて保持できません"));
    bytes.insert(bytes.end(), utf8.data(), utf8.data() + utf8.size());
    return internTail(from);
}

quint32 Column::intern(QStringView text)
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

quint32 Column::internTail(size_t from)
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

quint32 Column::addEntry()
{
    const quint32 entry = quint32(starts.size() - 1);
    starts.push_back(quint32(bytes.size()));
    return entry;
}

void Column::pushPlaceholder()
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

qint64 Column::bytesUsed() const
{
    qint64 used = qint64(sizeof(Column)) + capacityBytes(nulls) + capacityBytes(int32s) +
                  capacityBytes(int64s) + capacityBytes(bools) + capacityBytes(bytes) +
                  capacityBytes(starts) + capacityBytes(entries) + capacityBytes(recent) +
                  capacityBytes(variants);
    for (const QVariant& v : variants)
        if (v.typeId() == QMetaType::QString)
            used += v.toString().capacity() * qint64(sizeof(QChar));
    return used;
}

RowStorage::RowStorage(const QList<ColumnInfo>& columns)
{
    m_data.reserve(size_t(columns.size()));
    for (const ColumnInfo& column : columns) {
        m_data.push_back(std::make_unique<Column>(column.type));
        m_data.back()->recent.assign(kFirstSlots, kNoEntry);
    }
}

void RowStorage::reserve(int rows)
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

int RowStorage::appendRow(QList<QVariant> values)
{
    if (m_buildColumn != 0)
        throw ComponentError(QStringLiteral("組み立て中の行が終わっていません"));
    values.resize(columnCount());
    for (qsizetype i = 0; i < values.size(); ++i)
        storeValue(*m_data[size_t(i)], values[i]);
    return finishRow();
}

void RowStorage::storeValue(Column& c, const QVariant& value)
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

void RowStorage::storeConverted(Column& c, const QVariant& value)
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

void RowStorage::storeTextConverted(Column& c, QByteArrayView utf8)
{
    storeConverted(c, QVariant(textFromUtf8(utf8)));
}

void RowStorage::storeDateConverted(Column& c, qint64 msecs)
{
    storeConverted(c, QVariant(QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC)));
}

void RowStorage::toVariants(Column& c)
{
    std::vector<QVariant> variants;
    variants.reserve(size_t(m_rowCount) + 1);
    for (int row = 0; row < m_rowCount; ++row)
        variants.push_back(cellOf(c, row));
    c = Column(c.type);
    c.store = Store::Variant;
    c.variants = std::move(variants);
    for (int row = 0; row < m_rowCount; ++row)
        appendBit(c.nulls, row, isNull(c.variants[size_t(row)]));
}

void RowStorage::appendFrom(const RowStorage& other)
{
    if (other.columnCount() != columnCount())
        throw ComponentError(QStringLiteral("行の値が項目の数と合いません"));
    const bool plain = std::none_of(other.m_data.begin(), other.m_data.end(),
                                    [](const auto& c) { return c->store == Store::Variant; });
    // No reserve: chunk after chunk, the arrays grow as they would row by row.
    for (int row = 0; row < other.m_rowCount; ++row) {
        if (!plain) {
            QList<QVariant> values;
            for (int column = 0; column < columnCount(); ++column)
                values << other.cellAt(column, row);
            appendRow(std::move(values));
            continue;
        }
        for (const auto& from : other.m_data) {
            const Column& c = *from;
            if (c.isNullAt(row)) {
                addNull();
                continue;
            }
            switch (c.store) {
            case Store::Int32:
                addInteger(c.int32s[size_t(row)]);
                break;
            case Store::Int64:
                addInteger(c.int64s[size_t(row)]);
                break;
            case Store::Bool:
                addInteger(bitAt(c.bools, row) ? 1 : 0);
                break;
            case Store::Date:
                addDateTime(c.int64s[size_t(row)]);
                break;
            case Store::Text:
                addText(c.text(c.entries[size_t(row)]));
                break;
            case Store::Variant:
                break; // not plain: handled above
            }
        }
        finishRow();
    }
}

QVariant RowStorage::cellAt(int column, int row) const
{
    return cellOf(*m_data[size_t(column)], row);
}

qint64 RowStorage::bytesUsed() const
{
    qint64 used = qint64(sizeof(*this));
    for (const auto& c : m_data)
        used += c->bytesUsed();
    return used;
}

} // namespace velmora::rowset
