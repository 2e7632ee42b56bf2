#pragma once

#include "models/invoice.h"
#include "models/shop_profile.h"
#include "pdf/layout.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

// The "minimal" invoice: greyscale, a header without background, thin rules, a grid table,
// totals at the right and the signatory block.
class MinimalPdfService {
public:
    // Writes "Minimal_Invoice_<client>_<number>.pdf" to the temporary folder and returns its path.
    static QCoro::Task<QString> generateInvoice(Invoice invoice, ShopProfile profile);
    static QCoro::Task<QByteArray> generateInvoiceBytes(Invoice invoice, ShopProfile profile);

    static constexpr const char *kFilePrefix = "Minimal_Invoice_";

private:
    static QCoro::Task<QByteArray> _build(Invoice invoice, ShopProfile profile);
    static pdf::Block _table(const Invoice &invoice);
    static pdf::Block _totals(const Invoice &invoice, const ShopProfile &profile);
};
