#pragma once

// How a grid column turns a row set value into the text it shows.

#include <QString>
#include <QVariant>

namespace velmora {

// Display formats of the list grids.
namespace GridPattern {
inline const QString General;                             // the value's own text
inline const QString Grouped = QStringLiteral("#,##0");   // whole number, thousands separators
inline const QString Whole = QStringLiteral("0");         // whole number, no separators
inline const QString Date = QStringLiteral("yyyy/MM/dd"); // date only
// Whole yen: the designed pattern is a quoted backslash before #,##0, which a
// Japanese face draws as the yen sign; we write the yen sign itself.
inline const QString Yen = QStringLiteral("\"\\\"#,##0");
} // namespace GridPattern

// Column alignment codes.
namespace GridAlign {
inline constexpr int Left = 0;
inline constexpr int Right = 1;
inline constexpr int Center = 2;
inline constexpr int General = 3; // numbers right, other text left
} // namespace GridAlign

struct GridColumnDef {
    QString caption;
    QString dataField;
    QString format = GridPattern::General; // ignored when Boolean texts are set
    int alignment = GridAlign::Left;
    bool visible = true;
    int width = 1515; // twips
    QString trueText; // Boolean format when either text is set
    QString falseText;

    bool isBoolean() const { return !trueText.isEmpty() || !falseText.isEmpty(); }
};

// The text `def` shows for `value`; Null shows nothing.
QString formatCell(const QVariant& value, const GridColumnDef& def);
// Whether a general-aligned cell of `value` stands right (numbers).
bool isNumberValue(const QVariant& value);

} // namespace velmora
