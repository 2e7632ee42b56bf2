/*
 * Removes khata entries whose customer is gone. The set of gone customers is held in memory and,
 * through GoneCustomers, in the preferences; loadKept has to fill it before customers of earlier
 * starts count. After a pull, removeOrphans asks the cloud about missing customers the set lacks,
 * goneOf picks the confirmed ones, and removeEntriesOf deletes their rows, queues the cloud
 * deletes and writes the notices.
 */
#include "services/sync/khata_orphans.h"

#include "cloud/firestore_client.h"
#include "platform/app_error.h"
#include "platform/log.h"
#include "services/storage/database_helper.h"
#include "services/storage/orphan_entries_table.h"
#include "services/sync/account_guard.h"
#include "services/sync/record_codecs.h"
#include "services/sync/collections.h"
#include "services/sync/deletion_records.h"
#include "services/sync/gone_customers.h"
#include "services/sync/local_changes.h"
#include "services/sync/sync_copies.h"
#include "services/sync/sync_notices.h"
#include "services/sync/sync_service.h"
#include "utils/format.h"

namespace {
// The customers, whose records own the khata entries.
const CollectionSpec &entryOwners()
{
    // The first collection that owns another's records is taken; a second owner would go unnoticed
    // here.
    for (const CollectionSpec *c : allCollections())
        if (!c->ownsRecordsOf.isEmpty())
            return *c;
    throw AppError(QStringLiteral("No collection owns records of another"));
}
} // namespace

KhataOrphans::KhataOrphans(SyncNotices &notices, LocalChanges &changes) : m_notices(notices), m_changes(changes) {}

void KhataOrphans::noteGone(const QString &customerId)
{
    // Noting a customer twice is harmless: the set and the stored list each hold an id once.
    m_gone.insert(customerId);
    GoneCustomers::add(customerId);
}

void KhataOrphans::loadKept()
{
    m_gone.unite(GoneCustomers::load());
    // These go through noteGone, so they are stored as well and still count as gone once they
    // leave the pending list.
    for (const QString &id : m_changes.pendingDeletes(entryOwners().name))
        noteGone(id);
}

QStringList KhataOrphans::goneOf(const QStringList &customers) const
{
    QStringList gone;
    for (const QString &id : customers)
        if (m_gone.contains(id))
            gone.append(id);
    return gone;
}

QString KhataOrphans::removalEvent(const std::optional<QString> &remoteId, qint64 localId)
{
    // Remote id abc gives transactions/abc; row 12 with no remote id, or an empty one, gives
    // transactions/local:12.
    const QString record = remoteId && !remoteId->isEmpty() ? QStringLiteral("transactions/") + *remoteId
                                                            : QStringLiteral("transactions/local:") + QString::number(localId);
    return SyncNotices::eventKey(record, QStringLiteral("removed with its customer"), QString());
}

QString KhataOrphans::removalLine(double amount, const QString &customerName)
{
    return QStringLiteral("Khata entry of %1 for %2 removed: the customer was deleted").arg(Money::screen(amount), customerName);
}

QStringList KhataOrphans::removeEntriesOf(const QStringList &customers, bool duringSync)
{
    DatabaseHelper &db = DatabaseHelper::instance();
    const QString &entries = entryOwners().ownsRecordsOf;
    QStringList removed;
    db.transaction([&] {
        for (const OrphanEntries::Entry &entry : OrphanEntries::entriesOf(customers)) {
            db.deleteTransaction(entry.id);
            // Without a usable document id there is nothing to queue, so only the row goes; the
            // user is told either way.
            if (entry.remoteId && CloudFields::isDocumentId(*entry.remoteId)) {
                m_changes.queueDelete(entries, *entry.remoteId);
                SyncCopies::remove(entries, *entry.remoteId);
                removed.append(*entry.remoteId);
            }
            const QString line = removalLine(entry.amount, entry.customerName);
            const QString event = removalEvent(entry.remoteId, entry.id);
            if (duringSync)
                m_notices.change(event, line);
            else
                m_notices.mended(event, line);
        }
    });
    return removed;
}

QCoro::Task<bool> KhataOrphans::removeOrphans(QString uid, QStringList failed, bool duringSync)
{
    const CollectionSpec &owners = entryOwners();
    // When the customers' pull failed, a customer missing here may simply not have arrived, and
    // her entries must not be taken for orphans.
    if (failed.contains(owners.name) || failed.contains(owners.ownsRecordsOf))
        co_return false;
    const QStringList missing = OrphanEntries::missingCustomers();
    // Customers missing here that no pass of this run saw go: the record of the deletion in the
    // cloud tells (the run that saw it may have been cut short). One request for them all.
    QHash<QString, QString> unknown; // record id -> customer id
    for (const QString &id : missing) {
        const QString record = DeletionRecords::recordId(owners.name, id);
        // A record id that cannot name a document is left out of the request; that customer is not
        // noted as gone, so her entries stay.
        if (!isGone(id) && CloudFields::isDocumentId(record))
            unknown.insert(record, id);
    }
    if (!unknown.isEmpty()) {
        try {
            QStringList paths;
            for (auto it = unknown.cbegin(); it != unknown.cend(); ++it)
                paths.append(QStringLiteral("users/") + uid + QStringLiteral("/deletions/") + it.key());
            const QList<FirestoreDocument> records = co_await FirestoreClient::getDocuments(paths);
            // The account may have changed during the wait, and noteGone would then write these
            // ids into the other account's list.
            AccountGuard::check(uid);
            for (const FirestoreDocument &record : records)
                if (unknown.contains(record.id))
                    noteGone(unknown.value(record.id));
        } catch (const AccountChangedError &) {
            // Passed on by itself, since the handler below would swallow it and the removal would
            // go on under another account.
            throw;
        } catch (...) {
            // A failed read stops nothing: customers already known as gone are still handled
            // below, and the entries of the others stay.
            Log::error(QStringLiteral("Sync: Reading the records of deleted customers"), Log::currentExceptionText());
        }
        AccountGuard::check(uid);
    }
    const bool queued = !removeEntriesOf(goneOf(missing), duringSync).isEmpty();
    // Deletes left waiting by an earlier run count too, even when this pass removed nothing.
    co_return queued || !m_changes.pendingDeletes(owners.ownsRecordsOf).isEmpty();
}
