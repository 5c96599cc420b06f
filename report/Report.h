#pragma once

// The report core: lays a table out as a ruled table on numbered pages and
// draws a range of them on a surface; pages outside the range are only
// measured. One routine serves counting pages, showing one page, printing a
// range and writing a PDF file. It knows no window: it reads a ReportTable
// (over a list snapshot, or by hand in tests),
// throws PrintError on a failure and leaves telling the user to the caller.

#include <QDate>
#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace velmora {

class DrawingSurface;
class ListSnapshot;

namespace report {

inline constexpr int kCellInset = 56;    // left and top text inset of a cell
inline constexpr int kCellPadding = 112; // above and below the text of a cell

// One printed column.
struct ReportColumn {
    QString caption;
    double width = 0;  // twips as shown: the hint for how the page is shared
    int alignment = 0; // 0 left, 1 right, 2 centre, 3 right for numbers, else left
    // What its texts need, in twips with the cell's insets, as measured when
    // the table was taken (0: not measured): its widest text on one line,
    // and the least it takes: its caption on one line and its widest token
    // that is never broken (see unbrokenRuns).
    double content = 0;
    double least = 0;
};

// The rows, read in order once the title is laid out. Text is asked for by
// row and column, so a source need not hold every row at once.
class ReportRows {
public:
    virtual ~ReportRows() = default;
    // Called once per layout, after the title; returns the row count. May throw.
    virtual int open() = 0;
    virtual QString text(int row, int column) = 0;
    // After a layout that ran to its end or was cancelled (not after a failure).
    virtual void close() {}
};

// A plain snapshot of what is printed.
struct ReportTable {
    QList<ReportColumn> columns; // the printed ones, left to right
    bool columnHeaders = true;   // a caption row at the top of every page
    QFont headFont;
    QFont rowFont;
    std::shared_ptr<ReportRows> rows; // none: the report fails

    // A table over rows held as text, one QStringList per row.
    static ReportTable fromRows(QList<ReportColumn> columns, QList<QStringList> rows);
    // A table over a list as it was taken: its shown columns with their
    // captions, widths and alignments, each cell as the list showed it, its
    // deleted rows marked (ListSnapshot::withDeletedMarks). Each column's
    // needs are measured in the table's fonts once, here, over the caption
    // and an even sample of the rows (every row of a short list).
    // Without rows to read the table has none, which the layout refuses; a
    // list of no rows fails as moving to its first row does.
    // `advance` measures a character in a font, in twips; none: as the
    // documents measure (which needs a GUI application; without one the
    // columns stay unmeasured).
    using Advance = std::function<double(const QFont&, char32_t)>;
    static ReportTable fromList(const ListSnapshot& list, const QFont& headFont,
                                const QFont& rowFont, bool columnHeaders = true,
                                const Advance& advance = {});
};

// Margins in twips.
struct Margins {
    qint64 top = 0, bottom = 0, left = 0, right = 0;
};
// Margins in millimetres as typed: top, bottom, left, right. Throws PrintError
// naming the first that is not a whole number or does not fit.
Margins readMargins(const QString& top, const QString& bottom, const QString& left,
                    const QString& right);

struct Settings {
    QString title;
    QFont titleFont;
    Margins margins;
    // A footer on every page, in the bottom margin: "page / pages" in the
    // middle and the print date at the right. A page count of 0 has the
    // layout count the pages first; below 0 it is not known yet ("…").
    bool footer = false;
    QFont footerFont;
    QDate printDate;
    qint32 pageCount = 0;
    // Polled after every row on a surface with a document: true stops it.
    std::function<bool()> cancelRequested;
};

struct Result {
    qint32 page = 0;        // the page stopped on (the page count past the end)
    bool cancelled = false; // stopped by cancelRequested; the document is discarded
};

namespace detail {
class Walk;
}

// Where the pages of one layout begin, learnt as the layout passes them, so
// that page k can be laid out again from its own first row rather than from
// the document's. What each page holds is still decided by walking the rows
// in order; the index only remembers where that walk stood.
//
// An index belongs to one surface and to one layout of one table: the page
// size, margins, title, columns, fonts and row count it was learnt with. A
// layout that differs in any of them neither uses nor changes it, except
// countPages(), which starts it afresh.
class PageIndex {
public:
    PageIndex();
    ~PageIndex();
    PageIndex(PageIndex&&) noexcept;
    PageIndex& operator=(PageIndex&&) noexcept;

