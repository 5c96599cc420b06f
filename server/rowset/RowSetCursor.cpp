#include "ComponentError.h"
#include "Criteria.h"
#include "Patches.h"
#include "RowSet.h"
#include "RowStorage.h"

#include <algorithm>

// The row set's cursor: the present row, its end states, bookmarks, and Find.

namespace velmora {

using rowset::Column;
using rowset::Store;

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
        throw ComponentError(kNoRowsToMoveTo);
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
    int index = bookmark.toInt();
    if (index < 0 || index >= m_rows->rowCount())
        return -1;
    // A row replaced by a patch is found under its old bookmark too.
    if (m_patches)
        while (index >= 0 && size_t(index) < m_patches->successor.size() &&
               m_patches->successor[size_t(index)] >= 0)
            index = m_patches->successor[size_t(index)];
    const std::vector<int>& positions = this->positions();
    return positions.empty() ? index : positions[size_t(index)];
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
