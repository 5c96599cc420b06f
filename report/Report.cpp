#include "Report.h"

#include "Conversions.h"
#include "DocumentMetrics.h"
#include "DrawingSurface.h"
#include "ListSnapshot.h"
#include "PrintError.h"
#include "TextUnits.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QList>
#include <cmath>
#include <limits>
#include <optional>

namespace velmora::report {

namespace {

qint32 toInt32(double value)
{
    const auto v = conv::roundToInt32(value);
    if (!v)
        throw ComponentError(QStringLiteral("印刷の寸法が大きすぎます"));
    return *v;
}

// A margin in whole millimetres and then in twips; empty when it is not a
// number or does not fit 32 bits.
std::optional<qint32> marginTwips(const QString& text)
{
    if (!conv::isNumeric(text))
        return std::nullopt;
    const auto mm = conv::readInt32(text);
    if (!mm)
        return std::nullopt;
    return conv::roundToInt32(
        DrawingSurface::ScaleY(*mm, ScaleCode::Millimetres, ScaleCode::Twips));
}

// The rows of fromRows(): every text held.
class HeldRows : public ReportRows {
public:
    explicit HeldRows(QList<QStringList> rows) : m_rows(std::move(rows)) {}
    int open() override { return int(m_rows.size()); }
    QString text(int row, int column) override { return m_rows.at(row).value(column); }

private:
    QList<QStringList> m_rows;
};

// The rows of a list snapshot, each cell's text as the grid shows it.
class ListRows : public ReportRows {
public:
    explicit ListRows(ListSnapshot list) : m_list(std::move(list)) {}
    int open() override
    {
        m_list.rows().requireRows();
        return m_list.rowCount();
    }
    QString text(int row, int column) override { return m_list.text(row, column); }

private:
    ListSnapshot m_list;
};

void applyGridFont(DrawingSurface& target, const QFont& from)
{
    QFont f = target.Font();
    f.setFamily(from.family());
    f.setBold(from.bold());
    f.setItalic(from.italic());
    if (from.pointSizeF() > 0)
        f.setPointSizeF(from.pointSizeF());
    f.setStrikeOut(from.strikeOut());
    f.setUnderline(from.underline());
    target.setFont(f);
}

// Rows sampled for a column's needs: every row of a short list, an even
// spread of a long one (with its last row).
constexpr int kSampledRows = 2000;

// Widths of texts as the documents measure them, one font at a time.
class TextMeasure {
public:
    TextMeasure(const QFont& font, const ReportTable::Advance& advance)
        : m_font(font), m_given(advance)
    {
        if (!m_given)
            m_metrics.emplace(document::deviceFont(font));
    }
    double width(const QString& text, qsizetype from = 0, qsizetype to = -1)
    {
        if (to < 0)
            to = text.size();
        double w = 0;
        for (qsizetype i = from; i < to;) {
            const TextCharacter c = characterAt(text, i);
            w += advance(c.base < 0x20 || c.base == 0x7f ? U' ' : c.base);
            i = c.end;
        }
        return w;
    }

private:
    double advance(char32_t c)
    {
        auto it = m_advances.constFind(c);
        if (it == m_advances.constEnd())
            it = m_advances.insert(c, m_given
                                          ? m_given(m_font, c)
                                          : m_metrics->horizontalAdvance(QString::fromUcs4(&c, 1)) *
                                                twips::kPerInch / document::kResolution);
        return *it;
    }
    QFont m_font;
    ReportTable::Advance m_given;
    std::optional<QFontMetricsF> m_metrics; // the documents' own, when none is given
    QHash<char32_t, double> m_advances;
};

// A cell's insets: the text starts 56 in and a line fits while it is at most
// 56 short of the cell; as much again keeps it off the right rule.
constexpr double kNeedsInsets = 2.0 * kCellInset;

void measureColumns(ReportTable& table, const ListSnapshot& list,
                    const ReportTable::Advance& advance)
{
    TextMeasure head(table.headFont, advance);
    TextMeasure row(table.rowFont, advance);
    const int n = list.rowCount();
    const int step = qMax(1, n / kSampledRows);
    for (int c = 0; c < table.columns.size(); ++c) {
        ReportColumn& column = table.columns[c];
        auto take = [&column](TextMeasure& m, const QString& text) {
            column.content = qMax(column.content, m.width(text) + kNeedsInsets);
            for (const auto& [from, to] : unbrokenRuns(text))
                column.least = qMax(column.least, m.width(text, from, to) + kNeedsInsets);
        };
        take(head, column.caption);
        column.least = qMax(column.least, column.content); // the caption whole
        for (int r = 0; r < n; r += step)
            take(row, list.text(r, c));
        if (n > 0 && (n - 1) % step != 0)
            take(row, list.text(n - 1, c));
    }
}

bool isDigit(char32_t c)
{
    return (c >= U'0' && c <= U'9') || (c >= U'\uFF10' && c <= U'\uFF19');
}

// What a run that is never broken may hold besides digits.
bool joinsNumber(char32_t c)
{
    if ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'))
        return true;
    if ((c >= U'\uFF21' && c <= U'\uFF3A') || (c >= U'\uFF41' && c <= U'\uFF5A'))
        return true;
    static const std::u32string marks =
        U",.-/:+()%#$_@&\u00A5\u2010\u2011\u2012\u2013\u2212\u3012\uFF04\uFF05\uFF08\uFF09"
        U"\uFF0B\uFF0C\uFF0D\uFF0E\uFF0F\uFF1A\uFFE5";
    return marks.find(c) != std::u32string::npos;
}

} // namespace

QList<std::pair<qsizetype, qsizetype>> unbrokenRuns(const QString& text)
{
    QList<std::pair<qsizetype, qsizetype>> runs;
    qsizetype start = -1;
    bool digit = false;
    auto close = [&](qsizetype end) {
        if (start >= 0 && digit)
            runs.append({start, end});
        start = -1;
        digit = false;
    };
    for (qsizetype i = 0; i < text.size();) {
        const TextCharacter c = characterAt(text, i);
        const bool d = isDigit(c.base);
        if (d || joinsNumber(c.base)) {
            if (start < 0)
                start = i;
            digit = digit || d;
        } else {
            close(i);
        }
        i = c.end;
    }
    close(text.size());
    return runs;
}

QString footerPageText(qint32 page, qint32 pageCount)
{
    return QStringLiteral("%1 / %2").arg(page).arg(pageCount > 0 ? QString::number(pageCount)
                                                                 : QStringLiteral("…"));
}

QString footerDateText(const QDate& date)
{
    return date.isValid() ? QStringLiteral("印刷日 ") + date.toString(QStringLiteral("yyyy/MM/dd"))
                          : QString();
}

QList<qint32> paperWidths(const QList<ReportColumn>& columns, qint64 printable)
{
    QList<qint32> widths;
    widths.reserve(columns.size());
    bool measured = false;
    double hintSum = 0;
    for (const ReportColumn& column : columns) {
        measured = measured || column.content > 0 || column.least > 0;
        hintSum = double(toInt32(hintSum + column.width));
    }
    if (!measured) {
        // In proportion to the widths as shown.
        qint64 sum = 0;
        for (const ReportColumn& column : columns) {
            widths.append(toInt32(column.width));
            sum = toInt32(double(sum) + column.width);
        }
        if (sum == 0)
            throw ComponentError(QStringLiteral("印刷する列の幅の合計が 0 です"));
        for (qint32& g : widths)
            g = toInt32(double(printable) * double(g) / double(sum));
        return widths;
    }
    const double page = double(qMax<qint64>(printable, 0));
    const double cap = page * 2 / 5;
    QList<double> floor, claim;
    double floors = 0, claims = 0;
    for (const ReportColumn& column : columns) {
        const double u = qMax(0.0, column.least);
        const double d = qMax(u, qMin(qMax(column.content, u), cap));
        floor << u;
        claim << d;
        floors += u;
        claims += d;
    }
    if (claims <= 0 && hintSum <= 0)
        throw ComponentError(QStringLiteral("印刷する列の幅の合計が 0 です"));
    QList<double> w;
    if (claims <= page) {
        const double spare = page - claims;
        for (int m = 0; m < columns.size(); ++m)
            w << claim[m] + (hintSum > 0 ? spare * qMax(0.0, columns[m].width) / hintSum
                                         : spare / columns.size());
    } else if (floors <= page) {
        const double give = claims - floors > 0 ? (page - floors) / (claims - floors) : 0;
        for (int m = 0; m < columns.size(); ++m)
            w << floor[m] + (claim[m] - floor[m]) * give;
    } else {
        for (int m = 0; m < columns.size(); ++m)
            w << page * claim[m] / claims;
    }
    for (double v : std::as_const(w))
        widths.append(toInt32(v));
    return widths;
}

ReportTable ReportTable::fromRows(QList<ReportColumn> columns, QList<QStringList> rows)
{
    ReportTable table;
    table.columns = std::move(columns);
    table.rows = std::make_shared<HeldRows>(std::move(rows));
    return table;
}

ReportTable ReportTable::fromList(const ListSnapshot& taken, const QFont& headFont,
                                  const QFont& rowFont, bool columnHeaders, const Advance& advance)
{
    const ListSnapshot list = taken.withDeletedMarks();
    ReportTable table;
    for (const ShownColumn& c : list.columns())
        table.columns.append(ReportColumn{c.def.caption, c.width, c.def.alignment});
    table.columnHeaders = columnHeaders;
    table.headFont = headFont;
    table.rowFont = rowFont;
    // Measuring needs the fonts of a GUI application.
    if (advance || qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        measureColumns(table, list, advance);
    if (list.hasRows())
        table.rows = std::make_shared<ListRows>(list);
    return table;
}

Margins readMargins(const QString& top, const QString& bottom, const QString& left,
                    const QString& right)
{
    // In the order top, bottom, left, right: the first that does not read
    // is the one named.
    const struct {
        const QString& text;
        const char16_t* message;
    } margins[] = {
        {top, u"上余白が不正です"},
        {bottom, u"下余白が不正です"},
        {left, u"左余白が不正です"},
        {right, u"右余白が不正です"},
    };
    qint64 twipsOf[4] = {};
    for (int k = 0; k < 4; ++k) {
        const auto t = marginTwips(margins[k].text);
        if (!t)
            throw PrintError(QString::fromUtf16(margins[k].message));
        twipsOf[k] = *t;
    }
    return Margins{twipsOf[0], twipsOf[1], twipsOf[2], twipsOf[3]};
}

qint64 roundTwips(double value)
{
    return qint64(std::nearbyint(value)); // the default rounding mode: halves to even
}

void DrawRule(DrawingSurface& Target, qint64 X1, qint64 Y1, qint64 X2, qint64 Y2, bool Draw)
{
    if (Draw) {
        Target.Line(double(X1), double(Y1), double(X2), double(Y2));
    } else {
        Target.setCurrentX(double(X2));
        Target.setCurrentY(double(Y2));
    }
}

void PrintLine(DrawingSurface& Target, const QString& Text, bool Draw)
{
    if (Draw) {
        Target.PrintText(Text);
    } else {
        Target.setCurrentX(Target.CurrentX() + Target.TextWidth(Text));
        Target.setCurrentY(Target.CurrentY() + Target.TextHeight(Text));
    }
}

qint64 PrintCell(DrawingSurface& Target, QString Text, qint32 CellWidth, qint32 Alignment,
                 bool Draw)
{
    const qint64 x0 = roundTwips(Target.CurrentX());
    const qint64 y0 = roundTwips(Target.CurrentY());
    Target.setCurrentX(double(x0 + kCellInset));
    Target.setCurrentY(double(y0 + kCellInset));
    const qint64 limit = qint64(CellWidth) - kCellInset;
    if (limit <= 0)
        return 0;
    if (Alignment == 3)
        Alignment = conv::isNumeric(Text) ? 1 : 0;

    // Each character is measured once; a line's width is the running sum of
    // its characters, exactly what measuring the line again would give.
    DrawingSurface::Measured chars = Target.measure(Text);
    int n = chars.count();

    // Where a line may not end: inside a run that is never broken.
    QVector<bool> glued(n + 1, false); // glued[k]: no break before character k
    QList<std::pair<int, int>> runs;   // in characters
    {
        const auto textRuns = unbrokenRuns(Text);
        int k = 0;
        for (const auto& [from, to] : textRuns) {
            while (k < n && chars.start[k] < from)
                ++k;
            const int first = k;
            while (k < n && chars.start[k] < to)
                ++k;
            runs.append({first, k});
            for (int j = first + 1; j < k; ++j)
                glued[j] = true;
        }
    }
    auto widthOf = [&chars](int from, int to) {
        double w = 0;
        for (int j = from; j < to; ++j)
            w += chars.advance[j];
        return w;
    };
    // A run wider than the cell: the cell's font is made smaller until it fits.
    const QFont cellFont = Target.Font();
    double widest = 0;
    for (const auto& [from, to] : std::as_const(runs))
        widest = qMax(widest, widthOf(from, to));
    if (widest > double(limit) && cellFont.pointSizeF() > 0) {
        QFont smaller = cellFont;
        double size = cellFont.pointSizeF() * double(limit) / widest;
        for (int tries = 0; tries < 8 && size > 0.5; ++tries) {
            smaller.setPointSizeF(std::floor(size * 10) / 10);
            Target.setFont(smaller);
            chars = Target.measure(Text);
            n = chars.count();
            widest = 0;
            for (const auto& [from, to] : std::as_const(runs))
                widest = qMax(widest, widthOf(from, to));
            if (widest <= double(limit))
                break;
            size = smaller.pointSizeF() * 0.95;
        }
    }

    int i = 0;
    qint64 total = 0;
    do {
        const int first = i;
        double width = 0;
        double previous = 0;
        while (i < n && width < double(limit)) {
            previous = width;
            width += chars.advance[i];
            ++i;
        }
        // A line exactly as wide as the limit stays whole; a line keeps its
        // first character even when that alone is too wide, so that the
        // filling always moves on.
        if (width > double(limit) && i - first > 1) {
            --i;
            width = previous;
        }
        // Not inside a run: the line ends before it, unless the run fills the
        // whole line.
        if (i < n && glued[i]) {
            int back = i;
            while (back > first && glued[back])
                --back;
            if (back > first) {
                width -= widthOf(back, i);
                i = back;
            }
        }
        const QString line = Text.mid(chars.start[first], chars.start[i] - chars.start[first]);
        if (Alignment == 1)
            Target.setCurrentX(double(roundTwips(double(x0 + CellWidth) - width)));
        else if (Alignment == 2)
            Target.setCurrentX(double(x0 + kCellInset) + (double(limit) - width) / 2);
        else
            Target.setCurrentX(double(x0 + kCellInset));
        PrintLine(Target, line, Draw);
        Target.setCurrentX(double(x0 + kCellInset));
        total += roundTwips(Target.TextHeight(line));
    } while (i < n);
    if (!(Target.Font() == cellFont))
        Target.setFont(cellFont);
    Target.setCurrentX(double(x0));
    Target.setCurrentY(double(y0));
    return total + kCellPadding;
}

// What an index was learnt with: a layout that matches it in all of these
// breaks its pages in the same places.
struct PageIndex::Key {
    const DrawingSurface* surface = nullptr;
    qint64 width = 0, height = 0;
    Margins margins;
    QString title;
    QFont titleFont;
    QList<qint32> widths;
    QList<int> alignments;
    QStringList captions;
    bool columnHeaders = true;
    QFont headFont, rowFont;
    int rows = 0;

    bool operator==(const Key& o) const
    {
        return surface == o.surface && width == o.width && height == o.height &&
               margins.top == o.margins.top && margins.bottom == o.margins.bottom &&
               margins.left == o.margins.left && margins.right == o.margins.right &&
               title == o.title && titleFont == o.titleFont && widths == o.widths &&
               alignments == o.alignments && captions == o.captions &&
               columnHeaders == o.columnHeaders && headFont == o.headFont && rowFont == o.rowFont &&
               rows == o.rows;
    }
};

PageIndex::PageIndex() = default;
PageIndex::~PageIndex() = default;
PageIndex::PageIndex(PageIndex&&) noexcept = default;
PageIndex& PageIndex::operator=(PageIndex&&) noexcept = default;

int PageIndex::rowCount() const
{
    return m_key ? m_key->rows : 0;
}

void PageIndex::clear()
{
    m_starts.clear();
    m_count = 0;
    m_key.reset();
}

namespace detail {

// One run of the layout, from page 1 or from a page the index knows.
class Walk {
public:
    // measureOnly: nothing drawn and no document touched, for counting the
    // pages before a layout whose footer needs their number.
    static Result run(DrawingSurface& Target, qint32 FromPage, qint32 ToPage,
                      const ReportTable& table, const Settings& settings, PageIndex* index,
                      bool restartIndex, bool measureOnly = false);
};

Result Walk::run(DrawingSurface& Target, qint32 FromPage, qint32 ToPage, const ReportTable& table,
                 const Settings& settings, PageIndex* index, bool restartIndex, bool measureOnly)
{
    const qint64 T = settings.margins.top, B = settings.margins.bottom;
    const qint64 L = settings.margins.left, R = settings.margins.right;
    const bool printer = Target.hasDocument() && !measureOnly;

    try {
        ReportRows* rows = table.rows.get();
        if (!rows)
            throw ComponentError(QStringLiteral("印刷するグリッドにレコードセットがありません"));
        const qint64 W = roundTwips(Target.Width());
        const qint64 H = roundTwips(Target.Height());
        const qint64 printable = W - L - R;

        const QList<ReportColumn>& columns = table.columns;
        const QList<qint32> widths = paperWidths(columns, printable);

        PageIndex::Key key;
        if (index) {
            key.surface = &Target;
            key.width = W;
            key.height = H;
            key.margins = settings.margins;
            key.title = settings.title;
            key.titleFont = settings.titleFont;
            key.widths = widths;
            key.columnHeaders = table.columnHeaders;
            key.headFont = table.headFont;
            key.rowFont = table.rowFont;
            for (const ReportColumn& column : columns) {
                key.alignments.append(column.alignment);
                key.captions.append(column.caption);
            }
        }
        // The row count belongs to the key too, but is only known once the
        // rows are opened; until then the rest decides.
        auto fits = [&](const PageIndex& i) {
            if (!i.m_key)
                return false;
            key.rows = i.m_key->rows;
            return *i.m_key == key;
        };

        Result result;
        qint32& page = result.page;
        int count = -1;
        int first = 0;
        PageIndex* use = nullptr;
        if (index && fits(*index) && FromPage > 1 && index->known() > 1) {
            const qint32 from = qMin(FromPage, index->known());
            count = rows->open();
            if (count == index->m_key->rows) {
                use = index;
                page = from;
                first = index->m_starts[size_t(from - 1)].row;
                Target.setFont(index->m_starts[size_t(from - 1)].font);
                Target.setCurrentX(double(L));
                Target.setCurrentY(double(T));
            }
        }
        bool draw = false;
        if (!use) {
            page = 1;
            draw = FromPage <= 1 && ToPage >= 1;
            // The title block, on page 1 only.
            Target.setCurrentX(double(L));
            Target.setCurrentY(double(T));
            Target.setFont(settings.titleFont);
            PrintLine(Target, settings.title, draw);
            PrintLine(Target, QString(), draw);
            PrintLine(Target, QString(), draw);
            if (count < 0)
                count = rows->open();
            if (index) {
                key.rows = count;
                if (!index->m_key || (restartIndex && !(*index->m_key == key))) {
                    index->clear();
                    index->m_key = std::make_unique<PageIndex::Key>(key);
                    index->m_starts.push_back({0, QFont()});
                }
                if (*index->m_key == key)
                    use = index;
            }
        } else {
            draw = FromPage <= page && page <= ToPage;
        }
        bool tableTop = true;

        auto layRow = [&](const QFont& font, auto textOf) {
            applyGridFont(Target, font);
            const qint64 y = roundTwips(Target.CurrentY());
            qint64 height = 0;
            qint64 x = L;
            for (int m = 0; m < columns.size(); ++m) {
                Target.setCurrentX(double(x));
                Target.setCurrentY(double(y));
                const qint64 h =
                    PrintCell(Target, textOf(m), widths[m], columns[m].alignment, draw);
                if (h > height)
                    height = h;
                x += widths[m];
            }
            x = L;
            for (int m = 0; m < columns.size(); ++m) {
                DrawRule(Target, x, y, x, y + height, draw);
                x += widths[m];
            }
            DrawRule(Target, x, y, x, y + height, draw);
        };
        auto ruleAcross = [&](bool drawIt) {
            const qint64 y = roundTwips(Target.CurrentY());
            DrawRule(Target, L, y, L + printable, y, drawIt);
            return y;
        };
        // In the bottom margin (or the page's last line when the margin is
        // narrower); the pen and the font are left as they were.
        auto footer = [&] {
            if (!settings.footer || !draw || result.cancelled)
                return;
            const double x = Target.CurrentX(), yWas = Target.CurrentY();
            const QFont font = Target.Font();
            Target.setFont(settings.footerFont);
            const qint64 line = roundTwips(Target.TextHeight(QString()));
            qint64 y = H - B + qMax<qint64>(0, (B - line) / 2);
            if (y + line > H)
                y = H - line;
            const QString number = footerPageText(page, settings.pageCount);
            Target.setCurrentX(double(L) + (double(printable) - Target.TextWidth(number)) / 2);
            Target.setCurrentY(double(y));
            PrintLine(Target, number, true);
            const QString date = footerDateText(settings.printDate);
            if (!date.isEmpty()) {
                Target.setCurrentX(
                    double(roundTwips(double(L + printable) - Target.TextWidth(date))));
                Target.setCurrentY(double(y));
                PrintLine(Target, date, true);
            }
            Target.setFont(font);
            Target.setCurrentX(x);
            Target.setCurrentY(yWas);
        };

        bool ended = true; // by the last row, not by ToPage or a cancel
        for (int i = first; i < count; ++i) {
            Target.setCurrentX(double(L));
            if (tableTop) {
                tableTop = false;
                const qint64 y = ruleAcross(draw);
                Target.setCurrentX(double(L));
                Target.setCurrentY(double(y));
                if (table.columnHeaders)
                    layRow(table.headFont, [&](int m) { return columns[m].caption; });
            }
            const qint64 y = ruleAcross(draw);
            Target.setCurrentX(double(L));
            Target.setCurrentY(double(y));
            layRow(table.rowFont, [&](int m) { return rows->text(i, m); });

            // The last row ends the document on its own page, however low it
            // reaches: no page follows that would hold only the closing rule.
            if (roundTwips(Target.CurrentY()) > H - B - T && i + 1 < count) {
                // The next page begins with the next row, at (L, T), in the
                // font the rows leave: all the walk carries over a break.
                if (use && use->known() == page)
                    use->m_starts.push_back({i + 1, Target.Font()});
                if (page >= ToPage) {
                    ended = false;
                    break;
                }
                ruleAcross(draw);
                footer();
                if (printer && draw)
                    Target.NewPage();
                ++page;
                tableTop = true;
                draw = FromPage <= page && page <= ToPage;
                Target.setCurrentX(double(L));
                Target.setCurrentY(double(T));
            }

            if (printer) {
                QCoreApplication::processEvents();
                if (settings.cancelRequested && settings.cancelRequested()) {
                    Target.KillDoc();
                    result.cancelled = true;
                    ended = false;
                    break;
                }
            }
        }
        if (ended && use)
            use->m_count = page;

        ruleAcross(draw);
        footer();
        if (printer)
            Target.EndDoc();
        rows->close();
        return result;
    } catch (const std::exception& e) {
        QString description;
        if (const auto* component = dynamic_cast<const ComponentError*>(&e))
            description = component->description();
        else
            description = QString::fromLocal8Bit(e.what());
        if (printer) {
            try {
                Target.KillDoc();
                Target.EndDoc();
            } catch (const std::exception&) {
                // The document is gone either way; the first failure is the one to show.
            }
        }
        throw PrintError(description);
    }
}

} // namespace detail

namespace {

// The settings with the page count the footer shows: counted first when the
// caller left it to the layout (through `index` when it knows the pages).
Settings withPageCount(DrawingSurface& Target, const ReportTable& table, const Settings& settings,
                       PageIndex* index)
{
    if (!settings.footer || settings.pageCount != 0)
        return settings;
    Settings counted = settings;
    counted.footer = false;
    const qint32 last = std::numeric_limits<qint32>::max() - 1;
    try {
        counted.pageCount =
            detail::Walk::run(Target, last + 1, last, table, counted, index, false, true).page;
    } catch (const PrintError&) {
        counted.pageCount = -1; // the layout itself meets the failure and tells it
    }
    counted.footer = true;
    return counted;
}

} // namespace

Result layOut(DrawingSurface& Target, qint32 FromPage, qint32 ToPage, const ReportTable& table,
              const Settings& settings)
{
    return detail::Walk::run(Target, FromPage, ToPage, table,
                             withPageCount(Target, table, settings, nullptr), nullptr, false);
}

Result layOut(DrawingSurface& Target, qint32 FromPage, qint32 ToPage, const ReportTable& table,
              const Settings& settings, PageIndex& index)
{
    return detail::Walk::run(Target, FromPage, ToPage, table,
                             withPageCount(Target, table, settings, &index), &index, false);
}

bool countPages(DrawingSurface& Target, const ReportTable& table, const Settings& settings,
                PageIndex& index, qint32 pages)
{
    // Drawing starts past every page, so each page is only measured; the
    // walk starts from the last page known, or afresh.
    const qint64 to = qint64(index.known()) + qMax(pages, 1);
    detail::Walk::run(Target, std::numeric_limits<qint32>::max(),
                      qint32(qMin<qint64>(to, std::numeric_limits<qint32>::max() - 1)), table,
                      settings, &index, true);
    return index.complete();
}

} // namespace velmora::report
