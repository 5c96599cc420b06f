#pragma once

// The server's reading of the texts the client sends. Each function returns
// the value to store or throws ComponentError with a Japanese description.

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace velmora::validation {

// A name that is not blank; stored as typed.
QString requireName(const QString& text, const QString& what);
// A whole amount of yen >= 0, thousands separators allowed.
qint64 readPrice(const QString& text);
// A scheduled date (a time of day alone is not one).
QDateTime readScheduledDate(const QString& text);
// A whole number in 32 bits.
qint32 readQuantity(const QString& text);
// Empty (Null) or a day of the month 1-31.
QVariant readBillDay(const QString& text);

// A filter bound: Null for none; otherwise a date the conversions read. An
// end bound given without a time of day reaches to the end of that day.
QVariant readBound(const QVariant& bound, bool isEnd, const QString& what);

} // namespace velmora::validation
