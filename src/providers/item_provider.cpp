#include "providers/item_provider.h"

#include "providers/provider_lists.h"
#include "providers/record_save.h"

#include "models/item_row.h"

#include "platform/uuid.h"
#include "services/storage/account_storage.h"
#include "services/storage/database_helper.h"
#include "services/sync/picture_hash.h"
#include "services/sync/sync_service.h"
#include "platform/app_error.h"

#include <algorithm>
#include <QMetaType>
#include <QPointer>

namespace {

const QString kItems = QStringLiteral("items");

} // namespace

ItemProvider::ItemProvider(QObject *parent)
    : PagedStateHolder(kItems, QStringLiteral("Error loading items"), parent)
{
    loadItems();
}

// ---- Row form ----

QVariantMap ItemProvider::_itemToMap(const Item &item) { return ItemRow::toMap(item); }

Item ItemProvider::_itemFromMap(const QVariantMap &row) { return ItemRow::fromMap(row); }

QList<Item> ItemProvider::itemsByIds(const QStringList &ids)
{
    QList<Item> out;
    for (const QVariantMap &row : DatabaseHelper::instance().getItemsByIds(ids))
        out.append(ItemRow::fromMap(row));
    return out;
}

// ---- Loading ----

QList<QVariantMap> ItemProvider::readPage(int limit, int offset, const std::optional<QString> &search)
{
    return DatabaseHelper::instance().getItemsPaginated(limit, offset, search);
}

std::optional<QVariantMap> ItemProvider::readRow(const QString &id) { return DatabaseHelper::instance().getItem(id); }

void ItemProvider::writeRow(const Item &item) { DatabaseHelper::instance().updateItem(_itemToMap(item)); }

std::optional<QString> ItemProvider::readLocalPath(const QString &id)
{
    return DatabaseHelper::instance().getItemLocalPath(id);
}

bool ItemProvider::showsSame(const Item &a, const Item &b) const
{
    return a.id == b.id && a.description == b.description && a.price == b.price && a.imageUrl == b.imageUrl
        && a.stockQuantity == b.stockQuantity && a.isFavorite == b.isFavorite;
}

void ItemProvider::migrateLegacy()
{
    ProviderLists::moveLegacyList<Item>(
        AccountStorage::kItemsFile, AccountStorage::getItemsJson(), &Item::decodeList,
        [](const Item &item) { DatabaseHelper::instance().insertItem(_itemToMap(item)); },
        &AccountStorage::setItemsJson, kItems, QStringLiteral("Item migration error"));
}

void ItemProvider::updateSearchQuery(const QString &text)
{
    if (text != searchQuery())
        searchFor(text);
}

void ItemProvider::reloadAfterSync()
{
    // A sync may have changed any item already shown: start again from the first page.
    refreshItems(true);
}

// ---- Changes ----

Item ItemProvider::addItem(const NewItem &args)
{
    Item item;
    item.id = Uuid::v4();
    item.description = args.description.trimmed();
    item.price = args.price;
    item.type = args.type;
    item.customType = args.customType;
    item.hsnSacCode = args.hsnSacCode;
    item.barcode = args.barcode;
    item.localImagePath = args.localImagePath;
    item.imageUrl = std::nullopt;
    item.syncState = QStringLiteral("new");
    item.quantity = args.quantity;
    item.stockQuantity = args.stockQuantity;
    item.lowStockAlert = args.lowStockAlert;
    item.isFavorite = false;
    item.trackStock = args.trackStock;

    DatabaseHelper::instance().insertItem(_itemToMap(item));
    holdNew(item, item.description);
    reportChange();
    return item;
}

void ItemProvider::updateItem(const Item &given)
{
    const std::optional<Item> old = findRecord(given.id);
    if (!old)
        throw AppError(QStringLiteral("The item no longer exists"));
    Item item = given.withSyncState(QStringLiteral("updated"));
    if (!given.localImagePath) {
        item.localImagePath = DatabaseHelper::instance().getItemLocalPath(given.id);
    } else if (given.localImagePath->isEmpty()) {
        item.localImagePath = std::nullopt;
        item.imageUrl = std::nullopt;
        m_pathCache.remove(given.id);
    } else {
        // A new picture goes up at the next push; the same bytes keep the cloud's one.
        item.imageUrl = PictureHash::sameAsUploaded(QStringLiteral("items"), given.id, old->imageUrl,
                                                    old->localImagePath, *given.localImagePath)
            ? old->imageUrl
            : std::nullopt;
        m_pathCache.insert(given.id, *given.localImagePath);
    }
    // The row stops naming the picture in the same transaction that notes its delete.
    RecordSave::run([&] {
        storeChanged(item);
        if (old->imageUrl && !item.imageUrl)
            RecordSave::queueStorageDelete(*old->imageUrl);
        announceAfterCommit();
    });
}

