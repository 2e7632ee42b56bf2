/*
 * Lays out one invoice and its shop profile as a single-page PDF for a paper roll. Both public
 * generators go through _buildDocument, and generateInvoice then hands the bytes to writeFile.
 * _buildDocument awaits the logo and signature, stacks the blocks from header to closing line in
 * one column, and measures that column at the roll's content width to set the page height, with
 * estimateHeight as the lower bound. itemsTable chooses between two table forms by a trial layout
 * at that same width. Nothing is kept between calls.
 */
#include "services/documents/thermal_pdf_service.h"

#include "services/documents/invoice_pdf_template.h"
#include "services/documents/pdf_helper.h"
#include "utils/format.h"
#include "utils/optional_text.h"
#include "services/documents/invoice_layout_kit.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

using namespace pdf;

namespace {

// The items table, the measuring pass and the final page all take their content width from these
// margins, and the page height adds the vertical part back. Using another value in one of those
// places would make lines wrap differently from what was measured.
const Edges kPageMargins = Edges::only(4, 6, 4, 6);

using OptionalText::text;
using OptionalText::present;
using InvoiceLayoutKit::isGstBill;
using InvoiceLayoutKit::receiptUnitText;

// Ten points per started run of `per` characters.
double wrapped(const QString &s, int per) { return std::ceil(double(s.size()) / per) * 10; }

Block divider() { return Rule(0.5, Qt::black); }

Block totalsRow(const QString &label, const QString &value, const TextStyle &style)
{
    return Row({Text(label, style), Text(value, style)}).spaceBetween();
}

// Width of the longest word of the texts at the receipt's cell size.
double longestWord(const QStringList &texts, const TextStyle &style)
{
    double widest = 0;
    for (const QString &t : texts)
        for (const QString &word : t.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
            // Laid out unwrapped and without a width limit, so width() is the word's natural
            // width. Runs of spaces give no empty words, and texts without any word leave the
            // result at 0.
            const Block b = Text(word, style).noWrap();
            b->layout(Constraints::loose(kInf));
            widest = std::max(widest, b->width());
        }
    return widest;
}

// The items: the HSN code and the figures never wrap, and the item's name wraps at its words.
// When the figures leave the name column too narrow for its words (large amounts on a narrow
// roll), each name takes a line of its own across the roll, with its HSN code at the right
// end, and its figures stand on the line below.
Block itemsTable(const Invoice &inv, bool gst, double width)
{
    const TextStyle cell = regular(8);
    const auto figure = [](double share) { return TableColumn(share, Qt::AlignRight).unbroken(); };
    // The order Qty, Rate, Amt has to match the titles and each entry of rows, in both table
    // forms.
    const QList<TableColumn> figures{figure(gst ? 1.2 : 1.5), figure(2.0), figure(gst ? 2.2 : 2.5)};
    const QStringList titles{QStringLiteral("Qty"), QStringLiteral("Rate"), QStringLiteral("Amt")};
    // Each item appends one entry to all three lists, even when its code is blank, so index i
    // means the same item in each of them.
    QStringList names, codes;
    QList<QStringList> rows;
    for (const InvoiceItem &item : inv.items) {
        names << item.description;
        codes << text(item.hsnSacCode).trimmed();
        rows << QStringList{Numbers::shortest(item.quantity) + QLatin1Char(' ') + receiptUnitText(item),
                            Money::rate(item.unitPrice), Money::plain(item.total) + QStringLiteral(" /-")};
    }

    // With GST the name asks for 3 of 9.9 shares (3 + 1.5 + 1.2 + 2.0 + 2.2); without it the HSN
    // column is gone and the name asks for 4 of 10.
    Table sideBySide(QList<TableColumn>{TableColumn(gst ? 3 : 4)} + (gst ? QList<TableColumn>{TableColumn(1.5).unbroken()}
                                                                       : QList<TableColumn>{})
                     + figures);
    sideBySide.header(QStringList{QStringLiteral("Item")} + (gst ? QStringList{QStringLiteral("HSN")} : QStringList{}) + titles,
                      bold(8));
    for (int i = 0; i < rows.size(); ++i)
        sideBySide.textRow(QStringList{names[i]} + (gst ? QStringList{codes[i]} : QStringList{}) + rows[i], cell);
    const auto padded = [](Table &t) {
        t.headerPadding(Edges::only(0, 0, 0, 2)).cellPadding(Edges::only(0, 2, 0, 2));
    };
    padded(sideBySide);
    // The column widths are read from this trial layout, so the rows and padding must already be
    // in place. The width passed in has to be the one the page later offers, or the choice below
    // rests on the wrong wrapping.
    sideBySide.node()->layout(Constraints::loose(width));
    const double nameWidth = sideBySide.node()->data->colWidths.value(0);
    // The name column needs a quarter of the width and room for the longest word plus 1. At width
    // 200 with a longest word of 62 that is max(50, 63) = 63, so a column of 60 switches to the
    // stacked form.
    if (nameWidth >= std::max(width / 4, longestWord(names, cell) + 1))
        return sideBySide;

    // The name fills its line from the left edge in either form, never taking the alignment
    // of the figure column below it.
    const auto nameLine = [&](Block name, Block code) {
        // Callers pass a code block either way; without GST it is dropped and the name has the
        // whole line.
        return gst ? Block(Row({Expanded(std::move(name)), Gap(4), std::move(code)})) : Block(Row({Expanded(std::move(name))}));
    };
    Table stacked(figures);
    stacked.header(titles, bold(8));
    padded(stacked);
    for (int i = 0; i < rows.size(); ++i) {
        // The name line has to be added before its figures, since the order of the calls is the
        // order on paper.
        stacked.spanRow(nameLine(Text(names[i], cell), Text(codes[i], cell).noWrap()));
        stacked.textRow(rows[i], cell);
    }
    // The stacked table's own header names only the figures, so the Item and HSN titles stand
    // above it, built by the same helper as the name lines.
    return Column({nameLine(Text(QStringLiteral("Item"), bold(8)), Text(QStringLiteral("HSN"), bold(8)).noWrap()), Gap(2),
                   stacked})
        .stretch();
}

} // namespace

