#pragma once

#include "models/invoice.h"
#include "models/shop_profile.h"
#include "pdf/layout.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

// The default A4 invoice (print format "a4" and every key outside the catalogue).
class PdfService {
public:
    // Writes "Invoice_<client>_<number>.pdf" to the temporary folder and returns its path.
    static QCoro::Task<QString> generateInvoice(Invoice invoice, ShopProfile profile);
    static QCoro::Task<QByteArray> generateInvoiceBytes(Invoice invoice, ShopProfile profile);

    static constexpr const char *kFilePrefix = "Invoice_";

private:
    static QCoro::Task<QByteArray> _build(Invoice invoice, ShopProfile profile);
    static pdf::Block _buildTopInvoiceInfo(const Invoice &invoice);
    // The shop header box; also heads the khata statement (small lines of `size` pt).
    static pdf::Block _buildHeader(const ShopProfile &profile, pdf::Block logo, double size);
    static pdf::Block _buildClientAndInvoiceInfo(const Invoice &invoice);
    static pdf::Block _buildItemsSection(const Invoice &invoice);
    static pdf::Block _buildTable(const Invoice &invoice);
    static pdf::Block _buildTotals(const Invoice &invoice);
    static pdf::Block _buildPageFooter(const Invoice &invoice, const ShopProfile &profile, pdf::Block signature);
};
