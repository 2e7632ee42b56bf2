#pragma once

#include "models/invoice_template.h"
#include "providers/record_save.h"
#include "providers/state_holder.h"
#include "services/storage/database_helper.h"

#include <QList>
#include <optional>

class InvoiceProvider;
class ItemProvider;

// The tax invoice list's search, filters and sort order, and the form's writes of GST business
// invoices, each reported to the sync service. The invoices stay in storage: the list reads
// them a page at a time under query(), and reads again when this holder notifies (a write, a
// change of the criteria, a sync that brought business invoices).
class BusinessInvoiceProvider : public StateHolder {
    Q_OBJECT
public:
    explicit BusinessInvoiceProvider(QObject *parent = nullptr);

    const QString &searchQuery() const { return m_searchQuery; }
    const QString &sortBy() const { return m_sortBy; }
    const QString &paymentModeFilter() const { return m_paymentModeFilter; }
    const QString &invoiceTypeFilter() const { return m_invoiceTypeFilter; }
    // The list's criteria as storage reads them.
    DatabaseHelper::BusinessInvoiceQuery query() const;

    void updateSearchQuery(const QString &text);
    // Labels: "Date (Newest)", "Date (Oldest)", "Amount (High to Low)", "Amount (Low to High)",
    // "Invoice No (Asc)", "Invoice No (Desc)"; any other lists the newest stored first.
    void updateSortBy(const QString &label);
    // A filter left out keeps its value.
    void updateFilters(const std::optional<QString> &invoiceType = std::nullopt,
                       const std::optional<QString> &paymentMode = std::nullopt);
    // Filters back to "All" and the sort to "Date (Newest)"; the search stays.
    void clearFilters();

    // The writes log and rethrow AppError on failure; each joins the save in progress
    // (RecordSave) and is announced once that has committed.
    qint64 addInvoice(const InvoiceTemplate &invoice);
    // Refused when the invoice is no longer stored (or has no id).
    void updateInvoice(const InvoiceTemplate &invoice);
    // The form's save, one transaction: an invoice without id is added and takes its catalogue
    // lines out of stock; one with id is rewritten (no stock change). With a bill holder the
    // invoice's plain history copy is made or updated to match; a failure of the copy alone is
    // logged and the invoice stays saved. Answers the invoice as stored (id and remote id).
    InvoiceTemplate saveInvoice(const InvoiceTemplate &invoice, ItemProvider *items, InvoiceProvider *history);
    // Deletes the invoice with its lines and, given the bill holder, its history copy.
    // Gives back to `items` the stock the stored invoice took, in the same transaction.
    void deleteInvoice(qint64 id, InvoiceProvider *history = nullptr, ItemProvider *items = nullptr);
    // Each invoice as deleteInvoice does; a failure is logged and the run goes on.
    RecordSave::DeleteOutcome<qint64> deleteInvoicesBulk(const QList<qint64> &ids, InvoiceProvider *history = nullptr,
                                                         ItemProvider *items = nullptr);

    void clearData() override;

protected:
    void reloadAfterSync() override;

private:
    InvoiceTemplate storeNew(const InvoiceTemplate &invoice);
    InvoiceTemplate storeUpdate(const InvoiceTemplate &invoice);
    // Deletes the row (with its history copy) in one transaction; the announcement and the
    // cloud delete follow after the commit.
    // `announce`: notify and report here (a bulk run does it once at its end).
    void deleteOne(qint64 id, InvoiceProvider *history, ItemProvider *items, bool announce);
    // The stock changes of an invoice's catalogue lines with a quantity above 0: taken out, or
    // given back with `restore`.
    static QVariantList stockEntries(const InvoiceTemplate &invoice, bool restore);

    QString m_searchQuery;
    QString m_sortBy = QStringLiteral("Date (Newest)");
    QString m_paymentModeFilter = QStringLiteral("All");
    QString m_invoiceTypeFilter = QStringLiteral("All");
};
