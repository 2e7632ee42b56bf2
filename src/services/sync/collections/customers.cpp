// The push and pull of the customers: one at a time, each with its photo.
#include "services/sync/pusher.h"

#include "services/sync/push_kinds.h"
#include "models/customer_row.h"
#include "services/sync/local_rows.h"
#include "services/sync/record_codecs.h"
#include "services/sync/khata_orphans.h"
#include "services/sync/own_writes.h"
#include "services/sync/pull_records.h"

using namespace PushKinds;

QCoro::Task<> Pusher::pushCustomers(QString uid)
{
    if (uid.isEmpty())
        co_return;
    const QString entity = QStringLiteral("customers");
    PicturedKind<Customer> kind = picturedKind<Customer>(
        entity, QStringLiteral("customer"), QStringLiteral("photoUrl"), &Customer::localPhotoPath, &Customer::photoUrl,
        &Customer::name, &LocalRows::allCustomers, &DatabaseHelper::getCustomer,
        &CustomerRow::fromMap);
    kind.save = [](const Customer &c) { DatabaseHelper::instance().updateCustomer(CustomerRow::toMap(c)); };
    kind.document = &RecordCodec<Customer>::toDocument;
    kind.fromDocument = &RecordCodec<Customer>::fromDocument;
    kind.remove = [this](const QString &id) {
        DatabaseHelper::instance().deleteCustomer(id);
        m_host.customerGone(id); // her khata entries go with her at the end of the pull
    };
    const Upload upload = [this](std::optional<QString> p, QString f, QString n) { return uploadLocalFile(p, f, n); };
    const std::optional<bool> failed = co_await pushPicturedCollection(uid, kind, upload);
    // After a pass over records their holders reload.
    if (failed)
        m_host.pushCompleted(entity);
}

// ---- Pull ----------------------------------------------------------------------------------
// Matched by their own ids; a customer deleted elsewhere leaves with her synced khata entries.

namespace {
// The local row with that id, or nothing; a failed read counts as no row.
std::optional<QVariantMap> heldCustomerRow(const QString &id)
{
    try {
        return DatabaseHelper::instance().getCustomer(id);
    } catch (...) {
        return std::nullopt;
    }
}
} // namespace

QCoro::Task<> PullPipeline::pullCustomers(QString uid)
{
    ById<Customer> kind;
    kind.pulled = [this](QVariantMap data, QString key, QString deviceId) { return pulledCustomer(data, key, deviceId); };
    kind.syncedRow = [](const Customer &customer) {
        return CustomerRow::toMap(customer.copyWith({.syncState = CloudFields::kSynced}));
    };
    kind.remove = [this](const QString &id) { removeCustomer(id); };
    kind.locals = &LocalRows::allCustomers;
    co_await pullById(uid, collection(QStringLiteral("customers")), std::move(kind));
}

void PullPipeline::removeCustomer(const QString &id)
{
    DatabaseHelper &db = DatabaseHelper::instance();
    db.deleteCustomer(id);
    m_orphans.noteGone(id);
    // Her synced entries go with her, never a pull later: the ledger never shows them without
    // her. Unpushed ones are left to the orphan pass, which tells of them.
    for (const auto &[entryId, remoteId] : PulledRowsTable::syncedEntriesOf(id)) {
        db.deleteTransaction(entryId);
        SyncCopies::remove(QStringLiteral("transactions"), remoteId);
    }
}

QCoro::Task<std::optional<Customer>> PullPipeline::pulledCustomer(QVariantMap data, QString key, QString deviceId)
{
    const CollectionSpec &customers = collection(QStringLiteral("customers"));
    const std::optional<QVariantMap> local = heldCustomerRow(key);
    if (local && OwnWrites::unseen(customers.name, key, data, deviceId)) {
        Log::line(QStringLiteral("Sync: Skipping customer %1 (this device's last write)").arg(key));
        co_return std::nullopt;
    }
    Customer customer;
    decodeLeniently(customers, key, data,
                    [&](const QVariantMap &fields) { customer = RecordCodec<Customer>::fromDocument(fields, key); });
    customer.localPhotoPath = co_await resolveRecordImage(data, customers.picture->urlField, local,
                                                          customers.picture->pathColumn, customers.name, key);
    co_return customer;
}
