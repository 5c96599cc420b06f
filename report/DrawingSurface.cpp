/*
 * Keeps the pen, converts lengths and measures text for surfaces whose subclasses supply advance,
 * lineHeight, drawLine and drawText. Measuring goes through a cache kept per font key, so a
 * subclass is asked once for a character's advance or the line height in a given font. setFont
 * points m_current at the cache entry of the new font, and later measurements and PrintText's pen
 * moves use that entry.
 */
#include "DrawingSurface.h"

#include "ComponentError.h"
#include "TextUnits.h"
#include "Twips.h"

#include <QHash>

namespace velmora {

namespace {

double perTwip(int scale)
{
    switch (scale) {
    case ScaleCode::Twips:
        return 1.0;
    case ScaleCode::Points:
        return 20.0;
    case ScaleCode::Inches:
        return twips::kPerInch;
    case ScaleCode::Millimetres:
        return twips::fromMillimetres(1.0);
    case ScaleCode::Centimetres:
        return twips::fromMillimetres(10.0);
    default:
        throw ComponentError(QStringLiteral("サポートされていない座標単位です"));
    }
}

bool isControl(char32_t c)
{
    return c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029;
}

} // namespace

DrawingSurface::~DrawingSurface() = default;

double DrawingSurface::ScaleX(double value, int fromScale, int toScale)
{
    // Goes through twips: 40 twips to points is 40 * 1 / 20 = 2.
    return value * perTwip(fromScale) / perTwip(toScale);
}

double DrawingSurface::ScaleY(double value, int fromScale, int toScale)
{
    return ScaleX(value, fromScale, toScale);
}

QString DrawingSurface::printable(const QString& text)
{
    QString result = text;
    // Blanks replace controls one for one, so indexes from measure still fit the result.
    for (QChar& c : result)
        if (isControl(c.unicode()))
            c = QLatin1Char(' ');
    return result;
}

DrawingSurface::Metrics& DrawingSurface::metrics()
{
    if (!m_current)
        m_current = &m_metrics[m_font.key()];
    return *m_current;
}

double DrawingSurface::cachedAdvance(char32_t character)
{
    // Folded before the lookup, so controls share the blank's entry and match what printable gives
    // to draw.
    if (isControl(character))
        character = U' ';
    QHash<char32_t, double>& advances = metrics().advances;
    auto it = advances.constFind(character);
    if (it != advances.constEnd())
        return *it;
    const double a = advance(character);
    advances.insert(character, a);
    return a;
}

DrawingSurface::Measured DrawingSurface::measure(const QString& text)
{
    Measured m;
    m.start.reserve(text.size() + 1);
    m.advance.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const TextCharacter c = characterAt(text, i);
        m.start.append(int(i));
        // Only the base counts towards the width; a variation selector after it adds nothing.
        m.advance.append(cachedAdvance(c.base));
        i = c.end;
    }
    // Closing entry: character k spans start[k] to start[k + 1], and an empty text gives just {0}.
    m.start.append(int(n));
    return m;
}

double DrawingSurface::TextWidth(const QString& text)
{
    // Summed left to right, exactly as a line filled character by character.
    const Measured m = measure(text);
    double width = 0;
    for (double a : m.advance)
        width += a;
    return width;
}

double DrawingSurface::TextHeight(const QString&)
{
    Metrics& m = metrics();
    if (m.lineHeight < 0)
        m.lineHeight = lineHeight();
    return m.lineHeight;
}

void DrawingSurface::setFont(const QFont& font)
{
    QFont f = font;
    f.setKerning(false);
    // While m_current is null even an equal font goes through, so that fontChanged is called.
    if (m_current && f == m_font)
        return; // the rows of a page set the same font again and again
    m_font = f;
    m_current = &m_metrics[m_font.key()];
    fontChanged();
}

void DrawingSurface::Line(double x1, double y1, double x2, double y2)
{
    drawLine(x1, y1, x2, y2);
    m_x = x2;
    m_y = y2;
}

void DrawingSurface::PrintText(const QString& text)
{
    drawText(m_x, m_y, printable(text));
    m_y += TextHeight(text);
    m_x = 0;
}

} // namespace velmora
