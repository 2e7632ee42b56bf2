/*
 * Builds the blue invoice as a run of cards and returns it as PDF bytes or as a written file. Both
 * public calls lead to _buildDocument, which first waits for the logo and signature; after that
 * the section helpers run without waiting, each returning one finished block. The header, details
 * and table go straight into the flow, while the totals, thanks, payment card and description are
 * grouped as one closing block. The helpers take all they need as arguments and share only the
 * colours and text styles below.
 */
#include "services/documents/layouts/modern_pdf_service.h"

#include "services/documents/invoice_layout_kit.h"
#include "services/documents/invoice_pdf_template.h"
#include "services/billing/invoice_totals.h"
#include "services/documents/pdf_helper.h"
#include "utils/optional_text.h"
#include "utils/format.h"

using namespace pdf;
namespace Kit = InvoiceLayoutKit;

namespace {

// Between the page's blocks: ten lines of a bill and its closing blocks fit one page.
constexpr double kBlockGap = 8;

const QColor kBlue(0x2563EB);
const QColor kNavy(0x1E40AF);
// Used for the logo, the signatory block and the border of the details card.
const QColor kSky(0x60A5FA);
const QColor kInk(0x1F2937);
const QColor kGrey(0x6B7280);
// Serves as table grid, description rule and shadow of the details card, so a new shade changes
// all three.
const QColor kRuleGrey(0xE5E7EB);
const QColor kPale(0xF3F4F6);
const QColor kLavender(0xC5CAE9);

// White text, readable only on a dark ground such as the header's gradient; the white and pale
// cards use the two styles below.
TextStyle heading(double size) { return bold(size, Qt::white); }
TextStyle label(double size) { return regular(size, kGrey); }
TextStyle value(double size) { return bold(size, kInk); }

// Shared by the header and the details card so both show the date alike, for example 05 Mar 2024.
const QString kDatePattern = QStringLiteral("dd MMM yyyy");

} // namespace

QCoro::Task<QString> ModernPdfService::generateInvoice(Invoice invoice, ShopProfile profile)
{
    // The invoice is copied because writeFile uses it once the bytes are ready;
    // generateInvoiceBytes has no such later use and moves it.
    const QByteArray bytes = co_await _buildDocument(invoice, std::move(profile));
    co_return InvoicePdfTemplate::writeFile(QString::fromLatin1(kFilePrefix), invoice, bytes);
}

QCoro::Task<QByteArray> ModernPdfService::generateInvoiceBytes(Invoice invoice, ShopProfile profile)
{
    co_return co_await _buildDocument(std::move(invoice), std::move(profile));
}

QCoro::Task<QByteArray> ModernPdfService::_buildDocument(Invoice invoice, ShopProfile profile)
{
    const std::optional<QImage> logo = co_await PdfHelper::getLogoProvider(profile);
    const std::optional<QImage> signature = co_await PdfHelper::getSignatureProvider(profile);

    QList<Block> blocks{
        _header(invoice, profile, logo),
        Gap(kBlockGap),
        _detailsSection(invoice, profile),
        Gap(kBlockGap),
        _itemsTable(invoice),
        Gap(kBlockGap),
    };
    // Kept as a separate list so that the totals, thanks and payment card reach Kit::closingBlock
    // together with the description, if there is one.
    QList<Block> closing{
        _totalsSection(invoice, profile),
        Gap(kBlockGap),
        Row({Text(QStringLiteral("Thank you for your business!"), bold(12, kInk))}).mainCenter(),
        Gap(kBlockGap),
        _paymentCard(invoice, profile, signature),
    };
    // Tests for missing and empty in one go, which also makes the dereference below valid.
    if (!profile.description.value_or(QString()).isEmpty())
        closing << Gap(8) << Rule(0.8, kRuleGrey, 16) << Text(*profile.description, regular(10, kGrey));
    blocks << Kit::closingBlock(closing);

    Document doc;
    doc.addFlow(PageFormat::a4().withMargins(Edges::all(24)), blocks, InvoiceLayoutKit::kOneSheetScale, true,
                Kit::continuationHead(invoice));
    co_return doc.toBytes();
}

Block ModernPdfService::_header(const Invoice &invoice, const ShopProfile &profile, const std::optional<QImage> &logo)
{
    const Block left = Kit::shopBlock(profile, logo, kSky, heading(18), heading(10));

    const Block right = Column({
                                   Text(Kit::titleText(invoice), heading(20)).noWrap().right(),
                                   Gap(4),
                                   Text(QStringLiteral("No: ") + invoice.invoiceNumber, heading(12)).noWrap().right(),
                                   Text(QStringLiteral("Date: ") + Kit::dateText(invoice, kDatePattern), heading(12))
                                       .noWrap()
                                       .right(),
                                   Kit::reverseChargeNote(invoice, heading(12)),
                               })
                            .crossEnd();

    return Box(Kit::headerRow(left, right, CrossAlign::Start))
        .padding(Edges::symmetric(24, 12))
        .gradient(kBlue, kNavy)
        .radius(12);
}

