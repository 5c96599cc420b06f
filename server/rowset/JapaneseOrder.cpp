#include "JapaneseOrder.h"

#include "ComponentError.h"

#include <QString>
#include <algorithm>
#include <memory>
#include <unicode/ucol.h>
#include <unicode/ustring.h>

namespace velmora::rowset {

bool foldCase(std::u16string_view text, std::u16string& folded)
{
    UErrorCode status = U_ZERO_ERROR;
    folded.resize(text.size() + 8);
    int32_t length = u_strFoldCase(reinterpret_cast<UChar*>(folded.data()), int32_t(folded.size()),
                                   reinterpret_cast<const UChar*>(text.data()),
                                   int32_t(text.size()), U_FOLD_CASE_DEFAULT, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        folded.resize(size_t(length));
        length = u_strFoldCase(reinterpret_cast<UChar*>(folded.data()), int32_t(folded.size()),
                               reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()),
                               U_FOLD_CASE_DEFAULT, &status);
    }
    if (U_FAILURE(status))
        return false;
    folded.resize(size_t(length));
    return true;
}

namespace {

struct CollatorCloser {
    void operator()(UCollator* c) const { ucol_close(c); }
};

// One collator per thread: a collator is opened once (its rules come from
// the library's data) and is not to be shared between threads.
UCollator* collator()
{
    thread_local const std::unique_ptr<UCollator, CollatorCloser> japanese = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UCollator, CollatorCloser> c(ucol_open("ja", &status));
        // Hiragana and katakana differ at the fourth level only.
        if (U_SUCCESS(status))
            ucol_setAttribute(c.get(), UCOL_STRENGTH, UCOL_QUATERNARY, &status);
        if (U_FAILURE(status) || !c)
            throw ComponentError(
                QStringLiteral("日本語の並び順を用意できません: %1").arg(u_errorName(status)));
        return c;
    }();
    return japanese.get();
}

std::u16string_view view(QStringView text)
{
    return {reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())};
}

bool isHalfWidthKana(char16_t c)
{
    return c >= 0xFF61 && c <= 0xFF9F;
}

// The text as the collator is given it, in `folded`: case folded, so that
// texts equal ignoring case tie (and keep their natural order); and half
// width katakana as full width, so that a separate half width voicing mark
// joins its kana (ﾎﾞｰﾙ reads as ボール, its long vowel mark included).
void fold(std::u16string_view text, std::u16string& folded)
{
    if (!foldCase(text, folded)) {
        folded.assign(text);
        return;
    }
    if (std::none_of(folded.begin(), folded.end(), isHalfWidthKana))
        return;
    std::u16string wide;
    for (size_t i = 0; i < folded.size();) {
        size_t end = i;
        while (end < folded.size() && isHalfWidthKana(folded[end]))
            ++end;
        if (end == i) {
            wide.push_back(folded[i++]);
            continue;
        }
        const QString run = QString::fromUtf16(folded.data() + i, qsizetype(end - i))
                                .normalized(QString::NormalizationForm_KC);
        wide.append(reinterpret_cast<const char16_t*>(run.utf16()), size_t(run.size()));
        i = end;
    }
    folded = std::move(wide);
}

} // namespace

void appendOrderKey(std::u16string_view text, std::string& out)
{
    UCollator* c = collator();
    thread_local std::u16string folded;
    fold(text, folded);
    const size_t at = out.size();
    // A key takes a few bytes per character; the first guess is nearly
    // always enough.
    size_t room = 4 * folded.size() + 16;
    for (;;) {
        out.resize(at + room);
        const int32_t length = ucol_getSortKey(
            c, reinterpret_cast<const UChar*>(folded.data()), int32_t(folded.size()),
            reinterpret_cast<uint8_t*>(out.data() + at), int32_t(room));
        if (length <= 0) {
            out.resize(at);
            return;
        }
        if (size_t(length) <= room) {
            out.resize(at + size_t(length) - 1); // without the terminating zero
            return;
        }
        room = size_t(length);
    }
}

std::string orderKey(QStringView text)
{
    std::string key;
    appendOrderKey(view(text), key);
    return key;
}

int compareKeys(std::string_view a, std::string_view b)
{
    return a.compare(b);
}

int compareInOrder(std::u16string_view a, std::u16string_view b)
{
    // The library compares as it would the keys, stopping at the first
    // difference: much quicker than two keys for a single comparison.
    UCollator* c = collator();
    thread_local std::u16string x, y;
    fold(a, x);
    fold(b, y);
    return ucol_strcoll(c, reinterpret_cast<const UChar*>(x.data()), int32_t(x.size()),
                        reinterpret_cast<const UChar*>(y.data()), int32_t(y.size()));
}

int compareInOrder(QStringView a, QStringView b)
{
    return compareInOrder(view(a), view(b));
}

} // namespace velmora::rowset
