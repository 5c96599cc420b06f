#include "Validation.h"

#include "BillDay.h"
#include "ComponentError.h"
#include "Conversions.h"
#include "FieldRules.h"

#include <QLocale>
#include <cmath>
#include <limits>
#include <optional>

namespace velmora::validation {

namespace {
// The largest whole number every double below it holds exactly (2^53).
constexpr double kExactDouble = 9007199254740992.0;

// A whole number as the conversions read it, or nothing.
std::optional<double> readWhole(const QString& text)
{
    const auto value = conv::readNumber(text);
    if (!value || !std::isfinite(*value) || std::floor(*value) != *value)
        return std::nullopt;
    return value;
}

void requireWellFormed(const QString& text, const QString& what)
{
    if (!QStringView(text).isValidUtf16())
        throw ComponentError(QStringLiteral("%1に保存できない文字（対になっていないサロゲート）が"
                                            "含まれています。その文字を削除してから入力し直して"
                                            "ください")
                                 .arg(what));
    // A NUL ends a text for the server's protocol: it would keep only what
    // comes before it.
    if (text.contains(QChar(u'\0')))
        throw ComponentError(QStringLiteral("%1に保存できない文字（NUL 文字 U+0000）が含まれて"
                                            "います。その文字を削除してから入力し直してください")
                                 .arg(what));
}
} // namespace

namespace {
void requireLength(const QString& text, const QString& what, int limit)
{
    // Code points, as the server counts them.
    qsizetype length = text.size();
    for (QChar c : text)
        if (c.isLowSurrogate())
            --length;
    if (length > limit)
        throw ComponentError(
            QStringLiteral("%1は %2 文字以内で入力してください").arg(what).arg(limit));
}
} // namespace

QString requireName(const QString& text, const QString& what)
{
    requireWellFormed(text, what);
    if (!hasVisibleText(text))
        throw ComponentError(QStringLiteral("%1を入力してください").arg(what));
    requireLength(text, what, FieldRules::kTextLength);
    return text;
}

QString storedText(const QString& text, const QString& what)
{
    requireWellFormed(text, what);
    requireLength(text, what, FieldRules::kTextLength);
    return text.isNull() ? QStringLiteral("") : text;
}

QString storedMemo(const QString& text, const QString& what)
{
    requireWellFormed(text, what);
    requireLength(text, what, FieldRules::kMemoLength);
    return text.isNull() ? QStringLiteral("") : text;
}

std::optional<qint64> readWholeInt64(const QString& text)
{
    const auto approximate = conv::readNumber(text);
    if (!approximate || !std::isfinite(*approximate))
        return std::nullopt;
    // The grammar is the conversions' own; here only the digits are read
    // again, exactly, when the text is a plain integer (grouping allowed,
    // a fraction of zeros allowed).
    const QLocale locale;
    const auto narrowed = [](QChar c) {
        const char16_t u = c.unicode();
        return u >= 0xFF01 && u <= 0xFF5E ? QChar(char16_t(u - 0xFF01 + 0x21)) : c;
    };
    const QChar point =
        narrowed(locale.decimalPoint().isEmpty() ? QChar(u'.') : locale.decimalPoint().at(0));
    const QChar group =
        narrowed(locale.groupSeparator().isEmpty() ? QChar(u',') : locale.groupSeparator().at(0));
    bool negative = false;
    bool plain = true;
    bool seenDigit = false;
    bool inFraction = false;
    unsigned __int128 magnitude = 0;
    for (QChar raw : text) {
        const QChar c = narrowed(raw);
        if (c == u' ' || c == u'\t' || c == u'\u3000' || c == u'\r' || c == u'\n')
            continue;
        if (!seenDigit && !inFraction && (c == u'+' || c == u'-')) {
            negative = c == u'-';
            continue;
        }
        if (c.unicode() >= u'0' && c.unicode() <= u'9') {
            seenDigit = true;
            if (inFraction) {
                if (c != u'0') {
                    plain = false;
                    break;
                }
                continue;
            }
            magnitude = magnitude * 10 + (c.unicode() - u'0');
            if (magnitude > (unsigned __int128)(1) << 64)
                return std::nullopt;
            continue;
        }
        if (c == group && !inFraction && group != point)
            continue;
        if (c == point && !inFraction) {
            inFraction = true;
            continue;
        }
        plain = false; // an exponent
        break;
    }
    if (!plain) {
        // "1.5e3" and the like: exact only as far as a double is.
        if (std::floor(*approximate) != *approximate || std::fabs(*approximate) > kExactDouble)
            return std::nullopt;
        return qint64(*approximate);
    }
    const auto limit = (unsigned __int128)(std::numeric_limits<qint64>::max());
    if (magnitude > limit + (negative ? 1 : 0))
        return std::nullopt;
    return negative ? qint64(-(__int128)(magnitude)) : qint64(magnitude);
}

qint64 readPrice(const QString& text)
{
    const auto value = readWholeInt64(text);
    if (!value || *value < 0)
        throw ComponentError(QStringLiteral("価格は 0 以上の整数（円）で入力してください"));
    return *value;
}

QDateTime readScheduledDate(const QString& text)
{
    const auto value = conv::readDate(text);
    if (!value || conv::holdsOnlyTime(*value))
        throw ComponentError(QStringLiteral("施行予定日を日付で入力してください"));
    const int year = value->date().year();
    if (year < FieldRules::kEarliestYear || year > FieldRules::kLatestYear)
        throw ComponentError(
            QStringLiteral("施行予定日は %1 年から %2 年までの日付で入力してください")
                .arg(FieldRules::kEarliestYear)
                .arg(FieldRules::kLatestYear));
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
    const auto day = billday::read(text);
    if (!day)
        throw ComponentError(billday::invalidMessage());
    return *day;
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
