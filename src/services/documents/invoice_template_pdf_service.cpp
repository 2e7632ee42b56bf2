/*
 * Renders a business invoice to PDF bytes and passes them to the printer or the share facility.
 * Printing and sharing both start from generatePdfBytes, which loads the images before it builds
 * the layout and then renders the blocks into one document. No state is kept between calls. The
 * coroutines own copies of the invoice and profile, so both stay valid across every co_await.
 */
#include "services/documents/invoice_template_pdf_service.h"

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/share.h"
#include "services/documents/invoice_layout_kit.h"
#include "services/documents/pdf_helper.h"
#include "services/printing/printing_helper.h"

#include <QStandardPaths>

QString InvoiceTemplatePdfService::safeNumber(const QString &invoiceNo)
{
    QString out = invoiceNo;
    for (QChar &c : out) {
        // The ranges are spelled out because QChar's own letter test would also accept other
        // scripts. Replacement is one for one, so "INV/24-25 #7" becomes "INV_24-25__7" and an
        // empty number stays empty.
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('_');
        if (!ok)
            c = QLatin1Char('_');
    }
    return out;
}

// The time keeps numbers that clean to the same text apart: "A/1" and "A 1" both give "A_1".
QString InvoiceTemplatePdfService::fileName(const QString &invoiceNo, qint64 msecsSinceEpoch)
{
    return QStringLiteral("invoice_") + safeNumber(invoiceNo) + QLatin1Char('_') + QString::number(msecsSinceEpoch)
        + QStringLiteral(".pdf");
}

// Without a time, the same number gives the same name on every call.
QString InvoiceTemplatePdfService::whatsAppFileName(const QString &invoiceNo)
{
    return QStringLiteral("invoice_") + safeNumber(invoiceNo) + QStringLiteral(".pdf");
}

QCoro::Task<BusinessInvoiceLayout::Images> InvoiceTemplatePdfService::loadImages(InvoiceTemplate invoice,
                                                                                std::optional<ShopProfile> profile)
{
    // The shared loader takes its sources from a profile: hand it the resolved ones.
    const BusinessInvoiceLayout::ImageSource logo = BusinessInvoiceLayout::logoSource(invoice, profile);
    const BusinessInvoiceLayout::ImageSource signature = BusinessInvoiceLayout::signatureSource(invoice, profile);
    // Only the four image fields are filled; the loader sees nothing else of the shop.
    ShopProfile sources;
    if (!logo.localPath.isEmpty())
        sources.localLogoPath = logo.localPath;
    if (!logo.url.isEmpty())
        sources.logoUrl = logo.url;
    if (!signature.localPath.isEmpty())
        sources.localSignaturePath = signature.localPath;
    if (!signature.url.isEmpty())
        sources.signatureUrl = signature.url;
    BusinessInvoiceLayout::Images images;
    // These flags record that a source was named, not that it loaded: they stay true when the
    // image below comes back empty.
    images.logoSource = logo.any();
    images.signatureSource = signature.any();
    // The two loads run in turn; the signature is requested only once the logo has finished.
    const std::optional<QImage> logoImage = co_await PdfHelper::getLogoProvider(sources);
    const std::optional<QImage> signatureImage = co_await PdfHelper::getSignatureProvider(sources);
    if (logoImage)
        images.logo = *logoImage;
    if (signatureImage)
        images.signature = *signatureImage;
    co_return images;
}

QCoro::Task<QByteArray> InvoiceTemplatePdfService::generatePdfBytes(InvoiceTemplate invoice,
                                                                     std::optional<ShopProfile> profile)
{
    InvoiceLayoutKit::noteLeftOut(invoice);
    // Passed as copies, since the layout below needs both records again.
    const BusinessInvoiceLayout::Images images = co_await loadImages(invoice, profile);
    const BusinessInvoiceLayout layout(invoice, profile, BusinessInvoiceLayout::Target::Pdf, images);
    pdf::Document doc;
    doc.addFlow(BusinessInvoiceLayout::pdfPage(), layout.blocks(), 1, false, layout.pageHeads());
    co_return doc.toBytes();
}

QCoro::Task<void> InvoiceTemplatePdfService::printInvoicePdf(InvoiceTemplate invoice,
                                                             std::optional<ShopProfile> profile)
{
    try {
        const QByteArray bytes = co_await generatePdfBytes(invoice, profile);
        co_await PrintingHelper::printPdf(bytes, fileName(invoice.invoiceNo, Clock::now().toMSecsSinceEpoch()));
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error printing PDF"), e);
        // A bare throw keeps the exception's own type, where "throw e" would cut it down to
        // std::exception.
        throw;
    }
}

QCoro::Task<void> InvoiceTemplatePdfService::generateInvoicePdf(InvoiceTemplate invoice,
                                                                std::optional<ShopProfile> profile)
{
    try {
        const QByteArray bytes = co_await generatePdfBytes(invoice, profile);
        // Sharing works on a path, so the bytes must be on disk first.
        const QString path =
            PrintingHelper::writeTempFile(bytes, fileName(invoice.invoiceNo, Clock::now().toMSecsSinceEpoch()));
        Share::instance().shareFiles({path}, QStringLiteral("application/pdf"),
                                     QStringLiteral("Please find attached invoice from ") + invoice.businessName);
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error generating PDF"), e);
        throw;
    }
}
