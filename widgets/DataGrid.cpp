#include "DataGrid.h"

#include "ComponentError.h"
#include "Design.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <utility>

namespace velmora {

class DataGridModel : public QAbstractTableModel {
public:
    explicit DataGridModel(QObject* parent) : QAbstractTableModel(parent) {}

    void setColumns(const DataGridColumns* columns)
    {
        beginResetModel();
        m_columns = columns;
        mapFields();
        endResetModel();
    }

    void setRowSet(RowSet* rowSet)
    {
        beginResetModel();
        m_rowSet = rowSet;
        m_filter = nullptr;
        m_rows = rowSet ? rowSet->RecordCount() : 0;
        mapFields();
        endResetModel();
    }

    // The rows shown, when not all of the row set's: positions map through it.
    void setFilter(RowFilter* filter) { m_filter = filter; }
    bool filtered() const { return m_filter && m_filter->isActive(); }
    // The row set's position of a row shown.
    int source(int row) const { return m_filter ? m_filter->sourcePosition(row) : row; }
    int shown(int position) const
    {
        return m_filter ? m_filter->shownPosition(position) : position;
    }
    int shownCount() const
    {
        return !m_rowSet ? 0 : m_filter ? m_filter->count() : m_rowSet->RecordCount();
    }

    // The rows were sorted: the views re-read what they show. No persistent
    // index is carried over, so nothing here walks the rows; the grid's
    // selection follows the cursor's MoveComplete.
    void reordered()
    {
        Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        m_rows = shownCount();
        Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

    // One row patched into the row set, told after the fact: the model
    // keeps its own count, so that the views see one row come or go at a
    // time, as the signals say.
    void rowInserted(int position)
    {
        beginInsertRows({}, position, position);
        ++m_rows;
        endInsertRows();
    }
    // A chunk of a list that is still coming in: one insertion at the end
    // for all its rows.
    void rowsAppended()
    {
        const int count = shownCount();
        if (count <= m_rows)
            return;
        beginInsertRows({}, m_rows, count - 1);
        m_rows = count;
        endInsertRows();
    }
    void rowRemoved(int position)
    {
        beginRemoveRows({}, position, position);
        --m_rows;
        endRemoveRows();
    }
    void rowChanged(int position)
    {
        if (columnCount() > 0)
            Q_EMIT dataChanged(index(position, 0), index(position, columnCount() - 1));
    }
    // The row at `from` now stands at `to` (a position among the rows as
    // they are after the move).
    void rowMoved(int from, int to)
    {
        if (beginMoveRows({}, from, from, {}, to > from ? to + 1 : to))
            endMoveRows();
    }
    // Many rows patched at once: the count put right at the end, then the
    // rows read again as after a sort. Per row, the views would do about
    // that much work for each one.
    void relaid()
    {
        const int count = shownCount();
        if (count > m_rows) {
            beginInsertRows({}, m_rows, count - 1);
            m_rows = count;
            endInsertRows();
        } else if (count < m_rows) {
            beginRemoveRows({}, count, m_rows - 1);
            m_rows = count;
            endRemoveRows();
        }
        reordered();
    }
    void allChanged() { refresh(); }

    void refresh()
    {
        if (rowCount() > 0 && columnCount() > 0)
            Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : m_rows;
    }

    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() || !m_columns ? 0 : m_columns->Count();
    }

    QVariant value(int row, int column) const { return sourceValue(source(row), column); }
    QVariant sourceValue(int position, int column) const
    {
        if (!m_rowSet || column < 0 || column >= m_fieldColumn.size())
            return QVariant();
        return m_rowSet->value(position, m_fieldColumn[column]);
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return QVariant();
        const GridColumnDef& def = m_columns->Item(index.column()).def();
        if (role == Qt::DisplayRole)
            return formatCell(value(index.row(), index.column()), def);
        if (role == Qt::TextAlignmentRole) {
            int horizontal = Qt::AlignLeft;
            switch (def.alignment) {
            case GridAlign::Right:
                horizontal = Qt::AlignRight;
                break;
            case GridAlign::Center:
                horizontal = Qt::AlignHCenter;
                break;
            case GridAlign::General:
                horizontal = isNumberValue(value(index.row(), index.column())) ? Qt::AlignRight
                                                                               : Qt::AlignLeft;
                break;
            default:
                break;
            }
            return QVariant(horizontal | Qt::AlignVCenter);
        }
        if (role == Qt::FontRole || role == Qt::ForegroundRole)
            return rowLook(index.row(), role);
        return QVariant();
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && m_columns && section >= 0 &&
            section < m_columns->Count())
            return m_columns->Item(section).Caption();
        // The row headers are plain record selectors, without numbers.
        if (orientation == Qt::Vertical && role == Qt::DisplayRole)
            return QString();
        return QAbstractTableModel::headerData(section, orientation, role);
    }

