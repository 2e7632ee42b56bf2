/*
 * Builds invoice PDFs from fixture bills and checks what comes out: the order of the texts, page
 * counts, pixels of the header, file names and failures. A single table, services(), ties a
 * design's key to its file head, header colours, closing line and two entry points. The test slots
 * look a design up there by key, run its coroutine through awaitTask() and read the result back
 * with PdfText. The expected texts are worked out by hand from the numbers of plainBill() and
 * gstBill(), so a change to those bills has to be carried into the expected rows too.
 */
#include "await_task.h"
#include "pdf_text.h"
#include "services/documents/layouts/tinted_card_layouts.h"
#include "services/documents/layouts/logo_banner_layouts.h"
#include "services/documents/layouts/banner_layouts.h"
#include "services/documents/layouts/dark_pdf_service.h"
#include "services/documents/print_format_dispatcher.h"
#include "services/documents/template_frame.h"
#include "invoice_fixtures.h"
#include "platform/app_paths.h"
#include "test_env.h"
#include "platform/app_error.h"
#include "test_main.h"

#include <QBuffer>
#include <QFile>
#include <QPdfDocument>
#include <QtTest>
#include <functional>

namespace tst_template_family {

namespace Frame = TemplateFrame;

namespace {

// Decodes as UTF-8, which the Devanagari client name in fileNaming_data() depends on.
QString s(const char *text) { return QString::fromUtf8(text); }

ShopProfile shop() { return InvoiceFixtures::lotusShop(); }

using InvoiceFixtures::line;

Invoice plainBill() { return InvoiceFixtures::lotusBill(); }

// Starts from the plain bill and overrides the fields that matter for a GST bill. The numbers fit
// together: 4500 + 300 = 4800 subtotal, 18% of 4500 = 810 tax, 4800 + 810 = 5610 total.
Invoice gstBill()
{
    Invoice v = plainBill();
    v.billType = s("GST Bill");
    InvoiceItem cement = line(s("Cement"), 2, 4500, "Other");
    // Set by hand, because the row is expected to print the stored total: quantity 2 at 4,500.00
    // still shows the amount 4,500.00, and the 810 of tax rests on it.
    cement.total = 4500;
    // The blanks around the unit and around the HSN code below are deliberate: the expected row
    // reads "Cement 2523 2.0 bags", so the layout has to trim both.
    cement.customQuantityType = s(" bags ");
    cement.itemGstRate = 18;
    cement.hsnSacCode = s(" 2523 ");
    v.items = {cement, line(s("Sand"), 1, 300, "Box")};
    v.subtotal = 4800;
    v.discountAmount = 0;
    v.taxAmount = 810;
    // To a customer in another state: the tax is IGST, no halves stored.
    v.cgstRate = 0;
    v.sgstRate = 0;
    v.cgstAmount = 0;
    v.sgstAmount = 0;
    v.total = 5610;
    // Without a paid and a due amount the totals must carry neither row; the rows built on this
    // bill list "Paid" and "Due" as absent, or set the two amounts again themselves.
    v.paidAmount.reset();
    v.dueAmount.reset();
    // The leading 29 is the state code from which the coral row expects "Place of Supply:
    // Karnataka (29)".
    v.clientGstNumber = s("29AAGCB7383J1Z4");
    return v;
}

// One row of the design table. It is filled by position in the helpers below, so the order of the
// fields matters; `closing` comes last because two of the helpers leave it at its default.
struct Service {
    QString key;
    QString prefix;
    QColor tint, tintEnd; // the header's fill at its left and right ends
    // Both entries hold static functions of the design class, so no object is needed to call them.
    // `bytes` yields the PDF itself, `file` writes it and yields the path.
    std::function<QCoro::Task<QByteArray>(Invoice, ShopProfile)> bytes;
    std::function<QCoro::Task<QString>(Invoice, ShopProfile)> file;
    QString closing = QStringLiteral("Thank you!");
};

// For designs whose palette has a single header fill: the same tint is expected at the left and
// right ends.
template <class S>
Service service(const char *key)
{
    return {s(key), QString::fromLatin1(S::kFilePrefix), S::palette().tint, S::palette().tint, &S::generateInvoiceBytes,
            &S::generateInvoice};
}

// For designs whose header runs from one colour to another: the palette's bandFrom is expected at
// the left and bandTo at the right.
template <class S>
Service banner(const char *key)
{
    return {s(key),          QString::fromLatin1(S::kFilePrefix), S::palette().bandFrom, S::palette().bandTo,
            &S::generateInvoiceBytes, &S::generateInvoice};
}

// A design with its own closing line; `left` and `right` are the header's fill at its two ends.
template <class S>
Service service(const char *key, const QColor &left, const QColor &right, const char *closing)
{
    // The colours come from the caller here, so for these designs the table states the expected
    // fill itself instead of reading it from the class under test.
    return {s(key), QString::fromLatin1(S::kFilePrefix), left, right, &S::generateInvoiceBytes, &S::generateInvoice,
            s(closing)};
}

// The data slots for long bills, file naming and dispatch loop over this list, so a design added
// here gets those rows without further work. The key also serves as the row name and must be
// unique, since serviceOf() returns the first match.
const QList<Service> &services()
{
    // Built once, on the first call; later calls hand out a reference to the same list.
    static const QList<Service> all{
        service<CoralPdfService>("coral"), service<MintPdfService>("mint"),       service<RosePdfService>("rose"),
        service<LimePdfService>("lime"),   service<TealPdfService>("teal"),       service<VioletPdfService>("violet"),
        service<RubyPdfService>("ruby"),   service<EmeraldPdfService>("emerald"), service<SkyPdfService>("sky"),
        service<AmberPdfService>("amber"), banner<CandyPdfService>("candy"), banner<SlatePdfService>("slate"),
        banner<SunsetPdfService>("sunset"), banner<OceanPdfService>("ocean"), banner<RoyalPdfService>("royal"),
        service<FreshPdfService>("fresh", QColor(0x8BC34A), QColor(0x26A69A), "Welcome again!"),
        service<BoldPdfService>("bold", QColor(0xFB8C00), QColor(0xFF7043), "Thank you!"),
        service<DarkPdfService>("dark", QColor(0x212121), QColor(0x212121), "Thank you for your business!"),
    };
    return all;
}

// Returns a copy of the entry. A misspelt key ends the whole test program through qFatal(), which
// does not return, so no value is needed after it.
Service serviceOf(const QString &key)
{
    for (const Service &sv : services())
        if (sv.key == key)
            return sv;
    qFatal("unknown service");
}

// Allows each channel to be off by up to 4, both ends included: for a red of 0x8B (139) the values
// 135 to 143 pass. This leaves room for rounding when the page is rendered.
bool near(QRgb a, const QColor &b)
{
    return qAbs(qRed(a) - b.red()) <= 4 && qAbs(qGreen(a) - b.green()) <= 4 && qAbs(qBlue(a) - b.blue()) <= 4;
}

// Pixels of the area near the colour.
int count(const QImage &img, const QColor &c, QRect area)
{
    // QRect's bottom() and right() are the last row and column inside the area, hence the <= in
    // both loops: QRect(40, 40, 40, 80) covers x 40 to 79 and y 40 to 119. The area must lie
    // within the image, as pixel() is not valid outside it.
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += near(img.pixel(x, y), c);
    return n;
}

// Writes a PNG of one flat colour and returns its path, so that a call can be assigned straight to
// a field of the profile. With a single colour, counting pixels near it measures the area the
// image takes on the page.
QString writeImage(const QString &path, QSize size, const QColor &color)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(color);
    img.save(path, "PNG");
    return path;
}

} // namespace

