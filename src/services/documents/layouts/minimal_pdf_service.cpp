/*
 * Stacks the parts of a greyscale invoice into one A4 flow and returns the PDF's bytes. Both
 * public calls go through _build, which waits for the two images before it lays anything out;
 * generateInvoice then writes the bytes to a file as well. The table and totals helpers choose
 * only looks, while the layout kit supplies the rows. No state is kept between calls.
 */
#include "services/documents/layouts/minimal_pdf_service.h"

#include "services/documents/invoice_layout_kit.h"
#include "services/documents/invoice_pdf_template.h"
#include "services/documents/pdf_helper.h"

using namespace pdf;
namespace Kit = InvoiceLayoutKit;

namespace {

// Passed for both the logo and the signatory block, so a change affects the two together.
const QColor kRing(0xBDBDBD);
const QColor kRule(0xE0E0E0);
const QColor kHeaderFill(0xEEEEEE);
const QColor kDetail(0x616161);
const QColor kDark(0x424242);

TextStyle detail() { return regular(10, kDetail); }

} // namespace

QCoro::Task<QString> MinimalPdfService::generateInvoice(Invoice invoice, ShopProfile profile)
{
    // The invoice is copied here because writeFile needs it after the build; the profile is no
    // longer needed and can be moved.
    const QByteArray bytes = co_await _build(invoice, std::move(profile));
    co_return InvoicePdfTemplate::writeFile(QString::fromLatin1(kFilePrefix), invoice, bytes);
}

QCoro::Task<QByteArray> MinimalPdfService::generateInvoiceBytes(Invoice invoice, ShopProfile profile)
{
    co_return co_await _build(std::move(invoice), std::move(profile));
}

QCoro::Task<QByteArray> MinimalPdfService::_build(Invoice invoice, ShopProfile profile)
{
    const std::optional<QImage> logo = co_await PdfHelper::getLogoProvider(profile);
    const std::optional<QImage> signature = co_await PdfHelper::getSignatureProvider(profile);
    // Formatted once, so the title and the parties row can't show different dates.
    const QString date = Kit::dateText(invoice, QStringLiteral("yyyy-MM-dd"));

    const Block title = Column({
                                   Text(Kit::titleText(invoice), bold(20)).right(),
                                   Text(QStringLiteral("No: ") + invoice.invoiceNumber, regular(11)).right(),
                                   Text(date, regular(11)).right(),
                                   Kit::reverseChargeNote(invoice, regular(11)),
                               })
                            .crossEnd();
    QList<Block> blocks{
        Kit::headerRow(Kit::shopBlock(profile, logo, kRing, bold(18), detail()), title),
        Gap(10),
        Rule(1, kRule, 16),
        Gap(10),
        Kit::partiesRow(invoice, profile, Kit::TimesOrder::AfterRoom, bold(12), regular(11), detail(), date),
        Gap(12),
        _table(invoice),
        Gap(12),
    };
    QList<Block> closing{
        _totals(invoice, profile),
        Gap(4),
        Row({Kit::signatory(signature, profile.proprietor, kRing, detail())}).mainEnd(),
        Gap(4),
        Row({PdfHelper::buildUpiQrCode(invoice, profile), Text(QStringLiteral("Thank you!"), bold(11))})
            .spaceBetween()
            .crossCenter(),
    };
    // A missing description counts as an empty one, so the dereference below runs only when there
    // is text, and no lone rule is drawn without it.
    if (!profile.description.value_or(QString()).isEmpty())
        closing << Gap(8) << Rule(0.8, kRule, 16) << Text(*profile.description, regular(10, kDark));
    blocks << Kit::closingBlock(closing);

    Document doc;
    doc.addFlow(PageFormat::a4().withMargins(Edges::all(36)), blocks, InvoiceLayoutKit::kOneSheetScale, true,
                Kit::continuationHead(invoice));
    co_return doc.toBytes();
}

Block MinimalPdfService::_table(const Invoice &invoice)
{
    // The item column has a share of 3 against 2 for each other column, in the six-share GST list
    // as well as the four-share plain one.
    Kit::TableLook look;
    look.gstShares = {3, 2, 2, 2, 2, 2};
    look.plainShares = {3, 2, 2, 2};
    look.first = QStringLiteral("Item");
    look.rightTitles = false;
    look.title = bold(11);
    look.cell = regular(10);
    look.headerFill = kHeaderFill;
    look.grid = kRule;
    look.gridWidth = 1;
    return Kit::itemsTable(invoice, look);
}

Block MinimalPdfService::_totals(const Invoice &invoice, const ShopProfile &profile)
{
    return Kit::edgeTotals(Kit::totalsRows(invoice, profile), regular(11, kDark), bold(12));
}
