/*
 * Composes an invoice PDF from cards: a header with amber side bars, a party card that also shows
 * the amount due, the items table, and a closing group with totals, payment, terms and a signatory
 * row. Free functions build the cards and _build puts them in print order before
 * TemplateFrame::render turns them into bytes. Nothing is awaited, so the coroutines only wrap
 * that direct call. The amount due appears in two places, both taken from Kit::dueShown, and the
 * table is assembled here column by column, so its columns must match the cells from
 * Kit::itemCells.
 */
#include "services/documents/layouts/fluppy_pdf_service.h"

#include "services/documents/invoice_layout_kit.h"
#include "services/documents/invoice_pdf_template.h"
#include "services/documents/pdf_helper.h"
#include "services/documents/template_frame.h"
#include "utils/format.h"
#include "utils/optional_text.h"

#include <cmath>

using namespace pdf;
namespace Kit = InvoiceLayoutKit;
namespace Frame = TemplateFrame;

namespace {

// Between the page's blocks: ten lines of a bill and its closing blocks fit one page.
constexpr double kBlockGap = 8;

// Only the header prints a date with this pattern: day, month and four-digit year, all in digits.
const QString kDatePattern = QStringLiteral("dd/MM/yyyy");
const QColor kAmber(0xFFA000);
const QColor kRing(0xFFE082);
const QColor kHeaderLines(0x455A64);
const QColor kLabel(0x616161);
const QColor kPale(0xF5F5F5);
const QColor kRule(0xBDBDBD);
const QColor kGrid(0xE0E0E0);

// The two text styles of the page: bold headings and values, regular grey labels.
TextStyle head(double size, const QColor &color = Qt::black) { return bold(size, color); }
// The default colour is for light backgrounds; text on a dark fill has to pass its own, as the
// badge and the pill do with white.
TextStyle label(double size, const QColor &color = kLabel) { return regular(size, color); }

using OptionalText::text;

Block headerCard(const Invoice &invoice, const ShopProfile &profile)
{
    // The size is fixed and equal on both sides, so the circle stays round whatever the text
    // inside measures.
    const Block badge = Box(Text(QStringLiteral("Fp"), head(16, Qt::white)).noWrap())
                            .size(42, 42)
                            .align(Qt::AlignCenter)
                            .circle()
                            .fill(Qt::black)
                            .border(2, kRing);
    // The shop's lines without its phone.
    Column shop({Text(profile.name, head(16))});
    // The phone is recognised by its printed label, so this filter depends on the exact "Ph: "
    // that shopHeaderLines puts in front; with another label the phone would show up here.
    for (const QString &line : Frame::shopHeaderLines(profile))
        if (!line.startsWith(QLatin1String("Ph: ")))
            shop.add(Text(line, label(10, kHeaderLines)));
    const Block left = Row({badge, Gap(10), shop}).shrink().crossCenter();
    const Block title = Column({Text(Kit::titleText(invoice), head(22)).noWrap().right(),
                                Text(QStringLiteral("Date: ") + Kit::dateText(invoice, kDatePattern), label(11)).noWrap().right(),
                                Text(QStringLiteral("Invoice No: ") + invoice.invoiceNumber, label(11)).noWrap().right(),
                                Kit::reverseChargeNote(invoice, label(11))})
                            .crossEnd();
    // The side padding of 16 is narrower than the 24 wide left bar, so the row's content starts 8
    // inside the bar. The row therefore has to be the last child of the stack, drawn over the
    // bars.
    const Block row = Box(Kit::headerRow(left, title)).padding(Edges::symmetric(16, 10));
    // The padded row sizes the card; the bars stretch to its height beneath it.
    const Block bars = Stack({Positioned(Box().fill(kAmber)).left(0).top(0).bottom(0).width(24),
                              Positioned(Box().fill(kAmber)).right(0).top(0).bottom(0).width(10), Positioned(row)});
    return Box(bars).fill(Qt::white).radius(12);
}

Block partyCard(const Invoice &invoice, const ShopProfile &profile)
{
    // The client's name is added without a check, while the contact lines below it appear only
    // when filled.
    Column billTo({Text(QStringLiteral("Invoice To"), head(12, kAmber)), Text(invoice.clientName, head(11))});
    for (const QString &line : {invoice.clientEmail, invoice.clientPhone, invoice.clientAddress})
        if (!line.isEmpty())
            billTo.add(Text(line, label(10)));
    // The customer's GSTIN and, for another state, the place of supply.
    if (const QString gstin = invoice.clientGstNumber.value_or(QString()); !gstin.isEmpty())
        billTo.add(Text(QStringLiteral("GST: ") + gstin, label(10)));
    // An empty result means there is no place of supply to print, and the line is left out.
    if (const QString supply = Kit::placeOfSupplyLine(invoice, profile); !supply.isEmpty())
        billTo.add(Text(supply, label(10)));

    Column from({Text(QStringLiteral("From"), head(12, kAmber)), Text(Kit::fromName(invoice, profile), head(11))});
    for (const QString &line : Kit::fromLines(invoice, profile, false))
        from.add(Text(line, label(10)));

    // What is still to pay, not the bill's total. The rupee sign is drawn from the fallback
    // font that carries it.
    Column due({Text(QStringLiteral("Total Due"), head(12, kAmber)).right(),
                Text(QStringLiteral("Due: \u20B9") + Money::plain(Kit::dueShown(invoice)), head(14)).right()});
    // The due column aligns to the right edge, and the change line added afterwards follows the
    // same alignment.
    due.crossEnd();
    // Paid beyond the total: what goes back, as the other layouts' change row.
    if (const double change = Kit::changeShown(invoice); change > 0)
        due.add(Text(QStringLiteral("Change: \u20B9") + Money::plain(change), label(10)).right());
    // The amount keeps a fixed width of 180 and the two party columns share the rest equally: in a
    // row 500 wide each gets (500 - 180 - 24) / 2 = 148.
    return Box(Row({Expanded(billTo), Gap(12), Expanded(from), Gap(12), Box(due).width(180)}))
        .padding(10)
        .fill(kPale)
        .radius(12);
}

// The left half lists the invoice's info lines with the payment code below them, the right half
// the terms; both are Expanded, so neither can squeeze the other.
Block paymentAndTerms(const Invoice &invoice, const ShopProfile &profile)
{
    Column payment({Text(QStringLiteral("Payment Method"), head(12, kAmber))});
    for (const QString &line : Frame::invoiceInfoLines(invoice))
        payment.add(Text(line, label(10)));
    payment.add(Gap(8)).add(PdfHelper::buildUpiQrCode(invoice, profile));
    // The terms are a constant of the class, not a shop setting. They are read as Latin-1, so a
    // character outside that set, such as the rupee sign, would print wrongly.
    const Block terms = Column({Text(QStringLiteral("Terms and Conditions"), head(12, kAmber)),
                                Text(QString::fromLatin1(FluppyPdfService::kTerms), label(10))});
    return Row({Expanded(payment), Gap(12), Expanded(terms)});
}

Block bottomRow(const Invoice &invoice, const ShopProfile &profile)
{
    // The amount comes from the same call as in the party card, so the two figures agree.
    const Block pill = Box(Text(QStringLiteral("Due: ") + Money::plain(Kit::dueShown(invoice)), head(12, Qt::white)).noWrap())
                           .padding(Edges::symmetric(14, 8))
                           .fill(Qt::black)
                           .radius(6);
    // An empty proprietor still keeps its line.
    const Block signatory =
        Column({Rule(1, kRule, 16).width(80), Gap(4),
                Text(profile.proprietor.isEmpty() ? QStringLiteral(" ") : profile.proprietor, label(10)).right(),
                Text(QStringLiteral("Administrator"), label(10)).right()})
            .crossEnd();
    // Aligning at the bottom puts the pill level with the signatory's last line, though the
    // signatory column is taller.
    return Row({pill, signatory}).spaceBetween().crossEnd();
}

} // namespace

