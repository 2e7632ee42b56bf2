#include "providers/customer_provider.h"

#include <QPointer>

#include "providers/provider_lists.h"

#include "models/customer_row.h"

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/uuid.h"
#include "providers/record_save.h"
#include "services/storage/account_storage.h"
#include "services/storage/database_helper.h"
#include "services/sync/picture_hash.h"
#include "services/sync/sync_service.h"
#include "platform/app_error.h"
#include "utils/format.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace {

const QString kCustomers = QStringLiteral("customers");

} // namespace

CustomerProvider::CustomerProvider(QObject *parent) : StateHolder(kCustomers, parent)
{
    refreshCustomers();
}

QVariantMap CustomerProvider::_customerToMap(const Customer &c) { return CustomerRow::toMap(c); }

Customer CustomerProvider::_customerFromMap(const QVariantMap &row) { return CustomerRow::fromMap(row); }

QList<Customer> CustomerProvider::customersByIds(const QStringList &ids)
{
    QList<Customer> out;
    for (const QVariantMap &row : DatabaseHelper::instance().getCustomersByIds(ids))
        out.append(CustomerRow::fromMap(row));
    return out;
}

// ---- Loading ----

void CustomerProvider::loadCustomers(bool silent)
{
    if (!m_hasMore || m_isLoading || m_isLoadingMore)
        return;
    const int start = m_offset;
    if (start != 0) {
        m_isLoadingMore = true;
        notifyListeners();
    } else if (!silent && m_customers.isEmpty()) {
        m_isLoading = true;
        notifyListeners();
    }
    try {
        if (start == 0 && m_searchQuery.isEmpty())
            migrateLegacyCustomers();
        const QList<QVariantMap> rows = DatabaseHelper::instance().getCustomersPaginated(
            pageSize, start, m_searchQuery.isEmpty() ? std::nullopt : std::optional<QString>(m_searchQuery));
        if (rows.size() < pageSize)
            m_hasMore = false;
        QList<Customer> page;
        page.reserve(rows.size());
        for (const QVariantMap &row : rows)
            page.append(_customerFromMap(row));
        if (start != 0)
            ProviderLists::appendNew(m_customers, page);
        else
            ProviderLists::replaceFirstPage(m_customers, page, m_searchQuery.isEmpty(),
                                            [](const Customer &a, const Customer &b) {
                                                return a.id == b.id && a.name == b.name && a.phone == b.phone
                                                    && a.photoUrl == b.photoUrl && a.isFavorite == b.isFavorite;
                                            });
        m_offset = start + int(rows.size());
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error loading customers"), e);
    }
    m_isLoading = false;
    m_isLoadingMore = false;
    notifyListeners();
}

void CustomerProvider::migrateLegacyCustomers()
{
    ProviderLists::moveLegacyList<Customer>(
        AccountStorage::kCustomersFile, AccountStorage::getCustomersJson(), &Customer::decodeList,
        [](const Customer &c) { DatabaseHelper::instance().insertCustomer(_customerToMap(c)); },
        &AccountStorage::setCustomersJson, kCustomers, QStringLiteral("Customer migration error"));
}

void CustomerProvider::refreshCustomers(bool silent)
{
    m_offset = 0;
    m_hasMore = true;
    m_photoPathCache.clear();
    loadCustomers(silent);
}

void CustomerProvider::updateSearchQuery(const QString &text)
{
    m_searchQuery = text;
    m_customers = QList<Customer>();
    refreshCustomers(false);
}

void CustomerProvider::reloadAfterSync()
{
    refreshCustomers(true);
    emit reloadedAfterSync();
}

void CustomerProvider::clearData()
{
    m_customers = QList<Customer>();
    m_photoPathCache.clear();
    m_offset = 0;
    m_hasMore = true;
    notifyListeners();
}

// ---- Changes ----

qsizetype CustomerProvider::indexOf(const QString &id) const
{
    for (qsizetype k = 0; k < m_customers.size(); ++k) {
        if (m_customers.at(k).id == id)
            return k;
    }
    return -1;
}

std::optional<Customer> CustomerProvider::findCustomer(const QString &id) const
{
    const qsizetype k = indexOf(id);
    if (k >= 0)
        return m_customers.at(k);
    if (const std::optional<QVariantMap> row = DatabaseHelper::instance().getCustomer(id))
        return _customerFromMap(*row);
    return std::nullopt;
}

void CustomerProvider::storeChanged(const Customer &customer)
{
    DatabaseHelper::instance().updateCustomer(_customerToMap(customer));
    // The held copy follows the commit: a refused save leaves it as stored.
    QPointer<CustomerProvider> self(this);
    RecordSave::afterCommit([self, customer] {
        if (!self)
            return;
        const qsizetype k = self->indexOf(customer.id);
        if (k >= 0)
            self->m_customers[k] = customer;
    });
}

void CustomerProvider::reportChange()
{
    SyncService::instance().markDirty(kCustomers);
    SyncService::instance().syncIfOnline();
}

