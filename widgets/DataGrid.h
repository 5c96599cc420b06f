#pragma once

// A table view bound to one row set. It shows the rows in the row set's
// order, and its selected row is the row set's current row both ways: moving
// the cursor moves the selection, selecting a row moves the cursor. No widget
// per row: a model reads the row set on demand, so long lists stay fast.

#include "GridFormat.h"
#include "RowFilter.h"
#include "RowSet.h"

#include <QFont>
#include <QHeaderView>
#include <QList>
#include <QPointer>
#include <QTableView>
#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class DataGrid;
class DataGridModel;

class DataGridColumn {
public:
    const QString& Caption() const { return m_def.caption; }
    const QString& DataField() const { return m_def.dataField; }
    bool Visible() const;
    void setVisible(bool visible);
    int Width() const; // twips, as shown now
    int Alignment() const { return m_def.alignment; }
    const GridColumnDef& def() const { return m_def; }
    // The text this column shows for the row with `bookmark`; empty when the
    // grid has no row set or the bookmark names no row.
    QString CellText(const QVariant& bookmark) const;

private:
    friend class DataGrid;
    DataGridColumn(DataGrid* grid, int index, GridColumnDef def)
        : m_grid(grid), m_index(index), m_def(std::move(def))
    {
    }
    DataGrid* m_grid;
    int m_index;
    GridColumnDef m_def;
};

class DataGridColumns {
public:
    int Count() const { return int(m_columns.size()); }
    DataGridColumn& Item(int index) { return m_columns[size_t(index)]; }
    const DataGridColumn& Item(int index) const { return m_columns[size_t(index)]; }

private:
    friend class DataGrid;
    std::vector<DataGridColumn> m_columns;
};

class DataGrid : public QTableView {
    Q_OBJECT
public:
    explicit DataGrid(QWidget* parent = nullptr);
    ~DataGrid() override;

    // The designed columns, in grid order; their visibility becomes the held
    // layout.
    void setColumnDefs(const QList<GridColumnDef>& defs);
    DataGridColumns& Columns() { return m_columns; }
    const DataGridColumns& Columns() const { return m_columns; }

    // Binds the grid to a row set (null unbinds). The grid keeps the row set
    // alive, so it goes on showing its rows after the window has dropped it.
    // Binding restores the held column layout and raises MoveComplete.
    void setDataSource(std::shared_ptr<RowSet> rowSet);
    RowSet* DataSource() const { return m_rowSet.get(); }
    void Refresh();
    // Runs `patch`, which patches rows into the bound row set: the rows
    // shown keep their scroll position, and the current row is selected
    // without scrolling to it. The grid follows the row set's own row
    // signals: one by one as they come outside such a patch, and within it
    // all together at its end.
    void keepingView(const std::function<void()>& patch);
    // Shows only the rows `filter` (on the bound row set) lets through, in
    // its order; null shows them all again. Binding another row set drops
    // the filter.
    void setRowFilter(RowFilter* filter);
    RowFilter* rowFilter() const { return m_filter; }
    // Keeps the present column visibility for later bindings.
    void HoldFields();

    QVariant Bookmark() const; // Null without a current row
    void setBookmark(const QVariant& bookmark);
    QVariant GetBookmark(int rowsAfterCurrent) const;

    bool ColumnHeaders() const { return !horizontalHeader()->isHidden(); }
    QFont HeadFont() const { return horizontalHeader()->font(); }
    void setHeadFont(const QFont& font) { horizontalHeader()->setFont(font); }
    QFont Font() const { return font(); }
    // The face the rows are printed in: the grid's own unless set apart,
    // for a screen face that would not suit paper.
    QFont PrintFont() const { return m_printFont.value_or(font()); }
    void setPrintFont(const QFont& font) { m_printFont = font; }

    // The rows shown (the row set's RecordCount, or the filter's count; 0
    // when unbound).
    int rowCountShown() const;

Q_SIGNALS:
    void HeadClick(int colIndex);

private:
    friend class DataGridColumn;
    void followCursor();
    void selectCurrent(bool scroll);
    void selectionMoved(const QModelIndex& current);
    enum Patch { Inserted, Removed, Changed };
    void rowPatched(int position, Patch patch);
    void tellRow(int position, Patch patch);
    // The rows patched within keepingView, told to the views.
    void tellPatches();
    void filterChanged();
    struct RowPatch {
        Patch kind;
        int position;
    };
    QList<RowPatch> m_patches;

    DataGridColumns m_columns;
    QList<bool> m_heldVisible;
    std::shared_ptr<RowSet> m_rowSet;
    DataGridModel* m_model;
    QList<QMetaObject::Connection> m_rowSetConnections;
    bool m_syncing = false;
    bool m_keepView = false;
    QPointer<RowFilter> m_filter;
    std::optional<QFont> m_printFont;
    QMetaObject::Connection m_filterConnection;
    bool m_filterMoved = false; // the filter changed within keepingView
};

} // namespace velmora
