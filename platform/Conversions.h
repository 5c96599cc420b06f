#pragma once

// The locale conversions every tier shares: reading what a user typed as a
// number or a date, writing dates in the short and general forms, and
// rounding to a 32-bit integer. They follow QLocale(), the application's
// default locale, which the application sets to Japanese, Japan at start.
//
// Date-time values are wall-clock values: a QDateTime in Qt::UTC used only
// as a carrier so that no time-zone rule can shift them. A value that holds
// only a time of day carries the date kTimeOnlyDate.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QVariant>
#include <optional>

namespace velmora::conv {

inline const QDate kTimeOnlyDate{1899, 12, 30};

// Whether `text` reads as a number: blanks around, an optional sign, digits
// with thousands separators, a decimal point and an exponent.
bool isNumeric(const QString& text);
std::optional<double> readNumber(const QString& text);

// Rounds to a 32-bit signed integer, halves to even. Empty when the value is
// not finite or lies outside the 32-bit range.
std::optional<qint32> roundToInt32(double value);
// readNumber followed by roundToInt32.
std::optional<qint32> readInt32(const QString& text);

// Whether `text` reads as a date, a date and time, or a time alone: yyyy/M/d,
// yyyy-M-d, the kanji form, or the locale's short form with a four-digit
// year; a two-digit year is refused rather than put in some century.
bool isDate(const QString& text);
std::optional<QDateTime> readDate(const QString& text);

// A wall-clock value from a date and a time (the carrier described above).
QDateTime makeDateTime(QDate date, QTime time = QTime(0, 0));
bool holdsOnlyTime(const QDateTime& value);

// The locale's short date form (Japanese: yyyy/MM/dd), always with a
// four-digit year so that readDate reads it back as the same date.
QString shortDate(const QDateTime& value);
// The short date, then a space and H:mm:ss when the time is not midnight; a
// value holding only a time shows only the time.
QString generalDate(const QDateTime& value);
QString timeText(const QTime& time);

QDateTime addDay(const QDateTime& value);

// A server value as plain text: a text unchanged, a number in decimal without
// grouping, a Boolean as True/False, a date in the general form, Null empty.
QString plainText(const QVariant& value);

} // namespace velmora::conv
