#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// Money: Indian digit grouping (lakh/crore: last three digits, then pairs).
namespace Money {
// PDFs: "#,##,##0.00" with no currency sign: 123456.5 -> "1,23,456.50"; negatives keep "-".
QString plain(double value);
// A printed rate: as plain(), with a third decimal when the rate holds one (33.335 -> "33.335",
// 0.145 -> "0.145", 1234.5 -> "1,234.50"), so quantity x printed rate = printed amount.
QString rate(double value);
// Screens: en_IN currency with the rupee sign: 123456.5 -> "₹1,23,456.50"; negatives "-₹5.00".
QString screen(double value);
// Grouping of a run of digits only ("1234567" -> "12,34,567").
QString groupIndian(const QString &digits);
} // namespace Money

namespace Numbers {
// Two decimals, exact halves rounded away from zero on the decimal value the double
// really holds (0.125 -> "0.13", 2.675 -> "2.67"); never "-0.00".
QString fixed2(double value);
// A rate or price as a field shows it: two decimals, three when it holds a third
// (12.345 -> "12.345", 1234.5 -> "1234.50"), no grouping.
QString rateText(double value);
// Fixed number of decimals (0 to 20) with the same rounding rule; 1e21 and beyond as shortest().
// NaN and infinities read "NaN", "Infinity", "-Infinity".
QString fixed(double value, int decimals);
// Shortest text that reads back as the same double, ".0" on whole numbers (3 -> "3.0", 0.1 -> "0.1");
// exponent form outside 1e-7 < |v| < 1e21 ("1e+21", "1.5e-7"); -0.0 -> "-0.0".
QString shortest(double value);
// Reads a number from user or stored text: trims; plain decimal notation with optional sign and
// exponent; "NaN", "Infinity", the empty text, garbage and out-of-range values give nothing.
std::optional<double> parse(const QString &text);
// The most one amount of a bill may be: 99,99,99,99,999.99, where paise still add up exactly.
inline constexpr double kMaxAmount = 99999999999.99;
// Decimals an amount field takes: money to the paisa, rates and quantities to a thousandth.
inline constexpr int kAmountDecimals = 2;
inline constexpr int kRateDecimals = 3;
// An amount as people write it, the one reader of every amount field: parse() of the text, digits
// grouped with commas the Indian way allowed ("1,000", "1,00,000.50", "₹ 2,500" with its sign),
// at most `decimals` after the point and no more than kMaxAmount; negatives, exponents, other
// groupings and anything beyond give nothing, with the reason in `why` when given.
std::optional<double> parseAmount(const QString &text, QString *why = nullptr, int decimals = kAmountDecimals);
// parseAmount() for figuring while the user types: 0 for an empty text and for one it refuses
// (the field's own check refuses that one on saving).
double typedAmount(const QString &text, int decimals = kAmountDecimals);
// What parseAmount() reads from a typed text, written plainly for the figures ("1,00,000.50" ->
// "100000.50"); a text it refuses gives "", which figures as 0 until the field's check refuses it.
QString plainAmount(const QString &text, int decimals = kRateDecimals);
} // namespace Numbers

namespace Dates {
// ISO-8601 as the records store it: "2024-03-05T14:07:09.123" (local) or with "Z" for UTC;
// other zones and offsets are written in local time. Invalid date-times give "".
QString toIso(const QDateTime &dt);
// Parses ISO-8601 text (date only, with or without a fraction, "Z" or +hh:mm offsets): local time
// without a zone, UTC with one. The fraction is cut to milliseconds.
std::optional<QDateTime> parseIso(const QString &text);
// Formats the date-time's own fields with a date pattern and English month/day names whatever the
// system locale: "dd MMM yyyy", "dd-MM-yyyy hh:mm a" (12-hour, "AM"/"PM"), "MMM yyyy", "dd/MM/yyyy",
// "HH:mm", "yyyyMMdd_HHmm". Letters: y, M (MMM short name, MMMM full), d, E (EEE, EEEE), H (0-23),
// h (1-12), m, s, S (fraction), a (AM/PM); text in single quotes is literal.
// The skeletons "yMMMd" (Jan 5, 2025), "MMMd" (Jan 5) and "jm" (5:08 PM) are understood too.
QString format(const QDateTime &dt, const QString &pattern);
QString format(const QDate &d, const QString &pattern);
// Parses text written with one of the patterns above ("dd/MM/yyyy", "HH:mm", ...) into local time;
// fields the pattern lacks default to 1970-01-01 00:00. Invalid dates or leftover text give nothing.
std::optional<QDateTime> parse(const QString &text, const QString &pattern);
// A fee or rent period from two stored ISO months: "Apr 2025 - Jun 2025"; a month that is empty
// or does not parse is left out (one month alone stands without a dash; neither gives "").
QString monthRange(const std::optional<QString> &from, const std::optional<QString> &to);
} // namespace Dates

namespace NumberWords {
// Indian English words of a whole number: 0 -> "Zero"; 123456 -> "One Lakh Twenty Three Thousand
// Four Hundred Fifty Six"; beyond 99 crore the crores are counted in words too ("One Hundred
// Crore"); negatives -> "".
QString toWords(qint64 value);
// Every document's amount in words, to the paisa: 1180.5 -> "One Thousand One Hundred Eighty
// Rupees and Fifty Paise Only", 0.5 -> "Fifty Paise Only", 0 -> "Zero Rupees Only"; a negative
// amount starts with "Minus". NaN and infinities throw AppError.
QString amount(double value);
} // namespace NumberWords

namespace Phone {
// Digits only, without a country code ("91", "0091") or trunk "0" that stands before exactly ten
// digits ("+91 98765-43210" -> "9876543210"); any other number keeps all its digits.
QString normalize(const QString &text);
// The most digits a phone number holds.
inline constexpr int kMaxDigits = 15;
// Why the text cannot be a phone number, or "" when it can: besides digits it may hold spaces,
// dashes, dots, brackets and "+", and at most kMaxDigits digits once normalized.
QString problem(const QString &text);
// A stored phone as printed: "+91 " once before a ten-digit number, whatever code or trunk "0"
// it was stored with ("+91 98765 43210" -> "+91 98765 43210", "9876543210" -> "+91 9876543210");
// any other number as stored; empty stays empty.
QString printed(const QString &stored);
} // namespace Phone

namespace FileNames {
// Client part of PDF file names: every character outside a-z, A-Z, 0-9 becomes "_".
QString clientPart(const QString &name);
// Any other user text that reaches a file name: no separators, no "..", no control or reserved
// characters, never empty, at most 120 UTF-16 units; the result always names a file inside its folder.
QString safe(const QString &text);
} // namespace FileNames
