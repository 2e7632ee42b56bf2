/*
 * Builds the shared parts of an A4 invoice page as pdf blocks and turns a list of them into PDF
 * bytes. The text functions collect only the lines that have a value; partyRow, itemsTable, totals
 * and closing wrap such texts in blocks styled by the caller. A template puts these blocks into
 * one list, in page order, and passes it to render(). Nothing is kept between calls: each result
 * depends on the invoice, profile and styles passed in. Amounts, labels and table cells that need
 * rules of their own come from InvoiceLayoutKit.
 */
#include "services/documents/template_frame.h"

#include "services/documents/invoice_layout_kit.h"
#include "services/documents/pdf_helper.h"
#include "utils/format.h"
#include "utils/optional_text.h"


using namespace pdf;
namespace Kit = InvoiceLayoutKit;

namespace TemplateFrame {

namespace {

using OptionalText::text;

// Drops the label together with an empty value, so no bare "Ph: " is printed. An empty label gives
// the value alone, as for the address. The callers below rely on this instead of testing each
// field themselves.
void addWhenSet(QStringList &lines, const QString &label, const QString &value)
{
    if (!value.isEmpty())
        lines << label + value;
}

} // namespace

QStringList shopHeaderLines(const ShopProfile &profile, const QString &webLabel)
{
    QStringList lines;
    addWhenSet(lines, {}, profile.address);
    addWhenSet(lines, QStringLiteral("Ph: "), profile.phone);
    addWhenSet(lines, QStringLiteral("Email: "), text(profile.email));
    addWhenSet(lines, webLabel, text(profile.website));
    addWhenSet(lines, QStringLiteral("PAN: "), text(profile.panNumber));
    return lines;
}

QStringList billTypeLines(const Invoice &invoice)
{
    QStringList lines;
    addWhenSet(lines, QStringLiteral("Father: "), text(invoice.fathersName));
    addWhenSet(lines, QStringLiteral("Roll No: "), text(invoice.rollNo));
    addWhenSet(lines, QStringLiteral("Class: "), text(invoice.className));
    addWhenSet(lines, QStringLiteral("Section: "), text(invoice.section));
    addWhenSet(lines, QStringLiteral("Registration No: "), text(invoice.registrationNo));
    addWhenSet(lines, QStringLiteral("Seat No: "), text(invoice.seatNo));
    addWhenSet(lines, QStringLiteral("Locker No: "), text(invoice.lockerNo));
    // The label depends on the invoice, so it is built even when there is no room number;
    // addWhenSet then discards it.
    addWhenSet(lines, Kit::roomLabel(invoice) + QStringLiteral(": "), text(invoice.roomNo));
    addWhenSet(lines, QStringLiteral("Time: "), Kit::timeText(invoice));
    addWhenSet(lines, QStringLiteral("Fee Period: "), Kit::feePeriodText(invoice));
    addWhenSet(lines, QStringLiteral("Aadhar No: "), text(invoice.aadharNo));
    addWhenSet(lines, QStringLiteral("Vehicle No: "), text(invoice.vehicleNo));
    return lines;
}

QStringList billToLines(const Invoice &invoice, const ShopProfile &profile)
{
    QStringList lines;
    addWhenSet(lines, {}, invoice.clientEmail);
    addWhenSet(lines, {}, Phone::printed(invoice.clientPhone));
    addWhenSet(lines, {}, invoice.clientAddress);
    addWhenSet(lines, QStringLiteral("GST: "), text(invoice.clientGstNumber));
    addWhenSet(lines, {}, Kit::placeOfSupplyLine(invoice, profile));
    // The bill-type lines are appended without looking at the type of bill: a field that is filled
    // in is printed, whatever the bill is for.
    return lines + billTypeLines(invoice);
}

QStringList invoiceInfoLines(const Invoice &invoice)
{
    QStringList lines;
    addWhenSet(lines, QStringLiteral("Mode: "), text(invoice.paymentMode));
    addWhenSet(lines, QStringLiteral("Notes: "), invoice.notes);
    return lines;
}

Block partyRow(const Invoice &invoice, const ShopProfile &profile, const TextStyle &heading, const TextStyle &first,
               const TextStyle &detail, const QString &datePattern, bool companyAddress)
{
    Column billTo({Text(QStringLiteral("Bill To"), heading), Text(invoice.clientName, first)});
    for (const QString &line : billToLines(invoice, profile))
        billTo.add(Text(line, detail));

    Column from({Text(QStringLiteral("From"), heading), Text(Kit::fromName(invoice, profile), first)});
    for (const QString &line : Kit::fromLines(invoice, profile, companyAddress))
        from.add(Text(line, detail));

    Column info({Text(QStringLiteral("Invoice"), heading).right(),
                 Text(QStringLiteral("No: ") + invoice.invoiceNumber, first).right(),
                 Text(QStringLiteral("Date: ") + Kit::dateText(invoice, datePattern), detail).right()});
    info.stretch();
    for (const QString &line : invoiceInfoLines(invoice))
        info.add(Text(line, detail).right());

    // The fixed parts are taken off first and the rest is halved. Within render()'s margins an A4
    // page leaves about 547 pt, so 180 pt for the info column and two gaps of 12 pt leave about
    // 171 pt each for "Bill To" and "From".
    return Row({Expanded(billTo), Gap(12), Expanded(from), Gap(12), Box(info).width(180)});
}

Block itemsTable(const Invoice &invoice, const TableStyle &style)
{
    // One flag decides both the columns and the headers, giving 4 columns for a plain bill and 6
    // for a GST bill. The cells come from Kit::itemCells, so a column added or moved here needs
    // the same change in the kit's headers and cells. The description holds 3 of 9 shares on a
    // plain bill and 3 of 13 on a GST bill.
    const bool gst = Kit::isGstBill(invoice);
    const Qt::Alignment qty = style.qtyLeft ? Qt::AlignLeft : Qt::AlignRight;
    // Every column but the description is as wide as its widest figure or code.
    QList<TableColumn> columns{TableColumn(3, Qt::AlignLeft)};
    if (gst)
        columns << TableColumn(2, Qt::AlignLeft).unbroken();
    columns << TableColumn(2, qty, Qt::AlignLeft).unbroken() << TableColumn(2, Qt::AlignRight, Qt::AlignLeft).unbroken();
    if (gst)
        columns << TableColumn(2, Qt::AlignRight, Qt::AlignLeft).unbroken();
    columns << TableColumn(2, Qt::AlignRight, Qt::AlignLeft).unbroken();

    Table table(columns);
    table.header(Kit::itemHeaders(gst), bold(11, style.headerText))
        .cellPadding(Kit::rowPadding(style.padding))
        .headerFill(style.headerFill)
        .repeatHeader();
    // Either choice draws 1 pt lines in the same colour; only the lines between the cells differ.
    if (style.outerOnly)
        table.outer(1, style.border);
    else
        table.grid(1, style.border);
    for (const QStringList &cells : Kit::itemCells(invoice))
        table.textRow(cells, regular(10, style.text));
    return table;
}

Block totals(const Invoice &invoice, const ShopProfile &profile, const TotalsStyle &style)
{
    QList<Kit::TotalsRow> rows = Kit::totalsRows(invoice, profile);
    // Tests whether a due amount is present, not whether it is above zero, so a stored 0 still
    // gets its row. The printed figure is the kit's dueShown, not the raw field.
    if (style.due && invoice.dueAmount)
        rows.append({QStringLiteral("Due"), Money::plain(Kit::dueShown(invoice))});
    // Unlike "Due", this row depends on the figure itself and appears only above 0. It needs the
    // same style switch but not a stored due amount.
    if (style.due && Kit::changeShown(invoice) > 0)
        rows.append({QStringLiteral("Change"), Money::plain(Kit::changeShown(invoice))});
    Column column;
    // Its last row never goes on to the next page alone.
    column.stretch().keepLast(2);
    for (const Kit::TotalsRow &r : rows)
        column.add(Row({Box(Text(r.label, regular(11, style.label))).width(140),
                        Box(Text(r.value, bold(12, style.value)).right()).width(120).align(Qt::AlignRight | Qt::AlignVCenter)})
                       .spaceBetween()
                       .crossCenter());
    return column;
}

Block signatoryColumn(const std::optional<QImage> &signature, const QString &proprietor, const QColor &ruleColor,
                      const TextStyle &style)
{
    // The rule to sign on is the default, replaced below only by a usable image. The checks on
    // width and height also keep the divisions from meeting a zero.
    Block mark = Rule(1, ruleColor, 16).width(80);
    if (signature && !signature->isNull() && signature->width() > 0 && signature->height() > 0) {
        // The largest size within 80 x 28 pt that keeps the image's proportions.
        const double scale = std::min(80.0 / signature->width(), 28.0 / signature->height());
        // The smaller ratio wins: a 400 x 100 image has ratios 0.2 and 0.28 and becomes 80 x 20
        // pt. Smaller images are enlarged by the same rule: 40 x 14 has ratio 2 both ways and
        // becomes 80 x 28 pt.
        mark = Image(*signature).contain().size(signature->width() * scale, signature->height() * scale);
    }
    return signatoryColumn(mark, proprietor, style);
}

Block signatoryColumn(Block mark, const QString &proprietor, const TextStyle &style)
{
    // An empty proprietor still keeps its line.
    return Column({std::move(mark), Gap(4), Text(proprietor.isEmpty() ? QStringLiteral(" ") : proprietor, style).right(),
                   Text(QStringLiteral("Authorised Signatory"), style).right()})
        .crossEnd();
}

Block signatoryBlock(const Invoice &invoice, const ShopProfile &profile, Block signatory)
{
    // Makes the payment code from the invoice and profile, then leaves the arrangement to the
    // overload below, so both forms share one layout.
    return signatoryBlock(PdfHelper::buildUpiQrCode(invoice, profile), std::move(signatory));
}

Block signatoryBlock(Block payment, Block signatory)
{
    // The order matters: the first block goes to the left end and the second to the right.
    return Row({std::move(payment), std::move(signatory)}).spaceBetween().crossEnd();
}

std::optional<Block> descriptionFooter(const ShopProfile &profile, const QColor &ruleColor, const QColor &textColor)
{
    const QString description = text(profile.description);
    // Returning no block, rather than an empty one, also leaves out the gap and the rule, so a
    // shop without a description gets no stray line at the foot.
    if (description.isEmpty())
        return std::nullopt;
    return Block(Column({Gap(8), Rule(0.8, ruleColor, 16), Text(description, regular(10, textColor))}).stretch());
}

QList<Block> closing(const Invoice &invoice, const ShopProfile &profile, const QColor &accent, Block signatory,
                     const QColor &footerRule, const QColor &footerText)
{
    // Returned as separate blocks, for a template to append to its own list before render().
    QList<Block> blocks{
        Row({Text(QStringLiteral("Thank you!"), bold(12, accent))}).mainCenter(),
        Gap(12),
        signatoryBlock(invoice, profile, std::move(signatory)),
    };
    if (auto footer = descriptionFooter(profile, footerRule, footerText))
        blocks << *footer;
    return blocks;
}

QByteArray render(const Invoice &invoice, const QList<Block> &blocks)
{
    Document doc;
    // Margins of 24 pt on each side leave about 547 x 794 pt of an A4 page for the blocks. The
    // scale and the continuation head come from InvoiceLayoutKit, so templates that render through
    // here share them.
    doc.addFlow(PageFormat::a4().withMargins(Edges::all(24)), blocks, InvoiceLayoutKit::kOneSheetScale, true,
                InvoiceLayoutKit::continuationHead(invoice));
    return doc.toBytes();
}

} // namespace TemplateFrame
