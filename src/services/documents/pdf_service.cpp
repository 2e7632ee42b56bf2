/*
 * Lays out the A4 page that invoices and estimates share and returns it as PDF bytes or as the
 * path of a written file. The public calls all meet in _build(): an estimate is first turned into
 * an Invoice by estimateInvoice(), and what sets its page apart travels beside it in a Paper.
 * _build() waits for the logo and signature images, then puts together a framed top, the items
 * table and a closing footer from blocks that the other methods return. Those methods keep no
 * state between calls, and the amounts they print come from the invoice's stored fields or from
 * InvoiceLayoutKit, not from sums made here.
 */
#include "services/documents/pdf_service.h"

#include "services/billing/invoice_totals.h"
#include "services/documents/invoice_layout_kit.h"
#include "services/documents/invoice_pdf_template.h"
#include "services/documents/pdf_helper.h"
#include "utils/format.h"
#include "utils/optional_text.h"

using namespace pdf;

namespace {

// Written as 0xRRGGBB: QColor ignores the alpha byte of such a number, so these colours are opaque
// without a leading FF.
const QColor kAmber(0xFFC107);
const QColor kCream(0xFFF8E1);
const QColor kHeaderFill(0xFFE082);
const QColor kBoxFill(0xFFECB3);
const QColor kBand(0xFFD54F);
const QColor kDeepOrange(0xFF5722);
const QColor kGrey(0x9E9E9E);
const QColor kLightGrey(0xBDBDBD);
const QColor kDarkGrey(0x424242);
const QColor kRed(0xF44336);

using OptionalText::present;

// Every document writes periods this way (Apr 2025 - Jun 2025).
QString _formatFeePeriod(const std::optional<QString> &from, const std::optional<QString> &to)
{
    return Dates::monthRange(from, to);
}

// The unit after a quantity: a custom unit replaces "Manual"/"Other" when one was typed.
QString unitOf(const InvoiceItem &item)
{
    // The type is lower-cased for the comparison only. "Manual" with a custom unit of " crate "
    // prints "crate"; with a custom unit of blanks alone it falls through and prints "Manual" as
    // stored.
    const QString type = item.quantityType.toLower();
    if (type == QLatin1String("manual") || type == QLatin1String("other")) {
        const QString custom = item.customQuantityType.value_or(QString()).trimmed();
        if (!custom.isEmpty())
            return custom;
    }
    return item.quantityType;
}

// One totals row: label left, value right, padded (left, top, right, bottom).
Block totalsRow(Text label, Text value, const Edges &padding)
{
    return Box(Row({label, value}).spaceBetween().crossCenter()).padding(padding);
}

} // namespace

QCoro::Task<QString> PdfService::generateInvoice(Invoice invoice, ShopProfile profile)
{
    // The invoice is copied into _build() because writeFile() still needs it afterwards; the
    // profile has no later use and is moved. Parameters are taken by value throughout these
    // coroutines so that each coroutine owns its data while it is suspended, even after the
    // caller's own objects are gone.
    const QByteArray bytes = co_await _build(invoice, std::move(profile), Paper());
    co_return InvoicePdfTemplate::writeFile(QString::fromLatin1(kFilePrefix), invoice, bytes);
}

QCoro::Task<QByteArray> PdfService::generateInvoiceBytes(Invoice invoice, ShopProfile profile)
{
    co_return co_await _build(std::move(invoice), std::move(profile), Paper());
}

Invoice PdfService::estimateInvoice(const Estimate &estimate)
{
    Invoice invoice = estimate.toInvoice(estimate.estimateNumber);
    // The estimate's own date, and nothing paid or owed on it.
    invoice.date = estimate.date;
    // _buildTotals() tests these optionals to decide on its rows, so a zero would not do: a paid
    // amount of 0 still counts as present. For an estimate Paper::payment already ends the totals
    // before those rows; clearing the fields keeps the invoice itself consistent for other code
    // that reads it.
    invoice.paidAmount.reset();
    invoice.dueAmount.reset();
    invoice.paymentMode.reset();
    return invoice;
}

PdfService::Paper PdfService::estimatePaper(const Estimate &estimate)
{
    // The values are matched to Paper's members by position: title, numberLabel, validUntil,
    // payment. A member added or moved in Paper has to be followed here.
    return {QStringLiteral("ESTIMATE"), QStringLiteral("Estimate No: "), estimate.expiryDate, false};
}

