/*
 * Keeps one list of state holders looked up by type, and tears down those it made itself. The
 * latest tree constructed registers itself as the current one.
 */
#include "providers/app_providers.h"

#include "providers/business_invoice_provider.h"
#include "providers/customer_provider.h"
#include "providers/estimate_provider.h"
#include "providers/invoice_provider.h"
#include "providers/item_provider.h"
#include "providers/profile_provider.h"
#include "providers/transaction_provider.h"

namespace {
AppProviders *g_current = nullptr;
}

AppProviders::AppProviders(QObject *parent) : QObject(parent) { g_current = this; }

AppProviders::~AppProviders()
{
    // Newest first, so a holder goes before those made earlier. The QPointer is null when the
    // object was already deleted elsewhere, which avoids a second delete.
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if (it->owned && it->object)
            delete it->object.data();
    }
    // A tree built later may have taken the place; it must stay current.
    if (g_current == this)
        g_current = nullptr;
}

AppProviders *AppProviders::current() { return g_current; }

QObject *AppProviders::find(std::type_index type)
{
    // Matches the exact type an entry was registered under; asking for a base class finds nothing.
    for (const Entry &e : m_entries) {
        if (e.type == type)
            return e.object.data();
    }
    return nullptr;
}

int AppProviders::ownedCount() const
{
    int n = 0;
    for (const Entry &e : m_entries)
        n += e.owned ? 1 : 0;
    return n;
}

namespace {
// Asks has() first because get() would create a missing holder just to empty it.
template <typename T>
void clearIfMade(AppProviders &providers)
{
    if (providers.has<T>())
        providers.get<T>()->clearData();
}
} // namespace

void AppProviders::clearRecordHolders()
{
    clearIfMade<CustomerProvider>(*this);
    clearIfMade<ItemProvider>(*this);
    clearIfMade<InvoiceProvider>(*this);
    clearIfMade<BusinessInvoiceProvider>(*this);
    clearIfMade<TransactionProvider>(*this);
    clearIfMade<EstimateProvider>(*this);
    clearIfMade<ProfileProvider>(*this);
}