QCoro::Task<QString> ThermalPdfService::generateInvoice(Invoice invoice, ShopProfile profile,
                                                        std::optional<QString> paperSize)
{
    // The invoice is copied here, not moved, because writeFile still needs it after the document
    // is built. The profile is not used again and can be moved.
    const QByteArray bytes =
        co_await _buildDocument(invoice, std::move(profile), paperSize.value_or(QStringLiteral("80")));
    co_return InvoicePdfTemplate::writeFile(QString::fromLatin1(kFilePrefix), invoice, bytes);
}

QCoro::Task<QByteArray> ThermalPdfService::generateInvoiceBytes(Invoice invoice, ShopProfile profile,
                                                                std::optional<QString> paperSize)
{
    co_return co_await _buildDocument(std::move(invoice), std::move(profile),
                                      paperSize.value_or(QStringLiteral("80")));
}

PageFormat ThermalPdfService::_resolvePageFormat(const QString &paperSize, double height)
{
    // "58", with or without spaces around it, gives a width of 57; any other text, an empty one
    // included, falls back to 80.
    return PageFormat::roll(paperSize.trimmed() == QLatin1String("58") ? 57 : 80, height);
}

// Adds a fixed allowance for each expected line and a wrapped() one for long texts. Too low a sum
// is made up by the measured height in _buildDocument, but too high a sum stays as blank paper at
// the end, so an allowance should go when its line goes.
double ThermalPdfService::estimateHeight(const Invoice &inv, const ShopProfile &profile, bool hasLogo,
                                         bool hasSignature)
{
    const bool gst = isGstBill(inv);
    double h = 0;
    if (hasLogo)
        h += 50;
    h += 20;
    if (!profile.proprietor.isEmpty())
        h += 12;
    if (!profile.address.isEmpty())
        h += wrapped(profile.address, 25) + 5;
    if (!profile.phone.isEmpty())
        h += 12;
    for (const auto *v : {&profile.gstNumber, &profile.email, &profile.website, &profile.panNumber})
        if (present(*v))
            h += 12;
    h += 10 + 15 + 15 + 15;
    if (!inv.clientAddress.isEmpty())
        h += wrapped(inv.clientAddress, 25) + 5;
    if (!inv.clientPhone.isEmpty())
        h += 12;
    if (present(inv.clientGstNumber))
        h += 12;
    if (!InvoiceLayoutKit::placeOfSupplyLine(inv, profile).isEmpty())
        h += 12;
    for (const auto *v : {&inv.fathersName, &inv.rollNo, &inv.className, &inv.section, &inv.registrationNo,
                          &inv.seatNo, &inv.lockerNo, &inv.roomNo})
        if (present(*v))
            h += 12;
    if (present(inv.fromTime) || present(inv.toTime))
        h += 12;
    if (present(inv.feeFromMonth) || present(inv.feeToMonth))
        h += 12;
    if (present(inv.aadharNo))
        h += 12;
    if (present(inv.vehicleNo))
        h += 12;
    if (gst)
        h += 15 + 12; // the TAX INVOICE title and its reverse-charge line
    h += 15;
    // A 40-character name takes ceil(40 / 18) = 3 lines with GST, so 30 + 6 = 36 points; without
    // GST it takes ceil(40 / 25) = 2 lines, so 26.
    for (const InvoiceItem &item : inv.items)
        h += wrapped(item.description, gst ? 18 : 25) + 6;
    h += 10 + 15;
    if (inv.discountAmount > 0)
        h += 15;
    // Counts the same tax rows that _buildDocument prints, so several rates on one bill each get
    // their 15 points.
    h += 15 * InvoiceLayoutKit::taxRows(inv, profile).size();
    h += 20 + 15 + 15 + 10;
    if (present(profile.description))
        h += wrapped(*profile.description, 25) + 10;
    h += hasSignature ? 45 : 30;
    h += 90 + 20 + 30 + 20;
    // A sum of 210 becomes 300. The upper bound holds for the estimate alone: a longer measured
    // content still sets a taller page.
    return std::clamp(h, 300.0, 10000.0);
}

