#include "services/documents/layouts/threed_layout.h"

#include <QtMath>
#include <cmath>

#include "services/documents/invoice_layout_kit.h"
#include "services/documents/invoice_pdf_template.h"
#include "services/documents/pdf_helper.h"

using namespace pdf;
namespace Kit = InvoiceLayoutKit;
namespace Frame = TemplateFrame;

namespace {

const QString kDatePattern = QStringLiteral("dd-MM-yyyy");
const double kContentWidth = 595.2756 - 48;

QColor orBlack(const QColor &c) { return c.isValid() ? c : QColor(Qt::black); }

// A panel over a fixed-size shadow box set `offset` points down and in; the stack is as large as
// the panel and clips the shadow, which therefore shows only at the panel's lower corners.
Block shadowedPanel(Block content, double offset, double shadowHeight, const QColor &shadowFill,
                    const QColor &shadowBorder, const QColor &fill, const QColor &border)
{
    const Block shadow = Box()
                             .size(kContentWidth - 2 * offset, shadowHeight)
                             .fill(shadowFill)
                             .border(2, shadowBorder)
                             .radius(12);
    const Block panel = Box(std::move(content)).padding(16).fill(fill).border(2, border).radius(12);
    return Stack({Positioned(shadow).left(offset).top(offset), Positioned(panel)}).clip();
}

Block headerPanel(const Invoice &invoice, const ShopProfile &profile, const ThreeDPalette &p,
                  const std::optional<QImage> &logo)
{
    Column shop({Text(profile.name, bold(18, p.shopName))});
    for (const QString &line : Frame::shopHeaderLines(profile))
        shop.add(Text(line, regular(10, p.shopLines)));
    Row left;
    left.shrink().crossCenter();
    if (logo)
        left.add(Kit::logoCircle(*logo, p.ring, 36)).add(Gap(8));
    left.add(shop);

    const Block title = Column({Text(Kit::titleText(invoice), bold(22, p.title)).noWrap().right(),
                                Text(QStringLiteral("No: ") + invoice.invoiceNumber, regular(11, p.titleLines)).noWrap().right(),
                                Text(QStringLiteral("Date: ") + Kit::dateText(invoice, kDatePattern), regular(11, p.titleLines))
                                    .noWrap()
                                    .right(),
                                Kit::reverseChargeNote(invoice, regular(11, p.titleLines))})
                            .crossEnd();
    return shadowedPanel(Kit::headerRow(left, title), 2, 80, p.headerShadowFill,
                         p.headerShadowBorder, p.headerFill, p.headerBorder);
}

// The times, fee period, Aadhar and vehicle lines take the third colour of a dark panel.
bool lateLine(const QString &line)
{
    for (const char *label : {"Time: ", "Fee Period: ", "Aadhar No: ", "Vehicle No: "})
        if (line.startsWith(QLatin1String(label)))
            return true;
    return false;
}

} // namespace

