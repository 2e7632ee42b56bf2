/*
 * Turns a GST business invoice into a list of drawing blocks, either for the PDF or for the
 * screen, from the same data. The constructor stores the invoice, an optional shop profile, the
 * target and the loaded images, which are only read afterwards. blocks() calls one private builder
 * per section in printing order and gathers the sections after the item table into one closing
 * block. Sizes and fonts go through pick(), regular() and bold(), which choose by target. The item
 * table and the totals both ask igstInUse() and chargesGst(), so their tax columns and tax rows
 * agree.
 */
#include "services/documents/business_invoice_layout.h"

#include "services/billing/business_invoice_math.h"
#include "services/billing/gst_states.h"
#include "services/billing/invoice_totals.h"
#include "services/documents/invoice_layout_kit.h"
#include "services/documents/pdf_helper.h"
#include "utils/optional_text.h"

#include <QUrl>

using namespace pdf;

namespace {

const QColor kSoftGrey(0xE0, 0xE0, 0xE0);
const QColor kMidGrey(0x9E, 0x9E, 0x9E);
const QColor kTableHeaderFill(0xEE, 0xEE, 0xEE);
const QColor kSignatureGrey(0x75, 0x75, 0x75);

using OptionalText::present;

// Makes a text fit to stand as one value in the payment link. Other characters become the percent
// codes of their UTF-8 bytes, so a space turns into %20 and an "&" in a shop name into %26 instead
// of starting a new parameter. The encoded result is plain ASCII, so fromLatin1() loses nothing.
QString uriComponent(const QString &text)
{
    // Only A-Z a-z 0-9 - _ . ! ~ * ' ( ) stay as they are.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!*'()")));
}

// Texts spread across the width: the first at the left edge, the last at the right.
Block spread(const QList<Block> &texts)
{
    if (texts.isEmpty())
        return Box().size(0, 0);
    return Row(texts).spaceBetween();
}

// A block that takes no room. A section with nothing to draw returns this rather than a null
// block, because blocks() writes a name into whatever a builder hands it.
Block empty()
{
    return Box().size(0, 0);
}

} // namespace

BusinessInvoiceLayout::BusinessInvoiceLayout(InvoiceTemplate invoice, std::optional<ShopProfile> profile,
                                             Target target, Images images)
    : m_invoice(std::move(invoice)), m_profile(std::move(profile)), m_target(target), m_images(std::move(images))
{
}

// A4 is about 595 points wide, so side margins of 24 leave about 547. The item table needs 531 of
// them on the PDF; wider margins or columns have to be checked against each other.
PageFormat BusinessInvoiceLayout::pdfPage()
{
    return PageFormat::a4().withMargins(Edges::only(24, 20, 24, 20));
}

bool BusinessInvoiceLayout::igstInUse(const InvoiceTemplate &invoice)
{
    return BusinessInvoiceMath::supplyOf(invoice) == BusinessInvoiceMath::Supply::OtherState;
}

// Gives 9 titles untaxed, 10 with IGST and 11 with CGST and SGST. The same two flags must go to
// columnWidths(), and itemsTable() fills its cells in this order, so a new column has to be added
// in all three places.
QStringList BusinessInvoiceLayout::columnTitles(bool igst, bool taxed)
{
    QStringList titles = {QStringLiteral("SNO"),      QStringLiteral("Description"), QStringLiteral("HSN/SAC"),
                          QStringLiteral("Qty"),      QStringLiteral("Rate"),        QStringLiteral("Amount"),
                          QStringLiteral("Discount"), QStringLiteral("Taxable\nValue")};
    // The tax flag is tested first: on an untaxed invoice igst has no effect, even when the
    // customer is in another state.
    if (taxed && igst)
        titles << QStringLiteral("IGST");
    else if (taxed)
        titles << QStringLiteral("CGST") << QStringLiteral("SGST");
    titles << QStringLiteral("Total");
    return titles;
}

