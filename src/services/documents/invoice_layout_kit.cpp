/*
 * Holds the shared pieces from which invoice papers are put together: wording, lists of lines,
 * table cells and totals rows first, then the blocks that draw them. The functions keep no state;
 * each works from the invoice, the shop profile and the styles it is given. isGstBill() is the
 * common switch behind the title, the reverse charge note, the table's columns and the tax rows,
 * so these agree on one bill. The text functions return empty text for what is missing, and the
 * line builders drop empty values, so a layout can add the results without checks of its own.
 */
#include "services/documents/invoice_layout_kit.h"

#include "pdf/fonts.h"
#include "services/billing/gst_states.h"
#include "services/billing/invoice_totals.h"
#include "utils/format.h"
#include "utils/optional_text.h"


using namespace pdf;

namespace InvoiceLayoutKit {

namespace {

using OptionalText::text;

} // namespace

// Compares without regard to case but does not trim, so "GST BILL" counts and a type with a space
// around it does not. A missing type is not a GST bill.
bool isGstBill(const Invoice &invoice) { return text(invoice.billType).toLower() == QLatin1String("gst bill"); }

QString titleText(const Invoice &invoice)
{
    return isGstBill(invoice) ? QStringLiteral("TAX INVOICE") : QStringLiteral("INVOICE");
}

QString reverseChargeText(const Invoice &invoice)
{
    return isGstBill(invoice) ? QStringLiteral("Reverse charge: No") : QString();
}

// Returns a gap of no height for other bills, so a caller can add the result to its column without
// asking first.
Block reverseChargeNote(const Invoice &invoice, const TextStyle &style, bool centred)
{
    if (!isGstBill(invoice))
        return Gap(0);
    Text note(reverseChargeText(invoice), style);
    if (centred)
        return note.center();
    return note.noWrap().right();
}

// The custom unit counts only when the type is "other", in any case, and the custom text is not
// blank. With "Other" and a custom text of spaces the printed unit is "Other".
QString unitText(const InvoiceItem &item)
{
    const QString custom = text(item.customQuantityType).trimmed();
    if (!custom.isEmpty() && item.quantityType.toLower() == QLatin1String("other"))
        return custom;
    return item.quantityType;
}

// Differs from unitText() in one case: a custom unit that is set but blank gives an empty unit
// here, where unitText() goes back to the word "other" as stored.
QString receiptUnitText(const InvoiceItem &item)
{
    if (item.customQuantityType && item.quantityType.toLower() == QLatin1String("other"))
        return item.customQuantityType->trimmed();
    return item.quantityType;
}

QString quantityText(const InvoiceItem &item) { return Numbers::shortest(item.quantity) + QLatin1Char(' ') + unitText(item); }

// Joins only the ends that are there: "10:00" and "12:00" give "10:00 - 12:00", one alone gives
// just that time with no dash, and two empty ends give empty text, which the line builders then
// skip.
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

// Matches the bill type letter for letter, unlike isGstBill(), so "restaurant" in lower case gets
// the general "Room No".
QString roomLabel(const Invoice &invoice)
{
    const QString type = text(invoice.billType);
    if (type == QLatin1String("Restaurant"))
        return QStringLiteral("Table No");
    if (type == QLatin1String("House Rent"))
        return QStringLiteral("Flat/Room No");
    return QStringLiteral("Room No");
}

// Returns the whole line with its label, or nothing when the two GST numbers do not point to
// different states. That is why billToLines() adds it with an empty label.
QString placeOfSupplyLine(const Invoice &invoice, const ShopProfile &profile)
{
    const QString customer = text(invoice.clientGstNumber);
    if (!GstStates::interState(text(profile.gstNumber), customer))
        return {};
    return QStringLiteral("Place of Supply: ") + GstStates::placeOfSupply(customer);
}

QStringList receiptDetailLines(const Invoice &invoice)
{
    // Keeps pointers to the invoice's fields, so one loop can treat them all alike without
    // copying. The order in this table is the order on paper.
    const std::pair<QString, const std::optional<QString> *> labelled[] = {
        {QStringLiteral("Father: "), &invoice.fathersName}, {QStringLiteral("Roll No: "), &invoice.rollNo},
        {QStringLiteral("Class: "), &invoice.className},    {QStringLiteral("Section: "), &invoice.section},
        {QStringLiteral("Reg No: "), &invoice.registrationNo}, {QStringLiteral("Seat No: "), &invoice.seatNo},
        {QStringLiteral("Locker No: "), &invoice.lockerNo}, {roomLabel(invoice) + QStringLiteral(": "), &invoice.roomNo},
    };
    QStringList lines;
    // The test for empty text also covers a field that is not set, so the double dereference below
    // reads only a field that has a value.
    for (const auto &[label, value] : labelled)
        if (!text(*value).isEmpty())
            lines << label + **value;
    return lines;
}

// Collects the customer's lines in printing order and leaves out each empty value together with
// its label. The client's name is not among them; partiesRow() prints it above in its own style.
QStringList billToLines(const Invoice &invoice, const ShopProfile &profile, TimesOrder order)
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
    add({}, placeOfSupplyLine(invoice, profile));
    add(QStringLiteral("Father: "), text(invoice.fathersName));
    add(QStringLiteral("Roll No: "), text(invoice.rollNo));
    add(QStringLiteral("Class: "), text(invoice.className));
    add(QStringLiteral("Section: "), text(invoice.section));
    add(QStringLiteral("Registration No: "), text(invoice.registrationNo));
    add(QStringLiteral("Seat No: "), text(invoice.seatNo));
    add(QStringLiteral("Locker No: "), text(invoice.lockerNo));
    add(roomLabel(invoice) + QStringLiteral(": "), text(invoice.roomNo));
    // Time and fee period belong together but stand in different places on different papers.
    // Wrapping them lets order pick the place, after the room or after the vehicle, without
    // writing the lines twice.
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

// The GST number comes from the shop profile, while email, phone and address come from the
// invoice's own company fields. An empty company field is skipped, not filled from the profile.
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

// Six titles for a GST bill and four for others, in the order in which itemCells() fills its rows.
// A column added here is needed there too, and in the shares of the TableLook.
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
            // A line without its own GST rate prints as a rate of 0; the bill's rate is not used
            // in its place.
            const double rate = item.itemGstRate.value_or(0);
            rows.append({item.description, text(item.hsnSacCode).trimmed(), quantityText(item), Money::rate(item.unitPrice),
                         Numbers::fixed2(rate), Money::plain(item.total)});
        } else {
            rows.append({item.description, quantityText(item), Money::rate(item.unitPrice), Money::plain(item.total)});
        }
    }
    return rows;
}

