#pragma once

// The find criteria of a row set: one condition FIELD op value.

#include <QDateTime>
#include <QString>
#include <QStringDecoder>
#include <QVariant>
#include <vector>

namespace velmora {

// Where a search decodes the cells that are not plain ASCII, reused from row
// to row so that matching allocates nothing.
struct TextScratch {
    QStringDecoder decoder{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless};
    std::vector<QChar> chars;
};

class Criteria {
public:
    enum class Op { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual, Like };
    enum class Kind { Number, Text, Date };

    // Throws ComponentError when the text cannot be read.
    static Criteria parse(const QString& text);

    const QString& field() const { return m_field; }
    Op op() const { return m_op; }
    Kind kind() const { return m_kind; }

    // Checks that the value can be compared with a column of `type`; throws
    // ComponentError otherwise. Call once before matching.
    void bindTo(int type);
    // Whether a cell of the bound column meets the condition; Null never does.
    // Texts are equal (=, <>, like) ignoring case, and ordered (<, <=, >,
    // >=) as a list sorted by that column orders them.
    bool matches(const QVariant& cell) const;

    // The same test on a cell that is not Null, in the form the row set
    // stores it; none of them allocates once the scratch has grown. Which
    // one applies follows the bound column: numbers for Integer and
    // Currency, Boolean, dates as milliseconds, text as its UTF-8 bytes.
    bool matchesNumber(double value) const;
    bool matchesBoolean(bool value) const;
    bool matchesDate(qint64 msecs) const;
    bool matchesText(QStringView value) const;
    bool matchesUtf8(QByteArrayView utf8, TextScratch& scratch) const;

private:
    void bindKind(int type);
    bool holds(int cmp) const;
    bool ordering() const;
    bool holdsInOrder(QStringView value) const;
    bool matchesAscii(QByteArrayView value) const;

    QString m_field;
    Op m_op = Op::Equal;
    Kind m_kind = Kind::Number;
    int m_type = 0;
    double m_number = 0;
    QString m_text;        // the text, or the like pattern without wildcards
    bool m_prefix = false; // like 'x*'
    bool m_suffix = false; // like '*x'
    QDateTime m_date;
    qint64 m_dateMsecs = 0;  // m_date, once bound
    bool m_asciiText = true; // m_text is plain ASCII, once bound
    bool m_caseless = false; // no character of m_text has a case, once bound
    QByteArray m_utf8;       // m_text, once bound
};

} // namespace velmora
