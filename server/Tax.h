#pragma once

// The consumption tax as the invoices state it, in one place: prices are
// whole yen without tax; the tax of each rate is rounded once over the sum of
// that rate (per slip for its own totals, per invoice for the invoice),
// never line by line, by the office's one rounding rule. A reversing slip's
// negative sums round to exactly the opposite of the slip they reverse. The
// server's own check of the totals states the same arithmetic in SQL.

#include <QString>
#include <QtGlobal>
#include <optional>

namespace velmora::tax {

enum class Rounding : int { Truncate = 0, HalfUp = 1, Up = 2 };

// The largest unit price or line amount: beyond 32 bits, as a line may
// well be.
inline constexpr qint64 kLineMax = 99'999'999'999LL;
// The largest sum (a slip's or an invoice's total, an amount due, a
// payment): far beyond any office's month, far below where 64-bit products
// of a rate wrap.
inline constexpr qint64 kAmountMax = 999'999'999'999'999LL;

inline constexpr int kStandardRate = 10;
inline constexpr int kReducedRate = 8;

inline bool fits(qint64 amount)
{
    return amount >= -kAmountMax && amount <= kAmountMax;
}

// quantity × unit price, or nothing when it is beyond kLineMax.
inline std::optional<qint64> lineAmount(qint64 quantity, qint64 unitPrice)
{
    qint64 product = 0;
    if (__builtin_mul_overflow(quantity, unitPrice, &product) || product > kLineMax ||
        product < -kLineMax)
        return std::nullopt;
    return product;
}

// The addend that makes whole-yen division by 100 round as the rule says.
inline qint64 roundingAddend(Rounding rounding)
{
    switch (rounding) {
    case Rounding::HalfUp:
        return 50;
    case Rounding::Up:
        return 99;
    case Rounding::Truncate:
        break;
    }
    return 0;
}

// The tax of `amount` (whole yen, within kAmountMax) at `rate` percent.
inline qint64 of(qint64 amount, int rate, Rounding rounding)
{
    const qint64 magnitude = amount < 0 ? -amount : amount;
    const qint64 tax = (magnitude * rate + roundingAddend(rounding)) / 100;
    return amount < 0 ? -tax : tax;
}

// The sums of one slip or one invoice, per rate.
struct Totals {
    qint64 sales10 = 0;
    qint64 tax10 = 0;
    qint64 sales8 = 0;
    qint64 tax8 = 0;
    qint64 total() const { return sales10 + tax10 + sales8 + tax8; }
    bool operator==(const Totals&) const = default;
};

// Sums amounts rate by rate, then the tax of each sum.
class Summer {
public:
    // False when the sum of the rate leaves kAmountMax behind.
    bool add(int rate, qint64 amount)
    {
        qint64& sum = rate == kReducedRate ? m_totals.sales8 : m_totals.sales10;
        qint64 next = 0;
        if (__builtin_add_overflow(sum, amount, &next) || !fits(next))
            return false;
        sum = next;
        return true;
    }
    // nothing when the total with tax leaves kAmountMax behind.
    std::optional<Totals> totals(Rounding rounding) const
    {
        Totals t = m_totals;
        t.tax10 = of(t.sales10, kStandardRate, rounding);
        t.tax8 = of(t.sales8, kReducedRate, rounding);
        if (!fits(t.total()))
            return std::nullopt;
        return t;
    }

private:
    Totals m_totals;
};

// The rule by its name in velmora-admin: truncate, round, up.
inline std::optional<Rounding> roundingNamed(const QString& name)
{
    if (name == QLatin1String("truncate"))
        return Rounding::Truncate;
    if (name == QLatin1String("round"))
        return Rounding::HalfUp;
    if (name == QLatin1String("up"))
        return Rounding::Up;
    return std::nullopt;
}

inline QString roundingName(Rounding rounding)
{
    switch (rounding) {
    case Rounding::HalfUp:
        return QStringLiteral("round");
    case Rounding::Up:
        return QStringLiteral("up");
    case Rounding::Truncate:
        break;
    }
    return QStringLiteral("truncate");
}

inline QString roundingLabel(Rounding rounding)
{
    switch (rounding) {
    case Rounding::HalfUp:
        return QStringLiteral("四捨五入");
    case Rounding::Up:
        return QStringLiteral("切り上げ");
    case Rounding::Truncate:
        break;
    }
    return QStringLiteral("切り捨て");
}

inline QString amountTooLarge(const QString& field, qint64 limit = kAmountMax)
{
    return QStringLiteral("%1が大きすぎます（%2 円まで）").arg(field).arg(limit);
}

} // namespace velmora::tax