// The number of columns comes from the look's list of shares, not from the titles, so gstShares
// has to hold six entries and plainShares four to match itemHeaders() and itemCells().
Block itemsTable(const Invoice &invoice, const TableLook &look)
{
    const bool gst = isGstBill(invoice);
    const QList<double> &shares = gst ? look.gstShares : look.plainShares;
    // Description, [HSN/SAC], Qty read left; the figures after them right.
    const int textColumns = gst ? 3 : 2;
    QList<TableColumn> columns;
    for (int i = 0; i < shares.size(); ++i) {
        const bool figure = i >= textColumns;
        // Column 4 of a GST bill is "GST %". Its title stays at the left even when the look asks
        // for right-aligned titles, though its figures are set to the right.
        const bool gstRate = gst && i == 4;
        const Qt::Alignment title = figure && look.rightTitles && !gstRate ? Qt::AlignRight : Qt::AlignLeft;
        // Every column but the description is as wide as its widest figure or code.
        const TableColumn column(shares[i], figure ? Qt::AlignRight : Qt::AlignLeft, title);
        columns.append(i == 0 ? column : column.unbroken());
    }
    Table table(columns);
    table.header(itemHeaders(gst, look.first), look.title)
        .cellPadding(rowPadding(look.padding))
        .headerFill(look.headerFill)
        .grid(look.gridWidth, look.grid)
        .repeatHeader();
    for (const QStringList &cells : itemCells(invoice))
        table.textRow(cells, look.cell);
    return table;
}

PageHead continuationHead(const Invoice &invoice, const QString &numberLabel)
{
    return pageHeads(numberLabel + invoice.invoiceNumber, TextStyle{.size = 9, .color = QColor(0x61, 0x61, 0x61)});
}

