// The items: their cloud documents, push, pull and description in the registry. They go up one at
// a time, each with its picture.
#include "services/sync/collections/items.h"

#include "models/item_row.h"
#include "models/map_reader.h"
#include "services/sync/local_rows.h"
#include "services/sync/own_writes.h"
#include "services/sync/pull_records.h"
#include "services/sync/push_kinds.h"
#include "services/sync/pusher.h"

using namespace PushKinds;
using CloudFields::kDocument;
using CloudFields::kSynced;
using CloudFields::optText;
using CloudFields::text;
using DocumentValues::url;
using MapReader::numberOr;
using MapReader::of;

// ---- Cloud documents -----------------------------------------------------------------------

QVariantMap RecordCodec<Item>::toDocument(const Item &item)
{
    return {
        {QStringLiteral("id"), item.id},
        {QStringLiteral("description"), item.description},
        {QStringLiteral("price"), item.price},
        {QStringLiteral("type"), of(item.type)},
        {QStringLiteral("customType"), of(item.customType)},
        {QStringLiteral("hsnSacCode"), of(item.hsnSacCode)},
        {QStringLiteral("barcode"), of(item.barcode)},
        {QStringLiteral("quantity"), item.quantity},
        {QStringLiteral("stockQuantity"), item.stockQuantity},
        {QStringLiteral("lowStockAlert"), of(item.lowStockAlert)},
        {QStringLiteral("trackStock"), item.trackStock},
        {QStringLiteral("hasImage"), present(item.localImagePath) || present(item.imageUrl)},
        {QStringLiteral("imageUrl"), url(item.imageUrl)},
        {QStringLiteral("imageBase64"), QVariant()},
        {QStringLiteral("isFavorite"), item.isFavorite},
        {QStringLiteral("updatedAt"), CloudTime::serverTimestamp()},
    };
}

Item RecordCodec<Item>::fromDocument(const QVariantMap &d, const QString &key)
{
    Item r;
    r.id = key;
    r.description = text(d, "description");
    r.price = numberOr(d, QStringLiteral("price"), 0, kDocument);
    r.type = optText(d, "type");
    r.customType = optText(d, "customType");
    r.hsnSacCode = optText(d, "hsnSacCode");
    r.barcode = optText(d, "barcode");
    r.imageUrl = optText(d, "imageUrl");
    CloudFields::flag(d, QStringLiteral("hasImage"), true); // read only by the image rule; checked here
    r.quantity = numberOr(d, QStringLiteral("quantity"), 1, kDocument);
    r.stockQuantity = numberOr(d, QStringLiteral("stockQuantity"), 0, kDocument);
    r.lowStockAlert = CloudFields::integer(d, QStringLiteral("lowStockAlert"));
    r.isFavorite = CloudFields::flag(d, QStringLiteral("isFavorite"), false);
    r.syncState = kSynced;
    // Documents written before the flag travelled carry none: a new item is tracked only when
    // it has a stock figure (the pull keeps a known item's own setting).
    r.trackStock = CloudFields::flag(d, QStringLiteral("trackStock"),
                                     r.stockQuantity != 0 || r.lowStockAlert.value_or(0) != 0);
    return r;
}

// ---- Push ----------------------------------------------------------------------------------