QCoro::Task<QString> FluppyPdfService::generateInvoice(Invoice invoice, ShopProfile profile)
{
    // Passing references is enough here: the parameters belong to this coroutine, and the invoice
    // is needed again for the file name.
    const QByteArray bytes = _build(invoice, profile);
    co_return InvoicePdfTemplate::writeFile(QString::fromLatin1(kFilePrefix), invoice, bytes);
}

QCoro::Task<QByteArray> FluppyPdfService::generateInvoiceBytes(Invoice invoice, ShopProfile profile)
{
    co_return _build(invoice, profile);
}

QByteArray FluppyPdfService::_build(const Invoice &invoice, const ShopProfile &profile)
{
    // Blocks that stand on their own in the flow; what must follow the table as one group goes
    // into the closing list below.
    QList<Block> blocks{
        headerCard(invoice, profile),
        Gap(kBlockGap),
        partyCard(invoice, profile),
        Gap(kBlockGap),
        _itemsTable(invoice),
        Gap(kBlockGap),
    };
    QList<Block> closing{
        _totals(invoice, profile),
        Gap(kBlockGap),
        Row({Text(QStringLiteral("Thank you!"), head(12, kAmber))}).mainCenter(),
        Gap(kBlockGap),
        paymentAndTerms(invoice, profile),
        Gap(12),
        bottomRow(invoice, profile),
    };
    // The test also covers an absent description, which makes the dereference valid.
    if (!text(profile.description).isEmpty())
        closing << Gap(8) << Rule(0.8, kRule, 16) << Text(*profile.description, label(10));
    return Frame::render(invoice, blocks << Kit::closingBlock(closing));
}

