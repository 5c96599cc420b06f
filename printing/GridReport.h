#pragma once

// Lays a data grid out as a ruled table on numbered pages and draws a range
// of them on a surface; pages outside the range are only measured. One
// routine serves counting pages, showing one page and printing a range.

#include <QFont>
#include <QString>
#include <functional>

class QWidget;

namespace velmora {

class DataGrid;
class DrawingSurface;

namespace report {

inline constexpr int kCellInset = 56;    // left and top text inset of a cell
inline constexpr int kCellPadding = 112; // above and below the text of a cell

// What the layout reads besides its target and page range.
struct Input {
    QString title;
    DataGrid* grid = nullptr;
    // Margins in millimetres as typed: top, bottom, left, right.
    QString marginUp, marginDown, marginLeft, marginRight;
    // Polled after every row while printing: true stops the print.
    std::function<bool()> cancelRequested;
    QWidget* messageParent = nullptr;
};

// The page the layout stopped on (the page count when toPage lies beyond
// the document), the page reached after a cancel, or -1 on an invalid margin
// or a failure, which it reports itself.
qint32 PrintGrid(DrawingSurface& Target, const qint32& FromPage, const qint32& ToPage,
                 const Input& input);

// One cell with its top-left corner at the pen; returns its height. Lines
// are filled character by character; a line takes at least one character.
qint64 PrintCell(DrawingSurface& Target, QString Text, qint32 CellWidth, qint32 Alignment,
                 bool Draw);
void DrawRule(DrawingSurface& Target, qint64 X1, qint64 Y1, qint64 X2, qint64 Y2, bool Draw);
void PrintLine(DrawingSurface& Target, const QString& Text, bool Draw);

// Twips rounded halves to even.
qint64 roundTwips(double value);
// The new default font the title is printed in.
QFont titleFont();

} // namespace report
} // namespace velmora
