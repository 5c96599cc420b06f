#include "JapaneseOrder.h"

#include <array>

namespace velmora::rowset {

namespace {

constexpr char16_t kFirstKana = 0x3041; // ぁ
constexpr char16_t kLastKana = 0x3096;  // ゖ
constexpr char16_t kLongVowel = 0x30FC; // ー

// Per hiragana from ぁ to ゖ: the plain large kana it reads as, and the
// vowel that a following long vowel mark stands for (0 for none, as ん).
struct KanaReading {
    char16_t plain;
    char16_t vowel;
    quint8 mark; // a Mark
};

// What tells apart kana of one reading, in the order they sort.
enum Mark : quint8 { Plain, Small, Voiced, SemiVoiced, Lengthened };

std::array<KanaReading, kLastKana - kFirstKana + 1> makeKanaReadings()
{
    std::array<KanaReading, kLastKana - kFirstKana + 1> table{};
    for (char16_t c = kFirstKana; c <= kLastKana; ++c)
        table[c - kFirstKana] = {c, 0, Plain};
    auto set = [&](char16_t c, char16_t plain, Mark mark) {
        table[c - kFirstKana].plain = plain;
        table[c - kFirstKana].mark = mark;
    };
    // Small kana read as their large forms.
    for (const auto& [small, large] :
         std::initializer_list<std::pair<char16_t, char16_t>>{{u'ぁ', u'あ'},
                                                              {u'ぃ', u'い'},
                                                              {u'ぅ', u'う'},
                                                              {u'ぇ', u'え'},
                                                              {u'ぉ', u'お'},
                                                              {u'っ', u'つ'},
                                                              {u'ゃ', u'や'},
                                                              {u'ゅ', u'ゆ'},
                                                              {u'ょ', u'よ'},
                                                              {u'ゎ', u'わ'},
                                                              {u'ゕ', u'か'},
                                                              {u'ゖ', u'け'}})
        set(small, large, Small);
    // Voiced and semi-voiced kana read as the plain kana they decompose to.
    for (char16_t c = kFirstKana; c <= kLastKana; ++c) {
        const QString d = QChar(c).decomposition();
        if (d.size() == 2 && (d[1].unicode() == 0x3099 || d[1].unicode() == 0x309A))
            set(c, d[0].unicode(), d[1].unicode() == 0x3099 ? Voiced : SemiVoiced);
    }
    // The vowel of each plain kana, row by row of the syllabary.
    const std::u16string_view rows[] = {
        u"あいうえお", u"かきくけこ", u"さしすせそ", u"たちつてと",
        u"なにぬねの", u"はひふへほ", u"まみむめも", u"らりるれろ",
    };
    const char16_t vowels[] = {u'あ', u'い', u'う', u'え', u'お'};
    for (const std::u16string_view row : rows)
        for (size_t i = 0; i < row.size(); ++i)
            table[row[i] - kFirstKana].vowel = vowels[i];
    for (const auto& [kana, vowel] :
         std::initializer_list<std::pair<char16_t, char16_t>>{{u'や', u'あ'},
                                                              {u'ゆ', u'う'},
                                                              {u'よ', u'お'},
                                                              {u'わ', u'あ'},
                                                              {u'ゐ', u'い'},
                                                              {u'ゑ', u'え'},
                                                              {u'を', u'お'}})
        table[kana - kFirstKana].vowel = vowel;
    for (char16_t c = kFirstKana; c <= kLastKana; ++c)
        table[c - kFirstKana].vowel = table[table[c - kFirstKana].plain - kFirstKana].vowel;
    return table;
}

const std::array<KanaReading, kLastKana - kFirstKana + 1>& kanaReadings()
{
    static const auto table = makeKanaReadings();
    return table;
}

// Katakana as hiragana; everything else as it is.
char16_t asHiragana(char16_t c)
{
    return c >= 0x30A1 && c <= 0x30F6 ? char16_t(c - 0x60) : c;
}

bool isCombiningVoiceMark(char16_t c)
{
    return c == 0x3099 || c == 0x309A;
}

} // namespace

QString foldedText(const QString& text)
{
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        // Half-width katakana and full-width Latin letters and digits.
        if (c >= 0xFF01 && c <= 0xFFEF)
            return text.normalized(QString::NormalizationForm_KC).toCaseFolded();
    }
    return text.toCaseFolded();
}

void appendReading(std::u16string_view folded, std::u16string& out)
{
    const auto& table = kanaReadings();
    char16_t vowel = 0;
    for (const char16_t unit : folded) {
        const char16_t c = asHiragana(unit);
        if (c >= kFirstKana && c <= kLastKana) {
            const KanaReading& reading = table[c - kFirstKana];
            out.push_back(reading.plain);
            vowel = reading.vowel;
        } else if (c == kLongVowel && vowel != 0) {
            out.push_back(vowel);
        } else if (isCombiningVoiceMark(c)) {
            // Read as part of the kana before it.
        } else {
            out.push_back(c);
            vowel = 0;
        }
    }
}

namespace {

// The marks of a folded text in reading order, one per unit of its reading.
class Marks {
public:
    explicit Marks(std::u16string_view folded) : m_text(folded) {}
    // The next mark; false at the end.
    bool next(quint8& mark)
    {
        const auto& table = kanaReadings();
        while (m_at < m_text.size()) {
            const char16_t c = asHiragana(m_text[m_at++]);
            if (c >= kFirstKana && c <= kLastKana) {
                m_vowel = table[c - kFirstKana].vowel != 0;
                mark = table[c - kFirstKana].mark;
                return true;
            }
            if (isCombiningVoiceMark(c))
                continue;
            mark = c == kLongVowel && m_vowel ? quint8(Lengthened) : quint8(Plain);
            m_vowel = false;
            return true;
        }
        return false;
    }

private:
    std::u16string_view m_text;
    size_t m_at = 0;
    bool m_vowel = false;
};

} // namespace

int compareMarks(std::u16string_view a, std::u16string_view b)
{
    // Equal readings have as many marks; the first that differs decides.
    Marks ma(a), mb(b);
    quint8 x = 0, y = 0;
    while (ma.next(x) && mb.next(y))
        if (x != y)
            return x < y ? -1 : 1;
    return a.compare(b); // hiragana before katakana
}

} // namespace velmora::rowset