QCoro::Task<QString> PdfService::generateEstimate(Estimate estimate, ShopProfile profile)
{
    // Kept in a local because it is used twice, for the page and then for the file name.
    const Invoice invoice = estimateInvoice(estimate);
    const QByteArray bytes = co_await _build(invoice, std::move(profile), estimatePaper(estimate));
    co_return InvoicePdfTemplate::writeFile(QString::fromLatin1(kEstimateFilePrefix), invoice, bytes);
}

QCoro::Task<QByteArray> PdfService::generateEstimateBytes(Estimate estimate, ShopProfile profile)
{
    // The estimate is read by both arguments, and their order of evaluation is not fixed, so it
    // must not be moved into either one.
    co_return co_await _build(estimateInvoice(estimate), std::move(profile), estimatePaper(estimate));
}

QCoro::Task<QByteArray> PdfService::_build(Invoice invoice, ShopProfile profile, Paper paper)
{
    // An empty title is what marks a bill. The same test below picks the heading and decides
    // whether the reverse charge note is asked for, so an estimate's Paper must always carry a
    // title.
    InvoiceLayoutKit::noteLeftOut(paper.title.isEmpty() ? QStringLiteral("invoice") : QStringLiteral("estimate"), invoice,
                                  profile);
    // The images are fetched one after the other: the signature is not asked for until the logo
    // has arrived. The profile is passed as a copy each time because the blocks below still read
    // it. Without an image either call gives an empty block, so the layout needs no special case.
    const Block logo = co_await PdfHelper::buildLogo(profile, 70);
    const Block signature = co_await PdfHelper::buildSignature(profile);

    // Only the number and date, shop header, heading and client details sit inside this frame; the
    // items and the footer follow it as separate blocks. Gap(0) is wrapped in Block so that both
    // branches of the conditional have one type.
    const Block page = Box(Column({
                                      _buildTopInvoiceInfo(invoice, paper),
                                      Gap(4),
                                      Rule(0.8, kDeepOrange, 16),
                                      _buildHeader(profile, logo, 13),
                                      Gap(6),
                                      Text(paper.title.isEmpty() ? InvoiceLayoutKit::titleText(invoice) : paper.title, bold(14)).center(),
                                      paper.title.isEmpty() ? InvoiceLayoutKit::reverseChargeNote(invoice, regular(10), true) : Block(Gap(0)),
                                      Gap(6),
                                      _buildClientAndInvoiceInfo(invoice, profile, paper),
                                  })
                               .stretch())
                           .padding(Edges::symmetric(24, 8))
                           .fill(kCream)
                           .border(1, kAmber);

    Document doc;
    // The continuation head gets the same number label as the top line, so an estimate is not
    // labelled as an invoice there.
    doc.addFlow(PageFormat::a4().withMargins(Edges::symmetric(32, 12)),
                {page, Gap(6), _buildItemsSection(invoice), Gap(8), _buildPageFooter(invoice, profile, signature, paper)}, InvoiceLayoutKit::kOneSheetScale, true,
                InvoiceLayoutKit::continuationHead(invoice, paper.numberLabel));
    co_return doc.toBytes();
}

Block PdfService::_buildTopInvoiceInfo(const Invoice &invoice, const Paper &paper)
{
    return Row({
                   Text(paper.numberLabel + invoice.invoiceNumber, bold(12)),
                   Text(QStringLiteral("Date: ") + Dates::format(invoice.date, QStringLiteral("dd-MM-yyyy hh:mm a")),
                        bold(12)),
               })
        .spaceBetween()
        .crossCenter();
}

Block PdfService::_buildHeader(const ShopProfile &profile, Block logo, double size)
{
    // GSTIN and PAN are added only when stored, while the phone line is always there, so this row
    // is never empty.
    Row ids;
    ids.spaceBetween().crossCenter();
    if (present(profile.gstNumber))
        ids.add(Text(QStringLiteral("GSTIN: ") + *profile.gstNumber, regular(size)));
    if (present(profile.panNumber))
        ids.add(Text(QStringLiteral("PAN: ") + *profile.panNumber, regular(size)));
    ids.add(Text(QStringLiteral("Phone: ") + Phone::printed(profile.phone), regular(size)));

    // The logo is built at 70 pt and followed by a gap of 20, so the gap of 90 at the far end
    // balances the two and keeps the shop's name and address in the middle of the box. A change of
    // the logo size in _build() or in the khata statement needs the same change here.
    Column content({
        ids,
        Gap(5),
        Row({
                std::move(logo),
                Gap(20),
                Expanded(Column({
                                    Text(profile.name.toUpper(), bold(22)).center().fitLines(2),
                                    Gap(5),
                                    Text(profile.address, regular(12)).center(),
                                })
                             .stretch()),
                Gap(90),
            })
            .crossCenter(),
    });
    content.crossCenter();
    if (present(profile.email) || present(profile.website)) {
        // Each text wraps in its own half, so a long address never runs into the other.
        Row contacts;
        // With no email a spacer holds the left side, so the website stays on the right. The
        // reverse case needs no filler: an email alone simply has the whole row.
        if (present(profile.email))
            contacts.add(Expanded(Text(QStringLiteral("Email: ") + *profile.email, regular(size))));
        else
            contacts.add(Spacer());
        if (present(profile.website))
            contacts.add(Gap(12)).add(Expanded(Text(QStringLiteral("Website: ") + *profile.website, regular(size)).right()));
        content.add(Gap(5)).add(contacts);
    }
    return Box(content)
        .padding(10)
        .margin(Edges::only(0, 2, 0, 2))
        .fill(kHeaderFill)
        .border(2, kAmber)
        .radius(10);
}

