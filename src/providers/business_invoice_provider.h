#pragma once

#include "models/invoice_template.h"
#include "providers/state_holder.h"

#include <QList>
#include <optional>

// Every GST business invoice of the account, held whole, with the list screen's search,
// filters and sort orders, and the form's writes, each reported to the sync service.
class BusinessInvoiceProvider : public StateHolder {
    Q_OBJECT
public:
    explicit BusinessInvoiceProvider(QObject *parent = nullptr);

    // Highest id first as loaded; invoices added since the last load stand at the front.
    const QList<InvoiceTemplate> &invoices() const { return m_invoices; }
    bool isLoading() const { return m_isLoading; }
    const QString &searchQuery() const { return m_searchQuery; }
    const QString &sortBy() const { return m_sortBy; }
    const QString &paymentModeFilter() const { return m_paymentModeFilter; }
    const QString &invoiceTypeFilter() const { return m_invoiceTypeFilter; }

    // Never throws: failures are logged and the list stays as it was.
    void loadInvoices(bool silent = false);

    // The invoices to list after search, filters and sort; worked out at every call.
    // Sort labels: "Date (Newest)", "Date (Oldest)", "Amount (High to Low)",
    // "Amount (Low to High)", "Invoice No (Asc)", "Invoice No (Desc)"; any other keeps the order.
    QList<InvoiceTemplate> filteredInvoices() const;
    void updateSearchQuery(const QString &text);
    void updateSortBy(const QString &label);
    // A filter left out keeps its value.
    void updateFilters(const std::optional<QString> &invoiceType = std::nullopt,
                       const std::optional<QString> &paymentMode = std::nullopt);
    // Filters back to "All" and the sort to "Date (Newest)"; the search stays.
    void clearFilters();

    // The writes log and rethrow AppError on failure.
    qint64 addInvoice(const InvoiceTemplate &invoice);
    void updateInvoice(const InvoiceTemplate &invoice);
    void deleteInvoice(qint64 id);
    void deleteInvoicesBulk(const QList<qint64> &ids);

    void clearData() override;

protected:
    void reloadAfterSync() override;

private:
    // Deletes row and held entries; queues the cloud delete when the invoice had a remote id
    // (true then).
    bool deleteOne(qint64 id);
    void reportChange();

    QList<InvoiceTemplate> m_invoices;
    bool m_isLoading = false;
    QString m_searchQuery;
    QString m_sortBy = QStringLiteral("Date (Newest)");
    QString m_paymentModeFilter = QStringLiteral("All");
    QString m_invoiceTypeFilter = QStringLiteral("All");
};