    int fieldColumn(int column) const
    {
        return column >= 0 && column < m_fieldColumn.size() ? m_fieldColumn[column] : -1;
    }

private:
    // Whether the row's flag column holds True / False; Null and a list
    // without the column answer neither.
    bool flagIs(int row, int column, bool wanted) const
    {
        if (column < 0)
            return false;
        const QVariant v = m_rowSet->value(source(row), column);
        return v.isValid() && !v.isNull() && v.toBool() == wanted;
    }

    // Only those allowed to see deleted rows get them in their list; to them
    // a deleted row reads as struck out in grey. A receipt or issue not yet
    // carried out is in blue, so that it stands apart from the carried-out
    // ones without shouting; a deleted one is only deleted. The font carries
    // the strike-out alone, the rest comes from the grid's own font.
    QVariant rowLook(int row, int role) const
    {
        if (!m_rowSet)
            return QVariant();
        if (flagIs(row, m_deletedColumn, true)) {
            if (role == Qt::ForegroundRole)
                return QColor(0x76, 0x76, 0x76);
            QFont struck;
            struck.setStrikeOut(true);
            return struck;
        }
        if (role == Qt::ForegroundRole && flagIs(row, m_confirmedColumn, false))
            return QColor(0x1a, 0x4f, 0xa0);
        return QVariant();
    }

    void mapFields()
    {
        m_fieldColumn.clear();
        m_deletedColumn = m_rowSet ? m_rowSet->columnIndex(QStringLiteral("DELETEDFLAG")) : -1;
        m_confirmedColumn = m_rowSet ? m_rowSet->columnIndex(QStringLiteral("CONFIRMEDFLAG")) : -1;
        if (!m_columns)
            return;
        for (int i = 0; i < m_columns->Count(); ++i)
            m_fieldColumn << (m_rowSet ? m_rowSet->columnIndex(m_columns->Item(i).DataField())
                                       : -1);
    }

    const DataGridColumns* m_columns = nullptr;
    RowSet* m_rowSet = nullptr;
    QPointer<RowFilter> m_filter;
    int m_rows = 0; // as the views were last told
    QList<int> m_fieldColumn;
    int m_deletedColumn = -1;
    int m_confirmedColumn = -1;
};

bool DataGridColumn::Visible() const
{
    return !m_grid->isColumnHidden(m_index);
}

void DataGridColumn::setVisible(bool visible)
{
    m_grid->setColumnHidden(m_index, !visible);
}

int DataGridColumn::Width() const
{
    return design::tw(m_grid, m_grid->horizontalHeader()->sectionSize(m_index));
}

QString DataGridColumn::CellText(const QVariant& bookmark) const
{
    const RowSet* rs = m_grid->DataSource();
    if (!rs)
        return QString();
    const int position = rs->positionOf(bookmark);
    if (position < 0)
        return QString();
    return formatCell(m_grid->m_model->sourceValue(position, m_index), m_def);
}

DataGrid::DataGrid(QWidget* parent) : QTableView(parent), m_model(new DataGridModel(this))
{
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setTabKeyNavigation(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setFixedWidth(design::px(this, 240));
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setStretchLastSection(false);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int logicalIndex) { Q_EMIT HeadClick(logicalIndex); });
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { selectionMoved(current); });
}

DataGrid::~DataGrid()
{
    for (const auto& c : std::as_const(m_rowSetConnections))
        disconnect(c);
}

