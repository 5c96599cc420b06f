#include "RowSet.h"

#include "ComponentError.h"
#include "Criteria.h"

#include <QDateTime>
#include <QStringDecoder>
#include <algorithm>
#include <utility>

namespace velmora {

namespace {

bool isNull(const QVariant& v)
{
    return !v.isValid() || v.isNull();
}

} // namespace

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
}

RowSet::~RowSet() = default;

void RowSet::reserve(int rows)
{
    m_rows.reserve(size_t(rows));
    m_order.reserve(size_t(rows));
    m_positionOfRow.reserve(size_t(rows));
}

void RowSet::appendRow(QList<QVariant> values)
{
    values.resize(m_columns.size());
    const int index = int(m_rows.size());
    m_rows.push_back(std::move(values));
    // New rows join the natural order; a sort already set applies again on the
    // next setSort.
    m_order.push_back(index);
    m_positionOfRow.push_back(index);
    if (index == 0)
        m_pos = 0; // a freshly built set opens on its first row
}

void RowSet::addNull()
{
    m_building.append(QVariant());
}

void RowSet::addInteger(qint64 value)
{
    switch (m_columns.value(m_building.size()).type) {
    case FieldType::Integer:
        m_building.append(QVariant(qint32(value)));
        break;
    case FieldType::Boolean:
        m_building.append(QVariant(value != 0));
        break;
    default:
        m_building.append(QVariant(value));
    }
}

void RowSet::addText(QByteArrayView utf8)
{
    // A leading U+FEFF belongs to the text; fromUtf8 alone would drop it.
    if (utf8.startsWith("\xEF\xBB\xBF")) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        m_building.append(QVariant(QString(decoder.decode(utf8))));
        return;
    }
    m_building.append(QVariant(QString::fromUtf8(utf8)));
}

void RowSet::addDateTime(qint64 msecs)
{
    m_building.append(QVariant(QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC)));
}

void RowSet::endRow()
{
    appendRow(std::exchange(m_building, {}));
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
    return m_rows.empty() || m_pos < 0;
}

bool RowSet::IsEOF() const
{
    return m_rows.empty() || m_pos >= RecordCount();
}

void RowSet::setPosition(int position)
{
    m_pos = std::clamp(position, -1, RecordCount());
    Q_EMIT MoveComplete();
}

void RowSet::MoveFirst()
{
    if (m_rows.empty())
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
    if (m_rows.empty())
        throw ComponentError(QStringLiteral("レコードがないため最後に移動できません"));
    setPosition(RecordCount() - 1);
}

void RowSet::moveTo(int position)
{
    setPosition(position);
}

const QVariant& RowSet::cell(int position, int column) const
{
    return m_rows[size_t(m_order[size_t(position)])][column];
}

QVariant RowSet::value(int position, int column) const
{
    if (position < 0 || position >= RecordCount() || column < 0 || column >= columnCount())
        return QVariant();
    return cell(position, column);
}

QVariant RowSet::bookmarkAt(int position) const
{
    if (position < 0 || position >= RecordCount())
        return QVariant();
    return QVariant(m_order[size_t(position)]);
}

int RowSet::positionOf(const QVariant& bookmark) const
{
    if (isNull(bookmark) || bookmark.typeId() != QMetaType::Int)
        return -1;
    const int index = bookmark.toInt();
    if (index < 0 || index >= RecordCount())
        return -1;
    return m_positionOfRow[size_t(index)];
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
    int p = m_pos + step * skipRecords;
    // From an end state the search starts at the row next to it.
    if (step > 0 && p < 0)
        p = 0;
    else if (step < 0 && p >= count)
        p = count - 1;
    for (; p >= 0 && p < count; p += step) {
        if (criteria.matches(cell(p, column))) {
            setPosition(p);
            return;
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

    std::vector<int> order(m_rows.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    if (column >= 0)
        sortOrder(order, column, descending);
    m_order = std::move(order);
    for (size_t p = 0; p < m_order.size(); ++p)
        m_positionOfRow[size_t(m_order[p])] = int(p);
    m_sort = sortText;
    Q_EMIT Reordered();
    setPosition(m_rows.empty() ? -1 : 0);
}

void RowSet::sortOrder(std::vector<int>& order, int column, bool descending) const
{
    // Keys are worked out once per row, so that the comparisons of a long
    // list stay cheap: folded text, or a number (dates as milliseconds).
    const int type = m_columns[column].type;
    const size_t n = m_rows.size();
    std::vector<char> nulls(n);
    for (size_t i = 0; i < n; ++i)
        nulls[i] = isNull(m_rows[i][column]);
    auto ordered = [&](auto&& keyLess) {
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const bool na = nulls[size_t(a)], nb = nulls[size_t(b)];
            if (na || nb)
                return descending ? (!na && nb) : (na && !nb);
            return descending ? keyLess(b, a) : keyLess(a, b);
        });
    };
    if (FieldType::isText(type)) {
        std::vector<QString> keys(n);
        for (size_t i = 0; i < n; ++i)
            if (!nulls[i])
                keys[i] = m_rows[i][column].toString().toCaseFolded();
        ordered([&](int a, int b) { return keys[size_t(a)] < keys[size_t(b)]; });
        return;
    }
    if (type == FieldType::Integer || type == FieldType::Currency || type == FieldType::Boolean ||
        type == FieldType::DateTime) {
        std::vector<qint64> keys(n);
        for (size_t i = 0; i < n; ++i) {
            if (nulls[i])
                continue;
            const QVariant& v = m_rows[i][column];
            if (type == FieldType::DateTime)
                keys[i] = v.toDateTime().toMSecsSinceEpoch();
            else if (type == FieldType::Boolean)
                keys[i] = v.toBool() ? -1 : 0; // True is -1, so it sorts before False
            else
                keys[i] = v.toLongLong();
        }
        ordered([&](int a, int b) { return keys[size_t(a)] < keys[size_t(b)]; });
        return;
    }
    std::vector<double> keys(n);
    for (size_t i = 0; i < n; ++i)
        if (!nulls[i])
            keys[i] = m_rows[i][column].toDouble();
    ordered([&](int a, int b) { return keys[size_t(a)] < keys[size_t(b)]; });
}

} // namespace velmora
