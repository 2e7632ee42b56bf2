#include "providers/business_invoice_provider.h"

#include "platform/log.h"
#include "platform/uuid.h"
#include "services/storage/database_helper.h"
#include "services/sync/sync_service.h"
#include "utils/format.h"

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
        bool same = fetched.size() == m_invoices.size();
        for (qsizetype k = 0; same && k < fetched.size(); ++k) {
            const InvoiceTemplate &a = m_invoices.at(k);
            const InvoiceTemplate &b = fetched.at(k);
            same = a.id == b.id && a.grandTotal == b.grandTotal && a.invoiceNo == b.invoiceNo
                && a.logoUrl == b.logoUrl && a.signatureUrl == b.signatureUrl;
        }
        if (!(same && !m_invoices.isEmpty() && m_searchQuery.isEmpty()))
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

qint64 BusinessInvoiceProvider::addInvoice(const InvoiceTemplate &invoice)
{
    try {
        InvoiceTemplate stored = invoice.copyWith({.syncState = QStringLiteral("new"), .remoteId = Uuid::v4()});
        const qint64 id = DatabaseHelper::instance().insertBusinessInvoice(stored);
        stored = stored.copyWith({.id = id});
        m_invoices.prepend(stored);
        notifyListeners();
        reportChange();
        return id;
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error adding business invoice"), e);
        throw;
    }
}

void BusinessInvoiceProvider::updateInvoice(const InvoiceTemplate &invoice)
{
    try {
        const InvoiceTemplate updated = invoice.copyWith({.syncState = QStringLiteral("updated")});
        qsizetype index = -1;
        for (qsizetype k = 0; invoice.id && k < m_invoices.size(); ++k) {
            if (m_invoices.at(k).id == invoice.id) {
                index = k;
                break;
            }
        }
        if (index >= 0) {
            DatabaseHelper::instance().updateBusinessInvoice(updated);
            m_invoices[index] = updated;
            notifyListeners();
        } else if (invoice.id) {
            // Not loaded (another list state, or a list not read yet): the stored row still takes the edit.
            DatabaseHelper::instance().updateBusinessInvoice(updated);
        }
        reportChange();
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error updating business invoice"), e);
        throw;
    }
}

bool BusinessInvoiceProvider::deleteOne(qint64 id)
{
    std::optional<QString> remoteId;
    bool held = false;
    for (const InvoiceTemplate &t : std::as_const(m_invoices)) {
        if (t.id == id) {
            remoteId = t.remoteId;
            held = true;
            break;
        }
    }
    // An invoice that is not loaded still has its cloud document removed.
    if (!held) {
        if (const std::optional<InvoiceTemplate> stored = DatabaseHelper::instance().getBusinessInvoice(id))
            remoteId = stored->remoteId;
    }
    DatabaseHelper::instance().deleteBusinessInvoice(id);
    m_invoices.removeIf([id](const InvoiceTemplate &t) { return t.id == id; });
    if (!remoteId || remoteId->isEmpty())
        return false;
    SyncService::instance().queueDelete(kBusinessInvoices, *remoteId);
    return true;
}

void BusinessInvoiceProvider::deleteInvoice(qint64 id)
{
    try {
        const bool queued = deleteOne(id);
        notifyListeners();
        if (queued)
            reportChange();
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error deleting business invoice"), e);
        throw;
    }
}

void BusinessInvoiceProvider::deleteInvoicesBulk(const QList<qint64> &ids)
{
    try {
        for (const qint64 id : ids)
            deleteOne(id);
        notifyListeners();
        reportChange();
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error deleting multiple invoices"), e);
        throw;
    }
}