    // Pages whose first row is known; 0 before the first layout.
    qint32 known() const { return qint32(m_starts.size()); }
    // True once the layout has reached the end of the rows.
    bool complete() const { return m_count > 0; }
    // The page count once complete, else 0.
    qint32 count() const { return m_count; }
    // The first row laid out on a known page (the row count on a page that
    // holds only the closing rule), and the rows of the layout.
    int firstRow(qint32 page) const { return m_starts.at(page - 1).row; }
    int rowCount() const;
    void clear();

private:
    friend class detail::Walk;
    struct Start {
        int row = 0;
        QFont font; // the surface's font as the page begins
    };
    struct Key;
    std::vector<Start> m_starts; // page k at k - 1
    qint32 m_count = 0;
    std::unique_ptr<Key> m_key;
};

// Lays out `table` and draws pages FromPage..ToPage on Target. On a surface
// with a document, a failure kills and ends the document before PrintError
// is thrown.
Result layOut(DrawingSurface& Target, qint32 FromPage, qint32 ToPage, const ReportTable& table,
              const Settings& settings);
// The same, starting at the nearest page before FromPage whose start `index`
// knows, and adding to it the starts of the pages it passes. The pages drawn
// are the same as without it.
Result layOut(DrawingSurface& Target, qint32 FromPage, qint32 ToPage, const ReportTable& table,
              const Settings& settings, PageIndex& index);
// Measures on from the last page `index` knows until `pages` more are known
// or the rows end; nothing is drawn. Returns index.complete(). An index
// learnt for another layout is started afresh. Throws PrintError.
bool countPages(DrawingSurface& Target, const ReportTable& table, const Settings& settings,
                PageIndex& index, qint32 pages);

// How the page width `printable` is shared among `columns`, in twips. Columns
// measured when the table was taken each get what their content needs
// (capped at two fifths of the page, never below their least) and the room
// left over in proportion to their widths as shown; when the page is too
// narrow the columns above their least give way first, and only then all in
// proportion. Unmeasured columns share the page in
// proportion to their widths. Throws ComponentError when nothing is wide.
QList<qint32> paperWidths(const QList<ReportColumn>& columns, qint64 printable);

// The runs of `text` (as [start, end) indexes into it) that a line never
// breaks: a number, a date, a time, an amount, a telephone number, a postal
// code or a code, i.e. a run of Latin letters, digits (either width) and
// the marks written inside numbers, holding at least one digit.
QList<std::pair<qsizetype, qsizetype>> unbrokenRuns(const QString& text);

// The footer's texts for a page: "3 / 12" ("3 / …" when the count is not
// known) and the date.
QString footerPageText(qint32 page, qint32 pageCount);
QString footerDateText(const QDate& date);

// One cell with its top-left corner at the pen; returns its height. Lines
// are filled character by character, but never inside an unbroken run: the
// line ends before the run instead. A run wider than the cell is printed in
// a font made smaller for that cell until it fits. A line takes at least one
// character.
qint64 PrintCell(DrawingSurface& Target, QString Text, qint32 CellWidth, qint32 Alignment,
                 bool Draw);
void DrawRule(DrawingSurface& Target, qint64 X1, qint64 Y1, qint64 X2, qint64 Y2, bool Draw);
void PrintLine(DrawingSurface& Target, const QString& Text, bool Draw);

// Twips rounded halves to even.
qint64 roundTwips(double value);

} // namespace report
} // namespace velmora
