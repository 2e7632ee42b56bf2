/*
 * Finds a shop's logo and signature, and builds the UPI payment request with its QR code. For a
 * picture, the local file is tried first and then the address, whose downloaded bytes are cached
 * for the whole process; failures end as an empty result, not an exception. For a payment,
 * buildUpiQrCode checks that something is owed, upiCode picks a request that fits the space, and
 * upiPaymentUri writes its text.
 */
#include "services/documents/pdf_helper.h"

#include "cloud/cloud_config.h"
#include "cloud/cloud_http.h"
#include "cloud/local_cloud_access.h"
#include "platform/log.h"
#include "platform/app_error.h"
#include "services/documents/invoice_layout_kit.h"
#include "utils/format.h"
#include "utils/image_utils.h"
#include "utils/optional_text.h"

#include <QCoro/QCoroNetworkReply>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <cmath>

namespace {

// Keyed by the address as given, holding the encoded bytes, so each hit is decoded again. Entries
// stay until clearImageCache. There is no lock: use it from one thread.
QHash<QString, QByteArray> &imageCache()
{
    static QHash<QString, QByteArray> cache;
    return cache;
}

using OptionalText::present;

QImage decodeOrThrow(const QByteArray &bytes)
{
    QImage image = pdf::Image::decode(bytes);
    if (image.isNull())
        throw AppError(QStringLiteral("The data is not an image"));
    return image;
}

QImage readLocal(const QString &path)
{
    const QImage image = ImageUtils::storedPicture(path, QSize(pdf::Image::kMaxEdge, pdf::Image::kMaxEdge));
    if (image.isNull())
        throw AppError(QStringLiteral("Cannot read %1 as a picture").arg(path));
    return image;
}

// The address is taken by value so that it survives the wait and can serve as the cache key. Every
// failure is thrown; findImage catches it.
QCoro::Task<QImage> download(QString address)
{
    const QUrl url(address);
    // Checked before the cache, so an address that the current cloud settings no longer allow is
    // refused even if its bytes are held.
    if (!url.isValid() || !PdfHelper::isAllowedImageUrl(url))
        throw AppError(QStringLiteral("Image address not allowed (https only)"));
    if (auto hit = imageCache().constFind(address); hit != imageCache().constEnd())
        co_return decodeOrThrow(*hit);

    QNetworkRequest request(url);
    // Qt's transfer timeout runs while no bytes move; it does not limit the total time of a slow
    // but steady download.
    request.setTransferTimeout(PdfHelper::kDownloadTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (!LocalCloudAccess::prepare(request))
        throw AppError(QStringLiteral("The local cloud is not ready"));
    QNetworkReply *reply = CloudHttp::manager().get(request);
    bool tooLarge = false;
    // The announced total is -1 when the server gives no length, so the received count is tested
    // too. abort() finishes the reply, which resumes the wait below; the flag lives in the
    // coroutine's frame until then.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, &tooLarge](qint64 received, qint64 total) {
        if (received > PdfHelper::kMaxImageBytes || total > PdfHelper::kMaxImageBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    co_await reply;
    // From here on, each exit, thrown or returned, schedules the reply for deletion.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(reply, [](QNetworkReply *r) { r->deleteLater(); });
    // Tested first, because abort() also sets a network error that would hide the real reason.
    if (tooLarge)
        throw AppError(QStringLiteral("Image larger than %1 bytes").arg(PdfHelper::kMaxImageBytes));
    // Status 0 means no HTTP answer arrived, so the network's own message is used. A 404 also sets
    // an error on the reply, but is reported by its status.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError && status == 0)
        throw AppError(reply->errorString());
    if (status != 200)
        throw AppError(QStringLiteral("HTTP status %1").arg(status));
    const QByteArray bytes = reply->readAll();
    // Decoding comes before the insert, so bytes that are not an image never enter the cache.
    QImage image = decodeOrThrow(bytes);
    imageCache().insert(address, bytes);
    co_return image;
}

struct Source {
    std::optional<QString> localPath;
    std::optional<QString> url;
    const char *what; // "logo" or "signature"
};

// The local file, else the download; each failure logged (when asked) and passed over.
QCoro::Task<std::optional<QImage>> findImage(Source source, bool logFailures)
{
    // A local file that exists but cannot be read does not end the search: the exception is caught
    // and the address is tried next.
    if (present(source.localPath) && QFileInfo::exists(*source.localPath)) {
        try {
            co_return readLocal(*source.localPath);
        } catch (const std::exception &e) {
            if (logFailures)
                Log::error(QStringLiteral("Error loading %1 from local path in PdfHelper").arg(QLatin1String(source.what)), e);
        }
    }
    if (present(source.url)) {
        try {
            co_return co_await download(*source.url);
        } catch (const std::exception &e) {
            if (logFailures)
                Log::error(QStringLiteral("Error loading %1 from URL in PdfHelper").arg(QLatin1String(source.what)), e);
        }
    }
    // Reached both when no picture is set and when every attempt failed; the caller cannot tell
    // these apart.
    co_return std::nullopt;
}

Source logoOf(const ShopProfile &p) { return {p.localLogoPath, p.logoUrl, "logo"}; }
Source signatureOf(const ShopProfile &p) { return {p.localSignaturePath, p.signatureUrl, "signature"}; }

// Keeps text from breaking out of its parameter: "A & B" becomes "A%20%26%20B", so its "&" does
// not start a new one.
QString component(const QString &text)
{
    // encodeURIComponent: only A-Z a-z 0-9 - _ . ! ~ * ' ( ) stay as they are.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!*'()")));
}

} // namespace

pdf::Block PdfHelper::emptyBlock() { return pdf::Box().size(0, 0); }

// Any host will do over https. Plain http is accepted only for the configured storage server, and
// only if that is itself set to http with the same host and port. A missing port counts as 80, so
// an address with ":80" matches one without.
bool PdfHelper::isAllowedImageUrl(const QUrl &url)
{
    if (url.scheme() == QLatin1String("https") && !url.host().isEmpty())
        return true;
    const QUrl storage = CloudConfig::current().storageBase;
    return url.scheme() == QLatin1String("http") && storage.scheme() == QLatin1String("http")
        && !storage.host().isEmpty() && url.host() == storage.host() && url.port(80) == storage.port(80);
}

void PdfHelper::clearImageCache() { imageCache().clear(); }

// The image covers the full square and the circle then clips its corners. Unlike getLogoProvider,
// this logs failures.
QCoro::Task<pdf::Block> PdfHelper::buildLogo(ShopProfile profile, double size, QColor borderColor)
{
    const std::optional<QImage> image = co_await findImage(logoOf(profile), true);
    if (!image)
        co_return emptyBlock();
    co_return pdf::Box(pdf::Image(*image).cover().size(size, size))
        .size(size, size)
        .circle()
        .clip()
        .border(1, borderColor);
}

QCoro::Task<pdf::Block> PdfHelper::buildSignature(ShopProfile profile)
{
    const std::optional<QImage> image = co_await findImage(signatureOf(profile), true);
    if (!image)
        co_return emptyBlock();
    co_return pdf::Image(*image).contain().size(100, 40);
}

QCoro::Task<std::optional<QImage>> PdfHelper::getLogoProvider(ShopProfile profile)
{
    co_return co_await findImage(logoOf(profile), false);
}

QCoro::Task<std::optional<QImage>> PdfHelper::getSignatureProvider(ShopProfile profile)
{
    co_return co_await findImage(signatureOf(profile), false);
}

bool PdfHelper::isValidUpiId(const QString &id)
{
    // Anchored on the whole text: "$" alone would also accept a final line break.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9._-]+@[A-Za-z0-9]+")));
    return pattern.match(id).hasMatch();
}

// A stored due amount wins, even when it is 0. Without one, the total less the payments counts,
// with a negative payment taken as 0: total 500 and paid 200 give 300, paid -50 gives 500. NaN
// needs the isfinite test, since it would pass both comparisons.
std::optional<double> PdfHelper::upiAmount(const Invoice &invoice)
{
    const double amount =
        invoice.dueAmount ? *invoice.dueAmount : invoice.total - std::max(0.0, invoice.paidAmount.value_or(0));
    // Paise below one are no request; a figure the payer could not pay is none either.
    if (!std::isfinite(amount) || amount < 0.005 || amount > kMaxUpiAmount)
        return std::nullopt;
    return amount;
}

// Returns nothing for an invalid id. The id goes in unencoded because the pattern limits its
// characters. Short leaves "pn" empty and, like NoShopName, drops the shop's name from the note.
// Without an amount, "am" and "mam" are left out.
std::optional<QString> PdfHelper::upiPaymentUri(const Invoice &invoice, const ShopProfile &profile, UpiDetail detail)
{
    const QString id = profile.upiId.value_or(QString()).trimmed();
    if (!isValidUpiId(id))
        return std::nullopt;
    QString note = QStringLiteral("Inv ") + invoice.invoiceNumber;
    if (detail == UpiDetail::Full)
        note += QStringLiteral(" - ") + profile.name;
    const QString payee = detail == UpiDetail::Short ? QString() : profile.upiName.value_or(QString());
    QString uri = QStringLiteral("upi://pay?pa=") + id + QStringLiteral("&pn=") + component(payee);
    if (const std::optional<double> amount = upiAmount(invoice)) {
        const QString am = Numbers::fixed2(*amount);
        uri += QStringLiteral("&am=") + component(am) + QStringLiteral("&mam=") + component(am);
    }
    return uri + QStringLiteral("&tn=") + component(note) + QStringLiteral("&cu=INR");
}

PdfHelper::UpiCode PdfHelper::upiCode(const Invoice &invoice, const ShopProfile &profile, double size)
{
    // A page shrunk to fit one sheet sets the code smaller: it is sized for the smallest scale.
    // It may grow by a quarter; a request that needs more is told more briefly.
    UpiCode code;
    // Goes from the longest request to the shortest, as less text can need fewer modules. With
    // size 80 the limit is 100: a code needing 104 is passed over, and a briefer one needing 97 is
    // taken at 97.
    for (const UpiDetail detail : {UpiDetail::Full, UpiDetail::NoShopName, UpiDetail::Short}) {
        const std::optional<QString> uri = upiPaymentUri(invoice, profile, detail);
        // The id is the same at every detail level, so a failure shows on the first pass; the
        // empty result tells buildUpiQrCode that the id is invalid.
        if (!uri)
            return {};
        const auto modules = double(pdf::QrCode(*uri, size).node()->modules().size());
        code = {*uri, std::max(size, std::ceil(modules * kAimModulePt / InvoiceLayoutKit::kOneSheetScale))};
        if (code.side <= size * 1.25)
            return code;
    }
    return code; // the briefest request, on the room it needs
}

// A missing id and a settled bill both give an empty block silently. Only an invalid id on a bill
// with an amount to request is logged. The presence check also guards the later use of upiId for
// the caption.
pdf::Block PdfHelper::buildUpiQrCode(const Invoice &invoice, const ShopProfile &profile, double size, bool centered)
{
    if (!present(profile.upiId))
        return emptyBlock();
    // A settled bill invites no second payment.
    if (!upiAmount(invoice))
        return emptyBlock();
    const UpiCode code = upiCode(invoice, profile, size);
    if (code.uri.isEmpty()) {
        Log::line(QStringLiteral("No UPI payment code: the shop's UPI id is not a valid UPI id (name@bank)"));
        return emptyBlock();
    }
    // The captions scale with the requested size, not the grown code: size 80 gives an id line of
    // 10 points even if the code takes 97.
    pdf::Column column({
        pdf::QrCode(code.uri, code.side),
        pdf::Gap(4),
        pdf::Text(QStringLiteral("Scan to Pay"), pdf::bold(size / 7)),
        pdf::Text(QStringLiteral("UPI: ") + profile.upiId->trimmed(), pdf::regular(size / 8)),
    });
    column.crossCenter();
    if (!centered)
        return column;
    return pdf::Row({column}).mainCenter();
}
