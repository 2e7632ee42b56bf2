#pragma once

#include "services/documents/invoice_layout_kit.h"
#include "services/documents/template_frame.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

// The "dark" invoice: a white page with near-black boxes for the header, the items, the totals
// and the signatory, a grey party panel, white text and cyan accents.
class DarkPdfService {
public:
    static constexpr const char *kFilePrefix = "Dark_Invoice_";

    static QCoro::Task<QString> generateInvoice(Invoice invoice, ShopProfile profile);
    static QCoro::Task<QByteArray> generateInvoiceBytes(Invoice invoice, ShopProfile profile);


private:
    static QByteArray _build(const Invoice &invoice, const ShopProfile &profile);
    static QList<pdf::Block> _pageBody(const Invoice &invoice, const ShopProfile &profile);
    static pdf::Block _table(const Invoice &invoice);
    static pdf::Block _totals(const Invoice &invoice, const ShopProfile &profile);
};
