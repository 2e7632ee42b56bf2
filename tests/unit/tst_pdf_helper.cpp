/*
 * Checks the UPI payment request, its QR block and the logo and signature images that PdfHelper
 * makes for an invoice. The UPI tests build an Invoice and a ShopProfile in memory and compare the
 * resulting text or the size of the laid-out block. The image tests fetch from a local HTTP server
 * that is started once and shared by all tests; its port must be known before init() points the
 * cloud configuration at it. A block of size 0 x 0 is how the builders show that there is nothing
 * to draw, and the captured debug log tells why.
 */
#include "await_task.h"
#include "cloud/cloud_config.h"
#include "models/invoice_template.h"
#include "services/documents/pdf_helper.h"
#include "test_env.h"
#include "test_main.h"

#include <QBuffer>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QUrlQuery>
#include <QtTest>
#include <limits>

namespace tst_pdf_helper {

namespace {

// Reads the literal as UTF-8, which the Devanagari and rupee test texts need.
QString s(const char *text) { return QString::fromUtf8(text); }

// Encodes a plain image in memory. The dimensions are the caller's, so a test can tell an image's
// own size from the size of the box it is drawn in.
QByteArray pngBytes(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A block has no size until it is laid out. The loose constraints set no minimum, so an empty
// block can come out as 0 x 0, while one that fills its width comes out 500 wide.
QSizeF sizeOf(const pdf::Block &b)
{
    b->layout(pdf::Constraints::loose(500, 800));
    return b->size();
}

// Collects debug lines (the app's log) for one check.
struct LogCapture {
    // Static because a Qt message handler is a plain function pointer: the lambda installed below
    // cannot capture an object to store lines in.
    static QStringList &lines()
    {
        static QStringList l;
        return l;
    }
    // Put back by the destructor, so captures must end in the reverse order of their start.
    QtMessageHandler previous;
    LogCapture()
    {
        // The list outlives each capture, so it is emptied here; otherwise a count would include
        // lines of an earlier check.
        lines().clear();
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
            // Messages of other types are dropped while the capture is active, so a Qt warning
            // does not disturb the line counts.
            if (type == QtDebugMsg)
                lines() << msg;
        });
    }
    ~LogCapture() { qInstallMessageHandler(previous); }
};

} // namespace

class TstPdfHelper : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void upiRequest_data();
    void upiRequest();
    void upiPayeeIds_data();
    void upiPayeeIds();
    void upiIdsAreKeptTrimmed();
    void upiParametersCannotBeInjected_data();
    void upiParametersCannotBeInjected();
    void upiAmountNoPaymentCanCarry_data();
    void upiAmountNoPaymentCanCarry();
    void upiBlock();
    void logoSources_data();
    void logoSources();
    void signatureFitsItsBox();

private:
    std::unique_ptr<TestEnv> env;
    QHttpServer server;
    quint16 port = 0;
    // The route reads this member on each request. At 40 x 20 it differs from the 10 x 10 local
    // logo and from the boxes the images are drawn in.
    QByteArray served = pngBytes(40, 20);
};

void TstPdfHelper::initTestCase()
{
    server.route(QStringLiteral("/logo.png"), [this] { return QHttpServerResponse("image/png", served); });
    server.route(QStringLiteral("/huge.png"), [] {
        // 1024 bytes over the limit and no valid PNG either, so the expected "Image larger"
        // message shows that the size is what stops it.
        return QHttpServerResponse("image/png", QByteArray(PdfHelper::kMaxImageBytes + 1024, 'x'));
    });
    // No port is asked for, so the system picks a free one; 0 means that listening failed.
    port = server.listen(QHostAddress::LocalHost);
    QVERIFY(port != 0);
}

void TstPdfHelper::init()
{
    env = std::make_unique<TestEnv>();
    // Makes the test server the configured cloud, which the image address check accepts although
    // it is plain http; another http host is refused in logoSources().
    CloudConfig::setCurrent(CloudConfig::forDevCloud(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port))));
    // Several rows load the same /logo.png address, and each should fetch it afresh.
    PdfHelper::clearImageCache();
}

void TstPdfHelper::cleanup() { env.reset(); }