void DataGrid::setColumnDefs(const QList<GridColumnDef>& defs)
{
    m_columns.m_columns.clear();
    m_heldVisible.clear();
    for (int i = 0; i < defs.size(); ++i) {
        m_columns.m_columns.push_back(DataGridColumn(this, i, defs[i]));
        m_heldVisible << defs[i].visible;
    }
    m_model->setColumns(&m_columns);
    for (int i = 0; i < defs.size(); ++i) {
        setColumnHidden(i, !defs[i].visible);
        horizontalHeader()->resizeSection(i, design::px(this, defs[i].width));
    }
}

void DataGrid::setDataSource(std::shared_ptr<RowSet> rowSet)
{
    for (const auto& c : std::as_const(m_rowSetConnections))
        disconnect(c);
    m_rowSetConnections.clear();

    // Keep the widths the user gave the columns across the model reset. A
    // hidden column reports width 0, which would stay with it once shown:
    // it keeps its designed width instead.
    QList<int> widths;
    for (int i = 0; i < m_columns.Count(); ++i)
        widths << (isColumnHidden(i) ? design::px(this, m_columns.Item(i).def().width)
                                     : horizontalHeader()->sectionSize(i));

    disconnect(m_filterConnection);
    m_filter = nullptr;
    m_rowSet = std::move(rowSet);
    m_syncing = true;
    m_model->setRowSet(m_rowSet.get());
    m_syncing = false;
    for (int i = 0; i < m_columns.Count(); ++i) {
        horizontalHeader()->resizeSection(i, widths[i]);
        setColumnHidden(i, !m_heldVisible.value(i, true));
    }
    if (!m_rowSet)
        return;
    RowSet* rs = m_rowSet.get();
    m_rowSetConnections << connect(rs, &RowSet::Reordered, this, [this] {
        if (m_model->filtered())
            return; // the filter tells its own rows
        m_syncing = true;
        m_model->reordered();
        m_syncing = false;
    });
    m_rowSetConnections << connect(rs, &RowSet::MoveComplete, this, &DataGrid::followCursor);
    m_rowSetConnections << connect(rs, &RowSet::RowInserted, this,
                                   [this](int position) { rowPatched(position, Inserted); });
    m_rowSetConnections << connect(rs, &RowSet::RowsAppended, this, [this] {
        if (m_model->filtered())
            return; // the filter tells its own rows
        m_syncing = true;
        m_model->rowsAppended();
        m_syncing = false;
    });
    m_rowSetConnections << connect(rs, &RowSet::RowRemoved, this,
                                   [this](int position) { rowPatched(position, Removed); });
    m_rowSetConnections << connect(rs, &RowSet::RowChanged, this,
                                   [this](int position) { rowPatched(position, Changed); });
    rs->raiseMoveComplete();
}

void DataGrid::setRowFilter(RowFilter* filter)
{
    disconnect(m_filterConnection);
    m_filter = filter;
    m_model->setFilter(filter);
    if (filter)
        m_filterConnection = connect(filter, &RowFilter::Changed, this, &DataGrid::filterChanged);
    filterChanged();
}

void DataGrid::filterChanged()
{
    if (m_keepView) {
        m_filterMoved = true;
        return;
    }
    m_syncing = true;
    m_model->relaid();
    m_syncing = false;
    selectCurrent(false);
}

void DataGrid::rowPatched(int position, Patch patch)
{
    // Filtered, the filter tells which of the shown rows changed.
    if (m_model->filtered())
        return;
    if (m_keepView) {
        m_patches.append({patch, position});
        return;
    }
    tellRow(position, patch);
}

void DataGrid::tellRow(int position, Patch patch)
{
    // The view's own moves of its current index (a removed row's
    // neighbour takes it) are not the user's: the cursor stays where the
    // row set put it, and the selection is set to it afterwards.
    m_syncing = true;
    switch (patch) {
    case Inserted:
        m_model->rowInserted(position);
        break;
    case Removed:
        m_model->rowRemoved(position);
        break;
    case Changed:
        m_model->rowChanged(position);
        break;
    }
    m_syncing = false;
    if (patch != Changed)
        selectCurrent(false);
}