// Returns a function that is called later with the page number and the page count. It captures the
// number and the style by value, because the references given here may be gone by then.
PageHead pageHeads(const QString &labelledNumber, const TextStyle &style)
{
    return [labelledNumber, style](int page, int pages) -> Block {
        const Text count(QStringLiteral("Page %1 of %2").arg(page).arg(pages), style);
        // Page 1 names the paper in its own header already.
        if (page == 1)
            return Column({Row({Spacer(), count}), Gap(4)});
        return Column({Row({Expanded(Text(labelledNumber, style)), count}), Gap(3),
                       Rule(0.5, QColor(0xBD, 0xBD, 0xBD), 0.5), Gap(10)});
    };
}

// Half as much above and below as at the sides: a padding of 6 gives 6 and 3.
Edges rowPadding(double side) { return Edges::symmetric(side, side / 2); }

// Tries the sources from the most detailed to the least: the rates stored with the bill, then a
// single IGST row, then CGST and SGST, then one plain GST row for a bill that is not a GST bill.
// The first that applies is used alone, so no tax is listed twice.
QList<TotalsRow> taxRows(const Invoice &invoice, const ShopProfile &profile)
{
    QList<TotalsRow> rows;
    const QList<InvoiceTotals::RateTax> rates = InvoiceTotals::storedRates(invoice, text(profile.gstNumber));
    if (!rates.isEmpty()) {
        for (const InvoiceTotals::TaxRow &r : InvoiceTotals::taxRows(rates))
            rows.append({r.label, Money::plain(r.amount)});
        return rows;
    }
    // Both halves must be stored and be exactly 0 while the bill has tax. Halves that are not set
    // at all do not count: a GST bill with 180 tax and two stored zeros prints IGST 180, and the
    // same bill without stored halves prints CGST 90 and SGST 90.
    const bool storedAsIgst = invoice.cgstAmount && invoice.sgstAmount && *invoice.cgstAmount == 0
        && *invoice.sgstAmount == 0 && invoice.taxAmount != 0;
    if (isGstBill(invoice) && storedAsIgst) {
        // Charged to another state: the tax amount alone holds it.
        rows.append({QStringLiteral("IGST (") + Numbers::fixed2(taxRateShown(invoice)) + QStringLiteral("%)"),
                     Money::plain(invoice.taxAmount)});
    } else if (isGstBill(invoice)) {
        // Each half as stored, else half of the bill's tax and rate.
        const auto half = [&](const char *name, const std::optional<double> &rate, const std::optional<double> &amount) {
            // A half that is missing or 0 is replaced by half of the bill's tax, and the row is
            // dropped if that is 0 too. The rate falls back separately: a bill rate of 18 gives
            // "CGST (9.00%)".
            const double value = amount.value_or(0) != 0 ? *amount : invoice.taxAmount / 2;
            if (value != 0)
                rows.append({QLatin1String(name) + QStringLiteral(" (")
                                 + Numbers::fixed2(rate.value_or(invoice.taxRate > 0 ? invoice.taxRate / 2 : 0))
                                 + QStringLiteral("%)"),
                             Money::plain(value)});
        };
        half("CGST", invoice.cgstRate, invoice.cgstAmount);
        half("SGST", invoice.sgstRate, invoice.sgstAmount);
    } else if (invoice.taxAmount != 0) {
        // Not a GST bill, but tax was charged: one row, with no split into halves.
        rows.append({QStringLiteral("GST (") + Numbers::fixed2(taxRateShown(invoice)) + QStringLiteral("%)"),
                     Money::plain(invoice.taxAmount)});
    }
    return rows;
}

QString discountText(const Invoice &invoice) { return QLatin1Char('-') + Money::plain(invoice.discountAmount); }

// Lists the rows from subtotal to total in the order of the sum. The discount appears only above
// 0, while "Paid" appears whenever an amount is stored, even if it is 0.
QList<TotalsRow> totalsRows(const Invoice &invoice, const ShopProfile &profile)
{
    QList<TotalsRow> rows{{QStringLiteral("Subtotal"), Money::plain(invoice.subtotal)}};
    if (invoice.discountAmount > 0)
        rows.append({QStringLiteral("Discount"), discountText(invoice)});
    rows.append(taxRows(invoice, profile));
    rows.append({QStringLiteral("Total"), Money::plain(invoice.total)});
    if (invoice.paidAmount)
        rows.append({QStringLiteral("Paid"), Money::plain(*invoice.paidAmount)});
    return rows;
}