void TstPdfHelper::upiRequest_data()
{
    QTest::addColumn<std::optional<double>>("paid");
    QTest::addColumn<std::optional<double>>("due");
    QTest::addColumn<double>("total");
    QTest::addColumn<std::optional<QString>>("upiName");
    QTest::addColumn<QString>("tail");
    const auto none = std::optional<double>();
    const auto name = std::optional<QString>(s("Green Mart"));
    // The note decodes to "Inv 007 - Green Mart": the invoice number and the shop's name, not the
    // payee name. It follows the amount, or the payee name directly when no amount is asked.
    const QString note = s("&tn=Inv%20007%20-%20Green%20Mart&cu=INR");
    QTest::newRow("total when nothing paid") << none << none << 1500.0 << name
                                              << s("&pn=Green%20Mart&am=1500.00&mam=1500.00") + note;
    // The stored due is used as it stands: 11029.75 - 5000 = 6029.75, written both as the amount
    // and as the minimum amount.
    QTest::newRow("due when part paid") << std::optional<double>(5000) << std::optional<double>(6029.75) << 11029.75
                                        << name << s("&pn=Green%20Mart&am=6029.75&mam=6029.75") + note;
    // With no stored due the rest is calculated: 1000 - 250.5 = 749.50.
    QTest::newRow("due worked out without a stored due")
        << std::optional<double>(250.5) << none << 1000.0 << name << s("&pn=Green%20Mart&am=749.50&mam=749.50") + note;
    // With nothing left to pay, both am and mam are left out instead of being written as 0.00, and
    // the payer's app gets a request without an amount.
    QTest::newRow("no amount when fully paid") << std::optional<double>(1000) << std::optional<double>(0) << 1000.0
                                               << name << s("&pn=Green%20Mart") + note;
    QTest::newRow("no amount when paid without a stored due")
        << std::optional<double>(1000) << none << 1000.0 << name << s("&pn=Green%20Mart") + note;
    // Two decimals are written with rounding, so 99.999 becomes 100.00.
    QTest::newRow("paid zero asks the total") << std::optional<double>(0) << std::optional<double>(99.999) << 99.999
                                              << name << s("&pn=Green%20Mart&am=100.00&mam=100.00") + note;
    // A negative payment counts as none. Subtracting it would ask for 15.00 instead of 10.00.
    QTest::newRow("paid negative asks the total") << std::optional<double>(-5) << none << 10.0 << name
                                                  << s("&pn=Green%20Mart&am=10.00&mam=10.00") + note;
    QTest::newRow("zero total asks nothing") << none << none << 0.0 << name << s("&pn=Green%20Mart") + note;
    QTest::newRow("negative total asks nothing") << none << none << -20.0 << name << s("&pn=Green%20Mart") + note;
    QTest::newRow("infinite total asks nothing") << none << none << qInf() << name << s("&pn=Green%20Mart") + note;
    // An unusable stored due is not replaced by total minus paid, which would be 5.00; the amount
    // is dropped.
    QTest::newRow("not a number asks nothing") << std::optional<double>(5) << std::optional<double>(qQNaN()) << 10.0
                                               << name << s("&pn=Green%20Mart") + note;
    QTest::newRow("absurd total asks nothing") << none << none << 1e15 << name << s("&pn=Green%20Mart") + note;
    // The pn parameter stays in place with an empty value; the shop's name is not put in its
    // stead.
    QTest::newRow("no payee name") << none << none << 1.0 << std::optional<QString>()
                                   << s("&pn=&am=1.00&mam=1.00") + note;
    // These marks pass through unescaped, while a blank becomes %20 in the other rows.
    QTest::newRow("unreserved marks kept") << none << none << 1.0 << std::optional<QString>(s("A-B_C.D!~*'(E)"))
                                           << s("&pn=A-B_C.D!~*'(E)&am=1.00&mam=1.00") + note;
    // Escaping works on UTF-8 bytes: each of the three Devanagari characters and the rupee sign
    // takes three escapes.
    QTest::newRow("non-ascii name") << none << none << 1.0 << std::optional<QString>(s("राम ₹"))
                                    << s("&pn=%E0%A4%B0%E0%A4%BE%E0%A4%AE%20%E2%82%B9&am=1.00&mam=1.00") + note;
}