// Qt Test pairs a slot with the slot of the same name ending in _data and runs it once for each
// row. As the class is declared in a .cpp file, its moc output has to be included at the end of
// that file.
class TstTemplateFamily : public QObject {
    Q_OBJECT
private slots:
    // Runs before each data row, not just once per slot, so a row finds a new environment. The
    // _data slots run ahead of it and must not use env.
    void init() { env = std::make_unique<TestEnv>(); }
    void cleanup() { env.reset(); }

    void billTexts_data();
    void billTexts();
    void longBillSplitsOverPages_data();
    void longBillSplitsOverPages();
    void fileNaming_data();
    void fileNaming();
    void dispatchByKey_data();
    void dispatchByKey();
    void amberImages();
    void bannerTitleColours_data();
    void bannerTitleColours();
    void logoBannerImages();
    void darkTotals_data();
    void darkTotals();
    void partyCardTallerThanPageFails_data();
    void partyCardTallerThanPageFails();

    void billTypeLines_data();
    void billTypeLines();

private:
    // Lives for one row. The image tests put their logo and signature files under its root().
    std::unique_ptr<TestEnv> env;
};

// `ordered` holds texts that must follow each other in the PDF, and its last entry must also be
// the last text of the document. `absent` holds texts that may stand nowhere in it.
void TstTemplateFamily::billTexts_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<Invoice>("invoice");
    QTest::addColumn<ShopProfile>("profile");
    QTest::addColumn<QStringList>("ordered");
    QTest::addColumn<QStringList>("absent");

    // The header of the tinted card. Only the label before the website varies: the sky row passes
    // "Website: ", the others "Web: ".
    const auto head = [](const char *web) {
        return QStringList{s("Lotus Stores"), s("4 Station Road, Nagpur"), s("Ph: 9822001122"), s("Email: hello@lotus.in"),
                           s(web) + s("lotus.in"),  s("PAN: LOTUS1234F"),       s("INVOICE"),       s("No: INV/24-25/001"),
                           s("Date: 05-03-2025")};
    };
    // The client's extra lines, such as the GST number and the place of supply, go between the
    // address and "From"; an empty list stands for a client without them.
    const auto parties = [](const QStringList &clientExtra) {
        return QStringList{s("Bill To"), s("Star & Co"), s("star@co.in"), s("+91 9876543210"), s("Civil Lines")} + clientExtra
            + QStringList{s("From"),       s("Lotus Stores"),      s("GST: 27LOTUS1234F1Z4"), s("Invoice"),
                          s("No: INV/24-25/001"), s("Date: 05-03-2025"), s("Mode: UPI"),           s("Notes: Deliver by noon")};
    };
    const QStringList closing{s("Thank you!"), s("Scan to Pay"), s("UPI: lotus@upi"), s("Meena Shah"),
                              s("Authorised Signatory"), s("Open all days, 9 to 9")};
    // Worked through: 240 + 160 = 400, less 20 discount = 380; 2.5% of 380 is 9.50 for each half;
    // 380 + 19 = 399. So the tax is taken after the discount.
    const QStringList plainRows{s("Description Qty Rate Amount"), s("Tea 2.0 Pcs 120.00 240.00"),
                                s("Rice 2.5 Kg 64.00 160.00"),  s("Subtotal 400.00"),
                                s("Discount -20.00"),            s("CGST (2.50%) 9.50"), s("SGST (2.50%) 9.50"),
                                s("Total 399.00"),              s("Paid 100.00")};
    // The taxable amounts are grouped by rate, the lowest first: 300 at 0% and 4,500 at 18%. Only
    // the second yields tax, and it stays one IGST row because the bill goes to another state.
    const QStringList gstRows{s("Description HSN/SAC Qty Rate GST % Amount"), s("Cement 2523 2.0 bags 4,500.00 18.00 4,500.00"),
                              s("Sand 1.0 Box 300.00 0.00 300.00"),          s("Subtotal 4,800.00"),
                              s("Taxable @ 0% 300.00"), s("Taxable @ 18% 4,500.00"), s("IGST @ 18% 810.00"),
                              s("Total 5,610.00")};

    // The blank in front of " GST (" matters: without it the text would be found inside "CGST ("
    // and "SGST (", which this bill does print. "Due" is listed because this design leaves the
    // amount out although the bill is only partly paid.
    QTest::newRow("coral plain") << s("coral") << plainBill() << shop()
                                 << head("Web: ") + parties({}) + plainRows + closing
                                 << QStringList{s("Website:"), s("Due"), s(" GST ("), s("HSN/SAC"), s("Prop:")};
    // The stored discount of 0 and the unset paid amount must give no rows at all, not rows with
    // 0.00.
    QTest::newRow("coral gst") << s("coral") << gstBill() << shop()
                               << head("Web: ") + parties({s("GST: 29AAGCB7383J1Z4"), s("Place of Supply: Karnataka (29)")}) + gstRows + closing
                               << QStringList{s("GST (5.00%)"), s("Discount"), s("Paid"), s("Due")};
    QTest::newRow("sky website") << s("sky") << plainBill() << shop() << head("Website: ") + parties({}) + plainRows + closing
                                 << QStringList{s("Web: "), s("Due")};
    // Amber adds the due amount; a zero still shows.
    Invoice settled = gstBill();
    // Paid equals the total of 5610, so nothing is left to pay and the payment code has to go,
    // although the shop has a UPI id.
    settled.paidAmount = 5610;
    settled.dueAmount = 0;
    QTest::newRow("amber due") << s("amber") << settled << shop()
                               << head("Web: ") + gstRows + QStringList{s("Paid 5,610.00"), s("Due 0.00")}
                                      + QStringList{s("Meena Shah"), s("Authorised Signatory"), s("Open all days, 9 to 9")}
                               << QStringList{s("Website:"), s("Scan to Pay"), s("Change")}; // settled: no code
    // 6000 paid on 5610 leaves 390 too much. The stored due of -390 must show as "Due 0.00" with a
    // separate "Change 390.00", and the negative number must appear nowhere.
    Invoice overpaid = gstBill();
    overpaid.paidAmount = 6000;
    overpaid.dueAmount = -390;
    QTest::newRow("amber overpaid") << s("amber") << overpaid << shop()
                                    << QStringList{s("Total 5,610.00"), s("Paid 6,000.00"), s("Due 0.00"),
                                                   s("Change 390.00"), s("Open all days, 9 to 9")}
                                    << QStringList{s("-390"), s("Scan to Pay")};

    // Neither UPI id nor description: the signatory ends the page; an empty company shows the shop.
    ShopProfile bare = shop();
    // `bare` and the school bill below are used again by rows further down, for emerald, the
    // banner designs, fresh and dark; a change here reaches all of them.
    bare.upiId.reset();
    bare.description = s("");
    bare.website.reset();
    Invoice school = plainBill();
    school.billType = s("School");
    school.notes.clear();
    school.paymentMode.reset();
    school.rollNo = s("21");
    // Only the start is set, so the line must read "Time: 9:00" with no dash after it.
    school.fromTime = s("9:00");
    // Stored as a full ISO date-time but printed as "Apr 2024"; the rows that look for
    // "2024-04-01" or "T00:00" as absent make sure that the raw text does not slip through.
    school.feeFromMonth = s("2024-04-01T00:00:00.000");
    school.feeToMonth = s("2024-06-30T00:00:00.000");
    school.companyName = s("Lotus School Wing");
    QTest::newRow("mint school, bare shop")
        << s("mint") << school << bare
        << QStringList{s("Bill To"), s("Roll No: 21"), s("Time: 9:00"), s("Fee Period: Apr 2024 - Jun 2024"),
                       s("From"),    s("Lotus School Wing"), s("Thank you!"), s("Meena Shah"), s("Authorised Signatory")}
        << QStringList{s("Scan to Pay"), s("Open all days"), s("Web"), s("Mode:"), s("Notes:")};
    // Every member prints the fee period as months.
    QTest::newRow("emerald school") << s("emerald") << school << bare
                                    << QStringList{s("Fee Period: Apr 2024 - Jun 2024"), s("Authorised Signatory")}
                                    << QStringList{s("2024-04-01")};

    // Banner designs: the date stands in the band only in the dated members, bare; the company's
    // address is printed nowhere; labels of the party panel as in the tinted card.
    Invoice withCompany = plainBill();
    // This bill also serves the fresh, bold and dark rows. The address is expected to be missing
    // in the others but printed by dark, so it needs a text of its own that matches nothing else.
    withCompany.companyName = s("Lotus Wholesale");
    withCompany.companyEmail = s("sales@lotus.in");
    withCompany.companyPhone = s("9822000000");
    withCompany.companyAddress = s("Plot 9, MIDC Hingna");
    const QStringList bannerHead{s("Lotus Stores"), s("4 Station Road, Nagpur"), s("Ph: 9822001122"),
                                 s("Email: hello@lotus.in"), s("Web: lotus.in"), s("PAN: LOTUS1234F"), s("INVOICE"),
                                 s("No: INV/24-25/001")};
    // The number stands both in the band and here, and the date here has its label and the form
    // "05 Mar 2025", unlike the 05-03-2025 of the tinted card.
    const QStringList bannerParties{s("Bill To"),       s("Star & Co"),          s("star@co.in"),
                                    s("+91 9876543210"), s("Civil Lines"),        s("From"),
                                    s("Lotus Wholesale"), s("GST: 27LOTUS1234F1Z4"), s("sales@lotus.in"),
                                    s("9822000000"),     s("Invoice"),            s("No: INV/24-25/001"),
                                    s("Date: 05 Mar 2025"), s("Mode: UPI"),       s("Notes: Deliver by noon")};
    // Shorter than plainRows: the rice, discount and tax rows are left out. The list names
    // landmarks in their order, and texts between two of them need not be named.
    const QStringList datedRows{s("Description Qty Rate Amount"), s("Tea 2.0 Pcs 120.00 240.00"),
                                s("Subtotal 400.00"), s("Total 399.00"), s("Paid 100.00")};
    // A date in the band would directly follow the number, which is what "INV/24-25/001 05 Mar"
    // looks for. The date in the party panel does not match it, because "Date:" comes in between.
    QTest::newRow("candy plain, no date in the band")
        << s("candy") << withCompany << shop() << bannerHead + bannerParties + plainRows + closing
        << QStringList{s("Plot 9"), s("Due"), s("Prop:"), s("Website:"), s("INV/24-25/001 05 Mar")};
    QTest::newRow("slate gst")
        << s("slate") << gstBill() << shop()
        << bannerHead + QStringList{s("Bill To"), s("GST: 29AAGCB7383J1Z4"), s("From"), s("Lotus Stores")} + gstRows + closing
        << QStringList{s("Discount"), s("Paid"), s("Due"), s("INV/24-25/001 05 Mar")};
    QTest::newRow("ocean dated band")
        << s("ocean") << withCompany << shop()
        << bannerHead + QStringList{s("05 Mar 2025")} + bannerParties + datedRows + closing
        << QStringList{s("Plot 9"), s("Due"), s("Prop:")};
    // 399 total less 100 paid gives the 299.00 due.
    QTest::newRow("sunset adds the amount due")
        << s("sunset") << plainBill() << shop()
        << bannerHead + QStringList{s("05 Mar 2025"), s("Bill To")} + datedRows + QStringList{s("Due 299.00")} + closing
        << QStringList{s("Prop:")};
    // The shared bannerHead is not used here, since the proprietor stands between the shop's name
    // and its address.
    QTest::newRow("royal proprietor in the band")
        << s("royal") << plainBill() << shop()
        << QStringList{s("Lotus Stores"), s("Prop: Meena Shah"), s("4 Station Road, Nagpur"), s("INVOICE"),
                       s("No: INV/24-25/001"), s("05 Mar 2025"), s("Bill To"), s("Date: 05 Mar 2025")}
            + datedRows + closing
        << QStringList{s("Due")};
    ShopProfile noProprietor = shop();
    noProprietor.proprietor.clear();
    // Name and address form one expected text on purpose: it matches only if nothing, not even an
    // empty line's leftover label, stands between them.
    QTest::newRow("royal without proprietor")
        << s("royal") << plainBill() << noProprietor
        << QStringList{s("Lotus Stores 4 Station Road, Nagpur"), s("Authorised Signatory"), s("Open all days, 9 to 9")}
        << QStringList{s("Prop:")};
    // The banner members print the fee period as months too.
    QTest::newRow("sunset school") << s("sunset") << school << bare
                                   << QStringList{s("Roll No: 21"), s("Fee Period: Apr 2024 - Jun 2024"),
                                                  s("Authorised Signatory")}
                                   << QStringList{s("Scan to Pay"), s("Open all days"), s("2024-04-01")};
    QTest::newRow("ocean school") << s("ocean") << school << bare
                                  << QStringList{s("Fee Period: Apr 2024 - Jun 2024"), s("Authorised Signatory")}
                                  << QStringList{s("2024-04-01")};
    QTest::newRow("royal school") << s("royal") << school << bare
                                  << QStringList{s("Fee Period: Apr 2024 - Jun 2024"), s("Authorised Signatory")}
                                  << QStringList{s("T00:00")};
    // The logo-banner and dark designs: the band's date stands without its label.
    // A tax invoice states reverse charge under its date.
    const auto band = [](bool phone, bool taxInvoice = false) {
        QStringList l{s("Lotus Stores"), s("4 Station Road, Nagpur")};
        if (phone)
            l << s("Ph: 9822001122");
        return l + QStringList{s("Email: hello@lotus.in"), s("Web: lotus.in"), s("PAN: LOTUS1234F"), s("INVOICE"),
                               s("No: INV/24-25/001 05 Mar 2025") + (taxInvoice ? s(" Reverse charge: No") : QString())
                                   + s(" Bill To")};
    };
    const QStringList info{s("Invoice"), s("No: INV/24-25/001"), s("Date: 05 Mar 2025"), s("Mode: UPI")};
    // The end of the page for a shop with a UPI id and a description; rows with the bare shop
    // spell out their shorter ending themselves.
    const auto signs = [](const char *closingLine) {
        return QStringList{s(closingLine), s("Scan to Pay"), s("UPI: lotus@upi"), s("Meena Shah"),
                           s("Authorised Signatory"), s("Open all days, 9 to 9")};
    };
    QTest::newRow("fresh plain")
        << s("fresh") << withCompany << shop()
        << band(true) + QStringList{s("Star & Co"), s("star@co.in"), s("+91 9876543210"), s("Civil Lines"), s("From"),
                                    s("Lotus Wholesale"), s("GST: 27LOTUS1234F1Z4")}
            + info + QStringList{s("Notes: Deliver by noon")} + plainRows + signs("Welcome again!")
        << QStringList{s("Plot 9, MIDC Hingna"), s("Due"), s("Thank you")};
    // Bold leaves out the shop's phone, the client's address and the notes, and adds the due amount.
    QTest::newRow("bold plain") << s("bold") << withCompany << shop()
                                << band(false) + QStringList{s("Star & Co"), s("+91 9876543210"), s("From"), s("Lotus Wholesale")}
            + info + plainRows + QStringList{s("Due 299.00")} + signs("Thank you!")
                                << QStringList{s("Ph: "), s("Civil Lines"), s("Notes:"), s("Plot 9, MIDC Hingna"), s("Welcome")};
    QTest::newRow("fresh gst, bare shop")
        << s("fresh") << gstBill() << bare
        << QStringList{s("Bill To"), s("GST: 29AAGCB7383J1Z4"), s("From")} + gstRows
            + QStringList{s("Welcome again!"), s("Meena Shah"), s("Authorised Signatory")}
        << QStringList{s("Scan to Pay"), s("Open all days"), s("Due"), s("Paid")};
    // Dark prints every line, and halves the bill's tax when it carries no split of its own.
    Invoice darkGst = withCompany;
    // Written in lower case to show that the bill type is matched without regard to case: the row
    // expects the HSN/SAC and GST % columns and the reverse charge line.
    darkGst.billType = s("gst bill");
    darkGst.items = gstBill().items;
    darkGst.subtotal = 4800;
    darkGst.discountAmount = 0;
    // 18% and 180 are halved into 9% and 90.00 for each of CGST and SGST, and 4800 + 180 = 4980.
    // The tax is taken as stored and not worked out again from the items.
    darkGst.taxRate = 18;
    darkGst.taxAmount = 180;
    darkGst.total = 4980;
    darkGst.paidAmount.reset();
    // Takes only the first three of gstRows, the heading and the two items; the taxable and IGST
    // rows after them do not belong to this design's totals.
    QTest::newRow("dark gst")
        << s("dark") << darkGst << shop()
        << band(true, true) + QStringList{s("Civil Lines"), s("From"), s("Lotus Wholesale"), s("Plot 9, MIDC Hingna")} + info
            + QStringList{s("Notes: Deliver by noon"), gstRows[0], gstRows[1], gstRows[2], s("Subtotal 4,800.00"),
                          s("CGST (9.00%) 90.00"), s("SGST (9.00%) 90.00"), s("Total 4,980.00")}
            + signs("Thank you for your business!")
        << QStringList{s("Due"), s("Paid"), s("Discount"), s("GST (18")};
    QTest::newRow("dark plain, bare shop")
        << s("dark") << plainBill() << bare
        << QStringList{s("Bill To")} + plainRows + QStringList{s("Thank you for your business!"), s("Authorised Signatory")}
        << QStringList{s("Scan to Pay"), s("Open all days"), s("Due"), s(" GST (")};
}

