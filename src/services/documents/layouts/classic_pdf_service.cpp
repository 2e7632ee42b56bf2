/*
 * Lays out a framed A4 invoice and returns it as PDF bytes or as the path of a written file. Both
 * public calls go through _build, which first awaits the logo and the signature, then stacks
 * letterhead, parties, items table and a closing group in one column. That column becomes a single
 * framed block, so page breaks fall inside the frame. The methods share no state beyond the colour
 * constants; the look of the table and the totals is passed to InvoiceLayoutKit as values.
 */
#include "services/documents/layouts/classic_pdf_service.h"

#include "services/documents/invoice_layout_kit.h"
#include "services/documents/invoice_pdf_template.h"
#include "services/documents/pdf_helper.h"

using namespace pdf;
namespace Kit = InvoiceLayoutKit;

namespace {

const QColor kBlue(0x2563EB);
const QColor kNavy(0x1E40AF);
const QColor kBrown(0x4E342E);
const QColor kHeaderFill(0xF9FAFB);

} // namespace

QCoro::Task<QString> ClassicPdfService::generateInvoice(Invoice invoice, ShopProfile profile)
{
    // The invoice is copied in because writeFile still needs it for the file name; the profile is
    // not used again, so it is moved.
    const QByteArray bytes = co_await _build(invoice, std::move(profile));
    co_return InvoicePdfTemplate::writeFile(QString::fromLatin1(kFilePrefix), invoice, bytes);
}

QCoro::Task<QByteArray> ClassicPdfService::generateInvoiceBytes(Invoice invoice, ShopProfile profile)
{
    co_return co_await _build(std::move(invoice), std::move(profile));
}

QCoro::Task<QByteArray> ClassicPdfService::_build(Invoice invoice, ShopProfile profile)
{
    // The parameters are held by value, so they stay alive in the coroutine frame while these two
    // loads suspend; everything after them runs without waiting.
    const std::optional<QImage> logo = co_await PdfHelper::getLogoProvider(profile);
    const std::optional<QImage> signature = co_await PdfHelper::getSignatureProvider(profile);

    const QString date = Kit::dateText(invoice, QStringLiteral("dd-MM-yyyy"));
    Column content(_letterhead(profile, logo));
    content.crossCenter();
    content.add(Gap(8)).add(Rule(1, kBlue, 16)).add(Gap(8));
    // A GST bill names itself, as the law asks of a tax invoice.
    if (Kit::isGstBill(invoice))
        content.add(Text(Kit::titleText(invoice), bold(14, kNavy)).center())
            .add(Text(Kit::reverseChargeText(invoice), regular(10)).center())
            .add(Gap(6));
    content.add(Row({Text(QStringLiteral("Invoice: ") + invoice.invoiceNumber, regular(12)),
                     Text(QStringLiteral("Date: ") + date, regular(12))})
                    .spaceBetween()
                    .crossCenter());
    content.add(Gap(6)).add(Kit::partiesRow(invoice, profile, Kit::TimesOrder::AfterRoom, bold(12, kNavy), regular(11),
                                            regular(10), date, 0));
    content.add(Gap(12)).add(_table(invoice));
    QList<Block> closing{
        _totals(invoice, profile),
        Gap(4),
        Row({Kit::signatory(signature, profile.proprietor, kBlue, regular(10))}).mainEnd(),
        Gap(4),
        Row({PdfHelper::buildUpiQrCode(invoice, profile), Text(QStringLiteral("Thank you!"), bold(12, kNavy))})
            .spaceBetween()
            .crossCenter(),
    };
    // An absent description counts as empty, so the dereference below is reached only when there
    // is a value.
    if (!profile.description.value_or(QString()).isEmpty())
        closing << Gap(8) << Rule(0.8, kBlue, 16) << Text(*profile.description, regular(10));
    content.add(Gap(12)).add(Kit::closingBlock(closing));

    // The frame closes at the bottom margin and reopens on the next page when the content goes on.
    const Block frame = Box(content).padding(16).border(2, kBlue).spanPages();
    Document doc;
    doc.addFlow(PageFormat::a4().withMargins(Edges::all(24)), {frame}, InvoiceLayoutKit::kOneSheetScale, true,
                Kit::continuationHead(invoice));
    co_return doc.toBytes();
}

QList<Block> ClassicPdfService::_letterhead(const ShopProfile &profile, const std::optional<QImage> &logo)
{
    Row head;
    head.shrink().crossCenter();
    // Without a logo the gap is dropped too, so the name is centred on its own.
    if (logo)
        head.add(Kit::logoCircle(*logo, kBlue)).add(Gap(8));
    head.add(Text(profile.name, bold(18, kNavy)));

    QList<Block> blocks{head};
    // An empty value adds nothing, so a shop without a website gets no bare "Web: " line.
    const auto line = [&](const QString &label, const QString &value) {
        if (!value.isEmpty())
            blocks << Text(label + value, regular(10)).center();
    };
    line({}, profile.address);
    line(QStringLiteral("Ph: "), profile.phone);
    line(QStringLiteral("Email: "), profile.email.value_or(QString()));
    line(QStringLiteral("Web: "), profile.website.value_or(QString()));
    line(QStringLiteral("PAN: "), profile.panNumber.value_or(QString()));
    return blocks;
}

Block ClassicPdfService::_table(const Invoice &invoice)
{
    Kit::TableLook look;
    // Relative widths, one per column: on a plain bill the first column has 3 of 9 parts, on a GST
    // bill 3 of 13.
    look.gstShares = {3, 2, 2, 2, 2, 2};
    look.plainShares = {3, 2, 2, 2};
    look.rightTitles = false;
    look.title = bold(11, kNavy);
    look.cell = regular(10);
    look.headerFill = kHeaderFill;
    look.grid = kBlue;
    look.gridWidth = 1;
    look.padding = 6;
    return Kit::itemsTable(invoice, look);
}

Block ClassicPdfService::_totals(const Invoice &invoice, const ShopProfile &profile)
{
    return Kit::edgeTotals(Kit::totalsRows(invoice, profile), regular(11), bold(12, kBrown));
}