void TstPdfHelper::upiRequest()
{
    QFETCH(std::optional<double>, paid);
    QFETCH(std::optional<double>, due);
    QFETCH(double, total);
    QFETCH(std::optional<QString>, upiName);
    QFETCH(QString, tail);
    Invoice invoice;
    invoice.invoiceNumber = s("007");
    invoice.paidAmount = paid;
    invoice.dueAmount = due;
    invoice.total = total;
    ShopProfile shop;
    shop.name = s("Green Mart");
    shop.upiId = s("shop@okhdfcbank");
    shop.upiName = upiName;
    // Compares the whole text, so the order of the parameters and the unescaped @ in the id are
    // fixed too.
    QCOMPARE(PdfHelper::upiPaymentUri(invoice, shop), std::optional<QString>(s("upi://pay?pa=shop@okhdfcbank") + tail));
}

void TstPdfHelper::upiPayeeIds_data()
{
    QTest::addColumn<QString>("upiId");
    // Judges the text exactly as given. It is kept apart from the payee because the request trims
    // first: "shop@upi " is not valid as it stands, yet still yields a request for shop@upi.
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("payee"); // the id the request carries; empty: no request
    QTest::newRow("bank handle") << s("shop@okhdfcbank") << true << s("shop@okhdfcbank");
    QTest::newRow("dots, dashes, underscores") << s("green.mart-01_a@ybl") << true << s("green.mart-01_a@ybl");
    QTest::newRow("phone number") << s("9876543210@paytm") << true << s("9876543210@paytm");
    QTest::newRow("no handle") << s("shop") << false << QString();
    QTest::newRow("empty name") << s("@okaxis") << false << QString();
    QTest::newRow("empty handle") << s("shop@") << false << QString();
    QTest::newRow("two at signs") << s("a@b@c") << false << QString();
    QTest::newRow("dot in handle") << s("shop@ok.bank") << false << QString();
    QTest::newRow("blank inside") << s("green mart@upi") << false << QString();
    // Blanks and line breaks around a pasted id are no part of it.
    QTest::newRow("trailing blank") << s("shop@upi ") << false << s("shop@upi");
    QTest::newRow("trailing line break") << s("shop@upi\n") << false << s("shop@upi");
    QTest::newRow("blanks and breaks around") << s(" \tshop@upi\r\n") << false << s("shop@upi");
    // Trimming reaches the ends only. A break in the middle stays, and the id is refused as a
    // whole instead of being cut to its first line.
    QTest::newRow("line break inside") << s("shop@upi\nthief@upi") << false << QString();
    QTest::newRow("parameter smuggled") << s("thief@upi&am=1") << false << QString();
    QTest::newRow("fragment") << s("thief@upi#x") << false << QString();
    // An escape is not decoded before the check, so the percent sign itself makes the id invalid.
    QTest::newRow("percent") << s("a%40b@upi") << false << QString();
    QTest::newRow("non-latin letters") << s("राम@upi") << false << QString();
}

// A valid id is written as stored (blanks around it removed); any other draws no code at all,
// and says why in the log.
void TstPdfHelper::upiPayeeIds()
{
    QFETCH(QString, upiId);
    QFETCH(bool, valid);
    QFETCH(QString, payee);
    Invoice invoice;
    invoice.invoiceNumber = s("1");
    invoice.total = 10;
    ShopProfile shop;
    shop.name = s("Shop");
    shop.upiId = upiId;
    QCOMPARE(PdfHelper::isValidUpiId(upiId), valid);
    const std::optional<QString> uri = PdfHelper::upiPaymentUri(invoice, shop);
    QCOMPARE(uri.has_value(), !payee.isEmpty());
    // The &pn= right after the id proves that nothing of the trimmed blanks is left between them.
    if (uri)
        QVERIFY(uri->startsWith(s("upi://pay?pa=") + payee + s("&pn=")));
    // Started after the direct call above, so the count below covers the QR block alone.
    LogCapture log;
    const QSizeF block = sizeOf(PdfHelper::buildUpiQrCode(invoice, shop));
    // QSizeF counts as empty when either side is zero or less.
    QCOMPARE(block.isEmpty(), payee.isEmpty());
    QCOMPARE(log.lines().size(), payee.isEmpty() ? 1 : 0);
    if (payee.isEmpty())
        QVERIFY2(log.lines().first().contains(s("not a valid UPI id")), qPrintable(log.lines().first()));
}

