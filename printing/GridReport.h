#pragma once

// The grid report as the windows ask for it: what a list grid shows, taken
// as a snapshot when the report starts, laid out by the report core with the
// print settings in use, and any failure or cancel told to the user here.

#include "PrintSettings.h"
#include "Report.h"

#include <QString>
#include <functional>

class QWidget;

namespace velmora {

class DataGrid;
class ListSnapshot;

namespace report {

// The grid's visible columns with their captions, widths as shown and
// alignments, its header row, and its rows as the grid shows them
// now, in its order. Later changes to the grid's rows do not reach the
// table; the grid's cursor is not moved. Without a row set the table has no
// rows, which the layout refuses.
ReportTable gridTable(DataGrid* grid);
// Paper keeps the designed faces whatever face the grid has on screen.
// The same over a snapshot already taken of `grid`, for its header row.
ReportTable gridTable(const ListSnapshot& list, const DataGrid* grid);

// The margins in use with the current printer's paper, orientation and
// scale (A4 portrait when there is no printer).
PrintSettings printSettings();

// What PrintGrid reads besides its target and page range.
struct Input {
    QString title;
    ReportTable table;
    PrintSettings settings;
    // Polled after every row while printing: true stops the print.
    std::function<bool()> cancelRequested;
    QWidget* messageParent = nullptr;
    // The pages of the document for the footer: 0 counts them first, below
    // 0 they are not known yet (a preview still counting).
    qint32 pageCount = 0;
};

// The new default font the title is printed in, and the footer's.
QFont titleFont();
QFont footerFont();

// What a cancelled print tells the user.
inline const QString kCancelledText = QStringLiteral("印刷が中断されました");
inline const QString kCancelledTitle = QStringLiteral("印刷");

// The title, its font, the margins read from their texts, the cancel test of
// `input` and the footer (today's date, the page count of `input`); throws
// PrintError on an invalid margin.
Settings settingsOf(const Input& input);

// Lays the table out with report::layOut, through `index` when one is given;
// throws PrintError on an invalid margin or a failure.
Result layOutGrid(DrawingSurface& Target, qint32 FromPage, qint32 ToPage, const Input& input,
                  PageIndex* index = nullptr);

// The same, telling the user: returns the page the layout stopped on (the
// page count when toPage lies beyond the document), the page reached after a
// cancel, which it tells, or -1 on an invalid margin or a failure, which it
// shows in a message box.
qint32 PrintGrid(DrawingSurface& Target, const qint32& FromPage, const qint32& ToPage,
                 const Input& input, PageIndex* index = nullptr);

} // namespace report
} // namespace velmora
