#include "Criteria.h"

#include "ComponentError.h"
#include "Conversions.h"
#include "FieldType.h"
#include "JapaneseOrder.h"

#include <algorithm>

namespace velmora {

namespace {

[[noreturn]] void unreadable(const QString& criteria, const QString& why)
{
    throw ComponentError(QStringLiteral("検索条件「%1」を解釈できません: %2").arg(criteria, why));
}

bool isNameStart(QChar c)
{
    return c.isLetter() || c == u'_';
}

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// Characters that no case folding changes and that nothing else folds to:
// ASCII other than letters, Japanese punctuation, kana, kanji, half-width
// katakana. A text of these alone is equal to, a prefix of or inside
// another ignoring case exactly when its bytes are.
bool isCaseless(char16_t u)
{
    if (u < 0x80)
        return !((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'));
    return (u >= 0x3000 && u <= 0x30FF) || (u >= 0x3400 && u <= 0x4DBF) ||
           (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xFF61 && u <= 0xFF9F);
}

template <class T> int compare3(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

Criteria Criteria::parse(const QString& text)
{
    Criteria c;
    const QString s = text.trimmed();
    qsizetype i = 0;
    const qsizetype n = s.size();
    if (i >= n || !isNameStart(s[i]))
        unreadable(text, QStringLiteral("項目名がありません"));
    while (i < n && isNameChar(s[i]))
        ++i;
    c.m_field = s.left(i);
    while (i < n && s[i].isSpace())
        ++i;

    auto startsWithAt = [&](QStringView token) {
        return QStringView(s).mid(i).startsWith(token, Qt::CaseInsensitive);
    };
    if (startsWithAt(u"<>")) {
        c.m_op = Op::NotEqual;
        i += 2;
    } else if (startsWithAt(u"<=")) {
        c.m_op = Op::LessEqual;
        i += 2;
    } else if (startsWithAt(u">=")) {
        c.m_op = Op::GreaterEqual;
        i += 2;
    } else if (startsWithAt(u"<")) {
        c.m_op = Op::Less;
        i += 1;
    } else if (startsWithAt(u">")) {
        c.m_op = Op::Greater;
        i += 1;
    } else if (startsWithAt(u"=")) {
        c.m_op = Op::Equal;
        i += 1;
    } else if (startsWithAt(u"like") && i + 4 < n && s[i + 4].isSpace() && i > c.m_field.size()) {
        c.m_op = Op::Like;
        i += 4;
    } else {
        unreadable(text, QStringLiteral("比較演算子がありません"));
    }
    while (i < n && s[i].isSpace())
        ++i;
    const QString value = s.mid(i);
    if (value.isEmpty())
        unreadable(text, QStringLiteral("値がありません"));

    const QChar first = value.front();
    if (first == u'\'' || first == u'#') {
        if (value.size() < 2 || value.back() != first)
            unreadable(text, QStringLiteral("値の終わりがありません"));
        const QString inner = value.mid(1, value.size() - 2);
        if (inner.contains(first))
            unreadable(text, QStringLiteral("値に区切り文字が含まれています"));
        if (first == u'#') {
            const auto date = conv::readDate(inner);
            if (!date)
                unreadable(text, QStringLiteral("日付として読めません"));
            c.m_kind = Kind::Date;
            c.m_date = *date;
        } else {
            c.m_kind = Kind::Text;
            c.m_text = inner;
        }
    } else {
        const auto number = conv::readNumber(value);
        if (!number)
            unreadable(text, QStringLiteral("数値として読めません"));
        c.m_kind = Kind::Number;
        c.m_number = *number;
    }

    if (c.m_op == Op::Like) {
        if (c.m_kind != Kind::Text)
            unreadable(text, QStringLiteral("like には文字列を指定してください"));
        QString pattern = c.m_text;
        auto isWild = [](QChar ch) { return ch == u'*' || ch == u'%'; };
        if (!pattern.isEmpty() && isWild(pattern.back())) {
            c.m_prefix = true;
            pattern.chop(1);
        }
        if (!pattern.isEmpty() && isWild(pattern.front())) {
            c.m_suffix = true;
            pattern.remove(0, 1);
        }
        for (QChar ch : pattern)
            if (isWild(ch))
                unreadable(text, QStringLiteral("ワイルドカードは先頭か末尾にだけ置けます"));
        c.m_text = pattern;
    }
    return c;
}

void Criteria::bindTo(int type)
{
    bindKind(type);
    m_dateMsecs = m_date.isValid() ? m_date.toMSecsSinceEpoch() : 0;
    m_asciiText = true;
    m_caseless = true;
    for (const QChar c : std::as_const(m_text)) {
        if (c.unicode() >= 0x80)
            m_asciiText = false;
        if (!isCaseless(c.unicode()))
            m_caseless = false;
    }
    m_utf8 = m_text.toUtf8();
}

void Criteria::bindKind(int type)
{
    m_type = type;
    const QString self = QStringLiteral("%1").arg(m_field);
    if (FieldType::isText(type)) {
        if (m_kind == Kind::Number) {
            // A bare number against a text column compares with its text.
            m_kind = Kind::Text;
            m_text = QString::number(m_number, 'g', 15);
        } else if (m_kind == Kind::Date) {
            throw ComponentError(QStringLiteral("項目 %1 は日付と比較できません").arg(self));
        }
        return;
    }
    if (m_op == Op::Like)
        throw ComponentError(
            QStringLiteral("項目 %1 は文字列ではないため like を使えません").arg(self));
    if (type == FieldType::DateTime) {
        if (m_kind == Kind::Text) {
            const auto date = conv::readDate(m_text);
            if (!date)
                throw ComponentError(QStringLiteral("「%1」は日付として読めません").arg(m_text));
            m_kind = Kind::Date;
            m_date = *date;
        } else if (m_kind == Kind::Number) {
            throw ComponentError(QStringLiteral("項目 %1 は数値と比較できません").arg(self));
        }
        return;
    }
    // Numbers, Booleans and anything else compare as numbers.
    if (m_kind == Kind::Text) {
        const auto number = conv::readNumber(m_text);
        if (!number)
            throw ComponentError(QStringLiteral("「%1」は数値として読めません").arg(m_text));
        m_kind = Kind::Number;
        m_number = *number;
    } else if (m_kind == Kind::Date) {
        throw ComponentError(QStringLiteral("項目 %1 は日付と比較できません").arg(self));
    }
}

bool Criteria::holds(int cmp) const
{
    switch (m_op) {
    case Op::Equal:
    case Op::Like:
        return cmp == 0;
    case Op::NotEqual:
        return cmp != 0;
    case Op::Less:
        return cmp < 0;
    case Op::LessEqual:
        return cmp <= 0;
    case Op::Greater:
        return cmp > 0;
    case Op::GreaterEqual:
        return cmp >= 0;
    }
    return false;
}

bool Criteria::ordering() const
{
    return m_op == Op::Less || m_op == Op::LessEqual || m_op == Op::Greater ||
           m_op == Op::GreaterEqual;
}

bool Criteria::holdsInOrder(QStringView value) const
{
    // As a list sorted by the column orders it: the one order of texts.
    return holds(rowset::compareInOrder(value, m_text));
}

bool Criteria::matchesNumber(double value) const
{
    return holds(compare3(value, m_number));
}

bool Criteria::matchesBoolean(bool value) const
{
    // True reads as -1, False as 0; any other number counts as True.
    const bool wanted = m_number != 0;
    if (m_op == Op::Equal)
        return value == wanted;
    if (m_op == Op::NotEqual)
        return value != wanted;
    return holds(compare3(value ? -1.0 : 0.0, m_number));
}

bool Criteria::matchesDate(qint64 msecs) const
{
    return holds(compare3(msecs, m_dateMsecs));
}

bool Criteria::matchesText(QStringView value) const
{
    if (m_op == Op::Like) {
        if (m_prefix && m_suffix)
            return value.contains(m_text, Qt::CaseInsensitive);
        if (m_prefix)
            return value.startsWith(m_text, Qt::CaseInsensitive);
        if (m_suffix)
            return value.endsWith(m_text, Qt::CaseInsensitive);
        return value.compare(m_text, Qt::CaseInsensitive) == 0;
    }
    if (ordering())
        return holdsInOrder(value);
    return holds(value.compare(m_text, Qt::CaseInsensitive));
}

namespace {

char16_t foldAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char16_t(c + ('a' - 'A')) : char16_t(c);
}

// Case-ignoring comparison of ASCII bytes with ASCII text, ordered as
// QString's: the first differing folded character, then the length.
int compareAscii(const char* a, qsizetype alen, const QChar* b, qsizetype blen)
{
    const qsizetype n = std::min(alen, blen);
    for (qsizetype i = 0; i < n; ++i) {
        const int diff = int(foldAscii(a[i])) - int(foldAscii(char(b[i].unicode())));
        if (diff != 0)
            return diff;
    }
    return alen < blen ? -1 : (alen > blen ? 1 : 0);
}

bool isAscii(QByteArrayView bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace

bool Criteria::matchesAscii(QByteArrayView value) const
{
    const char* v = value.data();
    const qsizetype n = value.size();
    const QChar* t = m_text.constData();
    const qsizetype m = m_text.size();
    if (m_op == Op::Like) {
        if (m_prefix && m_suffix) {
            for (qsizetype from = 0; from + m <= n; ++from)
                if (compareAscii(v + from, m, t, m) == 0)
                    return true;
            return false;
        }
        if (m_prefix)
            return m <= n && compareAscii(v, m, t, m) == 0;
        if (m_suffix)
            return m <= n && compareAscii(v + (n - m), m, t, m) == 0;
        return compareAscii(v, n, t, m) == 0;
    }
    return holds(compareAscii(v, n, t, m));
}

bool Criteria::matchesUtf8(QByteArrayView utf8, TextScratch& scratch) const
{
    // A caseless text matches on the bytes alone (the usual search for a
    // name in kana or kanji); where both sides are plain ASCII, case folding
    // is A-Z alone; anything else goes through Qt's own comparison, as a
    // QString would.
    if (m_caseless && (m_op == Op::Like || m_op == Op::Equal || m_op == Op::NotEqual)) {
        const QByteArrayView want(m_utf8);
        if (m_op == Op::NotEqual)
            return utf8 != want;
        if (m_op == Op::Equal || (!m_prefix && !m_suffix))
            return utf8 == want;
        if (m_prefix && m_suffix)
            return utf8.contains(want);
        return m_prefix ? utf8.startsWith(want) : utf8.endsWith(want);
    }
    if (m_asciiText && !ordering() && isAscii(utf8))
        return matchesAscii(utf8);
    const qsizetype room = scratch.decoder.requiredSpace(utf8.size()) + 1;
    if (qsizetype(scratch.chars.size()) < room)
        scratch.chars.resize(size_t(room));
    QChar* begin = scratch.chars.data();
    const QChar* end = scratch.decoder.appendToBuffer(begin, utf8);
    return matchesText(QStringView(begin, end - begin));
}

bool Criteria::matches(const QVariant& cell) const
{
    if (!cell.isValid() || cell.isNull())
        return false;
    switch (m_kind) {
    case Kind::Text:
        return matchesText(cell.toString());
    case Kind::Date: {
        const QDateTime value = cell.toDateTime();
        if (!value.isValid())
            return false;
        return holds(compare3(value, m_date));
    }
    case Kind::Number: {
        if (cell.typeId() == QMetaType::Bool)
            return matchesBoolean(cell.toBool());
        bool ok = false;
        const double value = cell.toDouble(&ok);
        if (!ok)
            return false;
        return matchesNumber(value);
    }
    }
    return false;
}

} // namespace velmora