void TstTemplateFamily::billTexts()
{
    QFETCH(QString, key);
    QFETCH(Invoice, invoice);
    QFETCH(ShopProfile, profile);
    QFETCH(QStringList, ordered);
    QFETCH(QStringList, absent);
    // The constructor takes the finished bytes, so from here on only the PDF is looked at, as a
    // reader would see it.
    PdfText pdf(awaitTask(serviceOf(key).bytes(invoice, profile)));
    QVERIFY(pdf.ok());
    QCOMPARE(pdf.pageCount(), 1);
    // The page is A4 in points. toSize() rounds both sides to 595 x 842, so that small differences
    // in the fraction do not count.
    QCOMPARE(pdf.pageSize(0).toSize(), QSizeF(595.28, 841.89).toSize());
    const QString t = pdf.all();
    QString why;
    QVERIFY2(PdfText::inOrder(t, ordered, &why), qPrintable(why));
    // The message carries the whole extracted text, as the offending words alone would not show
    // where they came from.
    for (const QString &a : absent)
        QVERIFY2(!t.contains(a), qPrintable(a + s("\n in: ") + t));
    // The signatory row (or the description) closes the flow.
    QVERIFY2(PdfText::withoutBlanks(t).endsWith(PdfText::withoutBlanks(ordered.last())), qPrintable(t));
}

