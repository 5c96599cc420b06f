#include "Criteria.h"

#include "ComponentError.h"
#include "Conversions.h"
#include "FieldType.h"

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

bool Criteria::matches(const QVariant& cell) const
{
    if (!cell.isValid() || cell.isNull())
        return false;
    int cmp = 0;
    switch (m_kind) {
    case Kind::Text: {
        const QString value = cell.toString();
        if (m_op == Op::Like) {
            if (m_prefix && m_suffix)
                return value.contains(m_text, Qt::CaseInsensitive);
            if (m_prefix)
                return value.startsWith(m_text, Qt::CaseInsensitive);
            if (m_suffix)
                return value.endsWith(m_text, Qt::CaseInsensitive);
            return value.compare(m_text, Qt::CaseInsensitive) == 0;
        }
        cmp = value.compare(m_text, Qt::CaseInsensitive);
        break;
    }
    case Kind::Date: {
        const QDateTime value = cell.toDateTime();
        if (!value.isValid())
            return false;
        cmp = compare3(value, m_date);
        break;
    }
    case Kind::Number: {
        if (cell.typeId() == QMetaType::Bool) {
            // True reads as -1, False as 0; any other number counts as True.
            const bool wanted = m_number != 0;
            const bool value = cell.toBool();
            if (m_op == Op::Equal)
                return value == wanted;
            if (m_op == Op::NotEqual)
                return value != wanted;
            cmp = compare3(value ? -1.0 : 0.0, m_number);
            break;
        }
        bool ok = false;
        const double value = cell.toDouble(&ok);
        if (!ok)
            return false;
        cmp = compare3(value, m_number);
        break;
    }
    }
    switch (m_op) {
    case Op::Equal:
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
    case Op::Like:
        return cmp == 0;
    }
    return false;
}

} // namespace velmora
