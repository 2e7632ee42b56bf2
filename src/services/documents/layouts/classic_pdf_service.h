#pragma once

#include "models/invoice.h"
#include "models/shop_profile.h"
#include "pdf/layout.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>
#include <optional>

// The "classic" invoice: everything inside a blue frame, a centred letterhead, a fully ruled
// table, brown totals, the signature and a closing row with the payment code.
class ClassicPdfService {
public:
    // Writes "Classic_Invoice_<client>_<number>.pdf" to the temporary folder and returns its path.
    static QCoro::Task<QString> generateInvoice(Invoice invoice, ShopProfile profile);
    static QCoro::Task<QByteArray> generateInvoiceBytes(Invoice invoice, ShopProfile profile);

    static constexpr const char *kFilePrefix = "Classic_Invoice_";

private:
    static QCoro::Task<QByteArray> _build(Invoice invoice, ShopProfile profile);
    static QList<pdf::Block> _letterhead(const ShopProfile &profile, const std::optional<QImage> &logo);
    static pdf::Block _table(const Invoice &invoice);
    static pdf::Block _totals(const Invoice &invoice, const ShopProfile &profile);
};
