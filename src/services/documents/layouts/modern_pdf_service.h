#pragma once

#include "models/invoice.h"
#include "models/shop_profile.h"
#include "pdf/layout.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>
#include <optional>

// The "modern" invoice: blue gradient header band, details card, lightly ruled table, totals card
// and a grey card with the payment code and the signature.
class ModernPdfService {
public:
    // Writes "Modern_Invoice_<client>_<number>.pdf" to the temporary folder and returns its path.
    static QCoro::Task<QString> generateInvoice(Invoice invoice, ShopProfile profile);
    static QCoro::Task<QByteArray> generateInvoiceBytes(Invoice invoice, ShopProfile profile);

    static constexpr const char *kFilePrefix = "Modern_Invoice_";

private:
    static QCoro::Task<QByteArray> _buildDocument(Invoice invoice, ShopProfile profile);
    static pdf::Block _header(const Invoice &invoice, const ShopProfile &profile, const std::optional<QImage> &logo);
    static pdf::Block _detailsSection(const Invoice &invoice, const ShopProfile &profile);
    static pdf::Block _itemsTable(const Invoice &invoice);
    static pdf::Block _totalsSection(const Invoice &invoice, const ShopProfile &profile);
    static pdf::Block _paymentCard(const Invoice &invoice, const ShopProfile &profile,
                                   const std::optional<QImage> &signature);
};
