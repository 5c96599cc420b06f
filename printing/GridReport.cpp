#include "GridReport.h"

#include "DataGrid.h"
#include "DocumentFonts.h"
#include "GridSnapshot.h"
#include "MessageBox.h"
#include "PrintError.h"
#include "Printer.h"

namespace velmora::report {

QFont titleFont()
{
    return document::titleFont();
}

ReportTable gridTable(const ListSnapshot& list, const DataGrid* grid)
{
    if (!grid)
        return ReportTable::fromList(list, document::listHeadFont(), document::listRowFont());
    return ReportTable::fromList(list, grid->HeadFont(), grid->PrintFont(), grid->ColumnHeaders());
}

ReportTable gridTable(DataGrid* grid)
{
    if (!grid)
        return ReportTable();
    return gridTable(gridSnapshot(*grid, QString()), grid);
}

PrintSettings printSettings()
{
    PrintSettings settings = PrintSettings::current();
    Printer& printer = Printer::current();
    if (printer.hasDevice()) {
        settings.paperWidth = printer.Width();
        settings.paperHeight = printer.Height();
        settings.zoom = printer.Zoom();
    } else {
        settings.paperWidth = kA4Width;
        settings.paperHeight = kA4Height;
        settings.zoom = 100;
    }
    return settings;
}

Settings settingsOf(const Input& input)
{
    Settings settings;
    settings.title = input.title;
    settings.titleFont = titleFont();
    settings.margins = input.settings.margins();
    settings.cancelRequested = input.cancelRequested;
    return settings;
}

Result layOutGrid(DrawingSurface& Target, qint32 FromPage, qint32 ToPage, const Input& input,
                  PageIndex* index)
{
    const Settings settings = settingsOf(input);
    return index ? layOut(Target, FromPage, ToPage, input.table, settings, *index)
                 : layOut(Target, FromPage, ToPage, input.table, settings);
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