// One width for each title of columnTitles(), in the same order. Every PDF list adds up to 525 and
// every screen list to 600, so the table keeps its outer width whichever tax columns it has. On
// the PDF the description takes 145 beside two tax columns of 45, 190 beside one and 235 beside
// none.
QList<double> BusinessInvoiceLayout::columnWidths(bool igst, Target target, bool taxed)
{
    // One IGST column instead of the CGST and SGST pair gives its width to the description,
    // and so does no tax column at all.
    if (target == Target::Pdf) {
        if (!taxed)
            return {20, 235, 35, 20, 40, 45, 40, 45, 45};
        if (igst)
            return {20, 190, 35, 20, 40, 45, 40, 45, 45, 45};
        return {20, 145, 35, 20, 40, 45, 40, 45, 45, 45, 45};
    }
    if (!taxed)
        return {25, 260, 40, 25, 45, 55, 45, 55, 50};
    if (igst)
        return {25, 210, 40, 25, 45, 55, 45, 55, 50, 50};
    return {25, 160, 40, 25, 45, 55, 45, 55, 50, 50, 50};
}

TextStyle BusinessInvoiceLayout::regular(double pdfSize, double screenSize) const
{
    // The pdf:: prefix is needed: inside the class the plain name finds this member function,
    // which hides the free function of the same name.
    TextStyle s = pdf::regular(pick(pdfSize, screenSize));
    s.family = m_target == Target::Pdf ? QStringLiteral("Times") : QStringLiteral("Helvetica");
    return s;
}

TextStyle BusinessInvoiceLayout::bold(double pdfSize, double screenSize) const
{
    // Starts from regular(), so the bold text follows the same font family and size choice for
    // each target.
    return regular(pdfSize, screenSize).withBold();
}

// Needs no layout object, so the caller can find and load the picture first and then pass it to
// the constructor in Images.
BusinessInvoiceLayout::ImageSource BusinessInvoiceLayout::logoSource(const InvoiceTemplate &invoice,
                                                                     const std::optional<ShopProfile> &profile)
{
    ImageSource s;
    // Path and address are chosen separately. A profile that has only an address therefore gives
    // its own address together with the invoice's local path, if there is one.
    s.localPath = profile && present(profile->localLogoPath) ? *profile->localLogoPath : invoice.localLogoPath.value_or(QString());
    s.url = profile && present(profile->logoUrl) ? *profile->logoUrl : invoice.logoUrl.value_or(QString());
    return s;
}

// Follows the same rule as logoSource(), with the signature fields: the profile's value wins for
// each of the two, and the invoice's fills in.
BusinessInvoiceLayout::ImageSource BusinessInvoiceLayout::signatureSource(const InvoiceTemplate &invoice,
                                                                          const std::optional<ShopProfile> &profile)
{
    ImageSource s;
    s.localPath = profile && present(profile->localSignaturePath) ? *profile->localSignaturePath
                                                                : invoice.localSignaturePath.value_or(QString());
    s.url = profile && present(profile->signatureUrl) ? *profile->signatureUrl : invoice.signatureUrl.value_or(QString());
    return s;
}

// Decides for the whole layout whether UPI is shown: paymentDetails() prints what it returns and
// upiRequest() builds the code from it, so the printed id and the id in the code are the same.
std::optional<BusinessInvoiceLayout::Upi> BusinessInvoiceLayout::displayedUpi() const
{
    Upi u;
    // The invoice's own id comes first. The profile's id stands in on the PDF only, so the screen
    // can show no UPI part where the PDF of the same invoice has one.
    if (present(m_invoice.upiId))
        u.id = m_invoice.upiId->trimmed();
    else if (m_target == Target::Pdf && m_profile && m_profile->upiId)
        u.id = m_profile->upiId->trimmed();
    // The bills' rule: an id that is not name@bank is shown nowhere and asked for by no code.
    if (!PdfHelper::isValidUpiId(u.id))
        return std::nullopt;
    // The name falls back on its own, separately from the id, and may stay empty; paymentDetails()
    // then leaves out the name line and upiRequest() uses the shop's name.
    if (present(m_invoice.upiName))
        u.name = *m_invoice.upiName;
    else if (m_target == Target::Pdf && m_profile && m_profile->upiName)
        u.name = *m_profile->upiName;
    return u;
}

