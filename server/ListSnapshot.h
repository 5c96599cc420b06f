#pragma once

// A list as it stood when a print, a preview or a file began: its title, the
// columns it showed (in their order, with captions, widths, alignments and
// formats) and its rows in their order. Whatever the list does afterwards
// (others' changes patched in, a sort, a reload) the snapshot keeps what it
// took, so a report or a file made from it holds each row exactly once.
// Plain data: the print, the preview, the PDF file, the CSV file and the
// admin tool all read it, none of them a widget.

#include "GridFormat.h"
#include "RowSet.h"

#include <QList>
#include <QString>

namespace velmora {

// A shown column: its definition and the width it had, in twips.
struct ShownColumn {
    GridColumnDef def;
    double width = 0;
};

class ListSnapshot {
public:
    ListSnapshot() = default;
    // `rows` null: a list without rows to read, whose report fails.
    ListSnapshot(QString title, QList<ShownColumn> columns, const RowSet* rows);
    // The designed columns that are visible, each at its designed width.
    static QList<ShownColumn> visibleColumns(const QList<GridColumnDef>& defs);

    const QString& title() const { return m_title; }
    const QList<ShownColumn>& columns() const { return m_columns; }
    bool hasRows() const { return m_hasRows; }
    int rowCount() const { return m_rows.count(); }
    const FrozenRows& rows() const { return m_rows; }

    // The row set column behind a shown column, -1 when the list has none,
    // and that column's field type.
    int fieldOf(int column) const { return m_fields.value(column, -1); }
    int typeOf(int column) const;
    // The same list as paper and files show it: when rows marked deleted are
    // among its rows and it does not show its own deleted column, a first
    // column "削除" that reads "削除" on each marked row and nothing on the
    // others. Otherwise the list itself.
    ListSnapshot withDeletedMarks() const;

    // The value of a cell (Null for a column the list lacks) and its text as
    // the grid shows it.
    QVariant value(int row, int column) const;
    QString text(int row, int column) const;

private:
    QString m_title;
    QList<ShownColumn> m_columns;
    QList<int> m_fields;
    FrozenRows m_rows;
    bool m_hasRows = false;
};

} // namespace velmora