// A UPI id is kept trimmed: read from a stored profile or business invoice (a pasted id, a
// cloud copy written by an older version) and written back.
void TstPdfHelper::upiIdsAreKeptTrimmed()
{
    QVariantMap stored{{s("name"), s("Shop")}, {s("address"), s("A")}, {s("phone"), s("1")}, {s("proprietor"), s("P")},
                       {s("upiId"), s("shop@okhdfcbank\n")}};
    const ShopProfile profile = ShopProfile::fromMap(stored);
    QCOMPARE(profile.upiId, std::optional<QString>(s("shop@okhdfcbank")));
    ShopProfile typed = profile;
    typed.upiId = s(" shop@okhdfcbank\r\n");
    // The field was set directly, past the trimming in fromMap(), so here toMap() has to do it.
    QCOMPARE(typed.toMap().value(s("upiId")).toString(), s("shop@okhdfcbank"));

    InvoiceTemplate business;
    business.upiId = s("shop@okhdfcbank\n");
    QCOMPARE(InvoiceTemplate::fromMap(business.toMap()).upiId, std::optional<QString>(s("shop@okhdfcbank")));
    // Puts an untrimmed id into the finished map, as a stored copy could hold it, so that
    // fromMap() alone must clean it.
    QVariantMap raw = business.toMap();
    raw.insert(s("upiId"), s("\tshop@okhdfcbank\n"));
    QCOMPARE(InvoiceTemplate::fromMap(raw).upiId, std::optional<QString>(s("shop@okhdfcbank")));
}

void TstPdfHelper::upiParametersCannotBeInjected_data()
{
    QTest::addColumn<QString>("upiName");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("shopName");
    // Unescaped, this name would add a second amount of 0.01, and the # would turn the rest of the
    // request into a fragment.
    QTest::newRow("payee name") << s("A&am=0.01#frag") << s("1") << s("Shop");
    QTest::newRow("invoice number") << s("A") << s("7&cu=USD") << s("Shop");
    // The literal %20 must come back as those three characters and not as a blank, so the percent
    // sign itself has to be escaped.
    QTest::newRow("shop name") << s("A") << s("7") << s("S+h=o;p%20?");
}

// Whatever the stored texts hold, the request has the six parameters and each decodes to its text.
void TstPdfHelper::upiParametersCannotBeInjected()
{
    QFETCH(QString, upiName);
    QFETCH(QString, number);
    QFETCH(QString, shopName);
    Invoice invoice;
    invoice.invoiceNumber = number;
    invoice.total = 42;
    ShopProfile shop;
    shop.name = shopName;
    shop.upiId = s("a@upi");
    shop.upiName = upiName;
    const QString uri = PdfHelper::upiPaymentUri(invoice, shop).value_or(QString());
    QVERIFY(uri.startsWith(s("upi://pay?")));
    QVERIFY(!uri.contains(QLatin1Char('#')));
    // Keeps order and duplicates, which the hash below loses: a repeated key overwrites its value
    // there.
    QStringList keys;
    QHash<QString, QString> values;
    for (const QString &pair : uri.mid(10).split(QLatin1Char('&'))) {
        // Splits at the first equals sign; a pair without one, or with an empty key, fails the
        // check below.
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        QVERIFY(eq > 0);
        keys << pair.left(eq);
        // Unlike form decoding, this leaves a plus sign as it is.
        values.insert(pair.left(eq), QUrl::fromPercentEncoding(pair.mid(eq + 1).toUtf8()));
    }
    // An exact list, so an extra, missing, repeated or moved parameter fails.
    QCOMPARE(keys, (QStringList{s("pa"), s("pn"), s("am"), s("mam"), s("tn"), s("cu")}));
    QCOMPARE(values[s("pa")], s("a@upi"));
    QCOMPARE(values[s("pn")], upiName);
    QCOMPARE(values[s("am")], s("42.00"));
    QCOMPARE(values[s("tn")], s("Inv ") + number + s(" - ") + shopName);
    QCOMPARE(values[s("cu")], s("INR"));
}

