/*
 * Keeps the customer list in step with the database and stores new customers, edits, khata joins,
 * favourites and deletes. The paging, searching and record lookup come from PagedStateHolder,
 * which reaches the customers table through the overrides here. Changes to an existing customer
 * mark it "updated" and go through storeChanged, while a delete queues cloud deletes for the
 * customer and its khata entries. Edits with photo changes, and deletes, run in RecordSave::run so
 * that their parts stand or fall together.
 */
#include "providers/customer_provider.h"

#include <QPointer>

#include "models/customer_row.h"

#include "platform/clock.h"
#include "platform/uuid.h"
#include "providers/record_save.h"
#include "services/storage/account_storage.h"
#include "services/storage/database_helper.h"
#include "services/sync/picture_hash.h"
#include "services/sync/sync_service.h"
#include "platform/app_error.h"
#include "utils/format.h"


namespace {

const QString kCustomers = QStringLiteral("customers");

} // namespace

CustomerProvider::CustomerProvider(QObject *parent)
    : PagedStateHolder(kCustomers, QStringLiteral("Error loading customers"), parent)
{
    // The base class is fully constructed by now, so virtual calls such as readPage reach the
    // overrides of this class. The same call in the PagedStateHolder constructor would not.
    refreshCustomers();
}

QVariantMap CustomerProvider::_customerToMap(const Customer &c) { return CustomerRow::toMap(c); }

Customer CustomerProvider::_customerFromMap(const QVariantMap &row) { return CustomerRow::fromMap(row); }

// Converts row by row, so one row that cannot be read makes the whole call throw instead of
// returning a shorter list.
QList<Customer> CustomerProvider::customersByIds(const QStringList &ids)
{
    QList<Customer> out;
    for (const QVariantMap &row : DatabaseHelper::instance().getCustomersByIds(ids))
        out.append(CustomerRow::fromMap(row));
    return out;
}

// ---- Loading ----

QList<QVariantMap> CustomerProvider::readPage(int limit, int offset, const std::optional<QString> &search)
{
    return DatabaseHelper::instance().getCustomersPaginated(limit, offset, search);
}

std::optional<QVariantMap> CustomerProvider::readRow(const QString &id)
{
    return DatabaseHelper::instance().getCustomer(id);
}

void CustomerProvider::writeRow(const Customer &customer)
{
    DatabaseHelper::instance().updateCustomer(_customerToMap(customer));
}

std::optional<QString> CustomerProvider::readLocalPath(const QString &id)
{
    return DatabaseHelper::instance().getCustomerLocalPath(id);
}

// Compares id, name, phone, photo URL and favourite flag. A further field shown in the list's rows
// has to be added here, or a change to it alone would pass as "the same".
bool CustomerProvider::showsSame(const Customer &a, const Customer &b) const
{
    return a.id == b.id && a.name == b.name && a.phone == b.phone && a.photoUrl == b.photoUrl
        && a.isFavorite == b.isFavorite;
}

void CustomerProvider::migrateLegacy()
{
    // The shared moveLegacyList is given the customer-specific parts: the JSON kept by
    // AccountStorage and its decoder, an insert into the customers table for one record, and the
    // setter that writes the JSON.
    ProviderLists::moveLegacyList<Customer>(
        AccountStorage::kCustomersFile, AccountStorage::getCustomersJson(), &Customer::decodeList,
        [](const Customer &c) { DatabaseHelper::instance().insertCustomer(_customerToMap(c)); },
        &AccountStorage::setCustomersJson, kCustomers, QStringLiteral("Customer migration error"));
}

void CustomerProvider::updateSearchQuery(const QString &text) { searchFor(text); }

void CustomerProvider::reloadAfterSync()
{
    // The refresh is called before the signal goes out. Emitted first, the signal would let
    // receivers read customers() as it was before the sync.
    refreshCustomers(true);
    emit reloadedAfterSync();
}

// ---- Changes ----

Customer CustomerProvider::addCustomer(const NewCustomer &args)
{
    // One clock reading serves both dates, so a customer created directly in the khata has equal
    // createdAt and khataAddedAt.
    const QDateTime now = Clock::now();
    Customer c;
    // This id is also the name of the cloud document: deleteCustomer queues its cloud delete under
    // the same value. Customers therefore need no separate remote id.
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

    // The insert comes first because it can throw. The held list, the sync report and the signal
    // then stay untouched, and nobody hears of a customer that was not stored.
    DatabaseHelper::instance().insertCustomer(_customerToMap(c));
    holdNew(c, c.name);
    reportChange();
    emit customerAdded(c);
    return c;
}