double BusinessInvoiceLayout::amountToReturn() const
{
    return InvoiceTotals::change(BusinessInvoiceMath::readAmount(m_invoice.grandTotal),
                                 BusinessInvoiceMath::readAmount(m_invoice.paidAmount.value_or(QString())));
}

// A stored balance takes precedence over the calculation, and a negative one counts as 0. Without
// it the due is the grand total less what was paid: 500 with 200 paid leaves 300, while 500 with
// 600 paid gives 0, and the extra 100 is the business of amountToReturn().
double BusinessInvoiceLayout::amountDue() const
{
    if (m_invoice.balanceAmount)
        return std::max(0.0, BusinessInvoiceMath::readAmount(*m_invoice.balanceAmount));
    return std::max(0.0, BusinessInvoiceMath::readAmount(m_invoice.grandTotal)
                             - BusinessInvoiceMath::readAmount(m_invoice.paidAmount.value_or(QString())));
}

QString BusinessInvoiceLayout::shortPayee(const QString &name)
{
    // A UPI app shows the payee's name; a long one only makes the code too dense to scan.
    constexpr qsizetype kLongest = 20;
    // Runs of spaces are reduced to one before measuring, so they neither use up the 20 characters
    // nor leave a space at the start.
    const QString simple = name.simplified();
    if (simple.size() <= kLongest)
        return simple;
    // The search runs backwards from index 20, one past the last character that fits, so a word
    // ending exactly at the limit is kept. "General Paper Supply Company" has a space at index 20
    // and becomes "General Paper Supply", exactly 20 characters. Without a space in reach the
    // result is -1 and the name is cut hard at 20.
    const qsizetype cut = simple.lastIndexOf(QLatin1Char(' '), kLongest);
    return (cut > 0 ? simple.left(cut) : simple.left(kLongest)).trimmed();
}

QString BusinessInvoiceLayout::upiRequest() const
{
    const std::optional<Upi> upi = displayedUpi();
    const double due = amountDue();
    // Amounts are doubles, so a settled invoice can leave a tiny remainder. Anything under half a
    // paisa would print as 0.00 and counts as paid.
    if (!upi || due < 0.005)
        return QString();
    QString payee = upi->name;
    // The profile's name is used only on the PDF, in line with the fallbacks in displayedUpi(); on
    // screen it is the business name from the invoice.
    if (payee.isEmpty())
        payee = m_profile && m_target == Target::Pdf ? m_profile->name : m_invoice.businessName;
    // Only what a UPI app needs: payee, short name, amount, currency.
    QString out = QStringLiteral("upi://pay?pa=") + upi->id;
    // The pn part is left out altogether when no name remains, rather than sent empty. The name is
    // shortened before it is encoded, since cutting afterwards could split a percent code.
    if (const QString pn = shortPayee(payee); !pn.isEmpty())
        out += QStringLiteral("&pn=") + uriComponent(pn);
    return out + QStringLiteral("&am=") + BusinessInvoiceMath::amountText(due) + QStringLiteral("&cu=INR");
}

