#pragma once

// A disconnected list as the server delivers it: named, typed columns, rows in
// a natural order, a sort, and a cursor with the two end states BOF and EOF.
// The windows only read, sort, search and move it.
//
// Cell values are QVariant: a null QVariant is Null; otherwise QString for
// text types, QDateTime (wall clock) for DateTime, qint32 for Integer, qint64
// for Currency, bool for Boolean.
//
// The rows are held by column, in a few large arrays per column (numbers,
// dates as milliseconds, Booleans and Nulls as bits, texts as UTF-8 with
// each distinct recent text kept once), so that a list of a million rows is
// small, quick to build and near free to drop. The QVariants are made when a
// cell is read.
//
// Every member that fails throws ComponentError with a description.

#include "FieldType.h"

#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

namespace velmora {

namespace rowset {
class RowStorage;
class SortKeys;
} // namespace rowset

struct ColumnInfo {
    QString name;
    int type = FieldType::VarWChar;
};

class RowSet;

// The rows of a row set as they stood when frozen, in the order they then
// had: what a report or a file reads while the list goes on changing. Later
// sorts, patches and reloads of the set leave it as it was, since a set only
// ever appends cells (a patched row is a new row) and never changes one in
// place. Cheap to take: it shares the cells and copies only the order.
class FrozenRows {
public:
    FrozenRows() = default;
    int count() const { return m_count; }
    const QList<ColumnInfo>& columns() const { return m_columns; }
    // The cell of the row at `position` (in the frozen order); Null outside.
    QVariant value(int position, int column) const;
    // Throws the description MoveFirst gives when there is no row.
    void requireRows() const;

private:
    friend class RowSet;
    std::shared_ptr<const rowset::RowStorage> m_rows;
    std::vector<int> m_order; // the natural index of each position; empty: natural
    int m_count = 0;
    QList<ColumnInfo> m_columns;
};

// What Fields(name) hands out: the named column, read at the current row.
class Field {
public:
    QVariant Value() const; // throws when no row is current
    int Type() const { return m_type; }
    const QString& Name() const { return m_name; }

private:
    friend class RowSet;
    Field(const RowSet* rowSet, int column, QString name, int type)
        : m_rowSet(rowSet), m_column(column), m_name(std::move(name)), m_type(type)
    {
    }
    const RowSet* m_rowSet;
    int m_column;
    QString m_name;
    int m_type;
};

class RowSet : public QObject {
    Q_OBJECT
public:
    static constexpr int adSearchForward = 1;
    static constexpr int adSearchBackward = -1;

    explicit RowSet(QList<ColumnInfo> columns, QObject* parent = nullptr);
    ~RowSet() override;

    // Building, for the server tier: either appendRow() with one value per
    // column, or one add…() per cell, in column order, and then endRow().
    // Cells left out at the end of a row are Null. A value that does not
    // match its column's type is converted to it, as the database's own value
    // would be.
    void reserve(int rows);
    void appendRow(QList<QVariant> values);
    void addNull();
    void addInteger(qint64 value);     // Integer, Currency, Boolean (non-zero is True)
    void addText(QByteArrayView utf8); // any text column: the cell's UTF-8 bytes, copied
    void addDateTime(qint64 msecs);    // DateTime: the wall clock as milliseconds since the epoch
    void endRow();
    // For a list that arrives in chunks. takeRows() hands the rows built so
    // far over to a new set of the same columns, leaving this one empty to
    // build the next chunk; appendRows() puts a chunk's rows after these, in
    // the present order, and raises RowsAppended once for them all.
    std::unique_ptr<RowSet> takeRows();
    void appendRows(const RowSet& chunk);

    // The bytes this set holds for its rows: the column storage, the sort
    // keys worked out so far and the present order.
    qint64 bytesUsed() const;

    // Columns.
    const QList<ColumnInfo>& columns() const { return m_columns; }
    int columnCount() const { return int(m_columns.size()); }
    int columnIndex(const QString& name) const; // -1 when unknown; ignores case
    Field Fields(const QString& name) const;    // throws on an unknown name

    // Cursor. EOF and BOF are spelt IsEOF and IsBOF: EOF is a C macro.
    bool IsBOF() const;
    bool IsEOF() const;
    bool hasCurrentRow() const { return !IsBOF() && !IsEOF(); }
    void MoveFirst(); // throws on an empty set
    void MoveNext();  // throws at EOF
    void MoveLast();  // throws on an empty set
    int RecordCount() const;