void ItemProvider::deleteItem(const QString &id)
{
    const std::optional<Item> old = findRecord(id);
    // Queuing the cloud delete also marks the collection dirty.
    // Its picture's delete is noted with it: a refused delete keeps the picture.
    RecordSave::run([&] {
        DatabaseHelper::instance().deleteItem(id);
        RecordSave::queueCloudDelete(kItems, id);
        if (old && old->imageUrl)
            RecordSave::queueStorageDelete(*old->imageUrl);
    });
    m_records.removeIf([&](const Item &i) { return i.id == id; });
    notifyListeners();
    SyncService::instance().syncIfOnline();
}

void ItemProvider::toggleFavorite(const QString &id)
{
    const std::optional<Item> old = findRecord(id);
    if (!old)
        return;
    storeChanged(old->withIsFavorite(!old->isFavorite).withSyncState(QStringLiteral("updated")));
    notifyListeners();
    reportChange();
}

// ---- Stock ----

void ItemProvider::deductStock(const QString &itemId, double quantity)
{
    bulkUpdateStock({QVariantMap{{QStringLiteral("itemId"), itemId}, {QStringLiteral("quantityChange"), quantity}}});
}

void ItemProvider::restoreStock(const QString &itemId, double quantity)
{
    bulkUpdateStock({QVariantMap{{QStringLiteral("itemId"), itemId},
                                 {QStringLiteral("quantityChange"), quantity},
                                 {QStringLiteral("isRestore"), true}}});
}

void ItemProvider::moveStock(ItemProvider *items, const QVariantList &entries)
{
    if (entries.isEmpty())
        return;
    if (!items)
        throw AppError(QStringLiteral("The items are not available for the stock change"));
    items->bulkUpdateStock(entries);
}

void ItemProvider::bulkUpdateStock(const QVariantList &entries)
{
    // The stock changes of one bill are written in one transaction (with the rest of the save
    // in progress): a refused write or a bad entry leaves every item as it was, so a retry
    // changes each item once.
    QList<Item> changed; // in order of first change, each with its final stock
    DatabaseHelper &db = DatabaseHelper::instance();
    RecordSave::run([&] {
        for (const QVariant &entryValue : entries) {
            const QVariantMap entry = entryValue.toMap();
            const QVariant id = entry.value(QStringLiteral("itemId"));
            const QVariant change = entry.value(QStringLiteral("quantityChange"));
            const QVariant restore = entry.value(QStringLiteral("isRestore"));
            if (id.metaType().id() != QMetaType::QString || id.isNull())
                throw AppError(QStringLiteral("Stock change without an item id"));
            if (change.metaType().id() != QMetaType::Double)
                throw AppError(QStringLiteral("Stock change quantity is not a number"));
            if (!restore.isNull() && restore.metaType().id() != QMetaType::Bool)
                throw AppError(QStringLiteral("Stock change isRestore is not true or false"));
            const bool isRestore = !restore.isNull() && restore.toBool();
            // An earlier entry's change is seen by a later one for the same item; otherwise the
            // stored row counts, which an earlier step of the same save may have changed.
            const auto earlier = std::find_if(changed.begin(), changed.end(),
                                              [&](const Item &i) { return i.id == id.toString(); });
            std::optional<Item> item;
            if (earlier != changed.end())
                item = *earlier;
            else if (const std::optional<QVariantMap> row = db.getItem(id.toString()))
                item = _itemFromMap(*row);
            if (!item || !item->trackStock)
                continue;
            const double quantity = change.toDouble();
            const double stock = isRestore ? item->stockQuantity + quantity : item->stockQuantity - quantity;
            const Item next = item->withStockQuantity(stock).withSyncState(QStringLiteral("updated"));
            db.updateItem(_itemToMap(next));
            if (earlier != changed.end())
                *earlier = next;
            else
                changed.append(next);
        }
        if (changed.isEmpty())
            return;
        // Written: the held list follows once the save has committed.
        QPointer<ItemProvider> self(this);
        RecordSave::afterCommit([self, changed] {
            if (!self)
                return;
            for (const Item &item : changed)
                self->replaceHeld(item);
        });
        announceAfterCommit();
    });
}
