#pragma once

// The server's reading of the texts the client sends. Each function returns
// the value to store or throws ComponentError with a Japanese description.

#include "FieldRules.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <optional>
#include <utility>

namespace velmora::validation {

// A name that shows something: neither empty nor made only of spaces,
// zero-width and other invisible characters. Stored as typed.
QString requireName(const QString& text, const QString& what);
// Any other text argument, stored exactly as typed (an empty text is a text,
// never Null). Refused when it holds a lone surrogate, which UTF-8 cannot
// store and which would otherwise come back as another character, or a NUL,
// which the server would cut the text at; and when it is longer than
// FieldRules allows.
QString storedText(const QString& text, const QString& what);
QString storedMemo(const QString& text, const QString& what);
using FieldRules::hasVisibleText;
// A whole amount of yen >= 0, thousands separators allowed; read exactly,
// never through a double, up to the largest 64-bit integer.
qint64 readPrice(const QString& text);
// A whole number read exactly; empty when the text is no whole number or
// does not fit in 64 bits.
std::optional<qint64> readWholeInt64(const QString& text);
// A scheduled date (a time of day alone is not one).
QDateTime readScheduledDate(const QString& text);
// A whole number in 32 bits.
qint32 readQuantity(const QString& text);
// Empty (Null) or a day of the month 1-31.
QVariant readBillDay(const QString& text);

using FieldRules::confirmedNotDeleted;
using FieldRules::sumOutOfRange;

// A filter bound: Null for none; otherwise a date the conversions read. An
// end bound given without a time of day reaches to the end of that day.
QVariant readBound(const QVariant& bound, bool isEnd, const QString& what);

} // namespace velmora::validation
