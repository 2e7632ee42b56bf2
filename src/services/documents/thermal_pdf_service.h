#pragma once

#include "models/invoice.h"
#include "models/shop_profile.h"
#include "pdf/layout.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// The roll receipt (print format "thermal"): one page as wide as a 58 or 80 mm roll and as tall
// as its content.
class ThermalPdfService {
public:
    // Writes "Thermal_Invoice_<client>_<number>.pdf" to the temporary folder and returns its path.
    static QCoro::Task<QString> generateInvoice(Invoice invoice, ShopProfile profile,
                                                std::optional<QString> paperSize = std::nullopt);
    static QCoro::Task<QByteArray> generateInvoiceBytes(Invoice invoice, ShopProfile profile,
                                                        std::optional<QString> paperSize = std::nullopt);

    // The page height estimated from the bill, 300..10000 pt.
    static double estimateHeight(const Invoice &invoice, const ShopProfile &profile, bool hasLogo,
                                 bool hasSignature);

    static constexpr const char *kFilePrefix = "Thermal_Invoice_";

private:
    static QCoro::Task<QByteArray> _buildDocument(Invoice invoice, ShopProfile profile, QString paperSize);
    static pdf::PageFormat _resolvePageFormat(const QString &paperSize, double height);
};