Customer CustomerProvider::addCustomer(const NewCustomer &args)
{
    const QDateTime now = Clock::now();
    Customer c;
    c.id = Uuid::v4();
    c.type = args.type;
    c.name = args.name.trimmed();
    c.phone = args.phone.trimmed();
    c.address = args.address.trimmed();
    c.createdAt = now;
    c.inKhata = args.inKhata;
    c.khataAddedAt = args.inKhata ? std::optional<QDateTime>(now) : std::nullopt;
    c.fathersName = args.fathersName;
    c.className = args.className;
    c.rollNo = args.rollNo;
    c.section = args.section;
    c.registrationNo = args.registrationNo;
    c.localPhotoPath = args.localPhotoPath;
    c.photoUrl = std::nullopt;
    c.syncState = QStringLiteral("new");
    c.isFavorite = false;

    DatabaseHelper::instance().insertCustomer(_customerToMap(c));
    if (m_searchQuery.isEmpty() || c.name.toLower().contains(m_searchQuery.toLower())) {
        m_customers.prepend(c);
        notifyListeners();
    }
    reportChange();
    emit customerAdded(c);
    return c;
}

bool CustomerProvider::updateCustomer(const Customer &given)
{
    // A customer that is not loaded (another search or page) is edited in its stored row.
    const std::optional<Customer> old = findCustomer(given.id);
    if (!old)
        return false;
    Customer c = given.copyWith({.syncState = QStringLiteral("updated")});
    if (!given.localPhotoPath) {
        c.localPhotoPath = DatabaseHelper::instance().getCustomerLocalPath(given.id);
    } else if (given.localPhotoPath->isEmpty()) {
        c.localPhotoPath = std::nullopt;
        c.photoUrl = std::nullopt;
    } else if (PictureHash::sameAsUploaded(QStringLiteral("customers"), given.id, old->photoUrl, old->localPhotoPath,
                                           *given.localPhotoPath)) {
        c.photoUrl = old->photoUrl; // the same bytes: the cloud's photo stays
    } else {
        // A new photo goes up at the next push.
        c.photoUrl = std::nullopt;
    }
    // The row stops naming the old cloud photo in the same transaction that notes its delete;
    // a refused edit leaves both, and the photo cache, as they were.
    RecordSave::run([&] {
        storeChanged(c);
        if (old->photoUrl && !c.photoUrl)
            RecordSave::queueStorageDelete(*old->photoUrl);
        // Told once stored for good: a sync must not start inside a save still open.
        QPointer<CustomerProvider> self(this);
        RecordSave::afterCommit([self] {
            if (!self)
                return;
            self->notifyListeners();
            self->reportChange();
        });
    });
    if (given.localPhotoPath && given.localPhotoPath->isEmpty())
        m_photoPathCache.remove(given.id);
    else if (given.localPhotoPath)
        m_photoPathCache.insert(given.id, *given.localPhotoPath);
    return true;
}

void CustomerProvider::deleteCustomer(const QString &id)
{
    try {
        // The customer and its khata entries go together or not at all.
        RecordSave::run([&] {
            const std::optional<Customer> old = findCustomer(id);
            DatabaseHelper::instance().deleteCustomer(id);
            const QStringList entryIds = DatabaseHelper::instance().deleteTransactionsByCustomerId(id);
            const std::optional<QString> photoUrl = old ? old->photoUrl : std::nullopt;
            QPointer<CustomerProvider> self(this);
            RecordSave::afterCommit([self, id] {
                if (self) {
                    self->m_customers.removeIf([&](const Customer &c) { return c.id == id; });
                    self->notifyListeners();
                }
            });
            if (photoUrl)
                RecordSave::queueStorageDelete(*photoUrl);
            // Queuing the cloud delete also marks the collection dirty; the entries go there too.
            RecordSave::queueCloudDelete(kCustomers, id);
            for (const QString &remoteId : entryIds) {
                if (!remoteId.isEmpty())
                    RecordSave::queueCloudDelete(QStringLiteral("transactions"), remoteId);
            }
            RecordSave::afterCommit([] { SyncService::instance().syncIfOnline(); });
        });
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error deleting customer"), e);
        throw;
    }
}

RecordSave::DeleteOutcome<QString> CustomerProvider::deleteCustomers(const QStringList &ids)
{
    return RecordSave::deleteEach(QList<QString>(ids), [&](const QString &id) { deleteCustomer(id); });
}

bool CustomerProvider::addToKhata(const QString &id)
{
    // Only the khata fields change: the photo and everything else stay as stored.
    std::optional<Customer> old;
    if (const std::optional<QVariantMap> row = DatabaseHelper::instance().getCustomer(id))
        old = _customerFromMap(*row);
    if (!old)
        return false;
    const Customer joined = old->copyWith({.inKhata = true,
                                           .khataAddedAt = std::optional<QDateTime>(Clock::now()),
                                           .syncState = QStringLiteral("updated")});
    DatabaseHelper::instance().updateCustomer(_customerToMap(joined));
    // Inside a save of several joins the held list follows only once all of them are stored.
    QPointer<CustomerProvider> self(this);
    RecordSave::afterCommit([self, joined] {
        if (!self)
            return;
        if (const qsizetype k = self->indexOf(joined.id); k >= 0)
            self->m_customers[k] = joined;
        self->notifyListeners();
        self->reportChange();
    });
    return true;
}

void CustomerProvider::toggleFavorite(const QString &id)
{
    const std::optional<Customer> old = findCustomer(id);
    if (!old)
        return;
    storeChanged(old->copyWith({.syncState = QStringLiteral("updated"), .isFavorite = !old->isFavorite}));
    notifyListeners();
    reportChange();
}

std::optional<QString> CustomerProvider::getLocalPhotoPath(const QString &id)
{
    const auto cached = m_photoPathCache.constFind(id);
    if (cached != m_photoPathCache.cend())
        return *cached;
    const std::optional<QString> path = DatabaseHelper::instance().getCustomerLocalPath(id);
    if (path)
        m_photoPathCache.insert(id, *path);
    return path;
}
