#include "services/documents/invoice_layout_kit.h"

#include "services/billing/invoice_totals.h"
#include "utils/format.h"
#include "utils/optional_text.h"


using namespace pdf;

namespace InvoiceLayoutKit {

namespace {

using OptionalText::text;

} // namespace

bool isGstBill(const Invoice &invoice) { return text(invoice.billType).toLower() == QLatin1String("gst bill"); }

QString unitText(const InvoiceItem &item)
{
    const QString custom = text(item.customQuantityType).trimmed();
    if (!custom.isEmpty() && item.quantityType.toLower() == QLatin1String("other"))
        return custom;
    return item.quantityType;
}

QString receiptUnitText(const InvoiceItem &item)
{
    if (item.customQuantityType && item.quantityType.toLower() == QLatin1String("other"))
        return item.customQuantityType->trimmed();
    return item.quantityType;
}

QString quantityText(const InvoiceItem &item) { return Numbers::shortest(item.quantity) + QLatin1Char(' ') + unitText(item); }

QString rangeText(const QString &from, const QString &to)
{
    QStringList parts;
    for (const QString &p : {from, to})
        if (!p.isEmpty())
            parts << p;
    return parts.join(QStringLiteral(" - "));
}

QString timeText(const Invoice &invoice) { return rangeText(text(invoice.fromTime), text(invoice.toTime)); }

QString feePeriodText(const Invoice &invoice)
{
    return Dates::monthRange(invoice.feeFromMonth, invoice.feeToMonth);
}

QStringList billToLines(const Invoice &invoice, TimesOrder order)
{
    QStringList lines;
    const auto add = [&](const QString &label, const QString &value) {
        if (!value.isEmpty())
            lines << label + value;
    };
    add({}, invoice.clientEmail);
    add({}, Phone::printed(invoice.clientPhone));
    add({}, invoice.clientAddress);
    add(QStringLiteral("GST: "), text(invoice.clientGstNumber));
    add(QStringLiteral("Father: "), text(invoice.fathersName));
    add(QStringLiteral("Roll No: "), text(invoice.rollNo));
    add(QStringLiteral("Class: "), text(invoice.className));
    add(QStringLiteral("Section: "), text(invoice.section));
    add(QStringLiteral("Registration No: "), text(invoice.registrationNo));
    add(QStringLiteral("Seat No: "), text(invoice.seatNo));
    add(QStringLiteral("Locker No: "), text(invoice.lockerNo));
    add(QStringLiteral("Room No: "), text(invoice.roomNo));
    const auto times = [&] {
        add(QStringLiteral("Time: "), timeText(invoice));
        add(QStringLiteral("Fee Period: "), feePeriodText(invoice));
    };
    if (order == TimesOrder::AfterRoom)
        times();
    add(QStringLiteral("Aadhar No: "), text(invoice.aadharNo));
    add(QStringLiteral("Vehicle No: "), text(invoice.vehicleNo));
    if (order == TimesOrder::AfterVehicle)
        times();
    return lines;
}

QString fromName(const Invoice &invoice, const ShopProfile &profile)
{
    return invoice.companyName.isEmpty() ? profile.name : invoice.companyName;
}

QStringList fromLines(const Invoice &invoice, const ShopProfile &profile, bool withAddress)
{
    QStringList lines;
    if (!text(profile.gstNumber).isEmpty())
        lines << QStringLiteral("GST: ") + *profile.gstNumber;
    for (const QString &v : {invoice.companyEmail, invoice.companyPhone})
        if (!v.isEmpty())
            lines << v;
    if (withAddress && !invoice.companyAddress.isEmpty())
        lines << invoice.companyAddress;
    return lines;
}

QStringList shopHeaderLines(const ShopProfile &profile)
{
    QStringList lines;
    const auto add = [&](const QString &label, const QString &value) {
        if (!value.isEmpty())
            lines << label + value;
    };
    add(QStringLiteral("Prop: "), profile.proprietor);
    add({}, profile.address);
    add(QStringLiteral("Ph: "), profile.phone);
    add(QStringLiteral("Email: "), text(profile.email));
    add(QStringLiteral("Website: "), text(profile.website));
    add(QStringLiteral("PAN: "), text(profile.panNumber));
    return lines;
}

QStringList itemHeaders(bool gst, const QString &first)
{
    if (gst)
        return {first, QStringLiteral("HSN/SAC"), QStringLiteral("Qty"), QStringLiteral("Rate"), QStringLiteral("GST %"),
                QStringLiteral("Amount")};
    return {first, QStringLiteral("Qty"), QStringLiteral("Rate"), QStringLiteral("Amount")};
}

QList<QStringList> itemCells(const Invoice &invoice)
{
    const bool gst = isGstBill(invoice);
    QList<QStringList> rows;
    rows.reserve(invoice.items.size());
    for (const InvoiceItem &item : invoice.items) {
        if (gst) {
            const double rate = item.itemGstRate.value_or(0);
            rows.append({item.description, text(item.hsnSacCode).trimmed(), quantityText(item), Money::rate(item.unitPrice),
                         Numbers::fixed2(rate), Numbers::fixed2(item.total + InvoiceTotals::lineTax(item))});
        } else {
            rows.append({item.description, quantityText(item), Money::rate(item.unitPrice), Money::plain(item.total)});
        }
    }
    return rows;
}

Block itemsTable(const Invoice &invoice, const TableLook &look)
{
    const bool gst = isGstBill(invoice);
    const QList<double> &shares = gst ? look.gstShares : look.plainShares;
    // Description, [HSN/SAC], Qty read left; the figures after them right.
    const int textColumns = gst ? 3 : 2;
    QList<TableColumn> columns;
    for (int i = 0; i < shares.size(); ++i) {
        const bool figure = i >= textColumns;
        const bool gstRate = gst && i == 4;
        const Qt::Alignment title = figure && look.rightTitles && !gstRate ? Qt::AlignRight : Qt::AlignLeft;
        columns.append(TableColumn(shares[i], figure ? Qt::AlignRight : Qt::AlignLeft, title));
    }
    Table table(columns);
    table.header(itemHeaders(gst, look.first), look.title)
        .cellPadding(rowPadding(look.padding))
        .headerFill(look.headerFill)
        .grid(look.gridWidth, look.grid);
    for (const QStringList &cells : itemCells(invoice))
        table.textRow(cells, look.cell);
    return table;
}

Edges rowPadding(double side) { return Edges::symmetric(side, side / 2); }

namespace {
// 9 -> "9%", 2.5 -> "2.5%", 0.125 -> "0.125%".
QString percentText(double rate)
{
    QString t = Numbers::fixed(rate, 3);
    while (t.endsWith(QLatin1Char('0')))
        t.chop(1);
    if (t.endsWith(QLatin1Char('.')))
        t.chop(1);
    return t + QLatin1Char('%');
}
} // namespace

QList<TotalsRow> taxByRateRows(const Invoice &invoice)
{
    if (!isGstBill(invoice))
        return {};
    const QList<InvoiceTotals::RateTax> rates = InvoiceTotals::taxByRate(invoice.items, invoice.discountAmount);
    if (rates.size() < 2)
        return {};
    // A bill stored with other figures (an older rule) keeps its own tax rows: the rows by rate
    // must add up to the tax it prints.
    double sum = 0;
    for (const InvoiceTotals::RateTax &r : rates)
        sum += r.tax;
    if (std::abs(sum - invoice.taxAmount) > 0.005)
        return {};
    QList<TotalsRow> rows;
    for (const InvoiceTotals::RateTax &r : rates) {
        const InvoiceTotals::GstSplit split = InvoiceTotals::gstSplit(r.taxable, r.tax);
        rows.append({QStringLiteral("Taxable @ ") + percentText(r.rate), Money::plain(r.taxable)});
        if (r.rate == 0)
            continue; // exempt: nothing to split
        rows.append({QStringLiteral("CGST @ ") + percentText(r.rate / 2), Money::plain(split.cgstAmount)});
        rows.append({QStringLiteral("SGST @ ") + percentText(r.rate / 2), Money::plain(split.sgstAmount)});
    }
    return rows;
}

QList<TotalsRow> totalsRows(const Invoice &invoice, bool splitGst)
{
    QList<TotalsRow> rows{{QStringLiteral("Subtotal"), Money::plain(invoice.subtotal)}};
    if (invoice.discountAmount > 0)
        rows.append({QStringLiteral("Discount"), Money::plain(invoice.discountAmount)});
    if (const QList<TotalsRow> byRate = taxByRateRows(invoice); !byRate.isEmpty()) {
        rows.append(byRate);
    } else if (splitGst && isGstBill(invoice)) {
        const auto half = [&](const char *name, const std::optional<double> &rate, const std::optional<double> &amount) {
            if (amount.value_or(0) != 0)
                rows.append({QLatin1String(name) + QStringLiteral(" (") + Numbers::fixed2(rate.value_or(0)) + QStringLiteral("%)"),
                             Money::plain(*amount)});
        };
        half("CGST", invoice.cgstRate, invoice.cgstAmount);
        half("SGST", invoice.sgstRate, invoice.sgstAmount);
    } else if (invoice.taxAmount != 0) {
        rows.append({QStringLiteral("GST (") + Numbers::fixed2(taxRateShown(invoice)) + QStringLiteral("%)"),
                     Money::plain(invoice.taxAmount)});
    }
    rows.append({QStringLiteral("Total"), Money::plain(invoice.total)});
    if (invoice.paidAmount)
        rows.append({QStringLiteral("Paid"), Money::plain(*invoice.paidAmount)});
    return rows;
}

double taxRateShown(const Invoice &invoice)
{
    // A GST bill's lines carry their own rates and the bill stores 0 for its own.
    if (isGstBill(invoice) && invoice.taxRate == 0)
        return InvoiceTotals::gstSplit(invoice.subtotal - invoice.discountAmount, invoice.taxAmount).effectiveRate;
    return invoice.taxRate;
}

double dueShown(const Invoice &invoice)
{
    // An overpaid bill owes nothing: its excess is change, never a negative due.
    if (invoice.dueAmount)
        return std::max(0.0, *invoice.dueAmount);
    return InvoiceTotals::due(invoice.total, invoice.paidAmount.value_or(0));
}

double changeShown(const Invoice &invoice)
{
    return InvoiceTotals::change(invoice.total, invoice.paidAmount.value_or(0));
}

Block logoCircle(const QImage &logo, const QColor &ring, double size)
{
    return Box(Image(logo).cover().size(size, size)).size(size, size).circle().clip().border(1, ring);
}

Block signatory(const std::optional<QImage> &signature, const QString &proprietor, const QColor &ruleColor,
                const TextStyle &style)
{
    const Block mark = signature ? Block(Box(Image(*signature).contain().size(80, 28)).size(80, 28))
                                 : Block(Rule(1, ruleColor, 16).width(80));
    // An empty proprietor still keeps its line.
    return Column({mark, Gap(4), Text(proprietor.isEmpty() ? QStringLiteral(" ") : proprietor, style).right(),
                   Text(QStringLiteral("Authorised Signatory"), style).right()})
        .crossEnd();
}

Block shopBlock(const ShopProfile &profile, const std::optional<QImage> &logo, const QColor &ring,
                const TextStyle &nameStyle, const TextStyle &lineStyle)
{
    Column shop({Text(profile.name, nameStyle)});
    for (const QString &l : shopHeaderLines(profile))
        shop.add(Text(l, lineStyle));
    Row row;
    row.shrink().crossCenter();
    if (logo)
        row.add(logoCircle(*logo, ring)).add(Gap(8));
    row.add(shop);
    return row;
}

Block headerRow(Block shop, Block title, CrossAlign cross)
{
    // The title is laid out first (only the expanded side waits for the rest), so it is never
    // squeezed by a long shop name.
    return Row({Expanded(std::move(shop)), Gap(16), std::move(title)}).crossAlign(cross);
}

Block totalsBlock(const QList<TotalsRow> &rows, const TextStyle &label, const TextStyle &value)
{
    Column lines;
    lines.stretch();
    for (const TotalsRow &r : rows)
        lines.add(Row({Text(r.label, label), Text(r.value, value)}).spaceBetween().crossCenter());
    return Box(lines).width(240);
}

Block edgeTotals(const QList<TotalsRow> &rows, const TextStyle &label, const TextStyle &value)
{
    Column lines;
    lines.stretch();
    for (const TotalsRow &r : rows)
        lines.add(Row({Box(Text(r.label, label)).width(140), Box(Text(r.value, value).right()).width(120)})
                      .spaceBetween()
                      .crossCenter());
    return whole(lines);
}

Block partiesRow(const Invoice &invoice, const ShopProfile &profile, TimesOrder order, const TextStyle &heading,
                 const TextStyle &valueStyle, const TextStyle &detailStyle, const QString &date, double gap)
{
    Column billTo({Text(QStringLiteral("Bill To"), heading), Text(invoice.clientName, valueStyle)});
    for (const QString &line : billToLines(invoice, order))
        billTo.add(Text(line, detailStyle));

    Column from({Text(QStringLiteral("From"), heading), Text(fromName(invoice, profile), valueStyle)});
    for (const QString &line : fromLines(invoice, profile))
        from.add(Text(line, detailStyle));

    Column info({
        Text(QStringLiteral("Invoice"), heading).right(),
        Text(QStringLiteral("No: ") + invoice.invoiceNumber, valueStyle).right(),
        Text(QStringLiteral("Date: ") + date, detailStyle).right(),
    });
    info.crossEnd();
    if (!text(invoice.paymentMode).isEmpty())
        info.add(Text(QStringLiteral("Mode: ") + *invoice.paymentMode, detailStyle).right());
    if (!invoice.notes.isEmpty())
        info.add(Text(QStringLiteral("Notes: ") + invoice.notes, detailStyle));

    return Row({Expanded(billTo), Gap(gap), Expanded(from), Gap(gap), Box(info).width(180)});
}

Block whole(Block content) { return Row({Expanded(std::move(content))}); }

QString dateText(const Invoice &invoice, const QString &pattern) { return Dates::format(invoice.date, pattern); }

} // namespace InvoiceLayoutKit
