#include "Validation.h"

#include "ComponentError.h"
#include "Conversions.h"

#include <cmath>
#include <optional>

namespace velmora::validation {

namespace {
// A whole number as the conversions read it, or nothing.
std::optional<double> readWhole(const QString& text)
{
    const auto value = conv::readNumber(text);
    if (!value || !std::isfinite(*value) || std::floor(*value) != *value)
        return std::nullopt;
    return value;
}
} // namespace

QString requireName(const QString& text, const QString& what)
{
    if (text.trimmed().isEmpty())
        throw ComponentError(QStringLiteral("%1を入力してください").arg(what));
    return text;
}

qint64 readPrice(const QString& text)
{
    const auto value = readWhole(text);
    // Kept within what a double holds exactly.
    if (!value || *value < 0 || *value > 9007199254740992.0)
        throw ComponentError(QStringLiteral("価格は 0 以上の整数（円）で入力してください"));
    return qint64(*value);
}

QDateTime readScheduledDate(const QString& text)
{
    const auto value = conv::readDate(text);
    if (!value || conv::holdsOnlyTime(*value))
        throw ComponentError(QStringLiteral("施行予定日を日付で入力してください"));
    return *value;
}

qint32 readQuantity(const QString& text)
{
    const auto value = readWhole(text);
    if (!value)
        throw ComponentError(QStringLiteral("数量は整数で入力してください"));
    const auto rounded = conv::roundToInt32(*value);
    if (!rounded)
        throw ComponentError(
            QStringLiteral("数量は -2147483648 から 2147483647 までの整数で入力してください"));
    return *rounded;
}

QVariant readBillDay(const QString& text)
{
    if (text.trimmed().isEmpty())
        return QVariant();
    const auto value = readWhole(text);
    if (!value || *value < 1 || *value > 31)
        throw ComponentError(
            QStringLiteral("締め日は空欄にするか 1 から 31 までの日を入力してください"));
    return qint32(*value);
}

QVariant readBound(const QVariant& bound, bool isEnd, const QString& what)
{
    if (bound.isNull())
        return QVariant();
    QDateTime value;
    bool hasTime = true;
    if (bound.typeId() == QMetaType::QDateTime) {
        value = bound.toDateTime();
    } else if (bound.typeId() == QMetaType::QDate) {
        value = conv::makeDateTime(bound.toDate());
        hasTime = false;
    } else {
        const QString text = bound.toString();
        const auto read = conv::readDate(text);
        if (!read)
            throw ComponentError(
                QStringLiteral("絞り込みの%1「%2」を日付として読み取れません").arg(what, text));
        value = *read;
        hasTime = text.contains(u':') || text.contains(u'：');
    }
    if (!value.isValid())
        throw ComponentError(QStringLiteral("絞り込みの%1を日付として読み取れません").arg(what));
    if (isEnd && !hasTime)
        value = conv::makeDateTime(value.date(), QTime(23, 59, 59));
    return value;
}

} // namespace velmora::validation