// Puts the sections together in printing order. Each builder returns one block and knows nothing
// of its neighbours; the gaps between sections are added here.
QList<Block> BusinessInvoiceLayout::blocks() const
{
    const double gap = pick(8, 16);
    QList<Block> out;
    // Names the block, appends it and puts a gap after it unless the gap is 0. The list is a
    // parameter because the same steps fill both the main list and the closing one. The gap is
    // added even after a section that came back empty.
    auto add = [](QList<Block> &to, Block b, const char *name, double after) {
        b->name = QString::fromLatin1(name);
        to << b;
        if (after > 0)
            to << Block(Gap(after));
    };
    add(out, header(), "header", gap);
    add(out, businessInfo(), "business", gap);
    add(out, invoiceDetails(), "invoiceDetails", gap);
    add(out, customerInfo(), "billing", gap);
    add(out, itemsTable(), "items", gap);
    // What follows the lines stays on one page; only the totals may break, between their rows.
    QList<Block> closing;
    add(closing, totals(), "totals", gap);
    add(closing, bankDetails(), "bank", gap);
    if (m_target == Target::Pdf) {
        add(closing, paymentDetails(), "payment", 10);
        add(closing, Text(QStringLiteral("Thank you for your business!"), bold(10, 10)).center(), "thanks", 8);
    } else {
        add(closing, paymentDetails(), "payment", gap);
    }
    add(closing, terms(), "terms", 0);
    return out << InvoiceLayoutKit::closingBlock(closing);
}

// The type is put in lower case first, then each word but "of" gets its capital, so "TAX INVOICE"
// with number 12 gives "Tax Invoice No: 12". Skipping empty parts makes sure every word has a
// first letter to raise, and an empty type leads to the plain word "Invoice".
PageHead BusinessInvoiceLayout::pageHeads() const
{
    // The type's words as a name: "BILL OF SUPPLY" -> "Bill of Supply".
    QStringList words = m_invoice.invoiceType.simplified().toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (QString &word : words)
        if (word != QLatin1String("of"))
            word[0] = word[0].toUpper();
    const QString name = words.isEmpty() ? QStringLiteral("Invoice") : words.join(QLatin1Char(' '));
    return InvoiceLayoutKit::pageHeads(name + QStringLiteral(" No: ") + m_invoice.invoiceNo,
                                       regular(9, 9).withColor(QColor(0x61, 0x61, 0x61)));
}

Block BusinessInvoiceLayout::header() const
{
    QList<Block> ids;
    if (!m_invoice.gstNo.isEmpty())
        ids << Block(Text(QStringLiteral("GSTIN: ") + m_invoice.gstNo, bold(9, 10)));
    if (!m_invoice.panNo.isEmpty())
        ids << Block(Text(QStringLiteral("PAN: ") + m_invoice.panNo, bold(9, 10)));
    // The mobile entry is added without a condition, so the row has at least one text even when
    // the GSTIN and PAN are empty.
    ids << Block(Text(QStringLiteral("Mo: ") + m_invoice.mobileNo, bold(9, 10)));
    Column head({
        spread(ids),
        Gap(pick(4, 8)),
        Text(m_invoice.invoiceType, bold(20, 24).withLetterSpacing(pick(1.5, 2))).center(),
        Gap(pick(4, 8)),
        Text(QStringLiteral("ORIGINAL FOR RECIPIENT"), bold(10, 12)).center(),
    });
    // What a tax invoice must state.
    if (const QString reverse = BusinessInvoiceMath::reverseChargeText(m_invoice.invoiceType); !reverse.isEmpty())
        head.add(Text(reverse, bold(9, 10)).center());
    return head.stretch();
}

