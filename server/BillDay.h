#pragma once

// The closing day of a customer's invoices as the server reads it. The
// customer editor asks the same question before it saves anything, so that
// a closing day the server would refuse never leaves the rest of a change
// stored without it.

#include "Conversions.h"

#include <QString>
#include <QVariant>
#include <cmath>
#include <optional>

namespace velmora::billday {

inline QString invalidMessage()
{
    return QStringLiteral("締め日は空欄にするか 1 から 31 までの日を入力してください");
}

// Null for an empty text, the day for 1 to 31; nothing for anything else.
inline std::optional<QVariant> read(const QString& text)
{
    if (text.trimmed().isEmpty())
        return QVariant();
    const auto value = conv::readNumber(text);
    if (!value || !std::isfinite(*value) || std::floor(*value) != *value || *value < 1 ||
        *value > 31)
        return std::nullopt;
    return QVariant(qint32(*value));
}

} // namespace velmora::billday