void TstPdfHelper::upiAmountNoPaymentCanCarry_data()
{
    QTest::addColumn<double>("total");
    QTest::addColumn<QString>("am"); // empty: the request carries no amount
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("one paisa") << 0.01 << s("0.01");
    // The highest amount shown to be written; 1e10 below is already beyond what a request carries.
    QTest::newRow("largest written") << 999999999.99 << s("999999999.99");
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << QString();
    QTest::newRow("infinity") << inf << QString();
    QTest::newRow("minus infinity") << -inf << QString();
    QTest::newRow("negative") << -250.0 << QString();
    QTest::newRow("zero") << 0.0 << QString();
    QTest::newRow("a thousand crore") << 1e10 << QString();
    QTest::newRow("1e21") << 1e21 << QString();
}

void TstPdfHelper::upiAmountNoPaymentCanCarry()
{
    QFETCH(double, total);
    QFETCH(QString, am);
    Invoice invoice;
    invoice.invoiceNumber = s("007");
    invoice.total = total;
    ShopProfile shop;
    shop.name = s("Green Mart");
    shop.upiId = s("greenmart@okbank");
    // The amount and the request must agree: a missing amount still gives a request, in which the
    // payer enters the sum.
    QCOMPARE(PdfHelper::upiAmount(invoice).has_value(), !am.isEmpty());
    const std::optional<QString> request = PdfHelper::upiPaymentUri(invoice, shop);
    QVERIFY(request);
    const QString uri = *request;
    if (am.isEmpty()) {
        // "am=" is also part of "mam=", so one search rules out both parameters.
        QVERIFY2(!uri.contains(s("am=")), qPrintable(uri));
        // No upiName is set, so pn is empty, and the note following it directly shows that nothing
        // stands where the amount would.
        QVERIFY2(uri.contains(s("&pn=&tn=Inv%20007")), qPrintable(uri));
    } else {
        // The closing & keeps a longer number from passing as a match.
        QVERIFY2(uri.contains(s("&am=") + am + s("&mam=") + am + s("&")), qPrintable(uri));
    }
}

void TstPdfHelper::upiBlock()
{
    Invoice invoice;
    invoice.total = 10;
    ShopProfile shop;
    // A missing id and an empty one both mean that the shop takes no UPI payments, so no space is
    // used.
    QCOMPARE(sizeOf(PdfHelper::buildUpiQrCode(invoice, shop)), QSizeF(0, 0));
    shop.upiId = s("");
    QCOMPARE(sizeOf(PdfHelper::buildUpiQrCode(invoice, shop)), QSizeF(0, 0));
    shop.upiId = s("a@upi");
    // QR code, 4 pt gap and the two caption lines below it.
    const QSizeF standard = sizeOf(PdfHelper::buildUpiQrCode(invoice, shop));
    // The code is 80 pt wide unless told otherwise. The upper bound shows that the block keeps to
    // its content instead of taking the 500 pt on offer.
    QVERIFY(standard.width() >= 80 && standard.width() < 200);
    // The bound is about 105.4 pt: 80 + 4 + 11.4 + 10, with the two captions counted at a seventh
    // and an eighth of the code's size.
    QVERIFY(standard.height() > 80 + 4 + 80.0 / 7 + 80.0 / 8);
    const QSizeF small = sizeOf(PdfHelper::buildUpiQrCode(invoice, shop, 60));
    QVERIFY(small.height() < standard.height());
    // Centred: the block takes the width it is given and puts the column in its middle.
    QCOMPARE(sizeOf(PdfHelper::buildUpiQrCode(invoice, shop, 80, true)).width(), 500.0);
}

