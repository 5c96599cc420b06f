#pragma once

// The characters a reader sees in a text, for code that fills lines or cuts
// texts by character: a surrogate pair, and a character followed by its
// variation selectors (葛 with U+E0100), combining marks (か with the
// combining voiced mark) or a zero-width joiner and what it joins, are one
// character and must never be parted.

#include <QString>

namespace velmora {

struct TextCharacter {
    char32_t base = 0; // the first code point; what decides the width
    qsizetype end = 0; // index just past the character
};

// The character starting at `from` (0 <= from < text.size()).
TextCharacter characterAt(const QString& text, qsizetype from);

} // namespace velmora
