/*
 * Builds an invoice PDF from rounded, filled boxes: a band, a party panel, the items table, then a
 * closing group with totals, thanks, payment code and signatory. _pageBody assembles the blocks in
 * print order and _build hands them to TemplateFrame::render, which yields the bytes. Both public
 * calls run _build straight through without awaiting anything, since no logo or signature image is
 * loaded. Text and fill colours are chosen separately for each box, so a changed fill needs its
 * text colours checked as well.
 */
#include "services/documents/layouts/dark_pdf_service.h"

#include "services/documents/invoice_pdf_template.h"
#include "services/documents/pdf_helper.h"

using namespace pdf;
namespace Kit = InvoiceLayoutKit;
namespace Frame = TemplateFrame;

namespace {

// Between the page's blocks: ten lines of a bill and its closing blocks fit one page.
constexpr double kBlockGap = 8;

// The band and the party panel both use this pattern, so dates in the two places keep the same
// form.
const QString kDatePattern = QStringLiteral("dd MMM yyyy");
const QColor kSurface(0x212121);
const QColor kGrey(0x424242);
const QColor kAccent(0x80DEEA);
const QColor kStrong(0x4DD0E1);
const QColor kText(0xFFFFFF);

Block band(const Invoice &invoice, const ShopProfile &profile)
{
    Column shop({Text(profile.name, bold(18, kText))});
    for (const QString &line : Frame::shopHeaderLines(profile))
        shop.add(Text(line, regular(10, kText)));
    const Block title = Column({Text(Kit::titleText(invoice), bold(22, kStrong)).noWrap().right(),
                                Text(QStringLiteral("No: ") + invoice.invoiceNumber, regular(11, kText)).noWrap().right(),
                                Text(Kit::dateText(invoice, kDatePattern), regular(11, kText)).noWrap().right(),
                                Kit::reverseChargeNote(invoice, regular(11, kText))})
                            .crossEnd();
    return Box(Kit::headerRow(shop, title)).padding(Edges::symmetric(16, 12)).fill(kSurface).radius(12);
}

Block partyPanel(const Invoice &invoice, const ShopProfile &profile)
{
    return Box(Frame::partyRow(invoice, profile, bold(12, kAccent), regular(11, kText), regular(10, kText), kDatePattern))
        .padding(16)
        .fill(kGrey)
        .radius(12);
}

// The payment code draws in black; a white backing keeps it scannable on the dark box.
Block payment(const Invoice &invoice, const ShopProfile &profile)
{
    const Block code = PdfHelper::buildUpiQrCode(invoice, profile);
    // The payment URI decides about the backing, because buildUpiQrCode returns a block in either
    // case and padding it would leave a white box with no code in it.
    if (!PdfHelper::upiPaymentUri(invoice, profile))
        return code; // no code: no backing either
    return Box(code).padding(6).fill(Qt::white).radius(6);
}

} // namespace

QCoro::Task<QString> DarkPdfService::generateInvoice(Invoice invoice, ShopProfile profile)
{
    // _build takes references, which stay valid because they point to this coroutine's own
    // parameters; the invoice is then still there for the file name.
    const QByteArray bytes = _build(invoice, profile);
    co_return InvoicePdfTemplate::writeFile(QString::fromLatin1(kFilePrefix), invoice, bytes);
}

QCoro::Task<QByteArray> DarkPdfService::generateInvoiceBytes(Invoice invoice, ShopProfile profile)
{
    co_return _build(invoice, profile);
}

Block DarkPdfService::_table(const Invoice &invoice)
{
    Frame::TableStyle style{kAccent, kGrey, kAccent, 8, true};
    // The cells need white text because the box around the table is near black.
    style.text = kText;
    style.outerOnly = true;
    // The box follows the table onto the next page.
    return Box(Frame::itemsTable(invoice, style)).padding(8).fill(kSurface).border(1, kAccent).radius(12).spanPages();
}

Block DarkPdfService::_totals(const Invoice &invoice, const ShopProfile &profile)
{
    const Block rows = Kit::totalsBlock(Kit::totalsRows(invoice, profile), regular(11, kAccent), bold(12, kStrong));
    // The spacer takes up the free width, so the rows sit at the right side of the box.
    return Box(Row({Spacer(), rows})).padding(8).fill(kSurface).border(1, kAccent).radius(12);
}

QList<Block> DarkPdfService::_pageBody(const Invoice &invoice, const ShopProfile &profile)
{
    QList<Block> blocks{
        band(invoice, profile),
        Gap(kBlockGap),
        partyPanel(invoice, profile),
        Gap(kBlockGap),
        _table(invoice),
        Gap(kBlockGap),
    };
    // These blocks are collected apart from the others because closingBlock takes them as one
    // group; a new closing item belongs in this list.
    QList<Block> closing{
        _totals(invoice, profile),
        Gap(kBlockGap),
        Row({Text(QStringLiteral("Thank you for your business!"), bold(12, kAccent))}).mainCenter(),
        Gap(kBlockGap),
        Box(Frame::signatoryBlock(payment(invoice, profile),
                                  Frame::signatoryColumn(std::nullopt, profile.proprietor, kAccent, regular(10, kAccent))))
            .padding(12)
            .fill(kSurface)
            .radius(8),
    };
    // Without a footer nothing is appended, and the signatory box is the last block.
    if (auto footer = Frame::descriptionFooter(profile, kGrey, kAccent))
        closing << *footer;
    return blocks << Kit::closingBlock(closing);
}

QByteArray DarkPdfService::_build(const Invoice &invoice, const ShopProfile &profile)
{
    return Frame::render(invoice, _pageBody(invoice, profile));
}
