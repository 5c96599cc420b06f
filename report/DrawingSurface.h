#pragma once

// What the report is drawn on: the preview's page picture or the printer.
// Everything is addressed in twips from the surface's drawing origin.
//
// Text is measured character by character: the width of a text is the sum of
// its characters' advances in the current font, so a line can be filled one
// character at a time in linear time, and surfaces draw with kerning off so
// that what is drawn is as wide as what was measured. Line breaks, tabs and
// other control characters are measured and drawn as one blank each; a text
// is always one line high.

#include <QFont>
#include <QHash>
#include <QString>
#include <QVector>
#include <unordered_map>

namespace velmora {

// Scale codes of ScaleX and ScaleY.
namespace ScaleCode {
inline constexpr int Twips = 1;
inline constexpr int Points = 2;
inline constexpr int Inches = 5;
inline constexpr int Millimetres = 6;
inline constexpr int Centimetres = 7;
} // namespace ScaleCode

class DrawingSurface {
public:
    virtual ~DrawingSurface();

    double CurrentX() const { return m_x; }
    double CurrentY() const { return m_y; }
    void setCurrentX(double x) { m_x = x; }
    void setCurrentY(double y) { m_y = y; }

    // The page, in twips. Throws ComponentError when the surface has none.
    virtual double Width() = 0;
    virtual double Height() = 0;

    // Converts a length between the scale codes above; throws for others.
    static double ScaleX(double value, int fromScale, int toScale);
    static double ScaleY(double value, int fromScale, int toScale);

    double TextWidth(const QString& text);
    // One line of the current font, whatever the text.
    double TextHeight(const QString& text);

    QFont Font() const { return m_font; }
    void setFont(const QFont& font);

    // Draws from (x1, y1) to (x2, y2); the pen ends at (x2, y2).
    void Line(double x1, double y1, double x2, double y2);
    // Draws the text with its top-left corner at the pen, then moves the pen
    // down one line and back to the left edge.
    void PrintText(const QString& text);

    // Whether the surface holds a document of pages (the printer, a PDF
    // file) rather than one picture: only then do NewPage, EndDoc and
    // KillDoc do anything.
    virtual bool hasDocument() const { return false; }
    virtual void NewPage() {}
    virtual void EndDoc() {}
    virtual void KillDoc() {}

    // The characters of `text` (see TextUnits.h: a surrogate pair or a
    // variation sequence is one) with their advances in the current font, for
    // filling lines without re-measuring.
    struct Measured {
        QVector<int> start; // index into the text of each character, plus its end
        QVector<double> advance;
        int count() const { return int(advance.size()); }
    };
    Measured measure(const QString& text);

    // Control characters as blanks: what is measured is what is drawn.
    static QString printable(const QString& text);

protected:
    // Advance of one character (already printable) in the current font, in twips.
    virtual double advance(char32_t character) = 0;
    virtual double lineHeight() = 0;
    virtual void drawLine(double x1, double y1, double x2, double y2) = 0;
    // Draws printable text with its top-left corner at (x, y).
    virtual void drawText(double x, double y, const QString& text) = 0;
    virtual void fontChanged() {}

    QFont m_font;

private:
    double cachedAdvance(char32_t character);

    // What each font measured, kept across font changes: a report switches
    // between its header and row fonts on every page.
    struct Metrics {
        QHash<char32_t, double> advances;
        double lineHeight = -1; // once asked for
    };
    Metrics& metrics();

    double m_x = 0;
    double m_y = 0;
    std::unordered_map<QString, Metrics> m_metrics; // by font key; references stay valid
    Metrics* m_current = nullptr;
};

} // namespace velmora
