#include "Conversions.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace velmora::conv {

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\u3000' || c == u'\r' || c == u'\n';
}

// Full-width digits and signs, as a Japanese input method types them, read
// like their ASCII forms.
QChar narrow(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= 0xFF01 && u <= 0xFF5E)
        return QChar(char16_t(u - 0xFF01 + 0x21));
    return c;
}

QString narrowed(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        out.append(narrow(c));
    return out;
}

QStringView trimmedView(const QString& text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && isBlank(text.at(b)))
        ++b;
    while (e > b && isBlank(text.at(e - 1)))
        --e;
    return QStringView(text).mid(b, e - b);
}

} // namespace

std::optional<double> readNumber(const QString& input)
{
    const QLocale locale;
    const QChar point =
        narrow(locale.decimalPoint().isEmpty() ? QChar(u'.') : locale.decimalPoint().at(0));
    const QChar group =
        narrow(locale.groupSeparator().isEmpty() ? QChar(u',') : locale.groupSeparator().at(0));
    const QString text = narrowed(input);
    const QStringView s = trimmedView(text);

    std::string ascii;
    ascii.reserve(size_t(s.size()));
    qsizetype i = 0;
    const qsizetype n = s.size();
    if (i < n && (s[i] == u'+' || s[i] == u'-'))
        ascii.push_back(char(s[i++].unicode()));

    int intDigits = 0;
    bool lastWasGroup = false;
    while (i < n) {
        const QChar c = s[i];
        if (c.isDigit() && c.unicode() < 128) {
            ascii.push_back(char(c.unicode()));
            ++intDigits;
            lastWasGroup = false;
        } else if (c == group && intDigits > 0 && !lastWasGroup && group != point) {
            lastWasGroup = true;
        } else {
            break;
        }
        ++i;
    }
    if (lastWasGroup)
        return std::nullopt; // "1," is not a number
    int fracDigits = 0;
    if (i < n && s[i] == point) {
        ascii.push_back('.');
        ++i;
        while (i < n && s[i].unicode() < 128 && s[i].isDigit()) {
            ascii.push_back(char(s[i++].unicode()));
            ++fracDigits;
        }
    }
    if (intDigits + fracDigits == 0)
        return std::nullopt;
    if (i < n && (s[i] == u'e' || s[i] == u'E')) {
        ascii.push_back('e');
        ++i;
        if (i < n && (s[i] == u'+' || s[i] == u'-'))
            ascii.push_back(char(s[i++].unicode()));
        int expDigits = 0;
        while (i < n && s[i].unicode() < 128 && s[i].isDigit()) {
            ascii.push_back(char(s[i++].unicode()));
            ++expDigits;
        }
        if (expDigits == 0)
            return std::nullopt;
    }
    if (i != n)
        return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(ascii.c_str(), &end);
    if (end != ascii.c_str() + ascii.size())
        return std::nullopt;
    return value; // may be inf for "1e999": roundToInt32 refuses it
}

bool isNumeric(const QString& text)
{
    return readNumber(text).has_value();
}

std::optional<qint32> roundToInt32(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    // nearbyint rounds in the current mode, which is round-half-even by default.
    const double r = std::nearbyint(value);
    if (r < double(std::numeric_limits<qint32>::min()) ||
        r > double(std::numeric_limits<qint32>::max()))
        return std::nullopt;
    return qint32(r);
}

std::optional<qint32> readInt32(const QString& text)
{
    const auto value = readNumber(text);
    if (!value)
        return std::nullopt;
    return roundToInt32(*value);
}

QDateTime makeDateTime(QDate date, QTime time)
{
    return QDateTime(date, time, Qt::UTC);
}

bool holdsOnlyTime(const QDateTime& value)
{
    return value.isValid() && value.date() == kTimeOnlyDate;
}

namespace {

std::optional<QTime> readTime(QStringView hour, QStringView minute, QStringView second)
{
    const int h = hour.toInt();
    const int m = minute.toInt();
    const int s = second.isEmpty() ? 0 : second.toInt();
    const QTime t(h, m, s);
    if (!t.isValid())
        return std::nullopt;
    return t;
}

} // namespace

