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
#include <algorithm>

namespace {
const QString kBusinessInvoices = QStringLiteral("business_invoices");
const QString kAll = QStringLiteral("All");
const QString kDefaultSort = QStringLiteral("Date (Newest)");

// When the invoice was made, from its "dd/MM/yyyy" date and "HH:mm" time; an unreadable
// time counts as midnight, an unreadable date as earlier than every other.
QDateTime issuedAt(const InvoiceTemplate &t)
{
    const std::optional<QDateTime> day = Dates::parse(t.date.trimmed(), QStringLiteral("dd/MM/yyyy"));
    if (!day)
        return {};
    const std::optional<QDateTime> time = Dates::parse(t.time.trimmed(), QStringLiteral("HH:mm"));
    return time ? QDateTime(day->date(), time->time()) : *day;
}

bool earlier(const QDateTime &a, const QDateTime &b)
{
    if (!a.isValid() || !b.isValid())
        return !a.isValid() && b.isValid();
    return a < b;
}

double amountOf(const InvoiceTemplate &t) { return Numbers::parse(t.grandTotal).value_or(0); }
} // namespace

BusinessInvoiceProvider::BusinessInvoiceProvider(QObject *parent) : StateHolder(kBusinessInvoices, parent)
{
    loadInvoices();
}

void BusinessInvoiceProvider::reloadAfterSync() { loadInvoices(true); }

void BusinessInvoiceProvider::clearData()
{
    m_invoices = QList<InvoiceTemplate>();
    notifyListeners();
}

void BusinessInvoiceProvider::loadInvoices(bool silent)
{
    if (!silent && m_invoices.isEmpty()) {
        m_isLoading = true;
        notifyListeners();
    }
    try {
        const QList<InvoiceTemplate> fetched = DatabaseHelper::instance().getAllBusinessInvoices();
        // Rows are kept only when nothing in them changed (another device may have changed
        // any field), so an unchanged reload does not flicker.
        if (fetched != m_invoices)
            m_invoices = fetched;
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error loading business invoices"), e);
    }
    m_isLoading = false;
    notifyListeners();
}

QList<InvoiceTemplate> BusinessInvoiceProvider::filteredInvoices() const
{
    QList<InvoiceTemplate> out;
    const QString query = m_searchQuery.toLower();
    for (const InvoiceTemplate &t : m_invoices) {
        if (!query.isEmpty() && !t.businessName.toLower().contains(query) && !t.customerName.toLower().contains(query)
            && !t.invoiceNo.toLower().contains(query) && !t.customerMobile.toLower().contains(query))
            continue;
        if (m_paymentModeFilter != kAll && t.paymentMode != m_paymentModeFilter)
            continue;
        if (m_invoiceTypeFilter != kAll && t.invoiceType != m_invoiceTypeFilter)
            continue;
        out.append(t);
    }

    if (m_sortBy == QLatin1String("Date (Newest)") || m_sortBy == QLatin1String("Date (Oldest)")) {
        const bool newest = m_sortBy == QLatin1String("Date (Newest)");
        QList<std::pair<QDateTime, InvoiceTemplate>> keyed;
        keyed.reserve(out.size());
        for (const InvoiceTemplate &t : std::as_const(out))
            keyed.append({issuedAt(t), t});
        std::stable_sort(keyed.begin(), keyed.end(), [newest](const auto &a, const auto &b) {
            return newest ? earlier(b.first, a.first) : earlier(a.first, b.first);
        });
        out.clear();
        for (const auto &k : std::as_const(keyed))
            out.append(k.second);
    } else if (m_sortBy == QLatin1String("Amount (High to Low)")) {
        std::stable_sort(out.begin(), out.end(),
                         [](const InvoiceTemplate &a, const InvoiceTemplate &b) { return amountOf(a) > amountOf(b); });
    } else if (m_sortBy == QLatin1String("Amount (Low to High)")) {
        std::stable_sort(out.begin(), out.end(),
                         [](const InvoiceTemplate &a, const InvoiceTemplate &b) { return amountOf(a) < amountOf(b); });
    } else if (m_sortBy == QLatin1String("Invoice No (Asc)")) {
        std::stable_sort(out.begin(), out.end(),
                         [](const InvoiceTemplate &a, const InvoiceTemplate &b) { return a.invoiceNo < b.invoiceNo; });
    } else if (m_sortBy == QLatin1String("Invoice No (Desc)")) {
        std::stable_sort(out.begin(), out.end(),
                         [](const InvoiceTemplate &a, const InvoiceTemplate &b) { return b.invoiceNo < a.invoiceNo; });
    }
    return out;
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
    if (invoiceType)
        m_invoiceTypeFilter = *invoiceType;
    if (paymentMode)
        m_paymentModeFilter = *paymentMode;
    notifyListeners();
}