namespace {
QCoro::Task<> pushItems(Pusher &pusher, QString uid)
{
    if (uid.isEmpty())
        co_return;
    const QString entity = QStringLiteral("items");
    PicturedKind<Item> kind = picturedKind<Item>(entity, QStringLiteral("item"), QStringLiteral("imageUrl"),
                                           &Item::localImagePath, &Item::imageUrl, &Item::description,
                                           &LocalRows::allItems, &DatabaseHelper::getItem,
                                           &ItemRow::fromMap);
    kind.save = [](const Item &item) { DatabaseHelper::instance().updateItem(ItemRow::toMap(item)); };
    kind.document = &RecordCodec<Item>::toDocument;
    kind.fromDocument = &RecordCodec<Item>::fromDocument;
    kind.remove = [](const QString &id) { DatabaseHelper::instance().deleteItem(id); };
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
// Matched by their own ids; the stock of an item with unpushed changes follows the cloud's.

namespace {
// An item with unpushed changes keeps them, but its stock follows the sales the cloud brought
// from other devices: this device's unpushed change is laid on the cloud's figure, and the
// kept copy's figure moves with it, so the next push still sends only this device's change.
void rebaseUnpushedStock(const QList<Item> &pulled)
{
    DatabaseHelper &db = DatabaseHelper::instance();
    const QString entity = QStringLiteral("items");
    const QString field = QStringLiteral("stockQuantity");
    db.transaction([&] {
        for (const Item &item : pulled) {
            const std::optional<QVariantMap> row = db.getItem(item.id);
            if (!row)
                continue;
            const Item local = ItemRow::fromMap(*row);
            if (local.syncState == CloudFields::kSynced || !local.trackStock)
                continue;
            std::optional<KeptCopy> kept = SyncCopies::get(entity, item.id);
            // A write whose answer was not seen settles the figures at the next push instead.
            if (!kept || !SyncCopies::pending(entity, item.id).isEmpty())
                continue;
            const QVariant keptStock = kept->fields.value(field);
            if (!keptStock.canConvert<double>() || keptStock.isNull() || keptStock.toDouble() == item.stockQuantity)
                continue;
            db.updateItem(
                ItemRow::toMap(local.withStockQuantity(local.stockQuantity + item.stockQuantity - keptStock.toDouble())));
            kept->fields.insert(field, item.stockQuantity);
            SyncCopies::put(entity, item.id, *kept);
        }
    });
}

// The local row with that id, or nothing; a failed read counts as no row.
std::optional<QVariantMap> heldItemRow(const QString &id)
{
    try {
        return DatabaseHelper::instance().getItem(id);
    } catch (...) {
        return std::nullopt;
    }
}

// The item to write for one document, or nothing when this device wrote it and still holds the
// row. Resolves (and may download) the picture.
QCoro::Task<std::optional<Item>> pulledItem(PullPipeline &pipeline, QVariantMap data, QString key, QString deviceId)
{
    const CollectionSpec &items = collection(QStringLiteral("items"));
    const std::optional<QVariantMap> local = heldItemRow(key);
    if (local && OwnWrites::unseen(items.name, key, data, deviceId)) {
        Log::line(QStringLiteral("Sync: Skipping item %1 (this device's last write)").arg(key));
        co_return std::nullopt;
    }
    Item item;
    pipeline.decodeLeniently(items, key, data, [&](const QVariantMap &fields) { item = RecordCodec<Item>::fromDocument(fields, key); });
    if (local && MapReader::isAbsent(data.value(QStringLiteral("trackStock"))))
        item.trackStock = ItemRow::fromMap(*local).trackStock;
    item.localImagePath = co_await PullPipeline::resolveRecordImage(data, items.picture->urlField, local, items.picture->pathColumn,
                                                      items.name, key);
    co_return item;
}

QCoro::Task<> pullItems(PullPipeline &pipeline, QString uid)
{
    PullPipeline::ById<Item> kind;
    kind.pulled = [&pipeline](QVariantMap data, QString key, QString deviceId) {
        return pulledItem(pipeline, data, key, deviceId);
    };
    kind.beforeWrite = &rebaseUnpushedStock;
    kind.syncedRow = [](const Item &item) { return ItemRow::toMap(item.withSyncState(CloudFields::kSynced)); };
    kind.remove = [](const QString &id) { DatabaseHelper::instance().deleteItem(id); };
    kind.locals = &LocalRows::allItems;
    co_await pipeline.pullById(uid, collection(QStringLiteral("items")), std::move(kind));
}
} // namespace

// ---- The collection ----------------------------------------------------------------------------

// Each collection names only the fields it has.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
const CollectionSpec &itemsCollection()
{
    static const CollectionSpec spec{
        .name = QStringLiteral("items"),
        .noun = QStringLiteral("item"),
        .logKind = QStringLiteral("item"),
        .userPlural = QStringLiteral("the items"),
        .keyColumn = QStringLiteral("id"),
        .counters = fieldNames({"stockQuantity"}),
        .moneyFields = fieldNames({"price"}),
        .signedFigures = fieldNames({"stockQuantity"}),
        .nameField = QStringLiteral("description"),
        .unnamed = QStringLiteral("An item without a name"),
        .holdsStock = true,
        .picture = PictureFields{QStringLiteral("imageUrl"), QStringLiteral("imageHash"),
                                 QStringLiteral("localImagePath")},
        .hasUnsyncedRows = &DatabaseHelper::hasUnsyncedItems,
        .push = &pushItems,
        .pull = &pullItems};
    return spec;
}
#pragma GCC diagnostic pop
