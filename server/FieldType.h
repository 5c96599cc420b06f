#pragma once

namespace velmora {

// Column type codes of a row set, as the windows test them.
namespace FieldType {
inline constexpr int Integer = 3;    // 32-bit signed integer (qint32)
inline constexpr int Currency = 6;   // whole yen (qint64)
inline constexpr int Boolean = 11;   // bool
inline constexpr int Char = 129;     // text
inline constexpr int WChar = 130;    // text
inline constexpr int DateTime = 135; // wall-clock QDateTime (see Conversions.h)
inline constexpr int VarChar = 200;  // text
inline constexpr int VarWChar = 202; // text, what the components deliver

constexpr bool isText(int type)
{
    return type == Char || type == WChar || type == VarChar || type == VarWChar;
}
} // namespace FieldType

} // namespace velmora