bool CustomerProvider::updateCustomer(const Customer &given)
{
    // A customer that is not loaded (another search or page) is edited in its stored row.
    const std::optional<Customer> old = findRecord(given.id);
    if (!old)
        return false;
    Customer c = given.copyWith({.syncState = QStringLiteral("updated")});
    // localPhotoPath has three meanings. Absent leaves the photo alone and keeps the stored path,
    // empty text removes the photo, and a path sets one. In the absent case photoUrl stays as the
    // caller gave it, so callers must pass the existing URL along: a missing one counts as a
    // removal below.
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
        // True when the customer had a cloud photo and the new version names none, by removal or
        // by a different picture. The same picture chosen again keeps its URL and queues nothing.
        if (old->photoUrl && !c.photoUrl)
            RecordSave::queueStorageDelete(*old->photoUrl);
        announceAfterCommit();
    });
    if (given.localPhotoPath && given.localPhotoPath->isEmpty())
        m_pathCache.remove(given.id);
    else if (given.localPhotoPath)
        m_pathCache.insert(given.id, *given.localPhotoPath);
    return true;
}

void CustomerProvider::deleteCustomer(const QString &id)
{
    try {
        // The customer and its khata entries go together or not at all.
        RecordSave::run([&] {
            // Read before the delete, since the photo URL is needed afterwards to queue the
            // removal of the cloud photo.
            const std::optional<Customer> old = findRecord(id);
            DatabaseHelper::instance().deleteCustomer(id);
            // Answers the remote ids of the khata entries it removed. They must be collected here,
            // as the rows that named them are gone afterwards.
            const QStringList entryIds = DatabaseHelper::instance().deleteTransactionsByCustomerId(id);
            const std::optional<QString> photoUrl = old ? old->photoUrl : std::nullopt;
            QPointer<CustomerProvider> self(this);
            // The held list drops the customer only after the commit, so a delete that is rolled
            // back leaves it on screen. The id is captured by value because the callback can
            // outlive this call.
            RecordSave::afterCommit([self, id] {
                if (self) {
                    self->m_records.removeIf([&](const Customer &c) { return c.id == id; });
                    self->notifyListeners();
                }
            });
            if (photoUrl)
                RecordSave::queueStorageDelete(*photoUrl);
            // Queuing the cloud delete also marks the collection dirty; the entries go there too.
            RecordSave::queueCloudDelete(kCustomers, id);
            for (const QString &remoteId : entryIds) {
                // An entry with an empty remote id has no cloud document to delete.
                if (!remoteId.isEmpty())
                    RecordSave::queueCloudDelete(QStringLiteral("transactions"), remoteId);
            }
            // Captures nothing of this holder, so the sync starts even if the holder is gone by
            // the time of the commit.
            RecordSave::afterCommit([] { SyncService::instance().syncIfOnline(); });
        });
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error deleting customer"), e);
        throw;
    }
}

RecordSave::DeleteOutcome<QString> CustomerProvider::deleteCustomers(const QStringList &ids)
{
    // deleteCustomer logs and rethrows, which is how deleteEach learns that an id failed.
    return RecordSave::deleteEach(QList<QString>(ids), [&](const QString &id) { deleteCustomer(id); });
}

bool CustomerProvider::addToKhata(const QString &id)
{
    // Only the khata fields change: the photo and everything else stay as stored.
    std::optional<Customer> old;
    // Read straight from storage rather than through findRecord, so an older held copy cannot
    // overwrite newer stored fields.
    if (const std::optional<QVariantMap> row = DatabaseHelper::instance().getCustomer(id))
        old = _customerFromMap(*row);
    if (!old)
        return false;
    const Customer joined = old->copyWith({.inKhata = true,
                                           .khataAddedAt = std::optional<QDateTime>(Clock::now()),
                                           .syncState = QStringLiteral("updated")});
    // Inside a save of several joins the held list follows only once all of them are stored.
    storeChanged(joined);
    announceAfterCommit();
    return true;
}

void CustomerProvider::toggleFavorite(const QString &id)
{
    const std::optional<Customer> old = findRecord(id);
    if (!old)
        return;
    // The new flag is the opposite of the one findRecord gave, so two calls bring back the first
    // state. The two calls below announce at once and do not wait for a commit, so this is meant
    // to run on its own and not within a larger save.
    storeChanged(old->copyWith({.syncState = QStringLiteral("updated"), .isFavorite = !old->isFavorite}));
    notifyListeners();
    reportChange();
}
