#pragma once

#include "models/transaction_entry.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

// The khata's arithmetic and texts, shared by the khata list, the ledger and the receipt.
namespace Khata {

// The periods both khata screens offer, in the order of their drop-downs.
enum class Period { all, today, week, month, year, custom };

// Whole dates picked for the custom period.
struct Range {
    QDate start;
    QDate end;
    bool operator==(const Range &) const = default;
};

// Inclusive bounds of a period at `now`; a missing bound does not filter. The custom period
// covers both picked dates entirely and has no bounds without a range.
std::optional<QDateTime> periodFrom(Period period, const QDateTime &now, const std::optional<Range> &range);
std::optional<QDateTime> periodTo(Period period, const QDateTime &now, const std::optional<Range> &range);

// The entries whose date lies within the bounds (both inclusive).
QList<TransactionEntry> within(const QList<TransactionEntry> &entries, const std::optional<QDateTime> &from,
                               const std::optional<QDateTime> &to);

// "debit" is money given; every other type counts as money received.
bool isDebit(const TransactionEntry &entry);

struct Totals {
    double given = 0;
    double got = 0;
    // Above 0 the customer owes the shop.
    double balance() const { return given - got; }
};
Totals totalsOf(const QList<TransactionEntry> &entries);

// A period's own sums, named as the period's and not as a balance: "This Month: given ₹5,000.00,
// received ₹1,000.00"; with `typeFilter` "debit" or "credit" only that side is named.
QString periodFiguresText(const QString &periodLabel, const Totals &totals, const QString &typeFilter = QStringLiteral("all"));

// What a customer's delete prompt adds when the customer has entries: "Meena's khata of 12
// entries (balance ₹4,000.00 due) will be deleted too."; empty without entries.
QString ledgerGoesToo(const QString &name, int entries, double balance);
// The same for a selection: "2 of them have khata entries (20 in all), which will be deleted too."
QString ledgersGoToo(int customers, int entries);

// The stored phone as digits, "91" put before exactly ten of them.
QString normalizedPhone(const QString &stored);
// At least ten digits.
bool isUsablePhone(const QString &normalized);

// "Payment Reminder: Please pay ₹1,200.00." or "... I will pay you ...".
QString reminderText(double balance);
// tel:+<phone>
QUrl telUrl(const QString &normalized);
// sms:+<phone>?body=<text> with the body form-encoded (space as "+", upper-case escapes).
QUrl smsUrl(const QString &normalized, const QString &body);
// Form encoding of a query value: letters, digits and - . _ ~ kept, space "+", other bytes %XX.
QString formEncode(const QString &text);

// The custom item of the period drop-downs: "Custom Range", or the two dates in `pattern`
// joined by `joiner`.
QString customRangeLabel(const std::optional<Range> &range, const QString &pattern, const QString &joiner);

} // namespace Khata
