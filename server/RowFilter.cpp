/*
 * Keeps a live list of the row set positions whose shown texts contain a typed text. Shown texts
 * are folded into one pool under ids, and each row keeps one id per column, filed by its natural
 * index, so a search runs over the pool and rows only look up hit flags. prepare() may fill these
 * tables ahead of time; setText() fills in what is left, marks the hits and builds the shown
 * positions. After that the row set's signals patch those positions in place. While the needle is
 * empty, positions map to themselves and the signals are ignored.
 */
#include "RowFilter.h"

#include "ComponentError.h"
#include "JapaneseOrder.h"

#include <QElapsedTimer>
#include <algorithm>
#include <memory>
#include <string_view>
#include <unicode/ustring.h>
#include <unicode/utrans.h>

namespace velmora {

namespace {

struct TransliteratorCloser {
    void operator()(UTransliterator* t) const { utrans_close(t); }
};

// Half width kana to full width first, so that a separate voicing mark
// joins its kana; then katakana as hiragana; then full width Latin, digits
// and signs back to ASCII. One per thread: a transliterator is not to be
// shared between threads.
UTransliterator* folder()
{
    // Opened on a thread's first call. If opening throws, the variable stays uninitialised and the
    // next call tries again.
    thread_local const std::unique_ptr<UTransliterator, TransliteratorCloser> t = [] {
        static const char16_t kId[] =
            u"Halfwidth-Fullwidth; Katakana-Hiragana; Fullwidth-Halfwidth";
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UTransliterator, TransliteratorCloser> opened(utrans_openU(
            reinterpret_cast<const UChar*>(kId), -1, UTRANS_FORWARD, nullptr, 0, nullptr, &status));
        if (U_FAILURE(status) || !opened)
            throw ComponentError(QStringLiteral("絞り込みの文字の変換を用意できません: %1")
                                     .arg(u_errorName(status)));
        return opened;
    }();
    return t.get();
}

// Characters none of the three steps change: the transliteration, by far the
// dearest part, is skipped for texts of only these.
bool unchangedByWidthOrKana(char16_t c)
{
    return c < 0x80 || (c >= 0x3041 && c <= 0x3096) || (c >= 0x4E00 && c <= 0x9FFF);
}

// The text is replaced only when the call returns true; otherwise it stays as it was.
void foldCase(std::u16string& text)
{
    std::u16string folded;
    if (rowset::foldCase(text, folded))
        text = std::move(folded);
}

// The needle and the pooled texts both pass through here, which is what makes a plain substring
// search between them valid.
std::u16string folded(QStringView text)
{
    std::u16string out(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
    if (!std::all_of(out.begin(), out.end(), unchangedByWidthOrKana)) {
        // The steps may lengthen a text (a full width kana for each half
        // width one with its mark is never longer, but the room is cheap).
        int32_t length = int32_t(out.size());
        // Both length and limit are read and written by the call: they go in as the text's length,
        // and length comes back as that of the result.
        int32_t limit = length;
        out.resize(out.size() * 2 + 16);
        UErrorCode status = U_ZERO_ERROR;
        utrans_transUChars(folder(), reinterpret_cast<UChar*>(out.data()), &length,
                           int32_t(out.size()), 0, &limit, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR || U_FAILURE(status)) {
            // The buffer may be half converted by now, so it is filled again from the source; such
            // a text is still case folded below.
            out.assign(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
        } else {
            out.resize(size_t(length));
        }
    }
    foldCase(out);
    // A zero ends each text in the filter's pool.
    std::erase(out, u'\0');
    return out;
}

QString defaultCellText(int, const QVariant& value)
{
    return value.isNull() ? QString() : value.toString();
}

} // namespace

QString foldForFilter(QStringView text)
{
    const std::u16string f = folded(text);
    return QString::fromUtf16(f.data(), qsizetype(f.size()));
}

// m_rowText takes its size from m_columns, which is initialised before it; the parameter has been
// moved from by then.
RowFilter::RowFilter(RowSet* rowSet, QList<int> columns, CellText cellText, QObject* parent)
    : QObject(parent), m_rowSet(rowSet), m_columns(std::move(columns)),
      m_cellText(cellText ? std::move(cellText) : CellText(defaultCellText)),
      m_rowText(size_t(m_columns.size()))
{
    connect(m_rowSet, &RowSet::RowInserted, this, &RowFilter::inserted);
    connect(m_rowSet, &RowSet::RowRemoved, this, &RowFilter::removed);
    connect(m_rowSet, &RowSet::RowChanged, this, &RowFilter::changed);
    connect(m_rowSet, &RowSet::Reordered, this, &RowFilter::reordered);
}

RowFilter::~RowFilter() = default;

int RowFilter::count() const
{
    return isActive() ? int(m_shown.size()) : m_rowSet->RecordCount();
}

int RowFilter::sourcePosition(int shown) const
{
    if (!isActive())
        return shown >= 0 && shown < m_rowSet->RecordCount() ? shown : -1;
    return shown >= 0 && size_t(shown) < m_shown.size() ? m_shown[size_t(shown)] : -1;
}

int RowFilter::shownPosition(int position) const
{
    if (!isActive())
        return position >= 0 && position < m_rowSet->RecordCount() ? position : -1;
    // m_shown is ascending, so a binary search does: with {2, 5}, position 5 gives 1 and position
    // 4 gives -1.
    const auto it = std::lower_bound(m_shown.begin(), m_shown.end(), position);
    return it != m_shown.end() && *it == position ? int(it - m_shown.begin()) : -1;
}

// With {2, 5} shown, position 3 gives 1 and position 6 gives 2, which is count().
int RowFilter::shownFrom(int position) const
{
    if (!isActive())
        return std::clamp(position, 0, m_rowSet->RecordCount());
    return int(std::lower_bound(m_shown.begin(), m_shown.end(), position) - m_shown.begin());
}

quint32 RowFilter::textId(int column, int position)
{
    const QString shown =
        m_cellText(m_columns[column], m_rowSet->value(position, m_columns[column]));
    // Looked up by the unfolded text, so a repeated text is not folded again; two texts that
    // merely fold alike get separate ids.
    const auto found = m_ids.constFind(shown);
    if (found != m_ids.cend())
        return found.value();
    // The id is the index into both m_starts and m_hit, so the two must grow together.
    const quint32 id = quint32(m_starts.size());
    m_ids.insert(shown, id);
    m_starts.push_back(quint32(m_pool.size()));
    m_pool += folded(shown);
    m_pool.push_back(u'\0');
    m_hit.push_back(0);
    // A text first met through a patch is tested here, since patches do not run searchAll().
    if (isActive() && textMatches(id)) {
        m_hit[id] = 1;
        m_hitIds.push_back(id);
    }
    return id;
}

// Ids are filed by natural index, which a sort leaves alone, and a row already read is not read
// again. This must run before rowMatches() for the same row, which uses the ids unchecked.
void RowFilter::learnRow(int position, int natural)
{
    for (int c = 0; c < m_columns.size(); ++c) {
        std::vector<quint32>& ids = m_rowText[size_t(c)];
        if (size_t(natural) >= ids.size())
            ids.resize(size_t(natural) + 1, kNone);
        if (ids[size_t(natural)] == kNone)
            ids[size_t(natural)] = textId(c, position);
    }
}

bool RowFilter::rowMatches(int natural) const
{
    for (const std::vector<quint32>& ids : m_rowText)
        if (m_hit[ids[size_t(natural)]])
            return true;
    return false;
}

bool RowFilter::textMatches(quint32 id) const
{
    // The view ends at the zero that closes the text, so a match cannot run on into the next one.
    const std::u16string_view text(m_pool.data() + m_starts[id]);
    return text.find(m_needle) != std::u16string_view::npos;
}

void RowFilter::rebuildPositions()
{
    const int count = m_rowSet->RecordCount();
    m_natural.resize(size_t(count));
    for (int p = 0; p < count; ++p) {
        const int natural = m_rowSet->bookmarkAt(p).toInt();
        m_natural[size_t(p)] = natural;
        learnRow(p, natural);
    }
    m_ids = {};
}

void RowFilter::searchAll()
{
    std::fill(m_hit.begin(), m_hit.end(), 0);
    m_hitIds.clear();
    const std::u16string_view pool(m_pool);
    size_t from = 0;
    for (;;) {
        const size_t at = pool.find(m_needle, from);
        if (at == std::u16string_view::npos)
            break;
        // The needle holds no zero, so a hit lies inside one text.
        const auto next = std::upper_bound(m_starts.begin(), m_starts.end(), quint32(at));
        const quint32 id = quint32(next - m_starts.begin()) - 1;
        m_hit[id] = 1;
        m_hitIds.push_back(id);
        if (next == m_starts.end())
            break;
        // Going on from the next text enters each id in m_hitIds once, however often the needle
        // occurs in it.
        from = *next;
    }
}

// Tests only the texts that matched the previous needle, so it is right only when the new needle
// contains that one.
void RowFilter::narrowHits()
{
    std::erase_if(m_hitIds, [this](quint32 id) {
        if (textMatches(id))
            return false;
        m_hit[id] = 0;
        return true;
    });
}

void RowFilter::showAll()
{
    m_shown.clear();
    for (int p = 0; p < int(m_natural.size()); ++p)
        if (rowMatches(m_natural[size_t(p)]))
            m_shown.push_back(p);
}

bool RowFilter::prepare(int budgetMs)
{
    QElapsedTimer clock;
    clock.start();
    // A patch meanwhile may move rows past the mark: one skipped is read when
    // the filter is first used, one read twice keeps its ids.
    while (m_prepared < m_rowSet->RecordCount()) {
        learnRow(m_prepared, m_rowSet->bookmarkAt(m_prepared).toInt());
        ++m_prepared;
        // The clock is read once per 256 rows, so even a budget of 0 makes progress; m_prepared
        // lets the next call resume here.
        if (m_prepared % 256 == 0 && clock.elapsed() >= budgetMs)
            return false;
    }
    if (!isActive())
        m_ids = {}; // every row has its ids now; see rebuildPositions()
    return true;
}

void RowFilter::setText(const QString& text)
{
    std::u16string needle = folded(text);
    // Texts that fold alike, such as Ａ１ and A1, show the same rows: only the text is kept and no
    // signal is raised.
    if (needle == m_needle) {
        m_text = text;
        return;
    }
    // Must be read before m_needle is replaced, as isActive() looks at the needle.
    const bool wasActive = isActive();
    // A text that contains the last one can only leave out more rows.
    const bool narrows = wasActive && needle.find(m_needle) != std::u16string::npos;
    m_text = text;
    m_needle = std::move(needle);
    if (!isActive()) {
        m_natural.clear();
        m_shown.clear();
        Q_EMIT Changed();
        return;
    }
    // Patches and sorts are ignored while inactive, so the natural indexes have to be read afresh.
    if (!wasActive)
        rebuildPositions();
    if (narrows) {
        // The hit flags must be brought up to date first, because rowMatches() reads them.
        narrowHits();
        std::erase_if(m_shown, [this](int p) { return !rowMatches(m_natural[size_t(p)]); });
    } else {
        searchAll();
        showAll();
    }
    Q_EMIT Changed();
}

void RowFilter::inserted(int position)
{
    if (!isActive())
        return;
    const int natural = m_rowSet->bookmarkAt(position).toInt();
    m_natural.insert(m_natural.begin() + position, natural);
    learnRow(position, natural);
    // With {2, 5} shown, a row coming in at 3 turns 5 into 6, and if it matches the list becomes
    // {2, 3, 6}.
    auto it = std::lower_bound(m_shown.begin(), m_shown.end(), position);
    for (auto later = it; later != m_shown.end(); ++later)
        ++*later;
    if (rowMatches(natural))
        m_shown.insert(it, position);
    Q_EMIT Changed();
}

void RowFilter::removed(int position)
{
    if (!isActive())
        return;
    // With {2, 5, 7} shown, removing position 5 leaves {2, 6}.
    m_natural.erase(m_natural.begin() + position);
    auto it = std::lower_bound(m_shown.begin(), m_shown.end(), position);
    if (it != m_shown.end() && *it == position)
        it = m_shown.erase(it);
    for (; it != m_shown.end(); ++it)
        --*it;
    Q_EMIT Changed();
}

void RowFilter::changed(int position)
{
    if (!isActive())
        return;
    // A replaced row has a new natural index, so its texts are learned again before matching.
    const int natural = m_rowSet->bookmarkAt(position).toInt();
    m_natural[size_t(position)] = natural;
    learnRow(position, natural);
    const auto it = std::lower_bound(m_shown.begin(), m_shown.end(), position);
    const bool shown = it != m_shown.end() && *it == position;
    const bool matches = rowMatches(natural);
    if (shown && !matches)
        m_shown.erase(it);
    else if (!shown && matches)
        m_shown.insert(it, position);
    Q_EMIT Changed();
}

void RowFilter::reordered()
{
    if (!isActive())
        return;
    // The hits belong to texts and outlast a sort; only the positions are worked out again.
    rebuildPositions();
    showAll();
    Q_EMIT Changed();
}

} // namespace velmora