Block PdfService::_buildClientAndInvoiceInfo(const Invoice &invoice, const ShopProfile &profile, const Paper &paper)
{
    // A bill without a type gets an empty string, which matches none of the lists below, so only
    // the lines common to every bill are printed.
    const QString type = invoice.billType.value_or(QString());
    // The match is exact, including upper and lower case, so these names must equal the stored
    // bill type letter for letter.
    const auto is = [&](std::initializer_list<const char *> types) {
        for (const char *t : types)
            if (type == QLatin1String(t))
                return true;
        return false;
    };
    Column left({
        Text(QStringLiteral("Bill To:"), bold(11)),
        Text(invoice.clientName, bold(11)),
    });
    // Adds a line only when the value is present, which is why the calls below can name every
    // field without testing it first. The order of the calls is the order on the page.
    const auto line = [&](const QString &label, const std::optional<QString> &value) {
        if (present(value))
            left.add(Text(label + *value, regular(10)));
    };
    // Phone and address are plain strings, not optionals. This turns an empty one into "no value",
    // so that line() leaves it out instead of printing a bare label.
    const auto text = [](const QString &v) { return v.isEmpty() ? std::optional<QString>() : std::optional(v); };

    // House Rent keeps the guardian in the same field as the father's name of the other types;
    // only the label differs.
    if (is({"School", "Library", "Tuition", "House Rent"}))
        line(type == QLatin1String("House Rent") ? QStringLiteral("Guardian Name: ") : QStringLiteral("Father's Name: "),
             invoice.fathersName);
    line(QStringLiteral("Phone:  "), text(invoice.clientPhone));
    if (is({"School", "Tuition"})) {
        line(QStringLiteral("Class:   "), invoice.className);
        line(QStringLiteral("Section: "), invoice.section);
    }
    if (is({"School", "Library", "Tuition"}))
        line(QStringLiteral("Roll No: "), invoice.rollNo);
    if (is({"Hotel", "Restaurant", "House Rent"})) {
        line(InvoiceLayoutKit::roomLabel(invoice) + QStringLiteral(": "), invoice.roomNo);
    }
    if (is({"School"})) {
        line(QStringLiteral("Seat No: "), invoice.seatNo);
        line(QStringLiteral("Locker No: "), invoice.lockerNo);
    }
    if (is({"School", "Tuition"}))
        line(QStringLiteral("Registration No: "), invoice.registrationNo);
    if (is({"House Rent"})) {
        line(QStringLiteral("Aadhar No: "), invoice.aadharNo);
        line(QStringLiteral("Vehicle No: "), invoice.vehicleNo);
    }
    line(QStringLiteral("GSTIN: "), invoice.clientGstNumber);
    line(QStringLiteral("Address: "), text(invoice.clientAddress));
    // The label is empty because nothing is to be put in front of the returned text; when there is
    // none, the line is left out.
    line(QString(), InvoiceLayoutKit::placeOfSupplyLine(invoice, profile));

    Column right;
    right.stretch();
    // A bill's Paper has no such date. The second test also leaves out a date that is set but
    // invalid.
    if (paper.validUntil && paper.validUntil->isValid())
        right.add(Text(QStringLiteral("Valid until: ") + Dates::format(*paper.validUntil, QStringLiteral("dd-MM-yyyy")),
                       bold(11))
                      .right());
    // Joining a list puts the dash only between two times: "10:00" and "12:00" give "10:00 -
    // 12:00", while either one alone is printed without a dash.
    QStringList times;
    if (present(invoice.fromTime))
        times << *invoice.fromTime;
    if (present(invoice.toTime))
        times << *invoice.toTime;
    if (!times.isEmpty())
        right.add(Text(QStringLiteral("Time: ") + times.join(QStringLiteral(" - ")), regular(11)).right());
    const QString period = _formatFeePeriod(invoice.feeFromMonth, invoice.feeToMonth);
    if (!period.isEmpty())
        right.add(Text((type == QLatin1String("House Rent") ? QStringLiteral("Rent Period: ") : QStringLiteral("Fee Period: "))
                           + period,
                       regular(11))
                      .right());

    return Box(Row({Expanded(left, 2), Gap(10), Expanded(right, 3)}))
        .padding(8)
        .margin(Edges::only(0, 3, 0, 3))
        .fill(kBoxFill)
        .border(2, kAmber);
}