// Runs every design with the plain table and coral once more with the GST table, which has
// additional columns to repeat on each page.
void TstTemplateFamily::longBillSplitsOverPages_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("gst");
    for (const Service &sv : services())
        QTest::newRow(qPrintable(sv.key)) << sv.key << false;
    QTest::newRow("coral gst") << s("coral") << true;
}

void TstTemplateFamily::longBillSplitsOverPages()
{
    QFETCH(QString, key);
    QFETCH(bool, gst);
    Invoice v = gst ? gstBill() : plainBill();
    // Only the items are replaced. The stored subtotal and total still belong to the short bill,
    // so the test looks for those labels without their amounts.
    v.items.clear();
    // The rate equals the item's number, which makes each row's text distinct: a row that is lost,
    // doubled or moved at a page break shows up in the order check.
    for (int i = 1; i <= 150; ++i)
        v.items.append(line(s("Line item %1").arg(i), 1, i));
    const QByteArray bytes = awaitTask(serviceOf(key).bytes(v, shop()));
    PdfText pdf(bytes);
    QVERIFY(pdf.ok());
    QVERIFY2(pdf.pageCount() >= 3, qPrintable(QString::number(pdf.pageCount())));
    for (int i = 0; i < pdf.pageCount(); ++i)
        QCOMPARE(pdf.pageSize(i).toSize(), QSizeF(595.28, 841.89).toSize());
    // The header card stands on the first page only; the table's header row opens every page.
    QVERIFY(pdf.page(0).contains(s("INVOICE")) && pdf.page(0).contains(s("Qty Rate")));
    // Starts at the second page, as the first was checked above. A page that holds only totals and
    // signatures has no "Line item" and needs no table heading; on the others the heading must
    // stand before the first item.
    for (int i = 1; i < pdf.pageCount(); ++i) {
        if (pdf.page(i).contains(s("Line item")))
            QVERIFY2(pdf.page(i).left(pdf.page(i).indexOf(s("Line item"))).contains(s("Qty Rate")), qPrintable(QString::number(i)));
        QVERIFY2(!pdf.page(i).contains(s("INVOICE")), qPrintable(QString::number(i)));
    }
    QStringList order;
    // arg() fills in every %1, so item 7 becomes "Line item 7 1.0 Pcs 7.00 7.00", with a 0.00 rate
    // before the amount on a GST bill. Going beyond 999 items would bring thousands separators
    // into the amounts and break this text.
    for (int i = 1; i <= 150; ++i)
        order << (gst ? s("Line item %1 1.0 Pcs %1.00 0.00 %1.00") : s("Line item %1 1.0 Pcs %1.00 %1.00")).arg(i);
    order << s("Subtotal") << s("Total") << serviceOf(key).closing << s("Authorised Signatory") << s("Open all days, 9 to 9");
    QString why;
    QVERIFY2(PdfText::inOrder(pdf.all(), order, &why), qPrintable(why));
    // The flow ends with the signatory row and the description, on one page.
    const int pages = pdf.pageCount();
    // Both texts are looked for on this one page, so a break between the signatory row and the
    // description fails the test even if their order is right.
    const QString last = pdf.page(pages - 1);
    QVERIFY2(PdfText::withoutBlanks(last).endsWith(s("Openalldays,9to9")), qPrintable(last));
    QVERIFY(PdfText::withoutBlanks(last).contains(s("AuthorisedSignatory")));
    // The first page keeps the header card's tint at its top left.
    QVERIFY(near(PdfText(bytes).render(0).pixel(30, 60), serviceOf(key).tint));
}

