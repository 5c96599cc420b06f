/*
 * Turns a stored value into the text of a grid cell. formatCell() settles Null first, then Boolean
 * texts, then the column's pattern, and falls back on the value's plain text. The known patterns
 * are compared as whole strings and not interpreted; wholeNumber() does the rounding and grouping
 * for the numeric ones.
 */
#include "GridFormat.h"

#include "Conversions.h"

#include <QDateTime>
#include <QLocale>
#include <cmath>

namespace velmora {

namespace {

bool isNull(const QVariant& v)
{
    return !v.isValid() || v.isNull();
}

// Whole number text of a numeric value, rounded halves away from zero as a
// format pattern rounds; empty when the value is not a number.
QString wholeNumber(const QVariant& value, bool grouped)
{
    bool ok = false;
    qlonglong n = 0;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Short:
        n = value.toLongLong(&ok);
        break;
    case QMetaType::Bool:
        n = value.toBool() ? -1 : 0;
        ok = true;
        break;
    default: {
        // The bound stays below the largest 64-bit integer, about 9.22e18, so llround() cannot
        // overflow. 2.5 gives 3 and -2.5 gives -3.
        const double d = value.toDouble(&ok);
        if (ok && std::isfinite(d) && std::fabs(d) < 9.0e18)
            n = qlonglong(std::llround(d));
        else
            ok = false;
    }
    }
    if (!ok)
        return conv::plainText(value);
    if (!grouped)
        return QString::number(n);
    // Resetting the options keeps the separators even if the default locale was set to omit them.
    QLocale locale;
    locale.setNumberOptions(QLocale::DefaultNumberOptions);
    return locale.toString(n);
}

} // namespace

// A Boolean is not a number here, nor is a text made of digits.
bool isNumberValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
        return true;
    default:
        return false;
    }
}

QString formatCell(const QVariant& value, const GridColumnDef& def)
{
    // Tested before the Boolean texts, so a Null flag stays blank and does not show falseText.
    if (isNull(value))
        return QString();
    if (def.isBoolean())
        return value.toBool() ? def.trueText : def.falseText;
    const QString& f = def.format;
    if (f.isEmpty())
        return conv::plainText(value);
    if (f == GridPattern::Grouped)
        return wholeNumber(value, true);
    if (f == GridPattern::Whole)
        return wholeNumber(value, false);
    if (f == GridPattern::Yen)
        return QStringLiteral("¥") + wholeNumber(value, true);
    if (f == GridPattern::Date) {
        // A value that does not convert to a date keeps its plain text and does not leave the cell
        // blank.
        const QDateTime d = value.toDateTime();
        return d.isValid() ? d.toString(f) : conv::plainText(value);
    }
    // Any other date pattern applies to dates; everything else shows as is.
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().toString(f);
    return conv::plainText(value);
}

} // namespace velmora