Block BusinessInvoiceLayout::businessInfo() const
{
    Column text({
        Text(m_invoice.businessName, bold(14, 16)),
        Gap(pick(2, 4)),
        Text(m_invoice.address, regular(9, 10)),
    });
    text.stretch();
    Row row;
    const double side = pick(50, 60);
    // The PDF always reserves the logo circle, so its text starts at the same place with or
    // without a picture. On screen the circle depends on logoSource, and a logo passed without
    // that flag is not drawn.
    if (m_target == Target::Pdf || m_images.logoSource) {
        Box circle;
        circle.size(side, side).circle().border(1, kSoftGrey).clip();
        if (m_target == Target::Screen)
            circle.fill(kTableHeaderFill);
        if (!m_images.logo.isNull()) {
            Image img(m_images.logo);
            img.size(side, side);
            if (m_target == Target::Pdf)
                img.contain();
            else
                img.cover();
            // This is a new box around the picture, replacing the empty one, so size, ring,
            // clipping and fill have to be set again. A change to the frame belongs in both
            // places.
            circle = Box(img);
            circle.size(side, side).circle().border(1, kSoftGrey).clip();
            if (m_target == Target::Screen)
                circle.fill(kTableHeaderFill);
        }
        row.add(circle).add(Gap(pick(12, 16)));
    }
    // The text takes the width left beside the circle, so a long name or address wraps there.
    row.add(Expanded(text));
    if (m_target == Target::Pdf)
        row.crossCenter();
    QList<Block> parts{row};
    const bool hasEmail = !m_invoice.email.isEmpty();
    const bool hasWebsite = present(m_invoice.website);
    if (hasEmail || hasWebsite) {
        QList<Block> contact;
        if (hasEmail)
            contact << Block(Text(QStringLiteral("Email: ") + m_invoice.email, regular(9, 10)));
        if (hasWebsite)
            contact << Block(Text(QStringLiteral("Website: ") + *m_invoice.website, regular(9, 10)));
        parts << Block(Gap(pick(4, 8))) << spread(contact);
    }
    return Column(parts).stretch();
}

// The aligned box around the column also keeps these three lines together on one page, as in
// customerInfo().
Block BusinessInvoiceLayout::invoiceDetails() const
{
    const double g = pick(2, 4);
    return Box(Column({Text(QStringLiteral("Invoice No: ") + m_invoice.invoiceNo, bold(10, 12)), Gap(g),
                   Text(QStringLiteral("Date: ") + m_invoice.date, bold(10, 12)), Gap(g),
                   Text(QStringLiteral("Time: ") + m_invoice.time, bold(10, 12))})
                   .stretch())
        .align(Qt::AlignLeft | Qt::AlignTop);
}

Block BusinessInvoiceLayout::customerInfo() const
{
    const double g = pick(1, 2);
    QList<Block> lines{Text(QStringLiteral("Billing Details:"), bold(10, 12)), Gap(pick(2, 4)),
                       Text(QStringLiteral("Name: ") + m_invoice.customerName, regular(9, 10)), Gap(g),
                       Text(QStringLiteral("Address: ") + m_invoice.customerAddress, regular(9, 10)), Gap(g),
                       Text(QStringLiteral("Mobile: ") + m_invoice.customerMobile, regular(9, 10))};
    if (!m_invoice.customerGst.isEmpty())
        lines << Block(Gap(g)) << Block(Text(QStringLiteral("GSTIN: ") + m_invoice.customerGst, regular(9, 10)));
    if (m_invoice.customerState)
        lines << Block(Gap(g)) << Block(Text(QStringLiteral("State: ") + *m_invoice.customerState, regular(9, 10)));
    // Goods to another state name where they are supplied.
    if (const QString supply = GstStates::placeOfSupply(m_invoice.customerGst); igstInUse(m_invoice) && !supply.isEmpty())
        lines << Block(Gap(g)) << Block(Text(QStringLiteral("Place of Supply: ") + supply, regular(9, 10)));
    // Kept whole on one page (an aligned box does not split).
    return Box(Column(lines).stretch()).align(Qt::AlignLeft | Qt::AlignTop);
}

