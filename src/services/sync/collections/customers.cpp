// The customers: their cloud documents, push, pull and description in the registry. They go up one
// at a time, each with its photo.
#include "services/sync/collections/customers.h"

#include "models/customer_row.h"
#include "services/sync/khata_orphans.h"
#include "services/sync/local_rows.h"
#include "services/sync/own_writes.h"
#include "services/sync/pull_records.h"
#include "services/sync/push_kinds.h"
#include "services/sync/pusher.h"
#include "services/sync/sync_copies.h"
#include "services/sync/sync_notices.h"
#include "utils/device_utils.h"

using namespace PushKinds;
using CloudFields::kSynced;
using CloudFields::optText;
using CloudFields::text;
using DocumentValues::url;
using MapReader::of;
using DocumentValues::of;

// ---- Cloud documents -----------------------------------------------------------------------

QVariantMap RecordCodec<Customer>::toDocument(const Customer &c)
{
    return {
        {QStringLiteral("id"), c.id},
        {QStringLiteral("type"), c.type},
        {QStringLiteral("name"), c.name},
        {QStringLiteral("phone"), c.phone},
        {QStringLiteral("address"), c.address},
        {QStringLiteral("createdAt"), c.createdAt},
        {QStringLiteral("inKhata"), c.inKhata},
        {QStringLiteral("khataAddedAt"), of(c.khataAddedAt)},
        {QStringLiteral("fathersName"), of(c.fathersName)},
        {QStringLiteral("className"), of(c.className)},
        {QStringLiteral("rollNo"), of(c.rollNo)},
        {QStringLiteral("section"), of(c.section)},
        {QStringLiteral("registrationNo"), of(c.registrationNo)},
        {QStringLiteral("hasImage"), present(c.localPhotoPath) || present(c.photoUrl)},
        {QStringLiteral("photoUrl"), url(c.photoUrl)},
        {QStringLiteral("photoBase64"), QVariant()},
        {QStringLiteral("isFavorite"), c.isFavorite},
        {QStringLiteral("updatedAt"), CloudTime::serverTimestamp()},
    };
}

Customer RecordCodec<Customer>::fromDocument(const QVariantMap &d, const QString &key)
{
    Customer r;
    r.id = key;
    r.type = text(d, "type", QStringLiteral("Customer"));
    r.name = text(d, "name");
    r.phone = text(d, "phone");
    r.address = text(d, "address");
    r.createdAt = CloudFields::dateOrNow(d, QStringLiteral("createdAt"));
    r.inKhata = CloudFields::flag(d, QStringLiteral("inKhata"), false);
    r.khataAddedAt = CloudFields::date(d, QStringLiteral("khataAddedAt"));
    r.fathersName = optText(d, "fathersName");
    r.className = optText(d, "className");
    r.rollNo = optText(d, "rollNo");
    r.section = optText(d, "section");
    r.registrationNo = optText(d, "registrationNo");
    r.photoUrl = optText(d, "photoUrl");
    CloudFields::flag(d, QStringLiteral("hasImage"), true);
    r.isFavorite = CloudFields::flag(d, QStringLiteral("isFavorite"), false);
    r.syncState = kSynced;
    return r;
}

// ---- Push ----------------------------------------------------------------------------------

namespace {
QCoro::Task<> pushCustomers(Pusher &pusher, QString uid)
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
    kind.remove = [&pusher](const QString &id) {
        DatabaseHelper::instance().deleteCustomer(id);
        pusher.host().pullPipeline().orphans().noteGone(id); // her khata entries go with her at the end of the pull
    };
    const Upload upload = [&pusher](std::optional<QString> p, QString f, QString n) {
        return pusher.uploadLocalFile(p, f, n);
    };
    const std::optional<bool> failed = co_await pushPictured(uid, kind, upload);
    // After a pass over records their holders reload.
    if (failed)
        pusher.host().pushCompleted(entity);
}
} // namespace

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