void BusinessInvoiceProvider::clearFilters()
{
    m_paymentModeFilter = kAll;
    m_invoiceTypeFilter = kAll;
    m_sortBy = kDefaultSort;
    notifyListeners();
}

void BusinessInvoiceProvider::reportChange()
{
    SyncService::instance().markDirty(kBusinessInvoices);
    SyncService::instance().syncIfOnline();
}

InvoiceTemplate BusinessInvoiceProvider::storeNew(const InvoiceTemplate &invoice)
{
    InvoiceTemplate stored = invoice.copyWith({.syncState = QStringLiteral("new"), .remoteId = Uuid::v4()});
    const qint64 id = DatabaseHelper::instance().insertBusinessInvoice(stored);
    stored = stored.copyWith({.id = id});
    QPointer<BusinessInvoiceProvider> self(this);
    RecordSave::afterCommit([self, stored] {
        if (!self)
            return;
        self->m_invoices.prepend(stored);
        self->notifyListeners();
        self->reportChange();
    });
    return stored;
}

InvoiceTemplate BusinessInvoiceProvider::storeUpdate(const InvoiceTemplate &invoice)
{
    const InvoiceTemplate updated = invoice.copyWith({.syncState = QStringLiteral("updated")});
    // Whether it is loaded or not, the stored row takes the edit; a row that is gone is an error.
    if (!invoice.id || DatabaseHelper::instance().updateBusinessInvoice(updated) == 0)
        throw AppError(QStringLiteral("This invoice no longer exists"));
    QPointer<BusinessInvoiceProvider> self(this);
    RecordSave::afterCommit([self, updated] {
        if (!self)
            return;
        for (InvoiceTemplate &held : self->m_invoices) {
            if (held.id == updated.id) {
                held = updated;
                self->notifyListeners();
                break;
            }
        }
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
                old = DatabaseHelper::instance().getBusinessInvoice(*invoice.id);
                if (!old)
                    throw AppError(QStringLiteral("This invoice no longer exists"));
            }
            const InvoiceTemplate stored = old ? storeUpdate(invoice) : storeNew(invoice);
            // An edit gives back what the stored invoice took and takes what the edit holds:
            // the stock moves by the difference.
            const QVariantList entries =
                (old ? stockEntries(*old, true) : QVariantList()) + stockEntries(stored, false);
            ItemProvider::moveStock(items, entries);
            if (history) {
                // The history copy follows the invoice; when it alone fails, the invoice stays saved.
                try {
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
        // The stored row names the cloud document and the history copy, also when not loaded,
        // and says what stock its save took.
        const std::optional<InvoiceTemplate> stored = DatabaseHelper::instance().getBusinessInvoice(id);
        DatabaseHelper::instance().deleteBusinessInvoice(id);
        const QVariantList entries = stored ? stockEntries(*stored, true) : QVariantList();
        ItemProvider::moveStock(items, entries);
        if (stored && history)
            history->deleteHistoryCopy(stored->remoteId.value_or(QString()), stored->invoiceType, stored->invoiceNo);
        const std::optional<QString> remoteId = stored ? stored->remoteId : std::nullopt;
        const bool queued = remoteId && !remoteId->isEmpty();
        if (queued)
            RecordSave::queueCloudDelete(kBusinessInvoices, *remoteId);
        QPointer<BusinessInvoiceProvider> self(this);
        RecordSave::afterCommit([self, id, queued, announce] {
            if (!self)
                return;
            self->m_invoices.removeIf([id](const InvoiceTemplate &t) { return t.id == id; });
            if (!announce)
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
    reportChange();
    return outcome;
}