// Builds the table as a column of rows, each cell with a fixed width from columnWidths(). The
// title row and the item rows go through the same cellRow, which is what lines them up.
Block BusinessInvoiceLayout::itemsTable() const
{
    const bool igst = igstInUse(m_invoice);
    const bool taxed = BusinessInvoiceMath::chargesGst(m_invoice.invoiceType);
    const QList<double> widths = columnWidths(igst, m_target, taxed);
    double total = 0;
    for (double w : widths)
        total += w;
    // A maxLines of 0 means no limit, used for the titles. Item rows pass 2, and the tax cells
    // need both lines, the rate above the amount, so a lower limit would lose the amount.
    auto cellRow = [&](const QStringList &texts, const TextStyle &style, int maxLines) {
        Row row;
        for (int i = 0; i < texts.size() && i < widths.size(); ++i) {
            Text t(texts[i], style);
            t.center();
            if (maxLines > 0)
                t.maxLines(maxLines);
            row.add(Box(t).width(widths[i]));
        }
        row.crossCenter().shrink();
        return row;
    };

    QList<Block> rows;
    const Edges headerPad = m_target == Target::Pdf ? Edges::symmetric(2, 3) : Edges::all(4);
    Box head(cellRow(columnTitles(igst, taxed), bold(7.5, 8), 0));
    head.padding(headerPad).fill(m_target == Target::Pdf ? kSoftGrey : kTableHeaderFill);
    // The rule lies over the bottom edge of the title row, inside one block. That matters for
    // repeatFirst() below, which repeats only the first block of the column: a separate rule would
    // be missing on later pages.
    rows << Block(Stack({Positioned(head), Positioned(Rule(1, Qt::black, 1)).left(0).right(0).bottom(0).height(1)}));
    // Every computed figure with two decimals, whatever text the line carries ("112.0").
    const auto money = [](const QString &text) { return BusinessInvoiceMath::amountText(BusinessInvoiceMath::readAmount(text)); };
    for (const invoice_template::InvoiceItem &l : m_invoice.items) {
        // The cells follow the order of columnTitles(). The rate is printed as the invoice carries
        // it, while the amounts pass through money.
        QStringList cells = {l.sno, l.description, l.hsnSac, BusinessInvoiceMath::quantityText(l), l.rate, money(l.amount), money(l.discount),
                             money(l.taxableValue)};
        // Makes the same choice as columnTitles() with the same two flags; a difference here would
        // shift the total under the wrong title.
        if (taxed && igst)
            cells << l.igstRate + QLatin1Char('\n') + money(l.gstAmount);
        else if (taxed)
            cells << l.cgstRate + QLatin1Char('\n') + money(l.cgstAmount) << l.sgstRate + QLatin1Char('\n') + money(l.sgstAmount);
        cells << money(l.total);
        Box line(cellRow(cells, regular(7, 7), 2));
        line.padding(2);
        // A row and its rule move to the next page together.
        rows << Block(Stack({Positioned(line),
                             Positioned(Rule(0.5, kMidGrey, 0.5)).left(0).right(0).bottom(0).height(0.5)}));
    }
    // Leaves room for the widest row padding, which is the title row's: 2 a side on the PDF, 4 on
    // screen. With the 2 added below for the frame's own padding, the PDF table is 525 + 4 + 2 =
    // 531 wide and the screen table 600 + 8 + 2 = 610.
    const double inner = total + pick(2, 4) * 2;
    // Each page's part of the table opens with the column titles.
    Box table(Column(rows).stretch().repeatFirst());
    // The lines continue on the next page inside their frame.
    table.border(1, Qt::black).width(inner + 2).padding(1).breakable();
    return table;
}

