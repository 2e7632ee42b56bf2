#pragma once

#include "models/invoice.h"
#include "models/shop_profile.h"
#include "pdf/layout.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QUrl>
#include <optional>

// Blocks every invoice layout shares: the shop's logo and signature (from disk or the cloud)
// and the UPI payment code. Holds no state but the download cache.
class PdfHelper {
public:
    // The logo covering a circle of `size` points with a 1 pt ring; an empty block without a logo.
    static QCoro::Task<pdf::Block> buildLogo(ShopProfile profile, double size,
                                             QColor borderColor = QColor(0xFFC107));
    // The signature fitted into 100 x 40 pt, centred; an empty block without one.
    static QCoro::Task<pdf::Block> buildSignature(ShopProfile profile);
    // The images themselves for layouts that place them; none when there is no usable source.
    static QCoro::Task<std::optional<QImage>> getLogoProvider(ShopProfile profile);
    static QCoro::Task<std::optional<QImage>> getSignatureProvider(ShopProfile profile);

    // QR code of the UPI payment request with "Scan to Pay" and "UPI: <id>" below it; an empty
    // block when nothing is due, when the shop has no UPI id, or one that is not a valid UPI id
    // (logged).
    // 80 pt (28 mm) scans well and leaves an A4 page room for ten lines and the closing blocks.
    static pdf::Block buildUpiQrCode(const Invoice &invoice, const ShopProfile &profile, double size = 80,
                                     bool centered = false);
    // How much a payment request carries besides the payee id and the amount: the payee name
    // and a note of the invoice number and the shop's name; without the shop's name; the
    // invoice number alone, no payee name.
    enum class UpiDetail { Full, NoShopName, Short };
    // The payment request the QR code carries; none without a valid UPI id. The payee id is
    // written as stored, blanks around it removed (payer apps do not all decode it), which
    // isValidUpiId() makes safe; every other value is percent-encoded, so no stored text can add
    // or change a parameter.
    static std::optional<QString> upiPaymentUri(const Invoice &invoice, const ShopProfile &profile,
                                                UpiDetail detail = UpiDetail::Full);
    // Cameras read a code whose modules are 0.4 mm or more, also on a page shrunk to fit one
    // sheet, and a printer's blur at 150 dpi leaves some of them less: the code aims at 0.5 mm.
    // The fullest request whose code keeps that on at most a quarter more than `size` points,
    // else the briefest one on the room it needs. An empty uri without a valid UPI id.
    struct UpiCode {
        QString uri;
        double side = 0;
    };
    static UpiCode upiCode(const Invoice &invoice, const ShopProfile &profile, double size);
    static constexpr double kAimModulePt = 0.5 * 72 / 25.4;
    // Letters, digits, ".", "-" and "_", then "@", then letters and digits.
    static bool isValidUpiId(const QString &id);
    // What the payer is asked for: the stored due (the total less what was paid for a bill
    // stored without one), nothing when the bill is settled or the figure is not a sensible amount.
    static std::optional<double> upiAmount(const Invoice &invoice);
    static constexpr double kMaxUpiAmount = 1e9;

    // A block that draws nothing and takes no space.
    static pdf::Block emptyBlock();

    // Image downloads: only https, or the configured cloud storage host (an emulator) over http.
    static bool isAllowedImageUrl(const QUrl &url);
    static constexpr int kDownloadTimeoutMs = 15000;
    static constexpr qint64 kMaxImageBytes = 10 * 1024 * 1024;
    static void clearImageCache();
};
