#include "TextUnits.h"

namespace velmora {

namespace {

char32_t codePointAt(const QString& text, qsizetype i, qsizetype& length)
{
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        length = 2;
        return QChar::surrogateToUcs4(c, text[i + 1]);
    }
    length = 1;
    return c.unicode();
}

bool extends(char32_t c)
{
    if ((c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF))
        return true; // variation selectors
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

constexpr char32_t kZeroWidthJoiner = 0x200D;

} // namespace

TextCharacter characterAt(const QString& text, qsizetype from)
{
    qsizetype length = 0;
    TextCharacter ch;
    ch.base = codePointAt(text, from, length);
    qsizetype i = from + length;
    while (i < text.size()) {
        const char32_t next = codePointAt(text, i, length);
        if (next == kZeroWidthJoiner && i + length < text.size()) {
            i += length;
            codePointAt(text, i, length); // the joined character
            i += length;
        } else if (extends(next)) {
            i += length;
        } else {
            break;
        }
    }
    ch.end = i;
    return ch;
}

} // namespace velmora