Block BusinessInvoiceLayout::totals() const
{
    const double pad = pick(1, 2);
    // Label and value share the width 3 to 2, so in a width of 500 the label gets 300 and the
    // value 200, right-aligned. The fixed shares keep the values in one column whatever the labels
    // say.
    auto row = [&](const QString &label, const QString &value, bool isBold = false) {
        const TextStyle s = isBold ? bold(9, 10) : regular(9, 10);
        return Block(Box(Row({Expanded(Text(label, s), 3), Expanded(Text(value, s).right(), 2)}))
                         .padding(Edges::only(0, pad, 0, pad)));
    };
    QList<Block> rows{row(QStringLiteral("Total Amount:"), m_invoice.totalAmount),
                      row(QStringLiteral("Total Discount:"), m_invoice.totalDiscount),
                      row(QStringLiteral("Taxable Amount:"), m_invoice.taxableAmount)};
    // A bill of supply charges no tax and prints no tax rows.
    if (BusinessInvoiceMath::chargesGst(m_invoice.invoiceType)) {
        if (igstInUse(m_invoice))
            rows << row(QStringLiteral("IGST Amount:"), m_invoice.igstAmount);
        else
            rows << row(QStringLiteral("CGST Amount:"), m_invoice.cgstAmount)
                 << row(QStringLiteral("SGST Amount:"), m_invoice.sgstAmount);
    }
    // This row, the gap and the box with the words are the three blocks that keepLast(3) counts
    // below. A block added after this point means raising that number.
    rows << row(QStringLiteral("Grand Total:"), m_invoice.grandTotal, true);
    rows << Block(Gap(pick(4, 8)));
    rows << Block(Box(Text(QStringLiteral("Total Amount in Words: ") + m_invoice.totalInWords, regular(9, 10))
                          .maxLines(pick(2, 3)))
                      .border(1, Qt::black)
                      .padding(pick(6, 8)));
    // The grand total never goes on to the next page without the amount in words, nor they alone.
    return Column(rows).stretch().keepLast(3);
}

Block BusinessInvoiceLayout::bankDetails() const
{
    const InvoiceTemplate &t = m_invoice;
    // The heading is dropped only when all four bank fields are empty; one filled field is enough
    // to print the section.
    if (t.bankName.isEmpty() && t.bankAccount.isEmpty() && t.bankIfsc.isEmpty() && t.bankBranch.isEmpty())
        return empty();
    const double g = pick(2, 4);
    QList<Block> parts{Text(QStringLiteral("Bank Details:"), bold(9, 10)), Gap(g)};
    if (!t.bankName.isEmpty() || !t.bankBranch.isEmpty()) {
        QString line = t.bankName;
        if (!t.bankBranch.isEmpty())
            line += QStringLiteral(", ") + t.bankBranch;
        parts << Block(Text(line, regular(9, 10))) << Block(Gap(g));
    }
    if (!t.bankAccount.isEmpty() || !t.bankIfsc.isEmpty())
        parts << Block(Row({Expanded(Text(QStringLiteral("A/c No: ") + t.bankAccount, regular(9, 10)), 2),
                            Expanded(Text(QStringLiteral("IFSC: ") + t.bankIfsc, regular(9, 10)), 1)}));
    return Column(parts).stretch();
}

