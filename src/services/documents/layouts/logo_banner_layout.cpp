/*
 * Assembles a logo-banner invoice from a palette and turns it into PDF bytes or a file. The build
 * step waits for the logo and then the signature, and pageBody places those finished blocks among
 * the band, party panel, table and closing part. Frame::render makes the document from that list,
 * and file hands the bytes to the writer. What sets one design apart from another comes in through
 * the palette, so a change here shows in both Fresh and Bold.
 */
#include "services/documents/layouts/logo_banner_layout.h"

#include "services/documents/invoice_layout_kit.h"
#include "services/documents/invoice_pdf_template.h"
#include "services/documents/pdf_helper.h"

using namespace pdf;
namespace Kit = InvoiceLayoutKit;
namespace Frame = TemplateFrame;

namespace {

const QString kDatePattern = QStringLiteral("dd MMM yyyy");
const QColor kDetail(0x616161);
const QColor kDark(0x424242);

Block band(const Invoice &invoice, const ShopProfile &profile, const LogoBannerPalette &p, const Block &logo)
{
    Column shop({Text(profile.name, bold(p.shopNameSize, p.bandText))});
    for (const QString &line : Frame::shopHeaderLines(profile))
        shop.add(Text(line, regular(10, p.bandText)));
    // The gap stays without a logo, so the shop lines always start at the same place.
    const Block left = Row({logo, Gap(8), shop}).shrink().crossCenter();

    const Block title = Column({Text(Kit::titleText(invoice), bold(p.titleSize, p.title)).noWrap().right(),
                                Text(QStringLiteral("No: ") + invoice.invoiceNumber, regular(12, p.bandText)).noWrap().right(),
                                Text(Kit::dateText(invoice, kDatePattern), regular(12, p.bandText)).noWrap().right(),
                                Kit::reverseChargeNote(invoice, regular(12, p.bandText))})
                            .crossEnd();

    return Box(Kit::headerRow(left, title))
        .padding(16)
        .gradient(p.bandLeft, p.bandRight)
        .radius(p.radius);
}

Block partyPanel(const Invoice &invoice, const ShopProfile &profile, const LogoBannerPalette &p)
{
    // This design never prints the company's address.
    return Box(Frame::partyRow(invoice, profile, bold(12, p.heading), regular(11), regular(10, kDetail), kDatePattern, false))
        .padding(p.panelPadding)
        .fill(p.panel)
        .radius(p.radius);
}

} // namespace

namespace LogoBanner {

Block table(const Invoice &invoice, const LogoBannerPalette &palette)
{
    return Frame::itemsTable(invoice, {palette.heading, palette.headerFill, palette.rule, 8, true});
}

Block totals(const Invoice &invoice, const ShopProfile &profile, const LogoBannerPalette &palette)
{
    return Frame::totals(invoice, profile, {kDark, palette.heading, palette.due});
}

QList<Block> pageBody(const Invoice &invoice, const ShopProfile &profile, const LogoBannerPalette &palette,
                      const Block &logo, const Block &signature)
{
    // Without the details the band, the Bill To column and the invoice column print less.
    Invoice shown = invoice;
    // Only the band reads this copy and only the band and the party panel read the reduced
    // invoice. Table, totals, signatory and footer get the originals, so clearing a field below
    // can't alter an amount.
    ShopProfile shop = profile;
    if (!palette.details) {
        // A GST bill names where the customer is.
        if (!Kit::isGstBill(invoice))
            shown.clientAddress.clear();
        // Notes and phone go on every bill without details, the client's address only on a non-GST
        // one: a GST bill in the Bold palette keeps the address but loses the other two.
        shown.notes.clear();
        shop.phone.clear();
    }
    const double gap = palette.gap;
    QList<Block> blocks{
        band(shown, shop, palette, logo),
        Gap(gap),
        partyPanel(shown, profile, palette),
        Gap(gap),
        table(invoice, palette),
        Gap(gap),
    };
    // Collected apart from the blocks above because everything from the totals down is handed to
    // Kit::closingBlock as one unit.
    QList<Block> closing{
        totals(invoice, profile, palette),
        Gap(gap),
        Row({Text(palette.closing, bold(12, palette.heading))}).mainCenter(),
        Gap(gap),
        Frame::signatoryBlock(invoice, profile,
                              Frame::signatoryColumn(signature, profile.proprietor, regular(10, palette.signatory))),
    };
    if (auto footer = Frame::descriptionFooter(profile, palette.rule, kDark))
        closing << *footer;
    return blocks << Kit::closingBlock(closing);
}

// The palette is held by reference across both waits, so it must live until the task finishes; the
// invoice and profile are the coroutine's own copies.
QCoro::Task<QByteArray> build(Invoice invoice, ShopProfile profile, const LogoBannerPalette &palette)
{
    const Block logo = co_await PdfHelper::buildLogo(profile, 36, palette.ring);
    const Block signature = co_await PdfHelper::buildSignature(profile);
    co_return Frame::render(invoice, pageBody(invoice, profile, palette, logo, signature));
}

// The invoice is copied into build, not moved, because writeFile still needs it afterwards. The
// prefix is also read after the wait, so its characters must outlive the task, as a literal's do.
QCoro::Task<QString> file(const char *prefix, Invoice invoice, ShopProfile profile, const LogoBannerPalette &palette)
{
    const QByteArray bytes = co_await build(invoice, std::move(profile), palette);
    co_return InvoicePdfTemplate::writeFile(QString::fromLatin1(prefix), invoice, bytes);
}

} // namespace LogoBanner
