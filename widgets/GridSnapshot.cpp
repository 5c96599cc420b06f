#include "GridSnapshot.h"

#include "DataGrid.h"

namespace velmora {

ListSnapshot gridSnapshot(const DataGrid& grid, const QString& title)
{
    const QHeaderView* head = grid.horizontalHeader();
    const DataGridColumns& columns = grid.Columns();
    QList<ShownColumn> shown;
    for (int visual = 0; visual < head->count(); ++visual) {
        const int logical = head->logicalIndex(visual);
        if (logical < 0 || logical >= columns.Count() || !columns.Item(logical).Visible())
            continue;
        const DataGridColumn& column = columns.Item(logical);
        shown.append(ShownColumn{column.def(), double(column.Width())});
    }
    return ListSnapshot(title, std::move(shown), grid.DataSource());
}

} // namespace velmora
