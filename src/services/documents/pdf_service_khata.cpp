/*
 * Writes one customer's ledger as a PDF statement with a running balance and returns the path of
 * the file. The entries are sorted by date and walked once; that pass fills the table rows and the
 * debit and credit totals together. The balance is held as debit minus credit throughout, and only
 * balanceText() turns it into the sign shown on paper. The page uses the invoice's shop header,
 * followed by the ledger, the totals and the signature in one frame.
 */
#include "services/documents/pdf_service.h"

#include "platform/clock.h"
#include "services/documents/invoice_pdf_template.h"
#include "services/documents/pdf_helper.h"
#include "utils/format.h"

#include <algorithm>

using namespace pdf;

namespace {

const QString kDatePattern = QStringLiteral("dd-MM-yyyy");

// More debit than credit shows with a minus sign, more credit without one.
QString balanceText(double value)
{
    // The sign is the reverse of the number held: a balance of 500 is printed with a minus sign,
    // one of -200 as plain 200. The amount is negated in the last case so that Money::plain() gets
    // a positive value.
    if (value > 0)
        return QStringLiteral("-") + Money::plain(value);
    if (value == 0)
        return QStringLiteral("0.00");
    return Money::plain(-value);
}

} // namespace

QString PdfService::khataFileName(const Customer &customer, const QDateTime &now)
{
    // In the pattern MM is the month and mm the minute: 7 March 2025 at 14:05 gives
    // "20250307_1405".
    return QStringLiteral("Khata_") + FileNames::clientPart(customer.name) + QLatin1Char('_')
        + Dates::format(now, QStringLiteral("yyyyMMdd_HHmm")) + QStringLiteral(".pdf");
}

QCoro::Task<QString> PdfService::generateKhataStatement(Customer customer, QList<TransactionEntry> entries,
                                                        ShopProfile profile, std::optional<QDate> from,
                                                        std::optional<QDate> to, double broughtForward)
{
    // The header leaves room for a logo of 70 pt, so this size has to match the one the invoice
    // uses.
    const Block logo = co_await PdfHelper::buildLogo(profile, 70);
    const Block signature = co_await PdfHelper::buildSignature(profile);

    // Each row shows the balance after its entry, so the order must be settled before the loop. A
    // stable sort keeps entries with equal dates in the order given. The list is this coroutine's
    // own copy, so the caller's order does not change.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TransactionEntry &a, const TransactionEntry &b) { return a.date < b.date; });

    Table table({{2.5}, {1.5}, {4.0}, {3.5, Qt::AlignRight}, {3.5, Qt::AlignRight}});
    table.header({QStringLiteral("Date"), QStringLiteral("Type"), QStringLiteral("Note"), QStringLiteral("Amount"),
                  QStringLiteral("Balance")},
                 bold(12))
        .headerFill(QColor(0xFFECB3))
        .cellPadding(Edges::all(6))
        .grid(1, QColor(0xE0E0E0));
    // The brought-forward amount counts only when the period has a start; otherwise the balance
    // begins at 0. With 300 brought forward, a debit of 200 and a credit of 450, the balance runs
    // 300, 500, 50, while the totals are 200 and 450: they cover the listed entries only.
    double totalDebit = 0, totalCredit = 0, balance = from ? broughtForward : 0;
    if (from)
        table.textRow({Dates::format(*from, kDatePattern), QString(), QStringLiteral("Balance brought forward"), QString(),
                       balanceText(balance)},
                      bold(12));
    // Entries are not checked against the period, so the caller must pass only those that belong
    // to it.
    for (const TransactionEntry &e : entries) {
        // Any type other than exactly "debit" is counted and labelled as a credit.
        const bool debit = e.type == QLatin1String("debit");
        if (debit) {
            totalDebit += e.amount;
            balance += e.amount;
        } else {
            totalCredit += e.amount;
            balance -= e.amount;
        }
        table.textRow({Dates::format(e.date, kDatePattern), debit ? QStringLiteral("Debit") : QStringLiteral("Credit"),
                       e.note.value_or(QString()), Money::plain(e.amount), balanceText(balance)},
                      regular(12));
    }
    const double closing = balance;
    // The balance is carried at the period's end, or today while the period still runs.
    const std::optional<QDate> carriedOn = to ? std::optional<QDate>(std::min(*to, Clock::now().date())) : std::nullopt;
    if (from)
        table.textRow({carriedOn ? Dates::format(*carriedOn, kDatePattern) : QString(), QString(), QStringLiteral("Balance carried forward"),
                       QString(), balanceText(closing)},
                      bold(12));

    Column customerLines({
        Text(QStringLiteral("Name: ") + customer.name, regular(11)),
        Text(QStringLiteral("Phone: ") + Phone::printed(customer.phone), regular(11)),
    });
    if (!customer.address.isEmpty())
        customerLines.add(Text(QStringLiteral("Address: ") + customer.address, regular(11)));
    // An open end of the period reads "All", so a statement without dates shows "Period: All -
    // All".
    const auto day = [](const std::optional<QDate> &d) {
        return d ? Dates::format(*d, kDatePattern) : QStringLiteral("All");
    };
    const Block periodLines =
        Column({
                   Text(QStringLiteral("Period: ") + day(from) + QStringLiteral(" - ") + day(to), regular(11)).right(),
                   Text(QStringLiteral("Generated: ") + Dates::format(Clock::now(), kDatePattern), regular(11)).right(),
               })
            .crossEnd();

    Column framed({
        _buildHeader(profile, logo, 12),
        Gap(6),
        Text(QStringLiteral("Khata Statement"), bold(14)).center(),
        Gap(4),
        Row({Expanded(customerLines), periodLines}).crossCenter(),
        Gap(8),
        table,
        Gap(8),
        Row({
                Text(QStringLiteral("Total Debit: ") + Money::plain(totalDebit), regular(12)),
                Text(QStringLiteral("Total Credit: ") + Money::plain(totalCredit), regular(12)),
                Text(QStringLiteral("Balance: ") + balanceText(closing), regular(12)),
            })
            .spaceBetween()
            .crossCenter(),
        Gap(12),
        Column({
                   Gap(4),
                   signature,
                   Gap(8),
                   Text(profile.proprietor, bold(12)),
                   Text(QStringLiteral("Authorised Signatory"), regular(10)),
               })
            .crossEnd(),
        Gap(8),
    });
    framed.stretch();
    // Added inside the frame, before the last gap, so the description stays within the border.
    if (profile.description && !profile.description->isEmpty())
        framed.add(Rule(0.8, QColor(0xBDBDBD), 16))
            .add(Gap(8))
            .add(Text(*profile.description, bold(10, QColor(0x424242))));
    framed.add(Gap(6));

    Document doc;
    // The frame continues across pages: a long ledger keeps its amber border on every page.
    doc.addFlow(PageFormat::a4().withMargins(Edges::symmetric(32, 12)),
                {Box(framed).padding(Edges::symmetric(24, 8)).fill(QColor(0xFFF8E1)).border(1, QColor(0xFFC107)).breakable()});
    const QByteArray bytes = doc.toBytes();

    // The name takes the time of writing, after the images have arrived and the page is drawn, not
    // the time of the request.
    const QString path = InvoicePdfTemplate::writeTemporary(khataFileName(customer, Clock::now()), bytes);
    co_return path;
}
