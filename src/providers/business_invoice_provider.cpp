/*
 * Stores GST business invoices and holds the criteria their list is read with; the rows themselves
 * stay in the database. A form save goes through saveInvoice, which picks storeNew or storeUpdate,
 * moves stock and then brings the plain history copy in line, inside one RecordSave::run. Added,
 * edited and singly deleted invoices are announced from RecordSave::afterCommit, so listeners read
 * again once the data is committed. Single and bulk deletes share deleteOne and differ in who
 * announces the change.
 */
#include "providers/business_invoice_provider.h"

#include "platform/log.h"
#include "platform/clock.h"
#include "platform/uuid.h"
#include "providers/invoice_provider.h"
#include "providers/item_provider.h"
#include "providers/record_save.h"
#include "services/billing/business_invoice_math.h"
#include "services/storage/database_helper.h"
#include "services/sync/sync_service.h"
#include "utils/format.h"

#include <QPointer>

namespace {
const QString kBusinessInvoices = QStringLiteral("business_invoices");
const QString kAll = QStringLiteral("All");
const QString kDefaultSort = QStringLiteral("Date (Newest)");
} // namespace

BusinessInvoiceProvider::BusinessInvoiceProvider(QObject *parent) : StateHolder(kBusinessInvoices, parent) {}

// The list reads the stored invoices again.
void BusinessInvoiceProvider::reloadAfterSync() { notifyListeners(); }

// No rows are held here, so there is nothing to empty. The search, filters and sort keep their
// values, and the notification makes the list read storage again.
void BusinessInvoiceProvider::clearData() { notifyListeners(); }

DatabaseHelper::BusinessInvoiceQuery BusinessInvoiceProvider::query() const
{
    // The braces fill the struct by position: search, payment mode, invoice type, sort. A change
    // in the order of its fields must be matched here, or one filter's text ends up in another's
    // place.
    return {m_searchQuery, m_paymentModeFilter, m_invoiceTypeFilter, m_sortBy};
}

void BusinessInvoiceProvider::updateSearchQuery(const QString &text)
{
    m_searchQuery = text;
    notifyListeners();
}

void BusinessInvoiceProvider::updateSortBy(const QString &label)
{
    m_sortBy = label;
    notifyListeners();
}

void BusinessInvoiceProvider::updateFilters(const std::optional<QString> &invoiceType,
                                            const std::optional<QString> &paymentMode)
{
    // An absent value means "leave as is", so a caller that wants to lift one filter passes "All"
    // for it rather than nothing.
    if (invoiceType)
        m_invoiceTypeFilter = *invoiceType;
    if (paymentMode)
        m_paymentModeFilter = *paymentMode;
    notifyListeners();
}

void BusinessInvoiceProvider::clearFilters()
{
    // These are the same values the header gives the members at construction; a new default has to
    // be changed in both places.
    m_paymentModeFilter = kAll;
    m_invoiceTypeFilter = kAll;
    m_sortBy = kDefaultSort;
    notifyListeners();
}

InvoiceTemplate BusinessInvoiceProvider::storeNew(const InvoiceTemplate &invoice)
{
    // The remote id is made before the insert and replaces one the given invoice may carry. The
    // stored row has it from the start, and saveInvoice can tie the history copy to it.
    InvoiceTemplate stored = invoice.copyWith({.syncState = QStringLiteral("new"), .remoteId = Uuid::v4()});
    const qint64 id = DatabaseHelper::instance().insertBusinessInvoice(stored);
    // The row id exists only after the insert. Callers rely on it being set in the result:
    // addInvoice dereferences it without a check.
    stored = stored.copyWith({.id = id});
    // The callback may run after an enclosing save commits, and this holder may be destroyed by
    // then. QPointer turns null in that case, where a captured `this` would dangle.
    QPointer<BusinessInvoiceProvider> self(this);
    RecordSave::afterCommit([self] {
        if (!self)
            return;
        self->notifyListeners();
        self->reportChange();
    });
    return stored;
}

InvoiceTemplate BusinessInvoiceProvider::storeUpdate(const InvoiceTemplate &invoice)
{
    const InvoiceTemplate updated = invoice.copyWith({.syncState = QStringLiteral("updated")});
    // The stored row takes the edit; a row that is gone is an error.
    if (!invoice.id || DatabaseHelper::instance().updateBusinessInvoice(updated) == 0)
        throw AppError(QStringLiteral("This invoice no longer exists"));
    // Reached only when a row was changed. The throw above leaves before a callback is queued, so
    // a refused edit is not announced.
    QPointer<BusinessInvoiceProvider> self(this);
    RecordSave::afterCommit([self] {
        if (!self)
            return;
        self->notifyListeners();
        self->reportChange();
    });
    return updated;
}

qint64 BusinessInvoiceProvider::addInvoice(const InvoiceTemplate &invoice)
{
    try {
        return *storeNew(invoice).id;
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error adding business invoice"), e);
        throw;
    }
}

void BusinessInvoiceProvider::updateInvoice(const InvoiceTemplate &invoice)
{
    try {
        storeUpdate(invoice);
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error updating business invoice"), e);
        throw;
    }
}

