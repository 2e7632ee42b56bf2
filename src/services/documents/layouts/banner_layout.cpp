/*
 * Builds an invoice page from a coloured band, a white panel with the parties, the items table and
 * a closing block. The palette supplies the colours and also switches parts on or off, such as the
 * proprietor line and the date in the band. pageBody stacks the blocks, build renders them to
 * bytes, and file saves those bytes under a name made from the bill. The palette travels by
 * reference, so it must outlive the task.
 */
#include "services/documents/layouts/banner_layout.h"

#include "services/documents/invoice_layout_kit.h"
#include "services/documents/invoice_pdf_template.h"

using namespace pdf;
namespace Kit = InvoiceLayoutKit;
namespace Frame = TemplateFrame;

namespace {

const QString kDatePattern = QStringLiteral("dd MMM yyyy");
const QColor kSecondary(0x616161);
const QColor kDescription(0x424242);

// The shop's side may wrap while the title's lines may not, because headerRow gives the title its
// natural width and leaves the shop the rest.
Block band(const Invoice &invoice, const ShopProfile &profile, const BannerPalette &p)
{
    const TextStyle line = regular(10, p.bandText);
    Column shop({Text(profile.name, bold(p.nameSize, p.bandText))});
    if (p.proprietorLine && !profile.proprietor.isEmpty())
        shop.add(Text(QStringLiteral("Prop: ") + profile.proprietor, line));
    for (const QString &text : Frame::shopHeaderLines(profile))
        shop.add(Text(text, line));

    Column title({Text(Kit::titleText(invoice), bold(22, p.title)).noWrap().right(),
                  Text(QStringLiteral("No: ") + invoice.invoiceNumber, regular(12, p.bandText)).noWrap().right()});
    if (p.dated)
        title.add(Text(Kit::dateText(invoice, kDatePattern), regular(12, p.bandText)).noWrap().right());
    // Added for every bill; the kit returns nothing to print unless the bill is a tax invoice.
    title.add(Kit::reverseChargeNote(invoice, regular(12, p.bandText)));
    title.crossEnd();

    Box box(Kit::headerRow(shop, title));
    box.padding(16).radius(12);
    // Two equal band colours mean a plain fill; a gradient is drawn only when they differ.
    if (p.bandFrom == p.bandTo)
        box.fill(p.bandFrom);
    else
        box.gradient(p.bandFrom, p.bandTo);
    return box;
}

// The invoice column is fixed at 180; with two gaps of 12 and 16 of padding at each side, 236 of
// the width is taken before "Bill To" and "From" share what is left.
Block partyPanel(const Invoice &invoice, const ShopProfile &profile, const BannerPalette &p)
{
    const TextStyle heading = bold(12, p.accent);
    const TextStyle first = regular(11);
    const TextStyle detail = regular(10, kSecondary);

    Column billTo({Text(QStringLiteral("Bill To"), heading), Text(invoice.clientName, first)});
    for (const QString &line : Frame::billToLines(invoice, profile))
        billTo.add(Text(line, detail));

    Column from({Text(QStringLiteral("From"), heading), Text(Kit::fromName(invoice, profile), first)});
    // The false leaves out the company's address.
    for (const QString &line : Kit::fromLines(invoice, profile, false))
        from.add(Text(line, detail));

    Column info({Text(QStringLiteral("Invoice"), heading).right(),
                 Text(QStringLiteral("No: ") + invoice.invoiceNumber, first).right(),
                 Text(QStringLiteral("Date: ") + Kit::dateText(invoice, kDatePattern), detail).right()});
    info.stretch();
    for (const QString &line : Frame::invoiceInfoLines(invoice))
        info.add(Text(line, detail).right());

    return Box(Row({Expanded(billTo), Gap(12), Expanded(from), Gap(12), Box(info).width(180)}))
        .padding(16)
        .fill(Qt::white)
        .border(p.panelBorder, p.frame)
        .radius(12);
}

} // namespace

namespace Banner {

Block table(const Invoice &invoice, const BannerPalette &palette)
{
    // The look is filled by position, so the order here must follow the fields of the frame's
    // struct.
    return Frame::itemsTable(invoice, {palette.accent, palette.headerFill, palette.frame, 8, palette.qtyLeft});
}

Block totals(const Invoice &invoice, const ShopProfile &profile, const BannerPalette &palette)
{
    return Frame::totals(invoice, profile, {kDescription, palette.accent, palette.due});
}

QList<Block> pageBody(const Invoice &invoice, const ShopProfile &profile, const BannerPalette &palette)
{
    QList<Block> blocks{
        band(invoice, profile, palette),
        Gap(12),
        partyPanel(invoice, profile, palette),
        Gap(12),
        table(invoice, palette),
        Gap(12),
    };
    // The totals must stay first: closingBlock lets only a leading totals column break across
    // pages and otherwise moves the whole block to the next page.
    const QList<Block> closing{totals(invoice, profile, palette), Gap(12)};
    return blocks
        << Kit::closingBlock(closing
                             + Frame::closing(invoice, profile, palette.accent,
                                              Frame::signatoryColumn(std::nullopt, profile.proprietor, palette.frame,
                                                                     regular(10, palette.accent)),
                                              palette.frame, kDescription));
}

QCoro::Task<QByteArray> build(Invoice invoice, ShopProfile profile, const BannerPalette &palette)
{
    // The bill is used twice, for the blocks and by render, so it is not moved into either.
    co_return Frame::render(invoice, pageBody(invoice, profile, palette));
}

QCoro::Task<QString> file(const char *prefix, Invoice invoice, ShopProfile profile, const BannerPalette &palette)
{
    // The bill is copied because writeFile still needs its client and number for the name; the
    // profile is moved, this being its last use.
    const QByteArray bytes = co_await build(invoice, std::move(profile), palette);
    co_return InvoicePdfTemplate::writeFile(QString::fromLatin1(prefix), invoice, bytes);
}

} // namespace Banner