// Returns the bill's own rate unless a GST bill has stored 0. The rate is then worked out from the
// tax on the discounted subtotal: 1000 less 100 with 162 tax gives 162 on 900, or 18.
double taxRateShown(const Invoice &invoice)
{
    // A GST bill's lines carry their own rates and the bill stores 0 for its own.
    if (isGstBill(invoice) && invoice.taxRate == 0)
        return InvoiceTotals::effectiveRate(invoice.subtotal - invoice.discountAmount, invoice.taxAmount);
    return invoice.taxRate;
}

// A stored due takes precedence over the calculation from total and paid amount, and a paid amount
// that is not set counts as 0.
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

// The picture covers the whole square and the box clips it to the circle, so the corners of a
// square logo are cut off. Picture and box need the same size or the ring would not fit the
// picture.
Block logoCircle(const QImage &logo, const QColor &ring, double size)
{
    return Box(Image(logo).cover().size(size, size)).size(size, size).circle().clip().border(1, ring);
}

// Draws the signature picture, or a rule to sign on when there is none. Both are 80 wide, so the
// block keeps its width either way.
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

// Sets the shop's name and lines beside the logo. Without a logo the gap goes too, so the text
// starts at the left edge.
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

// Each row pushes its label and value to the two ends of a fixed width of 240, so the block can
// stand beside other content or be placed at one side.
Block totalsBlock(const QList<TotalsRow> &rows, const TextStyle &label, const TextStyle &value)
{
    Column lines;
    lines.stretch();
    for (const TotalsRow &r : rows)
        lines.add(Row({Text(r.label, label), Text(r.value, value)}).spaceBetween().crossCenter());
    return Box(lines).width(240);
}

// Here the rows span the full width, with labels in a box of 140 at the left and values in one of
// 120 at the right. The line needs at least 260, and a longer text wraps inside its own box.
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

// Three columns: customer, shop and invoice facts. The last is fixed at 180 and the other two
// share the rest equally, so a width of 520 with gaps of 20 leaves (520 - 180 - 40) / 2 = 150 for
// each.
Block partiesRow(const Invoice &invoice, const ShopProfile &profile, TimesOrder order, const TextStyle &heading,
                 const TextStyle &valueStyle, const TextStyle &detailStyle, const QString &date, double gap)
{
    Column billTo({Text(QStringLiteral("Bill To"), heading), Text(invoice.clientName, valueStyle)});
    for (const QString &line : billToLines(invoice, profile, order))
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

// The only child is expanded, so the content gets the row's full width; edgeTotals() relies on
// this to reach both edges.
Block whole(Block content) { return Row({Expanded(std::move(content))}); }

Block closingBlock(const QList<Block> &blocks) { return Column(blocks).stretch().keepTogether(); }

// Hands over complete field maps rather than the exact lines of one paper, so the result does not
// depend on which layout is drawn. The items' maps are added one by one after those of the invoice
// and the profile.
QVariantList printedTexts(const Invoice &invoice, const ShopProfile &profile)
{
    QVariantList texts{invoice.toMap(), profile.toMap()};
    for (const InvoiceItem &item : invoice.items)
        texts << item.toMap();
    return texts;
}

void noteLeftOut(const QString &paper, const Invoice &invoice, const ShopProfile &profile)
{
    pdf::Fonts::noteLeftOut(paper + QLatin1Char(' ') + invoice.invoiceNumber, printedTexts(invoice, profile));
}

// Does the same for a business invoice, which has its own item type and no separate profile to
// add.
void noteLeftOut(const InvoiceTemplate &invoice)
{
    QVariantList texts{invoice.toMap()};
    for (const invoice_template::InvoiceItem &line : invoice.items)
        texts << line.toMap();
    pdf::Fonts::noteLeftOut(QStringLiteral("business invoice ") + invoice.invoiceNo, texts);
}

QString dateText(const Invoice &invoice, const QString &pattern) { return Dates::format(invoice.date, pattern); }

} // namespace InvoiceLayoutKit
