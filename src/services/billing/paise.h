#pragma once

#include <QLocale>
#include <QString>
#include <QtGlobal>
#include <cmath>

// Money arithmetic on the decimal values people type. A double such as 2138.925 is really
// 2138.92499999...; rounding that in binary loses the half paisa the customer sees. These
// read each double as the shortest decimal that gives it back, work on that decimal exactly
// and round halves away from zero.
namespace PaiseDetail {

using Wide = __int128;

// The value as digits x 10^exponent, from its shortest round-trip text ("2138.925",
// "1.5e-07").
struct Decimal {
    Wide digits = 0;
    int exponent = 0;
};

inline Decimal decimalOf(double value)
{
    const QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    Decimal d;
    bool negative = false;
    bool afterPoint = false;
    int i = 0;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        negative = text[i++] == QLatin1Char('-');
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isDigit()) {
            d.digits = d.digits * 10 + c.digitValue();
            if (afterPoint)
                --d.exponent;
        } else if (c == QLatin1Char('.')) {
            afterPoint = true;
        } else if (c == QLatin1Char('e') || c == QLatin1Char('E')) {
            d.exponent += text.mid(i + 1).toInt();
            break;
        }
    }
    if (negative)
        d.digits = -d.digits;
    return d;
}

inline Wide power10(int n)
{
    Wide p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// digits x 10^exponent in whole paise, halves away from zero.
inline qint64 toPaise(Wide digits, int exponent)
{
    const int shift = exponent + 2;
    if (shift >= 0)
        return qint64(digits * power10(shift));
    if (-shift > 36)
        return 0;
    const Wide unit = power10(-shift);
    Wide whole = digits / unit;
    const Wide rest = digits % unit;
    const Wide twice = rest < 0 ? -rest * 2 : rest * 2;
    if (twice >= unit)
        whole += digits < 0 ? -1 : 1;
    return qint64(whole);
}

} // namespace PaiseDetail

namespace Paise {

// Whether the decimal reading covers the value; beyond it (huge, NaN, infinite) callers
// round in binary.
inline bool exact(double value) { return std::isfinite(value) && std::abs(value) < 1e13; }

// The amount to the nearest paisa (2138.925 -> 213893).
inline qint64 of(double rupees)
{
    if (!exact(rupees))
        return std::isfinite(rupees) ? qint64(std::llround(rupees * 100)) : 0;
    const PaiseDetail::Decimal d = PaiseDetail::decimalOf(rupees);
    return PaiseDetail::toPaise(d.digits, d.exponent);
}

// a x b / 10^shift to the nearest paisa, worked out exactly (2.5 % of 2138.93 is
// product(2138.93, 2.5, 2) = 5347, from 53.47325).
inline qint64 product(double a, double b, int shift = 0)
{
    if (!exact(a) || !exact(b) || !exact(a * b))
        return of(a * b / std::pow(10.0, shift));
    const PaiseDetail::Decimal x = PaiseDetail::decimalOf(a);
    const PaiseDetail::Decimal y = PaiseDetail::decimalOf(b);
    // Each side holds at most 17 significant digits: the product fits in 128 bits.
    return PaiseDetail::toPaise(x.digits * y.digits, x.exponent + y.exponent - shift);
}

// Whole paise back to rupees: the double nearest to the two-decimal value.
inline double rupees(qint64 paise)
{
    const double r = double(paise) / 100;
    return r == 0 ? 0.0 : r; // never -0
}

} // namespace Paise
