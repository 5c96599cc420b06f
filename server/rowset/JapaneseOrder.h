#pragma once

// The order a Japanese reader expects of texts, as the Japanese industrial
// standard sets it and the locale library's "ja" collation carries it out:
// - first the reading: hiragana and katakana alike, voiced and semi-voiced
//   kana as their plain kana, small kana as large ones, the long vowel mark
//   as the vowel it lengthens (ぼーる reads ほおる), full and half width
//   alike, case alike; Latin, then kana, then kanji;
// - then, for equal readings, plain before voiced before semi-voiced kana,
//   small before large kana, the long vowel mark before the vowel it stands
//   for;
// - then hiragana before katakana.
// Texts that differ only in case or in full and half width are equal in it:
// they keep their natural order.
// Sorting a list, placing a patched row in it and comparing texts in Find
// all go through this one order.

#include <QStringView>
#include <string>
#include <string_view>

namespace velmora::rowset {

// Appends the order key of `text` to `out`: keys compare bytewise (as
// std::string_view does, a prefix first) exactly as their texts compare in
// the order. Texts the order cannot tell apart have equal keys.
void appendOrderKey(std::u16string_view text, std::string& out);
std::string orderKey(QStringView text);

// a against b in the order: negative, 0 or positive; for texts, the same
// answer as comparing their keys.
int compareKeys(std::string_view a, std::string_view b);
int compareInOrder(std::u16string_view a, std::u16string_view b);
int compareInOrder(QStringView a, QStringView b);

// `text` case folded as the order and the filters fold it, into `folded`;
// false (and `folded` unspecified) when the library cannot.
bool foldCase(std::u16string_view text, std::u16string& folded);

} // namespace velmora::rowset
