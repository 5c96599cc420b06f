#pragma once

// Turning what the database hands back into the values the row sets and
// out-values carry: Null stays a null QVariant, integers become qint32,
// amounts qint64, flags bool.

#include "ComponentError.h"

#include <QString>
#include <QVariant>

namespace velmora::sqlvalue {

// A text argument as stored: an empty text is a text, never Null.
inline QString stored(const QString& t)
{
    return t.isNull() ? QStringLiteral("") : t;
}

inline QVariant text(const QVariant& v)
{
    return v.isNull() ? QVariant() : QVariant(v.toString());
}

inline QVariant int32(const QVariant& v)
{
    return v.isNull() ? QVariant() : QVariant(qint32(v.toLongLong()));
}

// A value handed out as a 32-bit integer (a sum, a list's column):
// reported, never wrapped, when it does not fit.
inline qint32 fitting32(qint64 value, const QString& what)
{
    if (value != qint64(qint32(value)))
        throw ComponentError(QStringLiteral("%1 の値 %2 は表示できる範囲（-2147483648 から "
                                            "2147483647）を超えています")
                                 .arg(what, QString::number(value)));
    return qint32(value);
}

inline QVariant sum32(const QVariant& v, const QString& what)
{
    return v.isNull() ? QVariant() : QVariant(fitting32(v.toLongLong(), what));
}

inline QVariant int64(const QVariant& v)
{
    return v.isNull() ? QVariant() : QVariant(qint64(v.toLongLong()));
}

inline QVariant flag(const QVariant& v)
{
    return v.isNull() ? QVariant() : QVariant(v.toLongLong() != 0);
}

} // namespace velmora::sqlvalue