// Whatever is not kept in a file name becomes one underscore per character: the blank, "&" and
// blank of "Star & Co" give three. The design's prefix comes first, and another underscore parts
// client and number.
void TstTemplateFamily::fileNaming_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("client");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("expected");
    for (const Service &sv : services())
        QTest::newRow(qPrintable(sv.key)) << sv.key << s("Star & Co") << s("007") << sv.prefix + s("Star___Co_007.pdf");
    QTest::newRow("slashes in the number") << s("coral") << s("Star & Co") << s("INV/24-25/001")
                                           << s("Coral_Invoice_Star___Co_INV_24-25_001.pdf");
    // An empty client leaves the two underscores that surround it, the one ending the prefix and
    // the separator.
    QTest::newRow("empty client") << s("coral") << QString() << s("007") << s("Coral_Invoice__007.pdf");
    // Five underscores: one from the prefix, three for the three code units of the name, and one
    // as separator. The colon and the asterisk in the number are replaced in the same way.
    QTest::newRow("devanagari client") << s("mint") << s("राम") << s("a:b*c") << s("Mint_Invoice_____a_b_c.pdf");
}

void TstTemplateFamily::fileNaming()
{
    QFETCH(QString, key);
    QFETCH(QString, client);
    QFETCH(QString, number);
    QFETCH(QString, expected);
    const Service sv = serviceOf(key);
    Invoice v = plainBill();
    v.clientName = client;
    v.invoiceNumber = number;
    const QString path = awaitTask(sv.file(v, shop()));
    // Compares the full path, so the folder is checked along with the name.
    QCOMPARE(path, AppPaths::temporary() + s("/") + expected);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString written = PdfText(f.readAll()).all();
    QVERIFY(written.contains(s("Authorised Signatory")));
    // The file must hold the same document as the bytes. Their texts are compared and not the raw
    // data, since two builds of one PDF may differ in metadata.
    QCOMPARE(written, PdfText(awaitTask(sv.bytes(v, shop()))).all());
}

