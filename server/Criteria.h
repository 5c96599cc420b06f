#pragma once

// The find criteria of a row set: one condition FIELD op value.

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace velmora {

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
    bool matches(const QVariant& cell) const;

private:
    QString m_field;
    Op m_op = Op::Equal;
    Kind m_kind = Kind::Number;
    int m_type = 0;
    double m_number = 0;
    QString m_text;        // the text, or the like pattern without wildcards
    bool m_prefix = false; // like 'x*'
    bool m_suffix = false; // like '*x'
    QDateTime m_date;
};

} // namespace velmora
