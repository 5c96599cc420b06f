/*
 * Decides which code points a reader can see, and words two refusals. hasVisibleText() and
 * invisibleRanges() both ask isInvisible(), so a change there alters both together.
 */
#include "FieldRules.h"

#include <QChar>

namespace velmora::FieldRules {

namespace {
// The unassigned code points come from Qt's Unicode tables, so a Qt with newer tables can change
// the answer and with it the ranges.
bool isInvisible(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_NotAssigned:
        return true;
    default:
        // U+FFFE and U+FFFF are no characters at all; variation selectors
        // and the Hangul fillers show nothing by themselves.
        return QChar::isNonCharacter(c) || (c >= 0xFE00 && c <= 0xFE0F) ||
               (c >= 0xE0100 && c <= 0xE01EF) || c == 0x115F || c == 0x1160 || c == 0x3164 ||
               c == 0xFFA0;
    }
}
} // namespace

bool hasVisibleText(QStringView text)
{
    // Working on whole code points keeps a kanji beyond U+FFFF from being judged as two
    // surrogates. An empty text has nothing visible.
    for (char32_t c : text.toUcs4())
        if (!isInvisible(c))
            return true;
    return false;
}

QList<std::pair<char32_t, char32_t>> invisibleRanges()
{
    QList<std::pair<char32_t, char32_t>> ranges;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // Surrogates never reach a stored text; they are no characters.
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        if (!isInvisible(c))
            continue;
        // Joins neighbours into one range: the controls U+0000 to U+001F and the space U+0020
        // become a single entry, closed by the visible U+0021.
        if (!ranges.isEmpty() && ranges.last().second + 1 == c)
            ranges.last().second = c;
        else
            ranges.append({c, c});
    }
    return ranges;
}

QString sumOutOfRange(const QString& productId, bool backOrder)
{
    return QStringLiteral("製品番号 %1 の%2が %3 から %4 の範囲を超えるため、この変更はできません")
        .arg(productId, backOrder ? QStringLiteral("受注残") : QStringLiteral("在庫数"))
        .arg(FieldRules::kSumMin)
        .arg(FieldRules::kSumMax);
}

QString confirmedNotDeleted()
{
    return QStringLiteral("入庫施行ずみのデータは削除できません");
}

} // namespace velmora::FieldRules
