#include "GridReport.h"

#include "DataGrid.h"
#include "Design.h"
#include "MessageBox.h"
#include "PrintError.h"
#include "RowSet.h"

namespace velmora::report {

namespace {

// The grid's rows from the first, each row's bookmark looked up once.
class GridRows : public ReportRows {
public:
    GridRows(DataGrid* grid, QList<int> printed) : m_grid(grid), m_printed(std::move(printed)) {}

    int open() override
    {
        m_saved = m_grid->Bookmark();
        RowSet* rows = m_grid->DataSource();
        rows->MoveFirst();
        m_row = -1;
        return rows->RecordCount();
    }
    QString text(int row, int column) override
    {
        if (row != m_row) {
            m_bookmark = m_grid->GetBookmark(row);
            m_row = row;
        }
        return m_grid->Columns().Item(m_printed[column]).CellText(m_bookmark);
    }
    void close() override
    {
        if (!m_saved.isNull())
            m_grid->setBookmark(m_saved);
    }

private:
    DataGrid* m_grid;
    QList<int> m_printed; // grid column of each printed column
    QVariant m_saved;
    QVariant m_bookmark;
    int m_row = -1;
};

} // namespace

QFont titleFont()
{
    return design::font(design::kPGothic, 12);
}

ReportTable gridTable(DataGrid* grid)
{
    ReportTable table;
    if (!grid || !grid->DataSource())
        return table;
    const DataGridColumns& columns = grid->Columns();
    QList<int> printed;
    for (int c = 0; c < columns.Count(); ++c) {
        const DataGridColumn& column = columns.Item(c);
        if (!column.Visible())
            continue;
        printed.append(c);
        table.columns.append(
            ReportColumn{column.Caption(), double(column.Width()), column.Alignment()});
    }
    table.columnHeaders = grid->ColumnHeaders();
    table.headFont = grid->HeadFont();
    table.rowFont = grid->Font();
    table.rows = std::make_shared<GridRows>(grid, std::move(printed));
    return table;
}

Settings settingsOf(const Input& input)
{
    Settings settings;
    settings.title = input.title;
    settings.titleFont = titleFont();
    settings.margins =
        readMargins(input.marginUp, input.marginDown, input.marginLeft, input.marginRight);
    settings.cancelRequested = input.cancelRequested;
    return settings;
}

Result layOutGrid(DrawingSurface& Target, qint32 FromPage, qint32 ToPage, const Input& input,
                  PageIndex* index)
{
    const Settings settings = settingsOf(input);
    const ReportTable table = gridTable(input.grid);
    return index ? layOut(Target, FromPage, ToPage, table, settings, *index)
                 : layOut(Target, FromPage, ToPage, table, settings);
}

qint32 PrintGrid(DrawingSurface& Target, const qint32& FromPage, const qint32& ToPage,
                 const Input& input, PageIndex* index)
{
    try {
        const Result result = layOutGrid(Target, FromPage, ToPage, input, index);
        if (result.cancelled)
            MessageBox::information(input.messageParent, kCancelledText, kCancelledTitle);
        return result.page;
    } catch (const PrintError& e) {
        MessageBox::error(input.messageParent, e.description(), kPrintErrorTitle);
        return -1;
    }
}

} // namespace velmora::report