// Lays out three bands: the headings, then the UPI details beside the payment figures, then the
// signature at the right.
Block BusinessInvoiceLayout::paymentDetails() const
{
    const InvoiceTemplate &t = m_invoice;
    const std::optional<Upi> upi = displayedUpi();
    const bool hasMode = present(t.paymentMode);
    const bool hasPaid = present(t.paidAmount);
    const bool hasDue = present(t.balanceAmount);

    Row top;
    if (upi)
        top.add(Text(QStringLiteral("UPI Payment Details:"), bold(9, 10)));
    // The spacer stands even without a UPI heading, so "Payment Mode" stays at the right edge.
    top.add(Spacer());
    if (hasMode)
        top.add(Text(QStringLiteral("Payment Mode"), bold(9, 10)));

    Block upiArea = empty();
    if (upi) {
        QList<Block> lines;
        if (!upi->name.isEmpty())
            lines << Block(Text(QStringLiteral("Name: ") + upi->name, regular(9, 10)));
        lines << Block(Text(QStringLiteral("UPI ID: ") + upi->id, regular(9, 10)));
        // A code and "Scan QR to Pay" only when something is due, for the due.
        if (const QString request = upiRequest(); !request.isEmpty()) {
            QList<Block> caption{Text(QStringLiteral("Scan QR to Pay"), bold(7, 9)), Gap(pick(2, 4)),
                                 Text(QStringLiteral("Due: ") + BusinessInvoiceMath::amountText(amountDue()), bold(7, 9))};
            const double square = pick(60, 70);
            Box code(QrCode(request, pick(50, 50)));
            code.size(square, square).border(pick(1, 0.5), Qt::black).align(Qt::AlignCenter);
            lines << Block(Gap(pick(4, 8)))
                  << Block(Row({code, Gap(8), Expanded(Column(caption).stretch())}).crossCenter());
        }
        upiArea = Column(lines).stretch();
    }
    Row middle;
    // The UPI area is added even when it is empty. It holds its share of the width, 2 to 1 on the
    // PDF and 3 to 2 on screen, so the payment figures stay on the right.
    middle.add(Expanded(upiArea, pick(2, 3)));
    // Paid, due and the amount to return all hang on the payment mode: without one the whole right
    // side is left out.
    if (hasMode) {
        const double g = pick(2, 4);
        QList<Block> right{Text(*t.paymentMode, m_target == Target::Pdf ? regular(9, 10) : bold(9, 10)).right()};
        if (hasPaid)
            right << Block(Gap(g)) << Block(Text(QStringLiteral("Paid: ") + *t.paidAmount, regular(9, 10)).right());
        // Only a stored balance brings up this line, but the figure comes from amountDue(), so a
        // negative balance prints as 0 and matches the amount in the QR code.
        if (hasDue)
            right << Block(Gap(g))
                  << Block(Text(QStringLiteral("Due: ") + BusinessInvoiceMath::amountText(amountDue()), bold(9, 10)).right());
        // Shown only when a paid amount is stored and it exceeds the grand total, such as 600 paid
        // on 500, where 100 goes back.
        if (const double back = amountToReturn(); hasPaid && back > 0)
            right << Block(Gap(g))
                  << Block(Text(InvoiceTotals::overpaidText(BusinessInvoiceMath::amountText(back)), bold(9, 10)).right());
        middle.add(Gap(pick(15, 16))).add(Expanded(Column(right).stretch(), pick(1, 2)));
    }

    Box signature;
    if (!m_images.signature.isNull()) {
        Image img(m_images.signature);
        img.size(pick(100, 90), pick(40, 35)).contain();
        signature = Box(img);
        signature.size(100, 40).align(Qt::AlignCenter);
        if (m_target == Target::Screen)
            signature.border(0.5, Qt::black);
    } else if (m_target == Target::Screen) {
        // Reached on screen without a loaded picture. A black border tells that a signature source
        // is known, a grey one that none is. The PDF instead keeps an empty space of the same 100
        // by 40, so the caption below stays in place.
        signature = Box(Text(QStringLiteral("Signature"), regular(9, 9).withColor(kSignatureGrey)));
        signature.size(100, 40).align(Qt::AlignCenter).border(0.5, m_images.signatureSource ? Qt::black : kMidGrey);
    } else {
        signature.size(100, 40);
    }
    Column sign({signature, Gap(pick(2, 6)), Text(QStringLiteral("Authorised Signatory"), bold(9, 10))});
    sign.crossEnd();
    Row bottom({Spacer(), sign});

    return Column({top, Gap(pick(2, 4)), middle, Gap(pick(2, 12)), bottom}).stretch();
}

Block BusinessInvoiceLayout::terms() const
{
    // The heading is printed even when the terms are empty, and the text is held to four lines so
    // that long terms can't swell the closing block.
    return Column({Text(QStringLiteral("Terms & Conditions:"), bold(9, 10)), Gap(pick(2, 4)),
                   Text(m_invoice.terms, regular(9, 10)).maxLines(4)})
        .stretch();
}
