#pragma once

#include "models/invoice.h"
#include "models/shop_profile.h"
#include "pdf/layout.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

// The "fluppy" invoice in black and amber: a white header card with amber bars at both edges
// and a round "Fp" badge, a grey party card with the amount due, a black-headed striped items
// table, a bordered totals box, payment method and terms, a black total pill and the signatory.
class FluppyPdfService {
public:
    static constexpr const char *kFilePrefix = "Fluppy_Invoice_";

    static QCoro::Task<QString> generateInvoice(Invoice invoice, ShopProfile profile);
    static QCoro::Task<QByteArray> generateInvoiceBytes(Invoice invoice, ShopProfile profile);

    static constexpr const char *kTerms =
        "Please pay within 30 days of receiving this invoice. Interest charge may apply after due date.";

private:
    static QByteArray _build(const Invoice &invoice, const ShopProfile &profile);
    static pdf::Block _itemsTable(const Invoice &invoice);
    static pdf::Block _totals(const Invoice &invoice, const ShopProfile &profile);
};