// Fills three columns side by side. The kit decides which lines the first two get, so their length
// varies with the invoice and profile, while the invoice column is put together here and skips
// each optional entry that has no value.
Block ModernPdfService::_detailsSection(const Invoice &invoice, const ShopProfile &profile)
{
    Column billTo({Text(QStringLiteral("Bill To"), value(12)), Gap(4), Text(invoice.clientName, value(11))});
    for (const QString &line : Kit::billToLines(invoice, profile, Kit::TimesOrder::AfterVehicle))
        billTo.add(Text(line, label(10)));

    Column from({Text(QStringLiteral("From"), value(12)), Gap(4), Text(Kit::fromName(invoice, profile), value(11))});
    for (const QString &line : Kit::fromLines(invoice, profile))
        from.add(Text(line, label(10)));

    Column info({
        Text(QStringLiteral("Invoice"), value(12)).right(),
        Gap(4),
        Text(QStringLiteral("No: ") + invoice.invoiceNumber, value(11)).right(),
        Text(QStringLiteral("Date: ") + Kit::dateText(invoice, kDatePattern), label(10)).right(),
    });
    info.crossEnd();
    const QString mode = invoice.paymentMode.value_or(QString());
    if (!mode.isEmpty())
        info.add(Text(QStringLiteral("Mode: ") + mode, label(10)).right());
    // One CGST and SGST pair can describe a bill only when it has a single rate. A bill with
    // stored rates of 5 and 18 gives a size of 2 and gets no tax lines in this card; a size of 0
    // or 1 passes.
    if (Kit::isGstBill(invoice) && InvoiceTotals::storedRates(invoice, OptionalText::text(profile.gstNumber)).size() <= 1) {
        // The lines follow the rates, so a 0 amount still shows at its rate.
        const auto half = [&](const char *name, const std::optional<double> &rate, const std::optional<double> &amount) {
            // A missing rate counts as 0 and prints nothing, so the rate is known to be set when
            // it is dereferenced. A rate of 9 with no amount still prints, as 9.00% with a zero
            // amount in the brackets.
            if (rate.value_or(0) > 0)
                info.add(Text(QLatin1String(name) + Numbers::fixed2(*rate) + QStringLiteral("% (")
                                  + Money::plain(amount.value_or(0)) + QLatin1Char(')'),
                              label(10))
                             .right());
        };
        half("CGST: ", invoice.cgstRate, invoice.cgstAmount);
        half("SGST: ", invoice.sgstRate, invoice.sgstAmount);
    }
    if (!invoice.notes.isEmpty())
        info.add(Gap(6)).add(Text(QStringLiteral("Notes:"), value(11)).right()).add(Text(invoice.notes, label(10)));

    // The invoice column is fixed at 180 and the gaps at 12 each; Bill To and From expand into
    // what is left, so widening the last column narrows both.
    return Box(Row({Expanded(billTo), Gap(12), Expanded(from), Gap(12), Box(info).width(180)}))
        .padding(12)
        .fill(Qt::white)
        .border(1, kSky)
        .radius(12)
        .shadow(Shadow{kRuleGrey, QPointF(0, 1), 2, 0});
}

Block ModernPdfService::_itemsTable(const Invoice &invoice)
{
    // The first column gets a share of 4 without GST but 3 with it, where six columns have to fit;
    // the fifth GST column is the narrowest at 1.5. Fields not set here keep the kit's defaults.
    Kit::TableLook look;
    look.gstShares = {3, 2, 2, 2, 1.5, 2};
    look.plainShares = {4, 2, 2, 2};
    look.title = bold(11, kNavy);
    look.cell = regular(10, kInk);
    look.headerFill = kPale;
    look.grid = kRuleGrey;
    return Kit::itemsTable(invoice, look);
}

Block ModernPdfService::_totalsSection(const Invoice &invoice, const ShopProfile &profile)
{
    // The spacer takes up the free width and pushes the rows to the right edge of the card.
    const Block rows = Kit::totalsBlock(Kit::totalsRows(invoice, profile), regular(11, kGrey), bold(12, kNavy));
    return Box(Row({Spacer(), Gap(12), rows})).padding(8).fill(Qt::white).border(1, kLavender).radius(12);
}

Block ModernPdfService::_paymentCard(const Invoice &invoice, const ShopProfile &profile,
                                     const std::optional<QImage> &signature)
{
    // The free space goes between the payment code and the signatory, which puts them at opposite
    // edges, and both are lined up at the bottom even when their heights differ.
    return Box(Row({PdfHelper::buildUpiQrCode(invoice, profile), Kit::signatory(signature, profile.proprietor, kSky, regular(10, kGrey))})
                   .spaceBetween()
                   .crossEnd())
        .padding(12)
        .fill(kPale)
        .radius(8);
}