namespace ThreeD {

Stamp stamp(const Invoice &invoice)
{
    // Nothing left to pay (an overpaid bill's due is below 0): settled. Less than half a paisa
    // is nothing.
    if (invoice.dueAmount.value_or(0) < 0.005)
        return {QStringLiteral("PAID"), QColor(0x4CAF50)};
    if (invoice.paidAmount.value_or(0) != 0)
        return {QStringLiteral("DUE"), QColor(0xFF9800)};
    return {QStringLiteral("UNPAID"), QColor(0xF44336)};
}

Block partyPanel(const Invoice &invoice, const ShopProfile &profile, const ThreeDPalette &p)
{
    const TextStyle first = regular(11, orBlack(p.partyFirst));
    const TextStyle detail = regular(10, orBlack(p.partyDetail));
    const TextStyle late = regular(10, orBlack(p.partyLate.isValid() ? p.partyLate : p.partyDetail));

    Column billTo({Text(QStringLiteral("Bill To"), bold(12, p.headings)), Text(invoice.clientName, first)});
    for (const QString &line : Frame::billToLines(invoice, profile))
        billTo.add(Text(line, lateLine(line) ? late : detail));

    Column from({Text(QStringLiteral("From"), bold(12, p.headings)), Text(Kit::fromName(invoice, profile), first)});
    for (const QString &line : Kit::fromLines(invoice, profile))
        from.add(Text(line, detail));

    Column info({Text(QStringLiteral("Invoice"), bold(12, p.infoHeading)).right(),
                 Text(QStringLiteral("No: ") + invoice.invoiceNumber, first).right(),
                 Text(QStringLiteral("Date: ") + Kit::dateText(invoice, kDatePattern),
                      regular(10, orBlack(p.partyFirst)))
                     .right()});
    info.stretch();
    // On the dark panel the notes stay light like the mode line, so they can be read.
    for (const QString &line : Frame::invoiceInfoLines(invoice))
        info.add(Text(line, detail).right());

    return shadowedPanel(Row({Expanded(billTo), Expanded(from), Box(info).width(180)}), 3, 180, p.partyShadowFill,
                         p.partyShadowBorder, p.partyFill, p.partyBorder);
}

Block table(const Invoice &invoice, const ThreeDPalette &p)
{
    return Frame::itemsTable(invoice, {p.tableText, p.tableFill, p.tableBorder, 6, false});
}

Block totals(const Invoice &invoice, const ShopProfile &profile, const ThreeDPalette &p)
{
    return Frame::totals(invoice, profile, {p.totals, p.totals, p.due});
}

QList<Block> pageBody(const Invoice &invoice, const ShopProfile &profile, const ThreeDPalette &palette,
                      const std::optional<QImage> &logo, const std::optional<QImage> &signature)
{
    // The stamp lies under the totals, across their empty middle, which are drawn over it: it
    // costs the page no room of its own.
    const Stamp s = stamp(invoice);
    const Block plain = Box(Text(s.word, bold(42, s.color)).noWrap()).padding(Edges::symmetric(16, 8)).border(3, s.color);
    const Block stampBox = Transform(plain).rotate(22.5).opacity(0.5).named(QStringLiteral("stamp"));
    // Turned, the stamp reaches beyond its upright box above and below: the totals' space
    // keeps that much room at both ends, so it never lies over the table or "Thank you!".
    plain->layout(Constraints::loose(1000));
    const double turn = qDegreesToRadians(22.5);
    const double reach =
        std::ceil((plain->width() * std::sin(turn) + plain->height() * std::cos(turn) - plain->height()) / 2);
    QList<Block> blocks{
        headerPanel(invoice, profile, palette, logo),
        Gap(12),
        partyPanel(invoice, profile, palette),
        Gap(12),
        table(invoice, palette),
        Gap(12),
    };
    const QList<Block> closing{
        Stack({Positioned(Row({stampBox}).mainCenter()).left(0).right(0).top(reach),
               Positioned(Box(totals(invoice, profile, palette)).minHeight(plain->height() + 2 * reach))}),
        Gap(12),
    };
    return blocks
        << Kit::closingBlock(closing
                             + Frame::closing(invoice, profile, palette.thanks,
                                              Frame::signatoryColumn(signature, profile.proprietor, palette.signRule,
                                                                     regular(10, palette.signText)),
                                              palette.footerRule));
}

QCoro::Task<QByteArray> build(Invoice invoice, ShopProfile profile, const ThreeDPalette &palette)
{
    std::optional<QImage> logo, signature;
    if (palette.images) {
        logo = co_await PdfHelper::getLogoProvider(profile);
        signature = co_await PdfHelper::getSignatureProvider(profile);
    }
    co_return Frame::render(invoice, pageBody(invoice, profile, palette, logo, signature));
}

QCoro::Task<QString> file(const char *prefix, Invoice invoice, ShopProfile profile, const ThreeDPalette &palette)
{
    const QByteArray bytes = co_await build(invoice, std::move(profile), palette);
    co_return InvoicePdfTemplate::writeFile(QString::fromLatin1(prefix), invoice, bytes);
}

} // namespace ThreeD
