#pragma once

#include "models/customer.h"
#include "models/estimate.h"
#include "models/invoice.h"
#include "models/shop_profile.h"
#include "models/transaction_entry.h"
#include "pdf/layout.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDate>
#include <QList>
#include <QString>
#include <optional>

// The default A4 invoice (print format "a4" and every key outside the catalogue).
class PdfService {
public:
    // Writes "Invoice_<client>_<number>.pdf" to the temporary folder and returns its path.
    static QCoro::Task<QString> generateInvoice(Invoice invoice, ShopProfile profile);
    static QCoro::Task<QByteArray> generateInvoiceBytes(Invoice invoice, ShopProfile profile);

    static constexpr const char *kFilePrefix = "Invoice_";

    // An estimate on the same page: titled "ESTIMATE", with its own number and date and "Valid
    // until" its expiry date; no paid, due or payment-mode rows and no payment code, for nothing
    // is owed yet. Writes "Estimate_<client>_<number>.pdf".
    static QCoro::Task<QString> generateEstimate(Estimate estimate, ShopProfile profile);
    static QCoro::Task<QByteArray> generateEstimateBytes(Estimate estimate, ShopProfile profile);
    static constexpr const char *kEstimateFilePrefix = "Estimate_";

    // One customer's khata entries (listed as given, oldest first) with running balances, written
    // to the temporary folder as "Khata_<name>_<yyyyMMdd_HHmm>.pdf"; the dates only label the period.
    // A period with a start opens with `broughtForward` (what was owed before it, given above
    // received) and closes with the balance carried.
    static QCoro::Task<QString> generateKhataStatement(Customer customer, QList<TransactionEntry> entries,
                                                       ShopProfile profile, std::optional<QDate> from,
                                                       std::optional<QDate> to, double broughtForward = 0);
    static QString khataFileName(const Customer &customer, const QDateTime &now);

private:
    // What sets an estimate's page apart from a bill's.
    struct Paper {
        QString title;                       // empty: the bill's own title
        QString numberLabel = QStringLiteral("Invoice No: ");
        std::optional<QDateTime> validUntil;
        bool payment = true;                 // paid, due and payment-mode rows and the payment code
    };
    static Invoice estimateInvoice(const Estimate &estimate);
    static Paper estimatePaper(const Estimate &estimate);
    static QCoro::Task<QByteArray> _build(Invoice invoice, ShopProfile profile, Paper paper);
    static pdf::Block _buildTopInvoiceInfo(const Invoice &invoice, const Paper &paper);
    // The shop header box; also heads the khata statement (small lines of `size` pt).
    static pdf::Block _buildHeader(const ShopProfile &profile, pdf::Block logo, double size);
    static pdf::Block _buildClientAndInvoiceInfo(const Invoice &invoice, const ShopProfile &profile, const Paper &paper);
    static pdf::Block _buildItemsSection(const Invoice &invoice);
    static pdf::Block _buildTable(const Invoice &invoice);
    static pdf::Block _buildTotals(const Invoice &invoice, const ShopProfile &profile, const Paper &paper);
    static pdf::Block _buildPageFooter(const Invoice &invoice, const ShopProfile &profile, pdf::Block signature,
                                       const Paper &paper);
};