void TstTemplateFamily::dispatchByKey_data()
{
    QTest::addColumn<QString>("key");
    for (const Service &sv : services())
        QTest::newRow(qPrintable(sv.key)) << sv.key;
}

// The key reaches its own design: the header in its colours, and its file head on the file.
void TstTemplateFamily::dispatchByKey()
{
    QFETCH(QString, key);
    const Service sv = serviceOf(key);
    // The key that comes back has to be the one that went in; a route that fell back to another
    // design would return a different one.
    QCOMPARE(PrintFormatDispatcher::route(key, std::nullopt).key, key);
    const QByteArray bytes = awaitTask(PrintFormatDispatcher::generateInvoiceBytes(key, plainBill(), shop()));
    const QImage page = PdfText(bytes).render(0);
    QVERIFY(near(page.pixel(30, 60), sv.tint));
    // Mirrors the left sample, 30 pixels in from the right edge. For a header with one fill both
    // samples expect the same colour; for a banner they show that the gradient runs the right way
    // round.
    QVERIFY(near(page.pixel(page.width() - 30, 60), sv.tintEnd));
    QVERIFY(PdfText(bytes).all().contains(sv.closing));
    const QString path = awaitTask(PrintFormatDispatcher::generateInvoice(key, plainBill(), shop()));
    // The slashes of the number turn into underscores while the hyphen stays: INV/24-25/001
    // becomes INV_24-25_001.
    QVERIFY2(path.endsWith(s("/") + sv.prefix + s("Star___Co_INV_24-25_001.pdf")), qPrintable(path));
}

// Amber draws the logo before the shop name and the signature above the proprietor; the other
// members show neither.
void TstTemplateFamily::amberImages()
{
    ShopProfile p = shop();
    // Blue for the logo and green for the signature, so that each can be counted without the
    // other.
    p.localLogoPath = writeImage(env->root() + s("/logo.png"), QSize(60, 60), QColor(0, 0, 255));
    p.localSignaturePath = writeImage(env->root() + s("/sign.png"), QSize(300, 50), QColor(0, 200, 0));
    const QRect logoArea(40, 40, 40, 80);
    // Coral stands for the members without images. It gets the same profile with both paths set,
    // so a picture would show if the design drew one.
    for (const char *key : {"amber", "coral"}) {
        const QByteArray bytes = awaitTask(serviceOf(s(key)).bytes(plainBill(), p));
        const QImage page = PdfText(bytes).render(0);
        const bool amber = s(key) == s("amber");
        // Both sides are booleans: amber must have more than 300 blue pixels in the area and coral
        // must not.
        QCOMPARE(count(page, QColor(0, 0, 255), logoArea) > 300, amber);
        // 300 x 50 fits as 80 x 13.3 pt at the right edge.
        const int green = count(page, QColor(0, 200, 0), QRect(0, 0, page.width(), page.height()));
        // 80 x 13.3 is about 1067 pixels at one pixel per point. The bounds of 800 and 1200 allow
        // for smoothed edges but catch a signature that is stretched, cut off or drawn twice.
        if (amber)
            QVERIFY2(green > 800 && green < 80 * 15, qPrintable(QString::number(green)));
        else
            QCOMPARE(green, 0);
        QVERIFY(PdfText(bytes).all().contains(s("Lotus Stores")));
    }
}

// The two flags are independent: white alone, gold alone and both together all occur in the rows.
void TstTemplateFamily::bannerTitleColours_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("gold");
    QTest::addColumn<bool>("white");
    QTest::newRow("candy all white") << s("candy") << false << true;
    QTest::newRow("slate gold title, white number") << s("slate") << true << true;
    QTest::newRow("sunset all white") << s("sunset") << false << true;
    QTest::newRow("royal all gold") << s("royal") << true << false;
}