void DataGrid::tellPatches()
{
    if (std::exchange(m_filterMoved, false)) {
        m_patches.clear();
        m_syncing = true;
        m_model->relaid();
        m_model->allChanged();
        m_syncing = false;
        selectCurrent(false);
        return;
    }
    const QList<RowPatch> patches = std::exchange(m_patches, {});
    QList<RowPatch> moves; // the rows that came, went or moved
    for (const RowPatch& p : patches)
        if (p.kind != Changed)
            moves << p;
    m_syncing = true;
    if (moves.isEmpty()) {
        for (const RowPatch& p : patches)
            m_model->rowChanged(p.position);
    } else if (moves.size() == 1) {
        moves[0].kind == Inserted ? m_model->rowInserted(moves[0].position)
                                  : m_model->rowRemoved(moves[0].position);
    } else if (moves.size() == 2 && moves[0].kind == Removed && moves[1].kind == Inserted) {
        m_model->rowMoved(moves[0].position, moves[1].position); // one row, sorted elsewhere
    } else {
        m_model->relaid();
    }
    if (!moves.isEmpty() && moves.size() < patches.size())
        m_model->allChanged(); // rows changed in place, told against a count since moved on
    m_syncing = false;
    selectCurrent(false);
}

void DataGrid::keepingView(const std::function<void()>& patch)
{
    if (m_keepView) {
        patch();
        return;
    }
    const int scroll = verticalScrollBar()->value();
    // The views hear of the rows once the patch is done, however it ends.
    struct Tell {
        DataGrid* grid;
        ~Tell()
        {
            grid->m_keepView = false;
            grid->tellPatches();
        }
    };
    m_keepView = true;
    {
        const Tell tell{this};
        patch();
    }
    verticalScrollBar()->setValue(scroll);
}

void DataGrid::Refresh()
{
    m_model->refresh();
    followCursor();
    viewport()->update();
}

void DataGrid::HoldFields()
{
    m_heldVisible.clear();
    for (int i = 0; i < m_columns.Count(); ++i)
        m_heldVisible << m_columns.Item(i).Visible();
}

QVariant DataGrid::Bookmark() const
{
    return m_rowSet ? m_rowSet->Bookmark() : QVariant();
}

void DataGrid::setBookmark(const QVariant& bookmark)
{
    if (!m_rowSet)
        throw ComponentError(QStringLiteral("グリッドにレコードセットが結び付けられていません"));
    m_rowSet->setBookmark(bookmark);
}

QVariant DataGrid::GetBookmark(int rowsAfterCurrent) const
{
    if (!m_rowSet || !m_rowSet->hasCurrentRow())
        return QVariant();
    const int shown = m_model->shown(m_rowSet->position());
    if (shown < 0)
        return QVariant();
    const int position = m_model->source(shown + rowsAfterCurrent);
    return position < 0 ? QVariant() : m_rowSet->bookmarkAt(position);
}

int DataGrid::rowCountShown() const
{
    return m_model->rowCount();
}

void DataGrid::followCursor()
{
    // While rows are patched the views' rows lag behind the row set's; the
    // selection is set once they are told.
    if (m_syncing || !m_rowSet || m_keepView)
        return;
    selectCurrent(true);
}

void DataGrid::selectCurrent(bool scroll)
{
    if (!m_rowSet)
        return;
    m_syncing = true;
    const int row = m_rowSet->hasCurrentRow() ? m_model->shown(m_rowSet->position()) : -1;
    if (row >= 0 && row < m_model->rowCount()) {
        // Any column will do for the index; a grid with every column hidden
        // still keeps its current row.
        const QModelIndex index = m_model->index(row, 0);
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                     QItemSelectionModel::Rows);
        if (scroll)
            scrollTo(index);
    } else {
        selectionModel()->clearSelection();
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    m_syncing = false;
}

void DataGrid::selectionMoved(const QModelIndex& current)
{
    if (m_syncing || !m_rowSet || !current.isValid())
        return;
    const int position = m_model->source(current.row());
    if (position < 0 || position == m_rowSet->position())
        return;
    m_syncing = true;
    m_rowSet->moveTo(position);
    m_syncing = false;
}

} // namespace velmora