// Removes a customer another device deleted, and her synced khata entries; the entries this
// device (`deviceId`) put in the cloud last are told of.
void removeCustomer(PullPipeline &pipeline, const QString &id, const QString &deviceId)
{
    DatabaseHelper &db = DatabaseHelper::instance();
    const QString &entries = collection(QStringLiteral("customers")).ownsRecordsOf;
    db.deleteCustomer(id);
    pipeline.orphans().noteGone(id);
    // Her synced entries go with her, never a pull later: the ledger never shows them without
    // her. Unpushed ones are left to the orphan pass, which tells of them.
    for (const auto &[entryId, remoteId] : PulledRowsTable::syncedEntriesOf(id)) {
        const std::optional<KeptCopy> kept = SyncCopies::get(entries, remoteId);
        if (kept && kept->fields.value(QStringLiteral("lastUpdatedBy")).toString() == deviceId)
            pipeline.notices().change(KhataOrphans::removalEvent(remoteId, entryId),
                                      KhataOrphans::removalLine(kept->fields.value(QStringLiteral("amount")).toDouble(),
                                                                kept->fields.value(QStringLiteral("customerName")).toString()));
        db.deleteTransaction(entryId);
        SyncCopies::remove(entries, remoteId);
    }
}

// The customer to write for one document, or nothing when this device wrote it and still holds
// the row. Resolves (and may download) the photo.
QCoro::Task<std::optional<Customer>> pulledCustomer(PullPipeline &pipeline, QVariantMap data, QString key,
                                                    QString deviceId)
{
    const CollectionSpec &customers = collection(QStringLiteral("customers"));
    const std::optional<QVariantMap> local = heldCustomerRow(key);
    if (local && OwnWrites::unseen(customers.name, key, data, deviceId)) {
        Log::line(QStringLiteral("Sync: Skipping customer %1 (this device's last write)").arg(key));
        co_return std::nullopt;
    }
    Customer customer;
    pipeline.decodeLeniently(customers, key, data,
                    [&](const QVariantMap &fields) { customer = RecordCodec<Customer>::fromDocument(fields, key); });
    customer.localPhotoPath = co_await PullPipeline::resolveRecordImage(data, customers.picture->urlField, local,
                                                          customers.picture->pathColumn, customers.name, key);
    co_return customer;
}

QCoro::Task<> pullCustomers(PullPipeline &pipeline, QString uid)
{
    PullPipeline::ById<Customer> kind;
    kind.pulled = [&pipeline](QVariantMap data, QString key, QString deviceId) {
        return pulledCustomer(pipeline, data, key, deviceId);
    };
    kind.syncedRow = [](const Customer &customer) {
        return CustomerRow::toMap(customer.copyWith({.syncState = CloudFields::kSynced}));
    };
    // Read here, on the window's thread.
    const QString deviceId = DeviceUtils::getUniqueId();
    kind.remove = [&pipeline, deviceId](const QString &id) { removeCustomer(pipeline, id, deviceId); };
    kind.locals = &LocalRows::allCustomers;
    co_await pipeline.pullById(uid, collection(QStringLiteral("customers")), std::move(kind));
}
} // namespace

// ---- The collection ----------------------------------------------------------------------------

// Each collection names only the fields it has.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
const CollectionSpec &customersCollection()
{
    static const CollectionSpec spec{
        .name = QStringLiteral("customers"),
        .noun = QStringLiteral("customer"),
        .logKind = QStringLiteral("customer"),
        .userPlural = QStringLiteral("the customers"),
        .keyColumn = QStringLiteral("id"),
        .nameField = QStringLiteral("name"),
        .unnamed = QStringLiteral("A customer without a name"),
        .ownsRecordsOf = QStringLiteral("transactions"),
        .picture = PictureFields{QStringLiteral("photoUrl"), QStringLiteral("photoHash"),
                                 QStringLiteral("localPhotoPath")},
        .hasUnsyncedRows = &DatabaseHelper::hasUnsyncedCustomers,
        .push = &pushCustomers,
        .pull = &pullCustomers};
    return spec;
}
#pragma GCC diagnostic pop