// The title group at the band's right end: "INVOICE", the number (and date) in the member's colours.
void TstTemplateFamily::bannerTitleColours()
{
    QFETCH(QString, key);
    QFETCH(bool, gold);
    QFETCH(bool, white);
    const QImage page = PdfText(awaitTask(serviceOf(key).bytes(plainBill(), shop()))).render(0);
    // Small text is smoothed into the band at one pixel per point, so look for its hue: gold keeps
    // blue low, white lifts all three channels; no band colour does either.
    int golden = 0, whites = 0;
    // The window covers the right part of the band only. A shop line long enough to reach x = 400
    // would be counted as well, which the short fixture texts avoid.
    for (int y = 40; y <= 120; ++y)
        for (int x = 400; x <= 560; ++x) {
            const QRgb px = page.pixel(x, y);
            // No pixel can count for both colours, as gold needs a blue below 120 and white a blue
            // above 180.
            golden += qRed(px) > 200 && qGreen(px) > 170 && qBlue(px) < 120;
            whites += std::min({qRed(px), qGreen(px), qBlue(px)}) > 180;
        }
    // More than 20 pixels must match, so that a few stray ones from smoothing do not pass for a
    // title in that colour.
    QCOMPARE(golden > 20, gold);
    QCOMPARE(whites > 20, white);
}

// Fresh and Bold draw the ringed logo before the shop lines and the signature above the
// proprietor; Dark shows neither.
void TstTemplateFamily::logoBannerImages()
{
    ShopProfile p = shop();
    p.localLogoPath = writeImage(env->root() + s("/logo.png"), QSize(60, 60), QColor(0, 0, 255));
    p.localSignaturePath = writeImage(env->root() + s("/sign.png"), QSize(300, 50), QColor(0, 200, 0));
    for (const char *key : {"fresh", "bold", "dark"}) {
        const QByteArray bytes = awaitTask(serviceOf(s(key)).bytes(plainBill(), p));
        const QImage page = PdfText(bytes).render(0);
        // True for fresh and bold. Dark gets the same image paths and must leave them unused.
        const bool images = s(key) != s("dark");
        // The 36 pt circle sits just inside the band's padding.
        QCOMPARE(count(page, QColor(0, 0, 255), QRect(40, 40, 40, 100)) > 500, images);
        // 300 x 50 fits into 100 x 40 pt as 100 x 16.7 pt.
        const int green = count(page, QColor(0, 200, 0), QRect(0, 0, page.width(), page.height()));
        // 100 x 16.7 is about 1667 pixels, and the bounds of 1300 and 2000 lie on either side of
        // it.
        if (images)
            QVERIFY2(green > 1300 && green < 100 * 20, qPrintable(QString::number(green)));
        else
            QCOMPARE(green, 0);
        QVERIFY(PdfText(bytes).all().contains(s("Authorised Signatory")));
    }
}

void TstTemplateFamily::darkTotals_data()
{
    QTest::addColumn<Invoice>("invoice");
    QTest::addColumn<QStringList>("rows");

    // Base of the rows below, which copy it and change a few fields. No split is stored, so 18%
    // and 180 are expected as 9.00% and 90.00 twice.
    Invoice gst;
    gst.billType = s("GST Bill");
    gst.subtotal = 1000;
    gst.total = 1180;
    gst.taxRate = 18;
    gst.taxAmount = 180;
    QTest::newRow("tax halved") << gst
                                << QStringList{s("Subtotal 1,000.00"), s("CGST (9.00%) 90.00"), s("SGST (9.00%) 90.00"),
                                               s("Total 1,180.00")};
    // Only the CGST amount is stored. It is kept at 40, while SGST falls back to half of 100 and
    // both rates to half of 10%. The total is printed as stored, although the halves no longer add
    // up to the tax.
    Invoice own = gst;
    own.taxRate = 10;
    own.taxAmount = 100;
    own.cgstAmount = 40;
    QTest::newRow("each half on its own") << own
                                          << QStringList{s("Subtotal 1,000.00"), s("CGST (5.00%) 40.00"),
                                                         s("SGST (5.00%) 50.00"), s("Total 1,180.00")};
    // With no tax to halve, SGST comes to nothing and loses its row, while the stored 90 for CGST
    // is enough to keep its row, even at a rate of 0.00%.
    Invoice noRate = gst;
    noRate.taxRate = 0;
    noRate.taxAmount = 0;
    noRate.cgstAmount = 90;
    noRate.sgstRate = 0;
    QTest::newRow("stored amount without rates") << noRate
                                                 << QStringList{s("Subtotal 1,000.00"), s("CGST (0.00%) 90.00"),
                                                                s("Total 1,180.00")};
    // A stored 0 is a value and not a gap: CGST shows 0.00% and not the halved 9.00%. Only the
    // amounts, which are not stored, come from halving 180.
    Invoice zeroRate = gst;
    zeroRate.cgstRate = 0;
    zeroRate.sgstRate = 6;
    QTest::newRow("a stored zero rate stays") << zeroRate
                                              << QStringList{s("Subtotal 1,000.00"), s("CGST (0.00%) 90.00"),
                                                             s("SGST (6.00%) 90.00"), s("Total 1,180.00")};
    // Zero is treated differently by field: a tax or discount of 0 drops its row, but a paid
    // amount that is set to 0 still prints "Paid 0.00".
    Invoice untaxed = gst;
    untaxed.taxAmount = 0;
    untaxed.discountAmount = 0;
    untaxed.paidAmount = 0;
    QTest::newRow("no tax, paid zero") << untaxed
                                       << QStringList{s("Subtotal 1,000.00"), s("Total 1,180.00"), s("Paid 0.00")};
    // The blank after "GST Bill" makes the bill type differ, so the tax is not split and stays a
    // single GST row. The negative amount is printed with its sign, and the stored due of 1080
    // gives no row.
    Invoice plain = gst;
    plain.billType = s("GST Bill ");
    plain.discountAmount = 50;
    plain.taxRate = 5;
    plain.taxAmount = -19;
    plain.paidAmount = 100;
    plain.dueAmount = 1080;
    QTest::newRow("single GST row, negative") << plain
                                              << QStringList{s("Subtotal 1,000.00"), s("Discount -50.00"),
                                                             s("GST (5.00%) -19.00"), s("Total 1,180.00"), s("Paid 100.00")};
    // A tax of 0 removes the single GST row, and an unset paid amount removes "Paid", in contrast
    // to the 0 above.
    Invoice plainUntaxed = plain;
    plainUntaxed.taxAmount = 0;
    plainUntaxed.paidAmount.reset();
    QTest::newRow("single GST row left out") << plainUntaxed
                                             << QStringList{s("Subtotal 1,000.00"), s("Discount -50.00"), s("Total 1,180.00")};
}

