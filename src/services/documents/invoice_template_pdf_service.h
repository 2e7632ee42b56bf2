#pragma once

#include "models/invoice_template.h"
#include "models/shop_profile.h"
#include "services/documents/business_invoice_layout.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <optional>

// The PDF of a GST business invoice: A4, the business-invoice layout, pages continuing
// between table rows. Stateless.
class InvoiceTemplatePdfService {
public:
    InvoiceTemplatePdfService() = delete;

    // The whole document; layout errors reach the caller.
    static QCoro::Task<QByteArray> generatePdfBytes(InvoiceTemplate invoice, std::optional<ShopProfile> profile);
    // Builds the document and opens it for printing; failures are logged and rethrown.
    static QCoro::Task<void> printInvoicePdf(InvoiceTemplate invoice, std::optional<ShopProfile> profile);
    // Builds the document and hands it to the share facility; failures are logged and rethrown.
    static QCoro::Task<void> generateInvoicePdf(InvoiceTemplate invoice, std::optional<ShopProfile> profile);

    // The logo and signature, the profile's before the invoice's; missing ones are null images.
    static QCoro::Task<BusinessInvoiceLayout::Images> loadImages(InvoiceTemplate invoice,
                                                                 std::optional<ShopProfile> profile);

    // "invoice_<number>_<milliseconds>.pdf" with the number made safe for a file name.
    static QString fileName(const QString &invoiceNo, qint64 msecsSinceEpoch);
    // "invoice_<number>.pdf", for WhatsApp.
    static QString whatsAppFileName(const QString &invoiceNo);
    // Every character other than a letter, a digit, "-" or "_" becomes "_".
    static QString safeNumber(const QString &invoiceNo);
};
