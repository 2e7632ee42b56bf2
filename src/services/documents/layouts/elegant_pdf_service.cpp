/*
 * Produces an A4 invoice with a gradient header, a shadowed white party card, a ruled items table
 * and a closing group on pale pink. The two public calls share _build, which awaits the logo and
 * the signature before it lays anything out, because both images are placed as finished blocks.
 * The header, parties, table and closing group are separate blocks of the page flow, so gaps
 * between them are added by hand. The file variant then passes the bytes to InvoicePdfTemplate to
 * be written.
 */
#include "services/documents/layouts/elegant_pdf_service.h"

#include "services/documents/invoice_layout_kit.h"
#include "services/documents/invoice_pdf_template.h"
#include "services/documents/pdf_helper.h"

using namespace pdf;
namespace Kit = InvoiceLayoutKit;

namespace {

// The header's fill runs from kPink to kPurple under white text, so both ends must stay dark
// enough to read on.
const QColor kPink(0xEC407A);
const QColor kPurple(0x8E24AA);
const QColor kHeading(0x7B1FA2);
const QColor kTitle(0x6A1B9A);
const QColor kValue(0x4A148C);
const QColor kPalePink(0xFCE4EC);
const QColor kLilac(0xE1BEE7);
const QColor kRing(0xCE93D8);
const QColor kShadow(0xE0E0E0);
const QColor kDetail(0x616161);
const QColor kDark(0x424242);

} // namespace

QCoro::Task<QString> ElegantPdfService::generateInvoice(Invoice invoice, ShopProfile profile)
{
    // The invoice is passed as a copy since writeFile reads it after the build; the profile can be
    // moved because this was its last use.
    const QByteArray bytes = co_await _build(invoice, std::move(profile));
    co_return InvoicePdfTemplate::writeFile(QString::fromLatin1(kFilePrefix), invoice, bytes);
}

QCoro::Task<QByteArray> ElegantPdfService::generateInvoiceBytes(Invoice invoice, ShopProfile profile)
{
    co_return co_await _build(std::move(invoice), std::move(profile));
}

QCoro::Task<QByteArray> ElegantPdfService::_build(Invoice invoice, ShopProfile profile)
{
    // Either image may be absent. The optional is handed on as it is, so the blocks that draw it
    // have to deal with the empty case.
    const std::optional<QImage> logo = co_await PdfHelper::getLogoProvider(profile);
    const std::optional<QImage> signature = co_await PdfHelper::getSignatureProvider(profile);
    // Formatted once and used in both the header and the party card, so the two dates cannot
    // differ.
    const QString date = Kit::dateText(invoice, QStringLiteral("dd MMM yyyy"));

    const Block title = Column({
                                   Text(Kit::titleText(invoice), bold(20, Qt::white)).right(),
                                   Text(QStringLiteral("No: ") + invoice.invoiceNumber, regular(12, Qt::white)).right(),
                                   Text(QStringLiteral("Date: ") + date, regular(12, Qt::white)).right(),
                                   Kit::reverseChargeNote(invoice, regular(12, Qt::white)),
                               })
                            .crossEnd();
    const Block header = Box(Kit::headerRow(Kit::shopBlock(profile, logo, kRing, bold(18, Qt::white), regular(10, Qt::white)),
                                            title))
                             .padding(16)
                             .gradient(kPink, kPurple)
                             .radius(12);
    // The shadow has a zero offset, so it is not shifted to one side of the card.
    const Block parties = Box(Kit::partiesRow(invoice, profile, Kit::TimesOrder::AfterVehicle, bold(12, kHeading),
                                              regular(11), regular(10, kDetail), date))
                              .padding(16)
                              .fill(Qt::white)
                              .radius(12)
                              .shadow(Shadow{kShadow, QPointF(0, 0), 2, 0});
    // The column stretches its rows to the full width of the box; without that, mainEnd and
    // spaceBetween would have no free room to push the signatory and the thanks to the right.
    const Block closing = Box(Column({
                                         Row({Kit::signatory(signature, profile.proprietor, kRing, regular(10, kHeading))})
                                             .mainEnd(),
                                         Gap(4),
                                         Row({PdfHelper::buildUpiQrCode(invoice, profile),
                                              Text(QStringLiteral("Thank you!"), bold(12, kTitle))})
                                             .spaceBetween()
                                             .crossCenter(),
                                     })
                                  .stretch())
                              .padding(12)
                              .fill(kPalePink)
                              .radius(8);

    QList<Block> end{_totals(invoice, profile), Gap(4), closing};
    // The check covers an absent and an empty description alike, so the rule is not drawn with
    // nothing under it.
    if (!profile.description.value_or(QString()).isEmpty())
        end << Gap(8) << Rule(0.8, kLilac, 16) << Text(*profile.description, regular(10, kDark));
    const QList<Block> blocks{header, Gap(12), parties, Gap(12), _table(invoice), Gap(12), Kit::closingBlock(end)};

    Document doc;
    doc.addFlow(PageFormat::a4().withMargins(Edges::all(24)), blocks, InvoiceLayoutKit::kOneSheetScale, true,
                Kit::continuationHead(invoice));
    co_return doc.toBytes();
}

Block ElegantPdfService::_table(const Invoice &invoice)
{
    Kit::TableLook look;
    // Shares are relative to their sum: the first column has 3 of 12.5 parts on a GST bill, or
    // 24%, and 4 of 10 on a plain one, or 40%.
    look.gstShares = {3, 2, 2, 2, 1.5, 2};
    look.plainShares = {4, 2, 2, 2};
    look.title = bold(11, kTitle);
    look.cell = regular(10);
    look.headerFill = kPalePink;
    look.grid = kLilac;
    return Kit::itemsTable(invoice, look);
}

Block ElegantPdfService::_totals(const Invoice &invoice, const ShopProfile &profile)
{
    // One GST row for every bill type: this layout has no CGST/SGST rows.
    const Block rows = Kit::totalsBlock(Kit::totalsRows(invoice, profile), regular(11, kDark), bold(12, kValue));
    // The spacer pushes the rows to the right while the bordered box keeps its full width.
    return Box(Row({Spacer(), rows})).padding(12).fill(Qt::white).border(1, kLilac).radius(12);
}
