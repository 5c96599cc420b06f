/*
 * Draws delivery slips and summary invoices on a DrawingSurface and writes them as PDF files. Each
 * document record is first turned into a Paged: table columns, rows of finished text, and two
 * closures for the header and the closing part. drawPaged runs both closures with draw off to
 * learn their heights, works out the page count, then runs them again with draw on. Helpers
 * therefore set fonts and return the same positions whether or not they draw. The PDF path goes
 * through the same drawing functions and reports failures as PrintError.
 */
#include "SalesDocuments.h"

#include "DocumentFonts.h"
#include "DrawingSurface.h"
#include "PdfFile.h"
#include "PrintError.h"
#include "PrintSettings.h"

#include <QDate>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <functional>

namespace velmora::printing {

namespace {

constexpr double kMargin = 850; // 15 mm
// Left and right text inset of a cell, in the same twips as kMargin. It is separate from
// report::kCellInset, which has another value.
constexpr double kCellInset = 70;
constexpr double kGap = 120;

QFont face(const QString& family, double points, bool bold = false)
{
    QFont f(family);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

QFont gothic(double points, bool bold = false)
{
    return face(document::kPGothic, points, bold);
}

QFont mincho(double points)
{
    return face(document::kPMincho, points);
}

QString dateText(const QDate& date)
{
    // Month and day are not padded, so 5 April 2024 gives 2024年4月5日. An invalid date gives an
    // empty string, which leaves its cell blank instead of printing zeros.
    return date.isValid()
               ? QStringLiteral("%1年%2月%3日").arg(date.year()).arg(date.month()).arg(date.day())
               : QString();
}

QString dateText(const QDateTime& date)
{
    return dateText(date.date());
}

// Cut at the last character that fits, so a long name stays in its cell.
QString fit(DrawingSurface& s, const QString& text, double width)
{
    // Uses the surface's current font, so the caller must have set the font the text will be
    // printed in.
    const DrawingSurface::Measured m = s.measure(text);
    double used = 0;
    for (int i = 0; i < m.count(); ++i) {
        // Advances are summed until the total passes the width. With advances of 100 each and a
        // width of 250, the third makes 300, so the text is cut where the third character starts
        // and two remain.
        used += m.advance.at(i);
        if (used > width)
            return text.left(m.start.at(i));
    }
    return text;
}

enum Align { Left, Right, Centre };

// Text with its top at y, placed in [x, x + width].
void text(DrawingSurface& s, bool draw, double x, double y, double width, const QString& t,
          Align align = Left)
{
    // Measuring passes stop here, so this function does not report a height. Callers set the font
    // and add the line height themselves, outside any test of draw.
    if (!draw)
        return;
    const QString shown = fit(s, t, width);
    // The width is taken from the cut text, not the full one, so right and centre alignment place
    // what is really printed. Centred text 400 wide in a cell of 1000 starts 300 from x.
    const double w = s.TextWidth(shown);
    s.setCurrentX(align == Left ? x : align == Right ? x + width - w : x + (width - w) / 2);
    s.setCurrentY(y);
    s.PrintText(shown);
}

void rule(DrawingSurface& s, bool draw, double x1, double y1, double x2, double y2)
{
    if (draw)
        s.Line(x1, y1, x2, y2);
}

struct Column {
    QString caption;
    // A fraction from 0 to 1. The shares of one table must add up to 1, because drawRow puts the
    // closing right border at the full table width, not where the last column ended.
    double share; // of the table's width
    Align align;
};

// The page's frame: what every page of one document repeats above its table,
// the table's columns and rows, and what the last page ends with.
struct Paged {
    QString title;
    // Draws (or only measures) the header; returns where the table begins.
    std::function<double(DrawingSurface&, bool draw, double top)> header;
    QList<Column> columns;
    // One list per row, with its cells in the order of the columns. The texts are final: amounts
    // are already formatted and marked.
    QList<QStringList> rows;
    // Draws (or measures) the closing part at y; returns its height.
    std::function<double(DrawingSurface&, bool draw, double y)> footer;
};

double rowHeight(DrawingSurface& s)
{
    // This leaves the surface on the 9 point mincho font. A caller that measures or prints in
    // another font afterwards must set it again. The height is one line plus 50 twips above and 50
    // below.
    s.setFont(mincho(9));
    return s.TextHeight(QString()) + 2 * 50;
}

// Draws one table row with its left, right and bottom borders but no top one. The row above
// supplies that line, and for the first row the caller draws it, as drawPaged and rateTable do.
void drawRow(DrawingSurface& s, bool draw, const QList<Column>& columns, const QStringList& cells,
             double left, double width, double y, double height, const QFont& font)
{
    s.setFont(font);
    double x = left;
    // Centres the line vertically in the font just set, so captions and body rows share one row
    // height although their fonts differ. With a line of 200 in a row of 300 the text starts 50
    // below y.
    const double textTop = y + (height - s.TextHeight(QString())) / 2;
    for (int c = 0; c < columns.size(); ++c) {
        const double w = width * columns.at(c).share;
        // value() gives an empty string when the row has fewer cells than there are columns, so a
        // short row prints blank cells instead of reading past the end.
        text(s, draw, x + kCellInset, textTop, w - 2 * kCellInset, cells.value(c),
             columns.at(c).align);
        rule(s, draw, x, y, x, y + height);
        x += w;
    }
    rule(s, draw, left + width, y, left + width, y + height);
    rule(s, draw, left, y + height, left + width, y + height);
}

// Draws one document from its first page to its last and returns the number of pages. The surface
// must already stand on a fresh page, since NewPage is called only from the second page on.
int drawPaged(DrawingSurface& s, const Paged& doc)
{
    const double left = kMargin;
    const double width = s.Width() - 2 * kMargin;
    const double top = kMargin;
    const double bottom = s.Height() - kMargin;
    const double rowH = rowHeight(s);
    // The header is measured once and the result used for all pages, so a header closure must take
    // the same height each time it runs.
    const double tableTop = doc.header(s, false, top);
    // Measured at y = 0 but drawn elsewhere later, so a footer closure must return a height that
    // does not depend on the y it is given.
    const double footerH = doc.footer(s, false, 0);
    // One rowH is taken off for the caption row. If 9500 twips are then left and a row takes 300,
    // 31 rows fit. The minimum of 1 keeps the divisions below valid when the header leaves no room
    // for a row.
    const int perPage = std::max(1, int(std::floor((bottom - tableTop - rowH) / rowH)));
    const int n = int(doc.rows.size());
    // Rounds up: 25 rows at 10 a page give (25 + 9) / 10 = 3 pages, with 5 rows on the last. No
    // rows still give one page, so header, captions and closing part are printed.
    int pages = std::max(1, (n + perPage - 1) / perPage);
    const int onLast = n - (pages - 1) * perPage;
    if (tableTop + rowH * (1 + onLast) + kGap + footerH > bottom)
        ++pages; // the closing part goes on a page of its own, under the header

    QStringList captions;
    for (const Column& c : doc.columns)
        captions << c.caption;
    for (int page = 1; page <= pages; ++page) {
        if (page > 1)
            s.NewPage();
        doc.header(s, true, top);
        s.setFont(mincho(9));
        // Printed after the header closure, at the top right. The font has to be set again because
        // the header leaves its own. The numbering belongs to this document and starts at 1 for
        // each one.
        text(s, true, left, top, width, QStringLiteral("%1 / %2").arg(page).arg(pages), Right);
        double y = tableTop;
        rule(s, true, left, y, left + width, y);
        drawRow(s, true, doc.columns, captions, left, width, y, rowH, gothic(9));
        y += rowH;
        // On an extra page that holds only the closing part, first is at or past n. With 10 rows
        // at 10 a page, page 2 starts at row 10, so the loop draws nothing and the closing part
        // follows the caption row.
        const int first = (page - 1) * perPage;
        for (int r = first; r < std::min(n, first + perPage); ++r) {
            drawRow(s, true, doc.columns, doc.rows.at(r), left, width, y, rowH, mincho(9));
            y += rowH;
        }
        if (page == pages)
            doc.footer(s, true, y + kGap);
    }
    return pages;
}

// The recipient at the left, underlined; returns the line's bottom.
double recipientBlock(DrawingSurface& s, bool draw, double x, double y, double width,
                      const QString& name)
{
    // The font must be set before TextHeight, in measuring passes too, because the height places
    // the underline and everything below it.
    s.setFont(gothic(14));
    const QString shown = name + QStringLiteral("　") + honorific(name);
    text(s, draw, x, y, width, shown);
    const double under = y + s.TextHeight(shown) + 30;
    // The line runs the full width of the block, however short the name is.
    rule(s, draw, x, under, x + width, under);
    return under;
}

// The issuer at the right: name, address, telephone and registration number.
double officeBlock(DrawingSurface& s, bool draw, double x, double y, double width,
                   const OfficeRecord& office)
{
    s.setFont(gothic(11));
    text(s, draw, x, y, width, office.name);
    y += s.TextHeight(office.name);
    s.setFont(mincho(9));
    const double line = s.TextHeight(QString());
    // Empty details are skipped without moving y, so a missing telephone or registration number
    // leaves no gap and makes the block shorter. The returned bottom reflects that.
    for (const QString& t :
         {office.address,
          office.telephone.isEmpty() ? QString() : QStringLiteral("TEL ") + office.telephone,
          office.registration.isEmpty() ? QString()
                                        : QStringLiteral("登録番号 ") + office.registration}) {
        if (t.isEmpty())
            continue;
        text(s, draw, x, y, width, t);
        y += line;
    }
    return y;
}

// Label and value pairs, one a line, at the right.
double factsBlock(DrawingSurface& s, bool draw, double x, double y, double width,
                  const QList<std::pair<QString, QString>>& facts)
{
    s.setFont(mincho(9));
    const double line = s.TextHeight(QString());
    // Labels take the left 30% of the width and values the right 70%, aligned right. Each pair
    // takes one line, and text too long for its part is cut by fit().
    for (const auto& [label, value] : facts) {
        text(s, draw, x, y, width * 0.3, label);
        text(s, draw, x + width * 0.3, y, width * 0.7, value, Right);
        y += line;
    }
    return y;
}

double titleBlock(DrawingSurface& s, bool draw, double y, const QString& title)
{
    s.setFont(gothic(18, true));
    text(s, draw, kMargin, y, s.Width() - 2 * kMargin, title, Centre);
    // The 250 twips are the space between the title and the blocks below it. They are part of the
    // header height that drawPaged measures.
    return y + s.TextHeight(title) + 250;
}

// One line of the per-rate totals: "10%対象 1,000 円　消費税 100 円".
struct RateLine {
    QString label;
    qint64 sales;
    qint64 tax;
};

// Draws a caption row and one row per rate, and returns the bottom of the last row. That bottom
// border also serves as the top line of a row placed directly below, as the slip's total row is.
double rateTable(DrawingSurface& s, bool draw, double x, double y, double width,
                 const QList<RateLine>& lines)
{
    const QList<Column> columns{{QStringLiteral("税率区分"), 0.34, Left},
                                {QStringLiteral("対象額（税抜）"), 0.33, Right},
                                {QStringLiteral("消費税額"), 0.33, Right}};
    const double rowH = rowHeight(s);
    // drawRow draws no top border, so the table's top line is drawn here once.
    rule(s, draw, x, y, x + width, y);
    drawRow(s, draw, columns, {columns[0].caption, columns[1].caption, columns[2].caption}, x,
            width, y, rowH, gothic(9));
    y += rowH;
    for (const RateLine& l : lines) {
        drawRow(s, draw, columns, {l.label, yen(l.sales), yen(l.tax)}, x, width, y, rowH,
                mincho(9));
        y += rowH;
    }
    return y;
}

const QString kReducedNote = QStringLiteral("※は軽減税率対象");

QList<RateLine> rateLines(qint64 sales10, qint64 tax10, qint64 sales8, qint64 tax8, bool reduced)
{
    QList<RateLine> lines;
    // The 10% line is left out only when reduced is set and both its figures are zero. The result
    // is therefore never empty: a document with no amounts and no reduced rate still gets a 10%
    // line of zeros.
    if (sales10 != 0 || tax10 != 0 || !reduced)
        lines << RateLine{QStringLiteral("10%対象"), sales10, tax10};
    if (reduced)
        lines << RateLine{QStringLiteral("8%対象※"), sales8, tax8};
    return lines;
}

// Turns one slip into its pages. Only text and closures are built here; the surface is first
// touched when drawPaged calls the closures.
Paged slipPages(const SlipDocument& d)
{
    const SlipRecord& slip = d.slip;
    bool reduced = false;
    Paged doc;
    doc.title = QStringLiteral("納品書");
    doc.columns = {{QStringLiteral("品名"), 0.44, Left},
                   {QStringLiteral("数量"), 0.11, Right},
                   {QStringLiteral("単価"), 0.15, Right},
                   {QStringLiteral("金額"), 0.18, Right},
                   {QStringLiteral("税率"), 0.12, Centre}};
    for (const SlipLineRecord& line : slip.lines) {
        const bool r = line.taxRate == 8;
        reduced = reduced || r;
        QString name = line.productName;
        if (!line.memo.isEmpty())
            name += QStringLiteral("（%1）").arg(line.memo);
        // The rate cell reads 10% for a normal line and 8%※ for a reduced one. The mark is the one
        // explained by kReducedNote in the closing part.
        doc.rows << QStringList{
            name, QLocale().toString(line.quantity), yen(line.unitPrice), yen(line.amount),
            QStringLiteral("%1%%2").arg(line.taxRate).arg(r ? QStringLiteral("※") : QString())};
    }
    // The document is captured by value, so the returned Paged stays usable after the argument d
    // is gone.
    doc.header = [d](DrawingSurface& s, bool draw, double top) {
        double y = titleBlock(s, draw, top, QStringLiteral("納品書"));
        const double width = s.Width() - 2 * kMargin;
        const double half = width * 0.5;
        const double rightX = kMargin + width * 0.56;
        const double rightW = width * 0.44;
        // The left column (recipient, sentence, total) and the right column (facts, issuer) both
        // start at y and grow on their own. The left takes 50% of the width and the right starts
        // at 56%, which leaves a gap between them.
        double leftY = recipientBlock(s, draw, kMargin, y, half, d.recipient) + kGap;
        s.setFont(mincho(9));
        text(s, draw, kMargin, leftY, half, QStringLiteral("下記のとおり納品いたします。"));
        leftY += s.TextHeight(QString()) + kGap;
        s.setFont(gothic(12, true));
        text(s, draw, kMargin, leftY, half,
             QStringLiteral("合計金額　¥%1（税込）").arg(yen(d.slip.total)));
        leftY += s.TextHeight(QString());
        rule(s, draw, kMargin, leftY + 20, kMargin + half, leftY + 20);
        QList<std::pair<QString, QString>> facts{
            {QStringLiteral("伝票番号"), QString::number(d.slip.id)},
            {QStringLiteral("売上日"), dateText(d.slip.slipDate)},
            {QStringLiteral("納品日"), dateText(d.slip.deliveryDate)}};
        if (!d.slip.counterSlipId.isNull()) // a counter-slip names the slip it reverses
            facts << std::pair{
                QStringLiteral("赤伝"),
                QStringLiteral("伝票番号 %1 の取消").arg(d.slip.counterSlipId.toInt())};
        double rightY = factsBlock(s, draw, rightX, y, rightW, facts);
        rightY = officeBlock(s, draw, rightX, rightY + kGap, rightW, d.office);
        // The table begins below the longer of the two columns, so extra facts or a longer issuer
        // block push it down instead of running into it.
        return std::max(leftY, rightY) + 250;
    };
    // Must be created after the loop over the lines, because reduced is copied at this point.
    // Created earlier, the closure would keep false and leave out the 8% line and the note.
    doc.footer = [d, reduced](DrawingSurface& s, bool draw, double y0) {
        const double width = s.Width() - 2 * kMargin;
        const double x = kMargin + width * 0.45;
        const double w = width * 0.55;
        const SlipRecord& slip = d.slip;
        double y = rateTable(s, draw, x, y0, w,
                             rateLines(slip.sales10, slip.tax10, slip.sales8, slip.tax8, reduced));
        const double rowH = rowHeight(s);
        const QList<Column> total{{QStringLiteral("合計"), 0.34, Left}, {QString(), 0.66, Right}};
        // Starts exactly at the bottom of the rate table and uses the same x and width, so the
        // total row joins it as one box. Its first share, 0.34, also matches the rate table's.
        drawRow(s, draw, total, {QStringLiteral("合計（税込）"), yen(slip.total)}, x, w, y, rowH,
                gothic(9, true));
        y += rowH;
        s.setFont(mincho(9));
        const double line = s.TextHeight(QString());
        double left = y0;
        if (reduced) {
            // Notes keep to the left 42% of the width, clear of the totals that start at 45%.
            text(s, draw, kMargin, left, width * 0.42, kReducedNote);
            left += line;
        }
        if (!slip.memo.isEmpty()) {
            text(s, draw, kMargin, left, width * 0.42, QStringLiteral("備考　") + slip.memo);
            left += line;
        }
        // Returns a height, not a position: the taller of the totals and the notes, less y0.
        return std::max(y, left) - y0;
    };
    return doc;
}

QString periodText(const BillRecord& bill)
{
    QDate from;
    if (!bill.previousDate.isNull())
        from = bill.previousDate.toDateTime().date().addDays(1);
    else
        for (const SlipRecord& slip : bill.slips)
            if (!from.isValid() || slip.slipDate.date() < from)
                from = slip.slipDate.date();
    return from.isValid() ? dateText(from) + QStringLiteral("～") + dateText(bill.closingDate)
                          : QStringLiteral("～") + dateText(bill.closingDate);
}

Paged invoicePages(const InvoiceDocument& d)
{
    const BillRecord& bill = d.bill;
    // The reduced rate counts as used if the bill has 8% figures or, in the loop below, if any
    // slip has 8% sales. Either is enough for the 8% line and the note in the closing part.
    bool reduced = bill.sales8 != 0 || bill.tax8 != 0;
    Paged doc;
    doc.title = QStringLiteral("合計請求書");
    doc.columns = {
        {QStringLiteral("日付"), 0.18, Left},      {QStringLiteral("伝票番号"), 0.14, Right},
        {QStringLiteral("10%対象"), 0.17, Right},  {QStringLiteral("8%対象※"), 0.17, Right},
        {QStringLiteral("消費税額"), 0.16, Right}, {QStringLiteral("合計"), 0.18, Right}};
    for (const SlipRecord& slip : bill.slips) {
        reduced = reduced || slip.sales8 != 0;
        doc.rows << QStringList{dateText(slip.slipDate),
                                QString::number(slip.id),
                                yen(slip.sales10),
                                slip.sales8 != 0 ? QStringLiteral("※") + yen(slip.sales8)
                                                 : yen(slip.sales8),
                                yen(slip.tax10 + slip.tax8),
                                yen(slip.total)};
    }
    doc.header = [d](DrawingSurface& s, bool draw, double top) {
        const BillRecord& bill = d.bill;
        double y = titleBlock(s, draw, top, QStringLiteral("合計請求書"));
        const double width = s.Width() - 2 * kMargin;
        const double half = width * 0.5;
        const double rightX = kMargin + width * 0.56;
        const double rightW = width * 0.44;
        double leftY = recipientBlock(s, draw, kMargin, y, half, d.recipient) + kGap;
        s.setFont(mincho(9));
        text(s, draw, kMargin, leftY, half, QStringLiteral("下記のとおり御請求申し上げます。"));
        leftY += s.TextHeight(QString()) + kGap;
        s.setFont(gothic(12, true));
        text(s, draw, kMargin, leftY, half, QStringLiteral("今回御請求額　¥%1").arg(yen(bill.due)));
        leftY += s.TextHeight(QString());
        rule(s, draw, kMargin, leftY + 20, kMargin + half, leftY + 20);
        double rightY = factsBlock(
            s, draw, rightX, y, rightW,
            {{QStringLiteral("請求書番号"), QString::number(bill.id)},
             {QStringLiteral("締め日"), dateText(bill.closingDate) + QStringLiteral("締")},
             {QStringLiteral("取引期間"), periodText(bill)}});
        rightY = officeBlock(s, draw, rightX, rightY + kGap, rightW, d.office);
        // y moves from the top of the two columns to the top of the summary box, 200 twips below
        // the longer column. The box is placed entirely from this value.
        y = std::max(leftY, rightY) + 200;

        // The summary box, the same on every page.
        const QList<std::pair<QString, qint64>> box{
            {QStringLiteral("前回御請求額"), bill.previous},
            {QStringLiteral("御入金額"), bill.paid},
            {QStringLiteral("繰越金額"), bill.carried},
            {QStringLiteral("今回御買上額\n10%対象"), bill.sales10},
            {QStringLiteral("消費税額\n10%"), bill.tax10},
            {QStringLiteral("今回御買上額\n8%対象※"), bill.sales8},
            {QStringLiteral("消費税額\n8%※"), bill.tax8},
            {QStringLiteral("今回御請求額"), bill.due}};
        // The box has eight entries, so each cell is an eighth of the width. An entry added to the
        // list narrows all the cells, and the rules follow by themselves.
        const double cell = width / box.size();
        s.setFont(gothic(8));
        const double capLine = s.TextHeight(QString());
        // Room for two caption lines plus 40 twips above and 40 below, since a caption may hold
        // one line break. A caption of three lines would run into the values.
        const double capH = 2 * capLine + 80;
        s.setFont(mincho(10));
        const double valH = s.TextHeight(QString()) + 120;
        rule(s, draw, kMargin, y, kMargin + width, y);
        rule(s, draw, kMargin, y + capH, kMargin + width, y + capH);
        rule(s, draw, kMargin, y + capH + valH, kMargin + width, y + capH + valH);
        // Runs to i == size so that the right edge is drawn too: eight cells need nine vertical
        // rules.
        for (int i = 0; i <= box.size(); ++i)
            rule(s, draw, kMargin + i * cell, y, kMargin + i * cell, y + capH + valH);
        for (int i = 0; i < box.size(); ++i) {
            const double x = kMargin + i * cell;
            const QStringList caption = box.at(i).first.split(u'\n');
            // Set again for each cell, because the value printed for the previous cell changed the
            // font.
            s.setFont(gothic(8));
            for (int k = 0; k < caption.size(); ++k)
                text(s, draw, x + 30, y + 40 + k * capLine, cell - 60, caption.at(k), Centre);
            // The last entry, the amount now due, is set in bold gothic. Keep it last in the list,
            // as it is picked by position.
            s.setFont(i == box.size() - 1 ? gothic(10, true) : mincho(10));
            text(s, draw, x + kCellInset, y + capH + 60, cell - 2 * kCellInset,
                 yen(box.at(i).second), Right);
        }
        return y + capH + valH + 250;
    };
    // Like the slip's closing part, this has to be created after the loop that settles reduced,
    // which it copies.
    doc.footer = [d, reduced](DrawingSurface& s, bool draw, double y0) {
        const BillRecord& bill = d.bill;
        const double width = s.Width() - 2 * kMargin;
        const double x = kMargin + width * 0.45;
        const double w = width * 0.55;
        const double y =
            rateTable(s, draw, x, y0, w,
                      rateLines(bill.sales10, bill.tax10, bill.sales8, bill.tax8, reduced));
        s.setFont(mincho(9));
        const double line = s.TextHeight(QString());
        const double leftW = width * 0.43;
        double left = y0;
        // Prints one line at the left and moves down by a line height. The move happens in
        // measuring passes too, so every line said here counts towards the returned height.
        auto say = [&](const QString& t) {
            text(s, draw, kMargin, left, leftW, t);
            left += line;
        };
        say(QStringLiteral("適格請求書発行事業者　") + d.office.name);
        if (!d.office.registration.isEmpty())
            say(QStringLiteral("登録番号　") + d.office.registration);
        say(QStringLiteral("取引期間　") + periodText(bill));
        if (reduced)
            say(kReducedNote);
        if (!d.office.bank.isEmpty()) {
            // Half a line of space sets the bank details apart. It is added only when there are
            // any, so the block does not grow for an office without them.
            left += line / 2;
            say(QStringLiteral("お振込先"));
            say(QStringLiteral("　") + d.office.bank);
        }
        return std::max(y, left) - y0;
    };
    return doc;
}

// Draws the documents one after another on the same surface and returns the total of their pages.
// An empty list draws nothing and returns 0.
template <typename Document, typename Pages>
int drawAll(DrawingSurface& surface, const QList<Document>& documents, Pages pages)
{
    int drawn = 0;
    for (int i = 0; i < documents.size(); ++i) {
        // The surface's first page serves the first document. Later ones need a new page here,
        // because drawPaged does not begin one for its own first page.
        if (i > 0)
            surface.NewPage();
        drawn += drawPaged(surface, pages(documents.at(i)));
    }
    return drawn;
}

// Opens the PDF, draws into it and closes it. A failed open or save becomes a PrintError with the
// file's own error text.
template <typename Document>
void writePdf(const QList<Document>& documents, const QString& path, const QString& title,
              int (*draw)(DrawingSurface&, const QList<Document>&))
{
    PdfFile pdf(path, title, report::PrintSettings(), gothic(9));
    if (!pdf.open())
        throw PrintError(pdf.error());
    try {
        draw(pdf, documents);
    } catch (...) {
        // The document is killed on any exception, then the same exception is thrown on, so the
        // caller sees the original failure.
        pdf.KillDoc();
        throw;
    }
    pdf.EndDoc();
    // Asked only after EndDoc, since a failure can still come up while the file is being finished.
    if (!pdf.saved())
        throw PrintError(pdf.error());
}

} // namespace

QString honorific(const QString& name)
{
    static const QStringList forms{
        QStringLiteral("株式会社"), QStringLiteral("有限会社"), QStringLiteral("合同会社"),
        QStringLiteral("合資会社"), QStringLiteral("合名会社"), QStringLiteral("（株）"),
        QStringLiteral("(株)"),     QStringLiteral("㈱"),       QStringLiteral("（有）"),
        QStringLiteral("(有)"),     QStringLiteral("㈲"),       QStringLiteral("法人"),
        QStringLiteral("協同組合")};
    // Endings that are also surnames' (阿部, 二階堂) are left out.
    static const QStringList endings{QStringLiteral("商店"),   QStringLiteral("商会"),
                                     QStringLiteral("商事"),   QStringLiteral("事務所"),
                                     QStringLiteral("組合"),   QStringLiteral("協会"),
                                     QStringLiteral("工業"),   QStringLiteral("産業"),
                                     QStringLiteral("製作所"), QStringLiteral("店")};
    // Surrounding spaces would defeat the test of the endings, so they are trimmed first.
    const QString n = name.trimmed();
    // A company form counts anywhere in the name, as it may stand before or after it. The endings
    // below count only at the end: 中央商店 gets 御中 through 商店. Any other name, an empty one included,
    // gets 様.
    for (const QString& f : forms)
        if (n.contains(f))
            return QStringLiteral("御中");
    for (const QString& e : endings)
        if (n.endsWith(e))
            return QStringLiteral("御中");
    return QStringLiteral("様");
}

QString yen(qint64 amount)
{
    // The locale is fixed, so digits are grouped the same way whatever the program's default is:
    // 1234567 gives 1,234,567. No currency sign is added; callers put ¥ in front where they want
    // it.
    return QLocale(QLocale::Japanese, QLocale::Japan).toString(amount);
}

int drawSlips(DrawingSurface& surface, const QList<SlipDocument>& slips)
{
    return drawAll(surface, slips, slipPages);
}

int drawInvoices(DrawingSurface& surface, const QList<InvoiceDocument>& invoices)
{
    return drawAll(surface, invoices, invoicePages);
}

QList<SlipDocument> slipDocuments(ISales& sales, const QList<qint32>& slipIds)
{
    // The office is read once and copied into each document, so all documents of one run show the
    // same issuer.
    const OfficeRecord office = sales.GetOffice();
    QList<SlipDocument> documents;
    for (qint32 id : slipIds) {
        SlipRecord slip = sales.GetSlip(id);
        // The name must be copied before the slip is moved into the document on the next line;
        // read afterwards it could be empty.
        const QString recipient = slip.customerName;
        documents << SlipDocument{std::move(slip), office, recipient};
    }
    return documents;
}

// Works as slipDocuments does, for bills. Documents come out in the order of the ids, and an id
// given twice gives two documents.
QList<InvoiceDocument> invoiceDocuments(ISales& sales, const QList<qint32>& billIds)
{
    const OfficeRecord office = sales.GetOffice();
    QList<InvoiceDocument> documents;
    for (qint32 id : billIds) {
        BillRecord bill = sales.GetBill(id);
        const QString recipient = bill.customerName;
        documents << InvoiceDocument{std::move(bill), office, recipient};
    }
    return documents;
}

void writeSlipPdf(const QList<SlipDocument>& slips, const QString& path)
{
    writePdf<SlipDocument>(slips, path, QStringLiteral("納品書"), &drawSlips);
}

void writeInvoicePdf(const QList<InvoiceDocument>& invoices, const QString& path)
{
    writePdf<InvoiceDocument>(invoices, path, QStringLiteral("合計請求書"), &drawInvoices);
}

void writeSlipPdf(ISales& sales, const QList<qint32>& slipIds, const QString& path)
{
    // All slips are read before the PDF is opened, so an exception while reading leaves the file
    // at path untouched.
    writeSlipPdf(slipDocuments(sales, slipIds), path);
}

void writeInvoicePdf(ISales& sales, const QList<qint32>& billIds, const QString& path)
{
    writeInvoicePdf(invoiceDocuments(sales, billIds), path);
}

} // namespace velmora::printing