Block PdfService::_buildItemsSection(const Invoice &invoice) { return Column({_buildTable(invoice)}).stretch(); }

Block PdfService::_buildTable(const Invoice &invoice)
{
    // This one flag picks the columns, the header and the cells of each row. All three must agree
    // in number and order: seven for a GST bill, five otherwise, the extra two being HSN/SAC and
    // GST %.
    const bool gst = InvoiceLayoutKit::isGstBill(invoice);
    const auto col = [](double flex, Qt::Alignment align = Qt::AlignLeft) {
        return TableColumn{flex, align, Qt::AlignLeft};
    };
    QList<TableColumn> columns;
    QStringList header;
    if (gst) {
        // Figures and codes stay on one line, each column as wide as its widest (a wrapped
        // "2.0 Pcs" doubles every row's height, a wide rate must not break the rate beside it);
        // the description gives up the room.
        columns = {col(0.6).unbroken(), col(2.2), col(1.2).unbroken(), col(0.8, Qt::AlignRight).unbroken(),
                   col(0.9, Qt::AlignRight).unbroken(), col(0.7, Qt::AlignRight).unbroken(),
                   col(1.2, Qt::AlignRight).unbroken()};
        header = {QStringLiteral("Sl.No."), QStringLiteral("Description"), QStringLiteral("HSN/SAC"), QStringLiteral("Qty"),
                  QStringLiteral("Rate"), QStringLiteral("GST %"), QStringLiteral("Amount")};
    } else {
        columns = {col(0.5).unbroken(), col(2.4), col(1.0, Qt::AlignRight).unbroken(), col(1.0, Qt::AlignRight).unbroken(),
                   col(1.5, Qt::AlignRight).unbroken()};
        header = {QStringLiteral("Sl.No."), QStringLiteral("Description"), QStringLiteral("Qty"), QStringLiteral("Rate"),
                  QStringLiteral("Amount")};
    }
    Table table(columns);
    table.header(header, bold(11))
        .headerPadding(Edges::symmetric(8, 6))
        .cellPadding(Edges::symmetric(8, 4))
        .headerFill(kBand)
        .alternate(Qt::white, kCream)
        .rules(kAmber, 2, 2, 1)
        .repeatHeader();
    // The serial number is the item's place in the list, counted from 1; it is not a stored value.
    int position = 0;
    for (const InvoiceItem &item : invoice.items) {
        const QString qty = Numbers::shortest(item.quantity) + QLatin1Char(' ') + unitOf(item);
        QStringList cells{QString::number(++position), item.description};
        if (gst) {
            // An item without its own rate is shown with a rate of 0 rather than an empty cell.
            const double rate = item.itemGstRate.value_or(0);
            cells << item.hsnSacCode.value_or(QString()) << qty << Money::rate(item.unitPrice) << Numbers::fixed2(rate)
                  << Money::plain(item.total);
        } else {
            cells << qty << Money::rate(item.unitPrice) << Money::plain(item.total);
        }
        table.textRow(cells, regular(12));
    }
    return table;
}