namespace {

// The locale's short date form with the year in four digits. Many locales
// write two ("5/1/26", "01.05.26"), and a two-digit year reads back in the
// wrong century: what we write must read back as the same date.
QString shortDateFormat(const QLocale& locale)
{
    static const QRegularExpression years(QStringLiteral("y+"));
    QString format = locale.dateFormat(QLocale::ShortFormat);
    if (!format.contains(QStringLiteral("yyyy")))
        format.replace(years, QStringLiteral("yyyy"));
    return format;
}

} // namespace

std::optional<QDateTime> readDate(const QString& input)
{
    static const QRegularExpression dateTime(
        QStringLiteral(R"re(^(\d{4})(?:([/\-])(\d{1,2})\2(\d{1,2})|年(\d{1,2})月(\d{1,2})日))re"
                       R"re((?:[ T]+(\d{1,2}):(\d{2})(?::(\d{2}))?)?$)re"));
    static const QRegularExpression timeOnly(
        QStringLiteral(R"re(^(\d{1,2}):(\d{2})(?::(\d{2}))?$)re"));

    const QString text = narrowed(input);
    const QString s = trimmedView(text).toString();
    if (s.isEmpty())
        return std::nullopt;

    if (const auto m = timeOnly.match(s); m.hasMatch()) {
        const auto t = readTime(m.capturedView(1), m.capturedView(2), m.capturedView(3));
        if (!t)
            return std::nullopt;
        return makeDateTime(kTimeOnlyDate, *t);
    }
    if (const auto m = dateTime.match(s); m.hasMatch()) {
        const int year = m.capturedView(1).toInt();
        const bool kanji = m.capturedView(2).isEmpty();
        const int month = (kanji ? m.capturedView(5) : m.capturedView(3)).toInt();
        const int day = (kanji ? m.capturedView(6) : m.capturedView(4)).toInt();
        const QDate date(year, month, day);
        if (!date.isValid())
            return std::nullopt;
        QTime time(0, 0);
        if (m.capturedLength(7) > 0) {
            const auto t = readTime(m.capturedView(7), m.capturedView(8), m.capturedView(9));
            if (!t)
                return std::nullopt;
            time = *t;
        }
        return makeDateTime(date, time);
    }
    // Whatever else the locale itself calls a short date (with a four-digit
    // year, as shortDate writes it), optionally followed by a time.
    static const QRegularExpression trailingTime(
        QStringLiteral(R"re([ T]+(\d{1,2}):(\d{2})(?::(\d{2}))?$)re"));
    QString datePart = s;
    QTime time(0, 0);
    if (const auto m = trailingTime.match(s); m.hasMatch()) {
        const auto t = readTime(m.capturedView(1), m.capturedView(2), m.capturedView(3));
        if (!t)
            return std::nullopt;
        time = *t;
        datePart = s.left(m.capturedStart());
    }
    const QLocale locale;
    const QDate date = locale.toDate(datePart, shortDateFormat(locale));
    if (date.isValid())
        return makeDateTime(date, time);
    return std::nullopt;
}

bool isDate(const QString& text)
{
    return readDate(text).has_value();
}

QString shortDate(const QDateTime& value)
{
    if (!value.isValid())
        return QString();
    const QLocale locale;
    return locale.toString(value.date(), shortDateFormat(locale));
}

QString timeText(const QTime& time)
{
    return time.toString(QStringLiteral("H:mm:ss"));
}

QString generalDate(const QDateTime& value)
{
    if (!value.isValid())
        return QString();
    if (holdsOnlyTime(value))
        return timeText(value.time());
    const QString date = shortDate(value);
    if (value.time() == QTime(0, 0))
        return date;
    return date + u' ' + timeText(value.time());
}

QDateTime addDay(const QDateTime& value)
{
    return value.addDays(1);
}

QString plainText(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return generalDate(value.toDateTime());
    case QMetaType::QDate:
        return generalDate(makeDateTime(value.toDate()));
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double: {
        const double d = value.toDouble();
        return QString::number(d, 'g', 15);
    }
    default:
        return value.toString();
    }
}

} // namespace velmora::conv
