#include "RowSet.h"

#include "ComponentError.h"
#include "Criteria.h"
#include "RowStorage.h"
#include "SortKeys.h"

#include <QStringList>
#include <algorithm>

// The row set's own members: building, columns, the cursor and Find, and
// sorting. The cells live in the storage, how values compare in the sort keys.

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