    // One condition: FIELD op value, op one of = <> < <= > >= like; value a
    // number, a text in single quotes or a date between # signs. like takes a
    // quoted text with a trailing * (or %). Texts are equal ignoring case and
    // ordered as Sort orders them; Null never matches. Searches from the
    // current row after skipping skipRecords rows in searchDirection (1 or
    // -1). No match leaves EOF going forward, BOF going backward. An
    // unreadable criteria throws and leaves the cursor.
    void Find(const QString& criteria, int skipRecords = 0, int searchDirection = adSearchForward);

    // "FIELD", "FIELD ASC" or "FIELD DESC"; empty restores the natural order.
    // Stable (ties keep the natural order), Nulls first ascending; texts in
    // Japanese order, by reading. Moves to the first row.
    QString Sort() const { return m_sort; }
    void setSort(const QString& sort);

    // A bookmark names a row and survives Sort; Null when no row is current.
    QVariant Bookmark() const;
    void setBookmark(const QVariant& bookmark); // throws for a bookmark not of this set

    // The rows as they stand now, for a reader that must not see later changes.
    FrozenRows freeze() const;

    // Row access by position in the present order, for views.
    QVariant value(int position, int column) const;
    QVariant bookmarkAt(int position) const;        // Null outside the rows
    int positionOf(const QVariant& bookmark) const; // -1 when unknown
    // Position of the current row: -1 at BOF, RecordCount() at EOF.
    int position() const { return m_pos; }
    // Moves to a position in [-1, RecordCount()] (a view's selection).
    void moveTo(int position);

    // Patches, for a list that stays current while others change the
    // records: the row whose `idColumn` holds the ID in `values` replaced by
    // `values` (added when there is none), or the row with `id` removed.
    // Each costs about the same at a million rows as at a hundred. A row
    // keeps its place in the present order, or takes the one the sort gives
    // it; the current row stays on its record (on the next row when that
    // one is removed). A replaced row takes a new bookmark; positionOf() of
    // its old one finds it still. The Row… signals say which positions changed.
    // False when the row was there with these very values: nothing changes.
    bool upsertRow(int idColumn, QList<QVariant> values);
    // False when no row has `id`.
    bool removeRow(int idColumn, qint64 id);
    // The position of the row whose `idColumn` holds `id`; -1 when none.
    int positionOfId(int idColumn, qint64 id) const;

    // Raises MoveComplete without moving, for a view that has just bound.
    void raiseMoveComplete() { Q_EMIT MoveComplete(); }

Q_SIGNALS:
    // After every change of the current row: Sort, Find, each Move…, moveTo,
    // setBookmark. Raised synchronously.
    void MoveComplete();
    // After Sort has reordered the rows; views re-read them.
    void Reordered();
    // After a patch: the row at `position` now shows other values; a row
    // came in at `position`; the row at `position` went.
    void RowChanged(int position);
    void RowInserted(int position);
    void RowRemoved(int position);
    // After appendRows: `count` rows came in from `position` on, at the end.
    void RowsAppended(int position, int count);

private:
    friend class Field;

    QVariant cell(int position, int column) const;
    int naturalIndex(int position) const
    {
        return m_order.empty() ? position : m_order[size_t(position)];
    }
    void setPosition(int position);
    void rowAdded(int index);
    // Patching: the state it needs, made on the first patch.
    struct Patches;
    Patches& patches(int idColumn);
    int naturalOfId(const Patches& p, qint64 id) const;
    qint64 idAt(int idColumn, int natural) const;
    void materializeOrder();
    int sortedPlace(int natural) const; // where `natural` belongs in the present order
    int placeOf(int natural) const;     // where the listed row `natural` stands
    bool sameCells(int natural, const QList<QVariant>& values) const;
    // natural index -> position, brought up to date when patches left it behind.
    const std::vector<int>& positions() const;

    QList<ColumnInfo> m_columns;
    // The cells, by column, in natural order; shared with the sets frozen from it.
    std::shared_ptr<rowset::RowStorage> m_rows;
    std::unique_ptr<rowset::SortKeys> m_keys;
    std::vector<int> m_order; // present order: position -> natural index; empty: natural
    // natural index -> position; empty: natural. Patches leave it stale
    // rather than renumber up to every row for each one; see positions().
    mutable std::vector<int> m_positionOfRow;
    mutable bool m_positionsStale = false;
    QString m_sort;
    int m_sortColumn = -1;
    bool m_sortDescending = false;
    int m_pos = -1;
    std::unique_ptr<Patches> m_patches;
};

} // namespace velmora
