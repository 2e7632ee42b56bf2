/*
 * Lays out the tinted-card invoice and turns it into PDF bytes or a file. file awaits build, which
 * fetches the pictures if the palette asks for them, has pageBody compose the blocks and renders
 * them. pageBody stacks the header card, the party card and the items table, then puts the totals
 * and closing lines into one closing block. The palette is passed by reference through the whole
 * chain, so it must outlive the returned task.
 */
#include "services/documents/layouts/tinted_card_layout.h"

#include "services/documents/invoice_layout_kit.h"
#include "services/documents/invoice_pdf_template.h"
#include "services/documents/pdf_helper.h"

using namespace pdf;
namespace Kit = InvoiceLayoutKit;
namespace Frame = TemplateFrame;

namespace {

// Upper-case MM is the month; in Qt's patterns lower-case mm means minutes.
const QString kDatePattern = QStringLiteral("dd-MM-yyyy");

// Puts the shop on the left and the title lines on the right of one tinted box. Without a logo the
// name simply starts the row.
Block headerCard(const Invoice &invoice, const ShopProfile &profile, const TintedPalette &p,
                 const std::optional<QImage> &logo)
{
    // The logo shares a row with the name alone, so the shop's contact lines start below both and
    // not beside the logo.
    Row name;
    name.shrink().crossCenter();
    if (logo)
        name.add(Kit::logoCircle(*logo, p.rule, 36)).add(Gap(8));
    name.add(Text(profile.name, bold(18, p.accent)));
    Column shop({name});
    for (const QString &line : Frame::shopHeaderLines(profile, p.webLabel))
        shop.add(Text(line, regular(10, p.contact)));

    const QString date = Kit::dateText(invoice, kDatePattern);
    const Block title = Column({Text(Kit::titleText(invoice), bold(22, p.title)).noWrap().right(),
                                Text(QStringLiteral("No: ") + invoice.invoiceNumber, regular(11, p.accent)).noWrap().right(),
                                Text(QStringLiteral("Date: ") + date, regular(11, p.accent)).noWrap().right(),
                                Kit::reverseChargeNote(invoice, regular(11, p.accent))})
                            .crossEnd();

    return Box(Kit::headerRow(shop, title)).padding(16).fill(p.tint).border(1, p.frame).radius(12);
}

// The invoice column is fixed at 180 points and the two party columns share the remaining width.
// Number and date appear here as well as in the header card, so a change to either format has to
// be made in both functions.
Block partyCard(const Invoice &invoice, const ShopProfile &profile, const TintedPalette &p)
{
    const TextStyle first = regular(11);
    const TextStyle detail = regular(10);

    Column billTo({Text(QStringLiteral("Bill To"), bold(12, p.accent)), Text(invoice.clientName, first)});
    for (const QString &line : Frame::billToLines(invoice, profile))
        billTo.add(Text(line, detail));

    Column from({Text(QStringLiteral("From"), bold(12, p.accent)), Text(Kit::fromName(invoice, profile), first)});
    for (const QString &line : Kit::fromLines(invoice, profile))
        from.add(Text(line, detail));

    Column info({Text(QStringLiteral("Invoice"), bold(12, p.infoHeading)).right(),
                 Text(QStringLiteral("No: ") + invoice.invoiceNumber, first).right(),
                 Text(QStringLiteral("Date: ") + Kit::dateText(invoice, kDatePattern), detail).right()});
    info.stretch();
    for (const QString &line : Frame::invoiceInfoLines(invoice))
        info.add(Text(line, detail).right());

    return Box(Row({Expanded(billTo), Expanded(from), Box(info).width(180)}))
        .padding(16)
        .fill(Qt::white)
        .border(1, p.frame)
        .radius(12);
}

} // namespace

namespace TintedCard {

// The grid takes the frame colour, the same as the card borders.
Block table(const Invoice &invoice, const TintedPalette &palette)
{
    return Frame::itemsTable(invoice, {palette.accent, palette.headerFill, palette.frame, 6, false});
}

// Labels and values share the accent colour; the palette's switch decides on the "Due" row.
Block totals(const Invoice &invoice, const ShopProfile &profile, const TintedPalette &palette)
{
    return Frame::totals(invoice, profile, {palette.accent, palette.accent, palette.due});
}

// Empty pictures are allowed: the header card then leaves out the logo, and the empty signature is
// passed on to signatoryColumn.
QList<Block> pageBody(const Invoice &invoice, const ShopProfile &profile, const TintedPalette &palette,
                      const std::optional<QImage> &logo, const std::optional<QImage> &signature)
{
    QList<Block> blocks{
        headerCard(invoice, profile, palette, logo),
        Gap(12),
        partyCard(invoice, profile, palette),
        Gap(12),
        table(invoice, palette),
        Gap(12),
    };
    // The totals and their gap go in front of the closing lines, inside the same closingBlock,
    // instead of being page blocks of their own.
    const QList<Block> closing{totals(invoice, profile, palette), Gap(12)};
    return blocks
        << Kit::closingBlock(closing
                             + Frame::closing(invoice, profile, palette.accent,
                                              Frame::signatoryColumn(signature, profile.proprietor, palette.rule,
                                                                     regular(10, palette.accent)),
                                              palette.frame));
}

// Invoice and profile are taken by value, so the coroutine owns them while it waits for pictures.
QCoro::Task<QByteArray> build(Invoice invoice, ShopProfile profile, const TintedPalette &palette)
{
    // Both stay empty when the palette has no pictures. A picture that cannot be loaded also comes
    // back empty, so the invoice is still made, only without it.
    std::optional<QImage> logo, signature;
    if (palette.images) {
        logo = co_await PdfHelper::getLogoProvider(profile);
        signature = co_await PdfHelper::getSignatureProvider(profile);
    }
    co_return Frame::render(invoice, pageBody(invoice, profile, palette, logo, signature));
}

// The invoice is copied into build because writeFile needs it afterwards; the profile is not used
// again and is moved. The prefix is read only after the wait, so its characters must still exist
// then, as a string literal's do.
QCoro::Task<QString> file(const char *prefix, Invoice invoice, ShopProfile profile, const TintedPalette &palette)
{
    const QByteArray bytes = co_await build(invoice, std::move(profile), palette);
    co_return InvoicePdfTemplate::writeFile(QString::fromLatin1(prefix), invoice, bytes);
}

} // namespace TintedCard