InvoiceTemplate BusinessInvoiceProvider::saveInvoice(const InvoiceTemplate &invoice, ItemProvider *items,
                                                     InvoiceProvider *history)
{
    try {
        return RecordSave::run([&] {
            std::optional<InvoiceTemplate> old;
            if (invoice.id) {
                // The old version has to be read before storeUpdate runs. Afterwards the row holds
                // the edited lines, and the quantities to give back would be lost.
                old = DatabaseHelper::instance().getBusinessInvoice(*invoice.id);
                if (!old)
                    throw AppError(QStringLiteral("This invoice no longer exists"));
            }
            const InvoiceTemplate stored = old ? storeUpdate(invoice) : storeNew(invoice);
            // An edit gives back what the stored invoice took and takes what the edit holds:
            // the stock moves by the difference.
            const QVariantList entries =
                (old ? stockEntries(*old, true) : QVariantList()) + stockEntries(stored, false);
            // For an edit the list holds the old lines as restores, then the new lines as takings.
            // A line changed from 5 to 3 gives "restore 5" and "take 3", so 2 go back to stock; a
            // new invoice has takings alone.
            ItemProvider::moveStock(items, entries);
            if (history) {
                // The history copy follows the invoice; when it alone fails, the invoice stays saved.
                try {
                    // The type and number passed are those from before the edit, because a copy
                    // that cannot be found by remote id still carries them. A new invoice passes
                    // no type and an empty number, which rules out that second lookup.
                    history->saveHistoryCopy(BusinessInvoiceMath::plainCopy(stored, Clock::now()),
                                             stored.remoteId.value_or(QString()),
                                             old ? std::optional<QString>(old->invoiceType) : std::nullopt,
                                             old ? old->invoiceNo : QString());
                } catch (const std::exception &e) {
                    Log::error(QStringLiteral("Error saving to main history"), e);
                }
            }
            return stored;
        });
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error saving business invoice"), e);
        throw;
    }
}

QVariantList BusinessInvoiceProvider::stockEntries(const InvoiceTemplate &invoice, bool restore)
{
    QVariantList entries;
    for (const invoice_template::InvoiceItem &line : invoice.items) {
        // The quantity is text. One that does not parse counts as 0, and the q > 0 test below then
        // drops the line. The amount handed on is therefore positive, and isRestore alone gives
        // the direction.
        const double q = Numbers::parse(line.quantity).value_or(0.0);
        if (line.itemId && !line.itemId->isEmpty() && q > 0)
            entries << QVariantMap{{QStringLiteral("itemId"), *line.itemId},
                                   {QStringLiteral("quantityChange"), q},
                                   {QStringLiteral("isRestore"), restore}};
    }
    return entries;
}

void BusinessInvoiceProvider::deleteOne(qint64 id, InvoiceProvider *history, ItemProvider *items, bool announce)
{
    RecordSave::run([&] {
        // The stored row names the cloud document and the history copy, and says what stock
        // its save took.
        const std::optional<InvoiceTemplate> stored = DatabaseHelper::instance().getBusinessInvoice(id);
        // Deleting comes after the read above, since everything below works from that copy. When
        // no row was found there is no stock to give back, no history copy to look up and no cloud
        // delete, but the list is still notified if announce is set.
        DatabaseHelper::instance().deleteBusinessInvoice(id);
        const QVariantList entries = stored ? stockEntries(*stored, true) : QVariantList();
        ItemProvider::moveStock(items, entries);
        if (stored && history)
            history->deleteHistoryCopy(stored->remoteId.value_or(QString()), stored->invoiceType, stored->invoiceNo);
        const std::optional<QString> remoteId = stored ? stored->remoteId : std::nullopt;
        // An absent or empty remote id names no cloud document, so nothing is queued. The flag is
        // also used after the commit to decide whether the sync service is told.
        const bool queued = remoteId && !remoteId->isEmpty();
        if (queued)
            RecordSave::queueCloudDelete(kBusinessInvoices, *remoteId);
        // A bulk run passes false and announces once at its end, which spares the list a fresh
        // read after each invoice.
        if (!announce)
            return;
        QPointer<BusinessInvoiceProvider> self(this);
        RecordSave::afterCommit([self, queued] {
            if (!self)
                return;
            self->notifyListeners();
            if (queued)
                self->reportChange();
        });
    });
}

void BusinessInvoiceProvider::deleteInvoice(qint64 id, InvoiceProvider *history, ItemProvider *items)
{
    try {
        deleteOne(id, history, items, true);
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error deleting business invoice"), e);
        throw;
    }
}

RecordSave::DeleteOutcome<qint64> BusinessInvoiceProvider::deleteInvoicesBulk(const QList<qint64> &ids,
                                                                             InvoiceProvider *history, ItemProvider *items)
{
    // deleteOne runs per id with announce off. The error is logged and then rethrown so that
    // deleteEach sees the failure; swallowed here, the id would pass for a deleted one.
    const RecordSave::DeleteOutcome<qint64> outcome = RecordSave::deleteEach(ids, [&](qint64 id) {
        try {
            deleteOne(id, history, items, false);
        } catch (const std::exception &e) {
            Log::error(QStringLiteral("Error deleting multiple invoices"), e);
            throw;
        }
    });
    // One notification and one report for the whole run.
    notifyListeners();
    // Called whatever the outcome says, so a run in which some ids failed still reports those that
    // were deleted.
    reportChange();
    return outcome;
}