Block FluppyPdfService::_itemsTable(const Invoice &invoice)
{
    // GST bills get two extra columns, added at their place in the sequence: Description, HSN/SAC,
    // Qty, Price, GST %, Amount. Other bills have Description, Qty, Price, Amount.
    const bool gst = Kit::isGstBill(invoice);
    // Every column but the description is as wide as its widest figure or code.
    const auto left = [](double share) { return TableColumn(share, Qt::AlignLeft).unbroken(); };
    // The figures align right while the second alignment, for the title, stays left.
    const auto right = [](double share) { return TableColumn(share, Qt::AlignRight, Qt::AlignLeft).unbroken(); };
    // Columns and titles grow side by side in two lists, so each column added needs its title at
    // the same position or the headings shift against the figures.
    QList<TableColumn> columns{TableColumn(3, Qt::AlignLeft)};
    QStringList titles{QStringLiteral("Description")};
    if (gst) {
        columns << left(2);
        titles << QStringLiteral("HSN/SAC");
    }
    columns << left(1.5) << right(2);
    titles << QStringLiteral("Qty") << QStringLiteral("Price");
    if (gst) {
        columns << right(1.5);
        titles << QStringLiteral("GST %");
    }
    columns << right(2);
    titles << QStringLiteral("Amount");

    Table table(columns);
    // The header repeats on each page the table reaches, so the figures there still have their
    // titles.
    table.header(titles, head(11, Qt::white))
        .cellPadding(Kit::rowPadding(8))
        .headerFill(Qt::black)
        .alternate(Qt::white, kPale)
        .grid(1, kGrid)
        .repeatHeader();
    // The cells are used in the order they come, so Kit::itemCells has to return as many as there
    // are columns, in the same sequence, for both kinds of bill.
    for (const QStringList &cells : Kit::itemCells(invoice))
        table.textRow(cells, regular(10));
    return table;
}

Block FluppyPdfService::_totals(const Invoice &invoice, const ShopProfile &profile)
{
    QList<Kit::TotalsRow> rows = Kit::totalsRows(invoice, profile);
    // Only the label of the first row is replaced, its value stays. first() needs a non-empty
    // list, so totalsRows must return at least one row.
    rows.first().label = QStringLiteral("Sub-total");
    Column lines;
    // Stretching gives each row the full width, which lets spaceBetween set label and value at
    // opposite edges. keepLast(2) ties the last two rows together: with five rows, a page break
    // can come after the third at the latest.
    lines.stretch().keepLast(2);
    for (const Kit::TotalsRow &r : rows)
        lines.add(Row({Box(Text(r.label, label(11))).width(160), Box(Text(r.value, head(12)).right()).width(140)})
                      .spaceBetween()
                      .crossCenter());
    // The box may continue on the next page between its rows, never with its last row alone.
    return Box(lines).padding(8).border(1, kGrid).radius(8).breakable();
}