// The parameters are taken by value so that they live in the coroutine's own frame; the code reads
// them, and keeps pointers into the profile, after the awaits below.
QCoro::Task<QByteArray> ThermalPdfService::_buildDocument(Invoice inv, ShopProfile profile, QString paperSize)
{
    // Adds the " /-" ending to plain numbers. The discount and tax values arrive as finished text,
    // so they get the same ending by hand further down.
    const auto fmtAmt = [](double v) { return Money::plain(v) + QStringLiteral(" /-"); };
    const QString date = Dates::format(inv.date, QStringLiteral("dd-MM-yyyy hh:mm a"));

    const std::optional<QImage> logo = co_await PdfHelper::getLogoProvider(profile);
    const std::optional<QImage> signature = co_await PdfHelper::getSignatureProvider(profile);
    const bool gst = isGstBill(inv);

    // Header
    Column header;
    header.crossCenter();
    if (logo) {
        header.add(Box(Image(*logo).cover().size(40, 40)).size(40, 40).circle().clip().border(1, Qt::black));
        header.add(Gap(4));
    }
    header.add(Text(profile.name, bold(12)).center());
    if (!profile.proprietor.isEmpty())
        header.add(Text(QStringLiteral("Prop: ") + profile.proprietor, regular(9)).center());
    if (!profile.address.isEmpty())
        header.add(Text(profile.address, regular(9)).center());
    if (!profile.phone.isEmpty())
        header.add(Text(QStringLiteral("Ph: ") + profile.phone, regular(9)).center());
    const std::pair<const char *, const std::optional<QString> *> contacts[] = {
        {"GSTIN: ", &profile.gstNumber}, {"Email: ", &profile.email}, {"Website: ", &profile.website}, {"PAN: ", &profile.panNumber}};
    // The pairs point at the profile's optionals, and **value reads the contained text, so the
    // present() test has to come first.
    for (const auto &[label, value] : contacts)
        if (present(*value))
            header.add(Text(QString::fromLatin1(label) + **value, regular(9)).center());

    Column page;
    page.add(Row({header.block()}).mainCenter());
    page.add(Gap(4));
    page.add(divider());
    if (gst) {
        page.add(Row({Text(InvoiceLayoutKit::titleText(inv), bold(10))}).mainCenter());
        page.add(Row({Text(InvoiceLayoutKit::reverseChargeText(inv), regular(9))}).mainCenter());
    }
    page.add(Text(QStringLiteral("Invoice: ") + inv.invoiceNumber, regular(9)));
    page.add(Text(QStringLiteral("Date: ") + date, regular(9)));
    page.add(Text(QStringLiteral("To: ") + inv.clientName, regular(9)));

    if (!inv.clientAddress.isEmpty())
        page.add(Text(inv.clientAddress, regular(9)));
    if (!inv.clientPhone.isEmpty())
        page.add(Text(QStringLiteral("Mob: ") + inv.clientPhone, regular(9)));
    if (present(inv.clientGstNumber))
        page.add(Text(QStringLiteral("GSTIN: ") + *inv.clientGstNumber, regular(9)));
    if (const QString supply = InvoiceLayoutKit::placeOfSupplyLine(inv, profile); !supply.isEmpty())
        page.add(Text(supply, regular(9)));
    for (const QString &line : InvoiceLayoutKit::receiptDetailLines(inv))
        page.add(Text(line, regular(9)));
    const QString time = InvoiceLayoutKit::timeText(inv);
    if (!time.isEmpty())
        page.add(Text(QStringLiteral("Time: ") + time, regular(9)));
    // Periods print as months, as on the A4 bill (Apr 2025 - Jun 2025).
    const QString fee = Dates::monthRange(inv.feeFromMonth, inv.feeToMonth);
    if (!fee.isEmpty())
        page.add(Text(QStringLiteral("Fee: ") + fee, regular(9)));
    if (present(inv.aadharNo))
        page.add(Text(QStringLiteral("Aadhar: ") + *inv.aadharNo, regular(9)));
    if (present(inv.vehicleNo))
        page.add(Text(QStringLiteral("Vehicle: ") + *inv.vehicleNo, regular(9)));
    page.add(Gap(4));
    page.add(divider());

    // Items
    page.add(itemsTable(inv, gst, _resolvePageFormat(paperSize, 0).withMargins(kPageMargins).contentWidth()));
    page.add(divider());

    // Totals
    page.add(totalsRow(QStringLiteral("Subtotal"), fmtAmt(inv.subtotal), regular(9)));
    if (inv.discountAmount > 0)
        page.add(totalsRow(QStringLiteral("Discount"), InvoiceLayoutKit::discountText(inv) + QStringLiteral(" /-"), regular(9)));
    for (const InvoiceLayoutKit::TotalsRow &r : InvoiceLayoutKit::taxRows(inv, profile))
        page.add(totalsRow(r.label, r.value + QStringLiteral(" /-"), regular(9)));
    page.add(totalsRow(QStringLiteral("Total"), fmtAmt(inv.total), bold(10)));
    // A bill without a recorded payment prints a paid amount of 0; the line is not left out.
    page.add(totalsRow(QStringLiteral("Paid"), fmtAmt(inv.paidAmount.value_or(0)), regular(9)));
    page.add(totalsRow(QStringLiteral("Due"), fmtAmt(InvoiceLayoutKit::dueShown(inv)), regular(9)));
    if (const double change = InvoiceLayoutKit::changeShown(inv); change > 0)
        page.add(totalsRow(QStringLiteral("Change"), fmtAmt(change), regular(9)));
    page.add(Gap(4));

    // Closing row
    Column sign;
    sign.crossCenter();
    // Without a signature image, a rule of the same 60 width takes its place.
    if (signature)
        sign.add(Image(*signature).contain().size(60, 20));
    else
        sign.add(Rule(1, Qt::black).width(60));
    sign.add(Text(profile.proprietor, regular(8)));
    sign.add(Text(QStringLiteral("Authorised"), regular(7)));
    // The description takes the width left beside the signature block; without one, the block
    // stands alone in its row.
    if (present(profile.description))
        page.add(Row({Expanded(Text(*profile.description, regular(8))), sign.block()}).spaceBetween().crossEnd());
    else
        page.add(Row({sign.block()}));

    page.add(Gap(8));
    page.add(Row({PdfHelper::buildUpiQrCode(inv, profile, 80, true)}).mainCenter());
    page.add(Gap(8));
    page.add(Row({Text(QStringLiteral("Thank You!"), bold(11))}).mainCenter());

    // The estimate can fall short (long wrapped texts); the page then grows to the content.
    const double estimate = estimateHeight(inv, profile, logo.has_value(), signature.has_value());
    // Only the width of this format is used; the estimate merely fills in the height until the
    // content is measured.
    const PageFormat probe = _resolvePageFormat(paperSize, estimate).withMargins(kPageMargins);
    const Block content = page;
    content->layout(Constraints::loose(probe.contentWidth()));
    // The measured content needs the margins added before the two are compared. If both together
    // come to 424.3 and the estimate is 400, the page becomes 425 high; rounding up keeps the last
    // line from losing a fraction of a point.
    const double height = std::max(estimate, std::ceil(content->height() + kPageMargins.vertical()));

    Document doc;
    // The block that was measured is the one placed on the page, at the same content width, so its
    // wrapping matches the chosen height.
    doc.addPage(_resolvePageFormat(paperSize, height).withMargins(kPageMargins), content);
    co_return doc.toBytes();
}