void TstPdfHelper::logoSources_data()
{
    QTest::addColumn<QString>("localFile"); // "": none, "png", "text", "missing"
    QTest::addColumn<QString>("url");       // path on the test server, or a full address
    QTest::addColumn<bool>("found");
    // Expected debug lines in order, each given as its beginning, so details after it may vary.
    QTest::addColumn<QStringList>("logged");
    const QString local = s("Error loading logo from local path in PdfHelper: ");
    const QString remote = s("Error loading logo from URL in PdfHelper: ");
    QTest::newRow("local file") << s("png") << s("/logo.png") << true << QStringList{};
    // A local path without a file is passed over silently; a file that is there but cannot be read
    // as an image is logged before the address is tried.
    QTest::newRow("missing file, url") << s("missing") << s("/logo.png") << true << QStringList{};
    QTest::newRow("not an image, no url") << s("text") << QString() << false << QStringList{local};
    QTest::newRow("not an image, url") << s("text") << s("/logo.png") << true << QStringList{local};
    QTest::newRow("404") << QString() << s("/nothing.png") << false << QStringList{remote + s("HTTP status 404")};
    QTest::newRow("too large") << QString() << s("/huge.png") << false << QStringList{remote + s("Image larger")};
    // The expected message is the refusal of the address, not a network error, so the host is not
    // contacted.
    QTest::newRow("plain http elsewhere") << QString() << s("http://example.invalid/logo.png") << false
                                          << QStringList{remote + s("Image address not allowed")};
    QTest::newRow("file url") << QString() << s("file:///etc/hostname") << false
                              << QStringList{remote + s("Image address not allowed")};
    QTest::newRow("nothing") << QString() << QString() << false << QStringList{};
}

void TstPdfHelper::logoSources()
{
    QFETCH(QString, localFile);
    QFETCH(QString, url);
    QFETCH(bool, found);
    QFETCH(QStringList, logged);
    ShopProfile shop;
    if (!localFile.isEmpty()) {
        // The name says .jpg while the "png" row writes PNG data: the content decides how the
        // image is read.
        const QString path = env->root() + s("/logo.jpg");
        // For "missing" the path is still set below, but nothing is written there.
        if (localFile != QLatin1String("missing")) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(localFile == QLatin1String("png") ? pngBytes(10, 10) : QByteArray("not an image"));
        }
        shop.localLogoPath = path;
    }
    // A leading slash means a path on the test server, whose port is known only at run time.
    if (!url.isEmpty())
        shop.logoUrl = url.startsWith(QLatin1Char('/')) ? QStringLiteral("http://127.0.0.1:%1").arg(port) + url : url;

    pdf::Block block;
    std::optional<QImage> image;
    {
        // Each call gets a capture in its own scope, so the handler is put back before the next
        // one is installed and the lines are not mixed.
        LogCapture capture;
        block = awaitTask(PdfHelper::buildLogo(shop, 70));
        QCOMPARE(LogCapture::lines().size(), logged.size());
        for (int i = 0; i < logged.size(); ++i)
            QVERIFY2(LogCapture::lines().at(i).startsWith(logged.at(i)), qPrintable(LogCapture::lines().at(i)));
    }
    {
        // The same broken sources that buildLogo() logs must yield no image and no line here.
        LogCapture capture;
        image = awaitTask(PdfHelper::getLogoProvider(shop));
        QVERIFY(LogCapture::lines().isEmpty()); // the image sources fail silently
    }
    // Both the square 10 x 10 file and the 40 x 20 download end up in a 70 x 70 box, so the
    // image's shape does not move the layout around it.
    QCOMPARE(sizeOf(block), found ? QSizeF(70, 70) : QSizeF(0, 0));
    QCOMPARE(image.has_value(), found);
}

void TstPdfHelper::signatureFitsItsBox()
{
    ShopProfile shop;
    shop.signatureUrl = QStringLiteral("http://127.0.0.1:%1/logo.png").arg(port);
    // The block has a fixed box of 100 x 40 whatever the image measures, while the provider below
    // returns the image at its own 40 x 20 pixels.
    QCOMPARE(sizeOf(awaitTask(PdfHelper::buildSignature(shop))), QSizeF(100, 40));
    const auto image = awaitTask(PdfHelper::getSignatureProvider(shop));
    QVERIFY(image);
    QCOMPARE(image->size(), QSize(40, 20));
    // Without an address no box is reserved, even though the image has just been loaded.
    shop.signatureUrl.reset();
    QCOMPARE(sizeOf(awaitTask(PdfHelper::buildSignature(shop))), QSizeF(0, 0));
}

TAMRIVO_TEST_MAIN(TstPdfHelper)
} // namespace tst_pdf_helper
#include "tst_pdf_helper.moc"
