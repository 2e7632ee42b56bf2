/*
 * Works out the khata's periods, sums, prompts and phone links from its arguments alone; the clock
 * comes in as `now`. For a period's figures, periodFrom() and periodTo() should get the same
 * period, `now` and range; their bounds go to within(), the kept entries to totalsOf(), and the
 * sums to periodFiguresText(). For contact links, normalizedPhone() comes first, isUsablePhone()
 * judges its result, and telUrl() or smsUrl() puts the "+" before it.
 */
#include "services/billing/khata_figures.h"

#include "utils/format.h"

namespace Khata {

namespace {
QDateTime startOf(const QDate &d) { return QDateTime(d, QTime(0, 0)); }
// The last whole second of the day, because within() includes its upper bound.
QDateTime endOf(const QDate &d) { return QDateTime(d, QTime(23, 59, 59)); }
} // namespace

std::optional<QDateTime> periodFrom(Period period, const QDateTime &now, const std::optional<Range> &range)
{
    const QDate today = now.date();
    switch (period) {
    case Period::all:
        return std::nullopt;
    case Period::today:
        return startOf(today);
    case Period::week:
        // Six days back plus today makes seven calendar days: on 10 March the week starts on 4
        // March at 00:00.
        return startOf(now.addSecs(-6 * 24 * 3600).date());
    case Period::month:
        return startOf(QDate(today.year(), today.month(), 1));
    case Period::year:
        return startOf(QDate(today.year(), 1, 1));
    case Period::custom:
        if (!range)
            return std::nullopt;
        return startOf(range->start);
    }
    return std::nullopt;
}

std::optional<QDateTime> periodTo(Period period, const QDateTime &now, const std::optional<Range> &range)
{
    const QDate today = now.date();
    switch (period) {
    case Period::all:
        return std::nullopt;
    case Period::today:
        return endOf(today);
    case Period::week:
        // The week ends at this moment, not at the day's end, so an entry dated later today is
        // left out here although the today period includes it.
        return now;
    case Period::month:
        // One second before the next month starts, which spares a table of month lengths: in a
        // leap year February ends on the 29th at 23:59:59.
        return startOf(QDate(today.year(), today.month(), 1).addMonths(1)).addSecs(-1);
    case Period::year:
        return endOf(QDate(today.year(), 12, 31));
    case Period::custom:
        if (!range)
            return std::nullopt;
        return endOf(range->end);
    }
    return std::nullopt;
}

QList<TransactionEntry> within(const QList<TransactionEntry> &entries, const std::optional<QDateTime> &from,
                               const std::optional<QDateTime> &to)
{
    QList<TransactionEntry> out;
    for (const TransactionEntry &e : entries) {
        if (from && e.date < *from)
            continue;
        if (to && e.date > *to)
            continue;
        out << e;
    }
    return out;
}

bool isDebit(const TransactionEntry &entry) { return entry.type == QLatin1String("debit"); }

Totals totalsOf(const QList<TransactionEntry> &entries)
{
    // The side comes from the entry's type, not from the amount's sign. A debit of 500 and a
    // credit of 200 give a balance of 300.
    Totals t;
    for (const TransactionEntry &e : entries) {
        if (isDebit(e))
            t.given += e.amount;
        else
            t.got += e.amount;
    }
    return t;
}

QString periodFiguresText(const QString &periodLabel, const Totals &totals, const QString &typeFilter)
{
    QStringList parts;
    // Each side is dropped only by the opposite filter, so any other value names both.
    if (typeFilter != QLatin1String("credit"))
        parts << QStringLiteral("given ") + Money::screen(totals.given);
    if (typeFilter != QLatin1String("debit"))
        parts << QStringLiteral("received ") + Money::screen(totals.got);
    return periodLabel + QStringLiteral(": ") + parts.join(QStringLiteral(", "));
}

QString ledgerGoesToo(const QString &name, int entries, double balance)
{
    if (entries <= 0)
        return {};
    // The words carry the sign, so a negative balance is negated before it is written.
    const QString state = balance > 0   ? QStringLiteral("balance %1 due").arg(Money::screen(balance))
                          : balance < 0 ? QStringLiteral("balance %1 in advance").arg(Money::screen(-balance))
                                        : QStringLiteral("settled");
    // One call of arg(): a name holding "%2" stays as typed.
    return QStringLiteral("%1's khata of %2 %3 (%4) will be deleted too.")
        .arg(name, QString::number(entries), entries == 1 ? QStringLiteral("entry") : QStringLiteral("entries"), state);
}

QString ledgersGoToo(int customers, int entries)
{
    if (customers <= 0)
        return {};
    return QStringLiteral("%1 of them %2 khata entries (%3 in all), which will be deleted too.")
        .arg(QString::number(customers), customers == 1 ? QStringLiteral("has") : QStringLiteral("have"),
             QString::number(entries));
}

QString normalizedPhone(const QString &stored)
{
    QString digits;
    for (const QChar c : stored) {
        // Keeps ASCII digits only; QChar::isDigit() would also let through digits of other
        // scripts, which a dialled number can't use.
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    }
    // Counted after the filtering, so a number stored with its country code and spaces has twelve
    // digits and gets no second "91".
    if (digits.size() == 10)
        digits.prepend(QStringLiteral("91"));
    return digits;
}

// Counts characters, so it is meaningful only for text that normalizedPhone() has reduced to
// digits.
bool isUsablePhone(const QString &normalized) { return normalized.size() >= 10; }

QString reminderText(double balance)
{
    const QString amount = Money::screen(std::abs(balance));
    if (balance > 0)
        return QStringLiteral("Payment Reminder: Please pay ") + amount + QLatin1Char('.');
    return QStringLiteral("Payment Reminder: I will pay you ") + amount + QLatin1Char('.');
}

QUrl telUrl(const QString &normalized)
{
    return QUrl(QStringLiteral("tel:+") + normalized, QUrl::StrictMode);
}

QString formEncode(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    // Goes byte by byte over the UTF-8 form, so one character may give several escapes: the rupee
    // sign becomes %E2%82%B9.
    for (const char ch : text.toUtf8()) {
        // A plain char may be signed; without the cast, bytes from 0x80 up could index the hex
        // table below 0.
        const auto b = static_cast<unsigned char>(ch);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' || b == '.'
            || b == '_' || b == '~') {
            out += QLatin1Char(char(b));
        } else if (b == ' ') {
            out += QLatin1Char('+');
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 0xF]);
        }
    }
    return out;
}

QUrl smsUrl(const QString &normalized, const QString &body)
{
    // The body is encoded so that a "&" or "#" in it, sent as %26 or %23, can't end the value
    // early.
    return QUrl(QStringLiteral("sms:+") + normalized + QStringLiteral("?body=") + formEncode(body), QUrl::StrictMode);
}

QString customRangeLabel(const std::optional<Range> &range, const QString &pattern, const QString &joiner)
{
    // Without a range the custom period has no bounds either, so there are no dates to show.
    if (!range)
        return QStringLiteral("Custom Range");
    return Dates::format(range->start, pattern) + joiner + Dates::format(range->end, pattern);
}

} // namespace Khata
