#pragma once

// The order a Japanese reader expects of texts, worked out without a locale
// library so that a sort key costs a pass over the text:
// - first the reading: hiragana and katakana alike, voiced and semi-voiced
//   kana as their plain kana, small kana as large ones, the long vowel mark
//   as the vowel it lengthens (ぼーる reads ほおる), full and half width alike,
//   case folded;
// - then, for equal readings, the marks: plain before small before voiced
//   before semi-voiced kana, an explicit vowel before the long vowel mark;
// - then hiragana before katakana.
// Kanji have no reading here and follow the kana by code point, as in a
// character table; the readings column is what a Japanese list sorts by.

#include <QString>
#include <string>
#include <string_view>

namespace velmora::rowset {

// Full and half width unified (only where a text holds such characters, as
// few do) and case folded: the last tie-break, and what the others read.
QString foldedText(const QString& text);

// The reading of a folded text, appended to `out`.
void appendReading(std::u16string_view folded, std::u16string& out);

// For two folded texts whose readings are equal: <0, 0 or >0.
int compareMarks(std::u16string_view a, std::u16string_view b);

} // namespace velmora::rowset
