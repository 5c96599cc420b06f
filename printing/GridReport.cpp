#include "GridReport.h"

#include "ComponentError.h"
#include "Conversions.h"
#include "DataGrid.h"
#include "Design.h"
#include "DrawingSurface.h"
#include "MessageBox.h"

#include <QCoreApplication>
#include <QList>
#include <cmath>

namespace velmora::report {

namespace {

const QString kPrintError = QStringLiteral("印刷エラー");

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

} // namespace

qint64 roundTwips(double value)
{
    return qint64(std::nearbyint(value)); // the default rounding mode: halves to even
}

QFont titleFont()
{
    return design::font(design::kPGothic, 12);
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
    const DrawingSurface::Measured chars = Target.measure(Text);
    const int n = chars.count();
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
    Target.setCurrentX(double(x0));
    Target.setCurrentY(double(y0));
    return total + kCellPadding;
}

qint32 PrintGrid(DrawingSurface& Target, const qint32& FromPage, const qint32& ToPage,
                 const Input& input)
{
    // Margins, in the order top, bottom, left, right; the first that does
    // not read ends the call before anything is drawn.
    const struct {
        const QString& text;
        QString message;
    } margins[] = {
        {input.marginUp, QStringLiteral("上余白が不正です")},
        {input.marginDown, QStringLiteral("下余白が不正です")},
        {input.marginLeft, QStringLiteral("左余白が不正です")},
        {input.marginRight, QStringLiteral("右余白が不正です")},
    };
    qint64 twipsOf[4] = {};
    for (int k = 0; k < 4; ++k) {
        const auto t = marginTwips(margins[k].text);
        if (!t) {
            MessageBox::error(input.messageParent, margins[k].message, kPrintError);
            return -1;
        }
        twipsOf[k] = *t;
    }
    const qint64 T = twipsOf[0], B = twipsOf[1], L = twipsOf[2], R = twipsOf[3];
    const bool printer = Target.isPrinter();

    try {
        DataGrid* grid = input.grid;
        RowSet* rows = grid ? grid->DataSource() : nullptr;
        if (!rows)
            throw ComponentError(QStringLiteral("印刷するグリッドにレコードセットがありません"));
        const qint64 W = roundTwips(Target.Width());
        const qint64 H = roundTwips(Target.Height());
        const qint64 printable = W - L - R;
        qint32 page = 1;
        bool draw = FromPage <= 1 && ToPage >= 1;
        bool tableTop = true;

        const DataGridColumns& columns = grid->Columns();
        QList<int> printed;
        QList<qint32> widths;
        printed.reserve(columns.Count());
        widths.reserve(columns.Count());
        qint64 sum = 0;
        for (int c = 0; c < columns.Count(); ++c) {
            const DataGridColumn& column = columns.Item(c);
            if (!column.Visible())
                continue;
            printed.append(c);
            widths.append(toInt32(column.Width()));
            sum = toInt32(double(sum) + column.Width());
        }
        if (sum == 0)
            throw ComponentError(QStringLiteral("印刷する列の幅の合計が 0 です"));
        for (qint32& g : widths)
            g = toInt32(double(printable) * double(g) / double(sum));

        // The title block, on page 1 only.
        Target.setCurrentX(double(L));
        Target.setCurrentY(double(T));
        Target.setFont(titleFont());
        PrintLine(Target, input.title, draw);
        PrintLine(Target, QString(), draw);
        PrintLine(Target, QString(), draw);

        const QVariant saved = grid->Bookmark();
        rows->MoveFirst();
        const int count = rows->RecordCount();
        const QFont headFont = grid->HeadFont();
        const QFont rowFont = grid->Font();

        auto layRow = [&](const QFont& font, auto textOf) {
            applyGridFont(Target, font);
            const qint64 y = roundTwips(Target.CurrentY());
            qint64 height = 0;
            qint64 x = L;
            for (int m = 0; m < printed.size(); ++m) {
                Target.setCurrentX(double(x));
                Target.setCurrentY(double(y));
                const qint64 h = PrintCell(Target, textOf(columns.Item(printed[m])), widths[m],
                                           columns.Item(printed[m]).Alignment(), draw);
                if (h > height)
                    height = h;
                x += widths[m];
            }
            x = L;
            for (int m = 0; m < printed.size(); ++m) {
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

        for (int i = 0; i < count; ++i) {
            Target.setCurrentX(double(L));
            if (tableTop) {
                tableTop = false;
                const qint64 y = ruleAcross(draw);
                Target.setCurrentX(double(L));
                Target.setCurrentY(double(y));
                if (grid->ColumnHeaders())
                    layRow(headFont, [](const DataGridColumn& c) { return c.Caption(); });
            }
            const qint64 y = ruleAcross(draw);
            Target.setCurrentX(double(L));
            Target.setCurrentY(double(y));
            const QVariant bookmark = grid->GetBookmark(i);
            layRow(rowFont, [&](const DataGridColumn& c) { return c.CellText(bookmark); });

            if (roundTwips(Target.CurrentY()) > H - B - T) {
                if (page >= ToPage)
                    break;
                ruleAcross(draw);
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
                if (input.cancelRequested && input.cancelRequested()) {
                    Target.KillDoc();
                    MessageBox::information(input.messageParent,
                                            QStringLiteral("印刷が中断されました"),
                                            QStringLiteral("印刷"));
                    break;
                }
            }
        }

        ruleAcross(draw);
        if (printer)
            Target.EndDoc();
        if (!saved.isNull())
            grid->setBookmark(saved);
        return page;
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
        MessageBox::error(input.messageParent, description, kPrintError);
        return -1;
    }
}

} // namespace velmora::report