Block PdfService::_buildTotals(const Invoice &invoice, const ShopProfile &profile, const Paper &paper)
{
    Column rows;
    rows.stretch();
    // The tax rows decide the shape of the box. Without them the subtotal is left out too, and the
    // box starts with the discount, if there is one, or directly with the rule above the total.
    const QList<InvoiceLayoutKit::TotalsRow> taxes = InvoiceLayoutKit::taxRows(invoice, profile);
    // Both tests are needed: a type other than "none" with an amount of 0 prints no row, and
    // neither does an amount left beside the type "none".
    const bool discounted = invoice.discountType != QLatin1String("none") && invoice.discountAmount > 0;
    // The discount comes off the subtotal before the tax is charged on what remains.
    if (!taxes.isEmpty())
        rows.add(totalsRow(Text(QStringLiteral("Subtotal:")), Text(Money::plain(invoice.subtotal)), Edges::only(8, 8, 8, 0)));
    if (discounted) {
        const QString label = invoice.discountType == QLatin1String("percentage")
            ? QStringLiteral("Discount (") + Numbers::shortest(invoice.discountValue) + QStringLiteral("%):")
            : QStringLiteral("Discount:");
        // The last row before the rule gets 8 pt below it and the rows between get 2, so the
        // discount takes the 8 only when no tax row follows.
        rows.add(totalsRow(Text(label), Text(InvoiceLayoutKit::discountText(invoice), regular(12, kRed)),
                           Edges::only(8, 4, 8, taxes.isEmpty() ? 8 : 2)));
    }
    // With two tax rows the paddings above and below are 4 and 2, then 2 and 8; a single row is
    // both first and last and gets 4 and 8.
    for (qsizetype i = 0; i < taxes.size(); ++i)
        rows.add(totalsRow(Text(taxes[i].label + QLatin1Char(':')), Text(taxes[i].value),
                           Edges::only(8, i == 0 ? 4 : 2, 8, i == taxes.size() - 1 ? 8 : 2)));
    rows.add(Rule(1, kDeepOrange, 1));
    rows.add(Box(Row({Text(QStringLiteral("Total"), bold(12)), Text(Money::plain(invoice.total), bold(12))})
                     .spaceBetween()
                     .crossCenter())
                 .padding(8)
                 .fill(kBand));
    // An estimate ends at the total, with the same fill and border as the full box.
    if (!paper.payment)
        return Box(rows).fill(kBoxFill).border(1, kAmber);
    if (invoice.paidAmount)
        rows.add(totalsRow(Text(QStringLiteral("Paid Amount:"), regular(11)), Text(Money::plain(*invoice.paidAmount), regular(11)),
                           Edges::only(8, 4, 8, 2)));
    // The stored due only decides whether the row appears; the figure printed is the one
    // dueShown() returns.
    if (invoice.dueAmount)
        rows.add(totalsRow(Text(QStringLiteral("Due Amount:"), regular(11)),
                           Text(Money::plain(InvoiceLayoutKit::dueShown(invoice)), regular(11)), Edges::only(8, 2, 8, 2)));
    if (const double change = InvoiceLayoutKit::changeShown(invoice); change > 0)
        rows.add(totalsRow(Text(QStringLiteral("Change:"), regular(11)), Text(Money::plain(change), regular(11)),
                           Edges::only(8, 2, 8, 2)));
    // A stored mode of "no", in any letter case, counts as no payment mode.
    if (present(invoice.paymentMode) && invoice.paymentMode->toLower() != QLatin1String("no"))
        rows.add(totalsRow(Text(QStringLiteral("Payment Mode:"), regular(11)), Text(*invoice.paymentMode, regular(11)),
                           Edges::only(8, 2, 8, 8)));
    return Box(rows).fill(kBoxFill).border(1, kAmber);
}

Block PdfService::_buildPageFooter(const Invoice &invoice, const ShopProfile &profile, Block signature, const Paper &paper)
{
    // The words spell out the invoice total, not the amount still due, so they match the Total row
    // on part-paid bills as well.
    Column words({
        Text(QStringLiteral("Amount in Words:"), bold(12)),
        Text(NumberWords::amount(invoice.total), regular(12)),
    });
    // buildUpiQrCode() returns an empty block for a settled bill or an invalid id; then only the
    // gap of 12 remains under the words.
    if (paper.payment && present(profile.upiId))
        words.add(Gap(12)).add(PdfHelper::buildUpiQrCode(invoice, profile));

    const Block signatory = Column({
                                       Gap(4),
                                       std::move(signature),
                                       Gap(8),
                                       Text(profile.proprietor, bold(12)),
                                       Text(QStringLiteral("Authorised Signatory"), regular(10)),
                                   })
                                .crossEnd();
    // Stretched so that the totals box fills the column, while the signatory block keeps to its
    // right edge. The column gets two fifths of the width left after the gap of 20, the words and
    // the payment code three fifths.
    const Block right = Column({_buildTotals(invoice, profile, paper), Gap(8), signatory, Gap(4)}).stretch();

    // The rule stays with the block it opens, and the shop's description with both.
    QList<Block> section{Rule(1, kGrey, 16), Gap(5), Row({Expanded(words, 3), Gap(20), Expanded(right, 2)})};
    // Added to the same list rather than as another block of the page, so that closingBlock()
    // receives the description together with the totals and signature.
    if (present(profile.description))
        section << Rule(0.8, kLightGrey, 16) << Gap(8) << Text(*profile.description, bold(10, kDarkGrey));
    return InvoiceLayoutKit::closingBlock(section);
}