void TstTemplateFamily::darkTotals()
{
    QFETCH(Invoice, invoice);
    QFETCH(QStringList, rows);
    QStringList got;
    // Label and value are joined with a blank to give the same form as the text read from the PDF,
    // so one expected list serves both checks.
    for (const auto &r : InvoiceLayoutKit::totalsRows(invoice, shop()))
        got << r.label + s(" ") + r.value;
    // Compares the complete list, so an additional row fails here; the check on the PDF below only
    // proves that the expected rows are present and in order.
    QCOMPARE(got, rows);
    // The box prints the same rows.
    PdfText pdf(awaitTask(DarkPdfService::generateInvoiceBytes(invoice, shop())));
    QString why;
    QVERIFY2(PdfText::inOrder(pdf.all(), rows, &why), qPrintable(why));
}

// The party card or panel moves whole; notes taller than a page make the build fail and write no file.
void TstTemplateFamily::partyCardTallerThanPageFails_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("tinted card") << s("coral");
    QTest::newRow("banner panel") << s("royal");
    QTest::newRow("logo banner panel") << s("fresh");
}

void TstTemplateFamily::partyCardTallerThanPageFails()
{
    QFETCH(QString, key);
    const Service sv = serviceOf(key);
    Invoice v = plainBill();
    // 22,000 characters in a narrow column are far taller than a page, and a card that is not
    // split has nowhere to go.
    v.notes = s("many words ").repeated(2000);
    // The exception has to come out of the coroutine through awaitTask() for the macro to see it.
    QVERIFY_THROWS_EXCEPTION(AppError, awaitTask(sv.file(v, shop())));
    // The name must match what the design would really write for this bill; with a wrong one this
    // check would pass whether or not a file was left behind.
    QVERIFY(!QFile::exists(AppPaths::temporary() + s("/") + sv.prefix + s("Star___Co_INV_24-25_001.pdf")));
    // Long notes that fit wrap inside the 180 pt column and keep the bill on one page.
    v.notes = s("many words ").repeated(40);
    PdfText pdf(awaitTask(sv.bytes(v, shop())));
    QCOMPARE(pdf.pageCount(), 1);
    QVERIFY(pdf.all().contains(s("Authorised Signatory")));
}

void TstTemplateFamily::billTypeLines_data()
{
    QTest::addColumn<Invoice>("invoice");
    QTest::addColumn<QStringList>("expected");

    // Mixes a date-time for the start with a bare date for the end; both forms must be read.
    Invoice fee;
    fee.feeFromMonth = s("2024-04-01T00:00:00.000");
    fee.feeToMonth = s("2024-06-30");
    QTest::newRow("date-time and date") << fee << QStringList{s("Fee Period: Apr 2024 - Jun 2024")};
    // With one end only, the line names that month alone, without a dash. The trailing Z of the
    // time must not disturb the reading.
    Invoice toOnly;
    toOnly.feeToMonth = s("2024-06-30T00:00:00.000Z");
    QTest::newRow("to month alone") << toOnly << QStringList{s("Fee Period: Jun 2024")};
    // The text holds a T, as the date-time form does, but there is no date in front of it. The
    // line is left out and the raw text is not printed instead.
    Invoice oct;
    oct.feeFromMonth = s("OCT 2024");
    QTest::newRow("text that is no date prints nothing") << oct << QStringList{};
    // The end looks like a date but has month 13. With neither end readable there must be no line,
    // not a "Fee Period:" with nothing after it.
    Invoice lone;
    lone.feeFromMonth = s("T1");
    lone.feeToMonth = s("2024-13-01");
    QTest::newRow("nothing readable") << lone << QStringList{};

    Invoice times;
    times.fromTime = s("9:00");
    QTest::newRow("from time alone") << times << QStringList{s("Time: 9:00")};
    // The first row already holds its own copy of the invoice, so adding the end time here affects
    // only the next row.
    times.toTime = s("11:00");
    QTest::newRow("time range") << times << QStringList{s("Time: 9:00 - 11:00")};
    // Empty texts count as not set: there must be no "Time:" line and no lone dash.
    Invoice empty;
    empty.fromTime = s("");
    empty.toTime = s("");
    QTest::newRow("nothing set") << empty << QStringList{};

    // Sets fields that belong to different kinds of business on one hotel bill: the lines depend
    // on which fields are filled and not on the bill type. The expected list fixes their order,
    // and the time and fee period here have only their end set.
    Invoice all;
    all.billType = s("Hotel");
    all.fathersName = s("Mohan");
    all.rollNo = s("21");
    all.className = s("7");
    all.section = s("B");
    all.registrationNo = s("R-5");
    all.seatNo = s("S4");
    all.lockerNo = s("L9");
    all.roomNo = s("12");
    all.toTime = s("6 PM");
    all.feeToMonth = s("2024-04-01");
    all.aadharNo = s("1234");
    all.vehicleNo = s("MH12");
    QTest::newRow("every line in order, any bill type")
        << all
        << QStringList{s("Father: Mohan"),    s("Roll No: 21"), s("Class: 7"),      s("Section: B"),
                       s("Registration No: R-5"), s("Seat No: S4"), s("Locker No: L9"), s("Room No: 12"),
                       s("Time: 6 PM"),       s("Fee Period: Apr 2024"), s("Aadhar No: 1234"), s("Vehicle No: MH12")};
}

void TstTemplateFamily::billTypeLines()
{
    QFETCH(Invoice, invoice);
    QFETCH(QStringList, expected);
    // Calls the function directly without building a PDF, so an additional, missing or moved line
    // is caught by comparing the whole list.
    QCOMPARE(Frame::billTypeLines(invoice), expected);
}

TAMRIVO_TEST_MAIN(TstTemplateFamily)
} // namespace tst_template_family
#include "tst_template_family.moc"
