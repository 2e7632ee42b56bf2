// Pulls of the master data: items and customers (matched by their own ids, written in one
// transaction) and the shop profile (written to the account's files).
#include "services/sync/sync_service.h"
#include "services/sync/khata_orphans.h"
#include "services/sync/sync_notices.h"

#include "models/map_reader.h"
#include "models/shop_profile.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "models/customer_row.h"
#include "models/item_row.h"
#include "services/storage/account_storage.h"
#include "services/sync/cloud_fields.h"
#include "services/sync/merge_notices.h"
#include "services/sync/own_writes.h"
#include "services/sync/local_rows.h"
#include "services/sync/record_codecs.h"
#include "services/sync/sync_copies.h"
#include "services/sync/told_once.h"
#include "services/storage/database_helper.h"
#include "utils/device_utils.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace MapReader;

namespace {
using CloudFields::kDocument;

using CloudFields::kSynced;
using CloudFields::optText;
using CloudFields::text;
// Brings items, customers and the shop profile from the cloud into the account's database and
// files. For items and customers, a fetch lists the collection, decodes the chosen documents one
// by one with their images, and only then writes the rows, applies the removals and moves the pull
// mark, in that order. A row with unpushed changes is not overwritten, though an item's stock
// figure may be shifted; each written row's document is kept as its synced copy, the base later
// changes are measured from. The profile is a single document, checked field by field against the
// one held here before the account's files change.
std::optional<QString> columnText(const std::optional<QVariantMap> &row, const QString &column)
{
    if (!row)
        return std::nullopt;
    const QVariant v = row->value(column);
    // A column of another kind gives nothing, just as a missing row does, so callers need only one
    // test.
    return isText(v) ? std::optional<QString>(v.toString()) : std::nullopt;
}

// The local row with that id, or nothing; a failed read counts as no row.
std::optional<QVariantMap> localRow(const QString &table, const QString &id)
{
    try {
        DatabaseHelper &db = DatabaseHelper::instance();
        return table == QLatin1String("items") ? db.getItem(id) : db.getCustomer(id);
    } catch (...) {
        // With no row, _pulledItem and _pulledCustomer skip the own-write test and have no image
        // path to reuse. Nothing is overwritten on the strength of this answer: writeRow reads the
        // row's state again.
        return std::nullopt;
    }
}

// Writes the record's row unless the row has unpushed changes (or no sync state), and keeps its
// document as the row's synced copy. toRow gives the record's row, synced.
template <typename Record, typename ToRow>
void writeRow(const QString &table, const QString &kind, const Record &record, const QHash<QString, KeptCopy> &copies,
              ToRow toRow)
{
    DatabaseHelper &db = DatabaseHelper::instance();
    // The state is read at the moment of writing, not taken from the row _pulledItem or
    // _pulledCustomer saw: images may have been downloaded since, and the user may have edited the
    // record meanwhile.
    const QList<QVariantMap> rows =
        db.rawQuery(QStringLiteral("SELECT syncState FROM %1 WHERE id = ?").arg(table), {record.id});
    if (!rows.isEmpty() && rows.first().value(QStringLiteral("syncState")).toString() != kSynced) {
        Log::line(QStringLiteral("Sync: Skipping fetch for dirty local %1 %2").arg(kind, record.id));
        // The kept copy is left alone too. Replacing it with the pulled document would make the
        // unpushed change look like a change against a version it was not made from.
        return;
    }
    const QVariantMap row = toRow(record);
    // The update comes first and its count decides: 0 means no row has this id yet, so the same
    // map is inserted.
    if (db.update(table, row, QStringLiteral("id = ?"), {record.id}) == 0)
        db.insert(table, row);
    // The table's name serves as the collection's name in the kept copies as well, so the two must
    // stay the same for items and customers.
    const auto copy = copies.constFind(record.id);
    if (copy != copies.constEnd())
        SyncCopies::put(table, record.id, *copy);
}

template <typename Record>
QStringList idsOf(const QList<Record> &records)
{
    // Keeps the records' order, so the id at position i belongs to the record the store callback
    // writes for i.
    QStringList ids;
    ids.reserve(records.size());
    for (const Record &r : records)
        ids.append(r.id);
    return ids;
}


// Deletes the synced rows whose document the listing no longer holds; answers whether no row
// with unpushed changes stayed for a document it once had.
template <typename Record, typename Remove>
bool deleteUnlisted(const QList<Record> &locals, const SeenKeys &seen, const QString &entity, const QString &kind,
                    Remove remove)
{
    QStringList waiting;
    for (const Record &r : locals) {
        if (seen.contains(r.id))
            continue;
        if (r.syncState != kSynced) {
            // Not deleted, since the change made here would be lost with it; whether it holds back
            // the pull mark is settled after the loop.
            waiting.append(r.id);
            continue;
        }
        Log::line(QStringLiteral("Sync: Deleting %1 %2 (not found on remote)").arg(kind, r.id));
        remove(r.id);
        // Row and kept copy go together; a copy left behind would stand for a document that
        // neither side holds.
        SyncCopies::remove(entity, r.id);
    }
    // Only a waiting row with a kept copy was once in the cloud. An item created here and never
    // pushed has none and does not count, while one pulled earlier, edited here and now unlisted
    // makes the answer false, and the caller then leaves the pull mark where it was.
    return SyncCopies::updateTimes(entity, waiting).isEmpty();
}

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
            // An item new to this device has no figure to shift; writeRow inserts it with the
            // cloud's stock.
            if (!row)
                continue;
            const Item local = ItemRow::fromMap(*row);
            // A synced row takes the cloud's figure whole in writeRow, and an item whose stock is
            // not tracked has no count to carry over.
            if (local.syncState == kSynced || !local.trackStock)
                continue;
            std::optional<KeptCopy> kept = SyncCopies::get(entity, item.id);
            // A write whose answer was not seen settles the figures at the next push instead.
            if (!kept || !SyncCopies::pending(entity, item.id).isEmpty())
                continue;
            const QVariant keptStock = kept->fields.value(field);
            if (!keptStock.canConvert<double>() || keptStock.isNull() || keptStock.toDouble() == item.stockQuantity)
                continue;
            // Example: the kept copy says 10, three were sold here (local 7) and two elsewhere
            // (cloud 8). The row becomes 7 + 8 - 10 = 5 and the kept figure 8, so the difference
            // still to push is -3, as before. Changing only one of the two would count the other
            // devices' sales twice or not at all.
            db.updateItem(ItemRow::toMap(local.withStockQuantity(local.stockQuantity + item.stockQuantity - keptStock.toDouble())));
            // Only the stock moves. The copy's other fields and its update time stay, as they are
            // still the base of the item's other unpushed changes.
            kept->fields.insert(field, item.stockQuantity);
            SyncCopies::put(entity, item.id, *kept);
        }
    });
}

// The stored profile; an unreadable file counts as none, as it does for the profile screen.
std::optional<ShopProfile> localProfile()
{
    const std::optional<QString> text = AccountStorage::getProfileJson();
    if (!text)
        return std::nullopt;
    try {
        QJsonParseError error;
        const QJsonDocument json = QJsonDocument::fromJson(text->toUtf8(), &error);
        // Thrown only to reach the catch below, so broken JSON and JSON of another shape are
        // logged and answered alike.
        if (error.error != QJsonParseError::NoError || !json.isObject())
            throw AppError(QStringLiteral("shop profile file is not a JSON object"));
        return ShopProfile::fromMap(json.object().toVariantMap());
    } catch (...) {
        Log::error(QStringLiteral("Sync: Error reading local profile"), Log::currentExceptionText());
        return std::nullopt;
    }
}
} // namespace

// ---- Items and customers -------------------------------------------------------------------

QCoro::Task<std::optional<QString>> SyncService::_resolveRecordImage(const QVariantMap &data, const QString &urlField,
                                                                     const std::optional<QVariantMap> &localRow,
                                                                     const QString &pathColumn, const QString &folder,
                                                                     const QString &key)
{
    // Only hasImage set to false drops the local path; a document without the flag counts as
    // having an image.
    if (!CloudFields::flag(data, QStringLiteral("hasImage"), true))
        co_return std::nullopt;
    const std::optional<QString> u = optText(data, urlField.toLatin1().constData());
    const std::optional<QString> p = columnText(localRow, pathColumn);
    // Without a link there is nothing to download, so the path already held stays, or nothing if
    // there was none.
    if (!u || u->isEmpty())
        co_return p;
    // The same link as in the stored row, with a path beside it, means this picture was fetched
    // before. Either one missing leads to a new download.
    if (columnText(localRow, urlField) == u && p && !p->isEmpty())
        co_return p;
    // A new name per download: an older file may still be shown somewhere.
    co_return co_await _downloadAndSaveLocally(*u, folder, key + QLatin1Char('_') + QString::number(Clock::nowMs()));
}

// Answers nothing when the document is this device's own last write, so the caller neither writes
// the row nor replaces its kept copy. The data and key are held by reference across the image
// download, so both must outlive the await.
QCoro::Task<std::optional<Item>> SyncService::_pulledItem(const QVariantMap &data, const QString &key,
                                                          const QString &deviceId)
{
    const std::optional<QVariantMap> local = localRow(QStringLiteral("items"), key);
    // The test counts only while the row is here. If the row is missing, the document is taken
    // even when this device wrote it, which brings the item back.
    if (local && OwnWrites::unseen(QStringLiteral("items"), key, data, deviceId)) {
        Log::line(QStringLiteral("Sync: Skipping item %1 (this device's last write)").arg(key));
        co_return std::nullopt;
    }
    Item item;
    _decodeLeniently(QStringLiteral("items"), key, data,
                     [&](const QVariantMap &fields) { item = RecordCodec<Item>::fromDocument(fields, key); });
    // A document that says nothing of stock tracking must not switch it: the row's own setting is
    // carried over in place of whatever the decoding left.
    if (local && MapReader::isAbsent(data.value(QStringLiteral("trackStock"))))
        item.trackStock = ItemRow::fromMap(*local).trackStock;
    item.localImagePath = co_await _resolveRecordImage(data, QStringLiteral("imageUrl"), local,
                                                       QStringLiteral("localImagePath"), QStringLiteral("items"), key);
    co_return item;
}

// Takes the same steps as _pulledItem, with the photo in place of the image and no setting to
// carry over. The same rule holds for the references.
QCoro::Task<std::optional<Customer>> SyncService::_pulledCustomer(const QVariantMap &data, const QString &key,
                                                                  const QString &deviceId)
{
    const std::optional<QVariantMap> local = localRow(QStringLiteral("customers"), key);
    if (local && OwnWrites::unseen(QStringLiteral("customers"), key, data, deviceId)) {
        Log::line(QStringLiteral("Sync: Skipping customer %1 (this device's last write)").arg(key));
        co_return std::nullopt;
    }
    Customer customer;
    _decodeLeniently(QStringLiteral("customers"), key, data,
                     [&](const QVariantMap &fields) { customer = RecordCodec<Customer>::fromDocument(fields, key); });
    customer.localPhotoPath = co_await _resolveRecordImage(data, QStringLiteral("photoUrl"), local,
                                                           QStringLiteral("localPhotoPath"),
                                                           QStringLiteral("customers"), key);
    co_return customer;
}

QCoro::Task<> SyncService::_writeItems(QString uid, QList<Item> items, QHash<QString, KeptCopy> copies)
{
    // The callback refers to items and copies, which are this coroutine's own parameters. They
    // live until the awaited slices are done, so the callback must not be kept beyond that await.
    std::function<void(qsizetype)> store = [&items, &copies](qsizetype i) {
        writeRow(QStringLiteral("items"), QStringLiteral("item"), items.at(i), copies,
                 [](const Item &item) { return ItemRow::toMap(item.withSyncState(kSynced)); });
    };
    co_await _storeInSlices(uid, QStringLiteral("items"), QStringLiteral("item"), idsOf(items), std::move(store));
}

QCoro::Task<> SyncService::_writeCustomers(QString uid, QList<Customer> customers, QHash<QString, KeptCopy> copies)
{
    std::function<void(qsizetype)> store = [&customers, &copies](qsizetype i) {
        writeRow(QStringLiteral("customers"), QStringLiteral("customer"), customers.at(i), copies,
                 [](const Customer &customer) { return CustomerRow::toMap(customer.copyWith({.syncState = kSynced})); });
    };
    co_await _storeInSlices(uid, QStringLiteral("customers"), QStringLiteral("customer"), idsOf(customers),
                            std::move(store));
}

// The steps depend on their order: all documents are decoded before the first row is written,
// removals follow the writes, and the pull mark comes last, so a pull cut short leaves the old
// mark and its changes are listed again.
QCoro::Task<> SyncService::_fetchItems(const QString &uid)
{
    Log::line(QStringLiteral("Sync: Fetching items from remote..."));
    const QString entity = QStringLiteral("items");
    PullContext context = _startPull(entity, uid);
    Listing listing = co_await _listCollection(uid, entity);
    QList<Item> toWrite;
    QHash<QString, KeptCopy> copies;
    const QList<PulledDocument> chosen = co_await _selectDocuments(listing.documents, QStringLiteral("id"), context,
                                                                   QString(), QStringLiteral("item"), uid, false);
    QElapsedTimer clock;
    for (const PulledDocument &pulled : chosen) {
        co_await _turnWhenDue(clock, uid);
        try {
            // Called while the row and its kept copy are still the old ones; after _writeItems the
            // version held before is gone.
            _noteReplacedEdit(entity, pulled.document->fields, context.deviceId);
            if (std::optional<Item> item = co_await _pulledItem(pulled.document->fields, pulled.key, context.deviceId)) {
                toWrite.append(*item);
                // Stored under the document's key but looked up by the record's id in writeRow, so
                // the two must be equal; otherwise the row would be written without its copy.
                copies.insert(pulled.key, KeptCopy{pulled.document->fields, pulled.document->updateTimeText});
            }
        } catch (...) {
            // One unreadable document costs only itself. Whatever is thrown in the loop ends here,
            // an account change included, so it is the ensureAccount after the loop that stops the
            // pull before anything is written.
            _logBadDocument(QStringLiteral("item"), pulled.key);
        }
    }
    // The listing and the downloads take time in which the user may switch accounts, and one
    // account's rows must not land in another's database.
    ensureAccount(uid);
    // Must come before toWrite is moved from below. The rows it adjusts are the very ones writeRow
    // skips, so this is the only step of the pull that brings them the cloud's stock.
    rebaseUnpushedStock(toWrite);
    co_await _writeItems(uid, std::move(toWrite), std::move(copies));
    DatabaseHelper &db = DatabaseHelper::instance();
    const std::function<void(const QVariant &)> removeItem = [&db](const QVariant &id) { db.deleteItem(id.toString()); };
    co_await _removeDeleted(uid, entity, QStringLiteral("item"), std::move(listing.removed), QStringLiteral("id"),
                            removeItem);
    // Only a whole listing proves that an unlisted item is gone. If a partial one named 3 changed
    // items out of 500, the other 497 would look deleted, so deleteUnlisted is not even called
    // then and the mark moves at once.
    if (!listing.whole
        || deleteUnlisted(LocalRows::allItems(), context.seen, entity, QStringLiteral("item"),
                          [&db](const QString &id) { db.deleteItem(id); }))
        SyncCopies::setPullMark(entity, listing.mark);
    _notifySyncComplete(entity);
}

// Runs the steps of _fetchItems in the same order, without the stock shift; the removal does more,
// as a customer has ledger entries.
QCoro::Task<> SyncService::_fetchCustomers(const QString &uid)
{
    Log::line(QStringLiteral("Sync: Fetching customers from remote..."));
    const QString entity = QStringLiteral("customers");
    PullContext context = _startPull(entity, uid);
    Listing listing = co_await _listCollection(uid, entity);
    QList<Customer> toWrite;
    QHash<QString, KeptCopy> copies;
    const QList<PulledDocument> chosen = co_await _selectDocuments(listing.documents, QStringLiteral("id"), context,
                                                                   QString(), QStringLiteral("customer"), uid, false);
    QElapsedTimer clock;
    for (const PulledDocument &pulled : chosen) {
        co_await _turnWhenDue(clock, uid);
        try {
            _noteReplacedEdit(entity, pulled.document->fields, context.deviceId);
            if (std::optional<Customer> customer =
                    co_await _pulledCustomer(pulled.document->fields, pulled.key, context.deviceId)) {
                toWrite.append(*customer);
                copies.insert(pulled.key, KeptCopy{pulled.document->fields, pulled.document->updateTimeText});
            }
        } catch (...) {
            _logBadDocument(QStringLiteral("customer"), pulled.key);
        }
    }
    ensureAccount(uid);
    co_await _writeCustomers(uid, std::move(toWrite), std::move(copies));
    DatabaseHelper &db = DatabaseHelper::instance();
    // One callback serves both ways a customer can go, the listed removals and the comparison with
    // a whole listing, so her entries are treated alike in each.
    const std::function<void(const QVariant &)> removeCustomer = [this, &db](const QVariant &id) {
        db.deleteCustomer(id.toString());
        // Remembered so that _mergeTransaction can turn away entries of hers that arrive
        // afterwards, instead of storing them without a customer.
        _orphans->noteGone(id.toString());
        // Her synced entries go with her, never a pull later: the ledger never shows them
        // without her. Unpushed ones are left to the orphan pass, which tells of them.
        for (const QVariantMap &entry : db.rawQuery(
                 QStringLiteral("SELECT id, remoteId FROM transactions WHERE customerId = ? AND (syncState IS NULL OR "
                                "syncState = 'synced')"),
                 {id})) {
            // The query has returned its full list by now, so deleting inside the loop does not
            // disturb it. An entry without a sync state counts as synced here, whereas writeRow
            // treats such an item or customer as unpushed.
            db.deleteTransaction(entry.value(QStringLiteral("id")).toLongLong());
            SyncCopies::remove(QStringLiteral("transactions"), entry.value(QStringLiteral("remoteId")).toString());
        }
    };
    co_await _removeDeleted(uid, entity, QStringLiteral("customer"), std::move(listing.removed), QStringLiteral("id"),
                            removeCustomer);
    // As for items, a partial listing proves nothing about the customers it does not name. An
    // unpushed customer who was once in the cloud stays and holds the mark back.
    if (!listing.whole
        || deleteUnlisted(LocalRows::allCustomers(), context.seen, entity, QStringLiteral("customer"),
                          [&removeCustomer](const QString &id) { removeCustomer(id); }))
        SyncCopies::setPullMark(entity, listing.mark);
    _notifySyncComplete(entity);
}

// ---- Shop profile --------------------------------------------------------------------------

QCoro::Task<> SyncService::_applyProfileDocument(QVariantMap data, QString updateTime, QString deviceId, QString uid)
{
    const std::optional<ShopProfile> local = localProfile();
    // Skipping needs a readable profile here. If the file is missing or broken, the cloud's
    // document is applied even when this device wrote it, and so restores the file.
    if (local && !deviceId.isEmpty() && OwnWrites::profileWrittenHere(updateTime)) {
        Log::line(QStringLiteral("Sync: Skipping profile (last updated by this device)"));
        co_return;
    }
    // With no profile here, the empty one has no links or paths to reuse and no text to fall back
    // on.
    const ShopProfile held = local.value_or(ShopProfile{});
    // A field of another kind (a console edit, a script) keeps this device's value; the rest
    // of the cloud's profile is taken, and the user is told of it once.
    const QString version = ToldOnce::versionOf(data);
    // The log gets a line each time, while the notice goes through once() under the field's name
    // and the document's version.
    const auto keptHere = [&](const QString &field) {
        Log::line(QStringLiteral("Sync: profile: field %1 of an unexpected kind").arg(field));
        _notices->once(QStringLiteral("profile/shop: ") + field, version,
                  QStringLiteral("Shop profile: its %1 in the cloud could not be read, so the one on this device was kept")
                      .arg(MergeNotices::fieldLabel(field)));
    };
    QVariantMap readable = data;
    const QVariantMap heldFields = held.toMap();
    // Walks the fields the held profile writes out, so a cloud field unknown to ShopProfile is not
    // examined and raises no notice.
    for (auto it = heldFields.cbegin(); it != heldFields.cend(); ++it) {
        const QVariant v = data.value(it.key());
        // An absent field passes as absent: it is not filled in from this device, or a value
        // removed in the cloud would come back. Only one that is present but not text, such as a
        // shop name stored as a number, takes the held value.
        if (MapReader::isAbsent(v) || isText(v))
            continue;
        readable.insert(it.key(), it.value());
        keptHere(it.key());
    }
    ShopProfile profile = ShopProfile::fromMap(readable);
    const QString folder = QStringLiteral("profile");
    profile.localLogoPath = co_await _resolveImage(profile.logoUrl, held.logoUrl, held.localLogoPath, folder,
                                                   QStringLiteral("logo"),
                                                   QStringLiteral("Sync: Downloading/Refreshing logo..."));
    profile.localSignaturePath = co_await _resolveImage(profile.signatureUrl, held.signatureUrl,
                                                        held.localSignaturePath, folder, QStringLiteral("signature"),
                                                        QStringLiteral("Sync: Downloading/Refreshing signature..."));
    // The image downloads may have outlasted the account, and the files written below belong to
    // whichever account is current.
    ensureAccount(uid);
    // Files already holding what the cloud has are left as they are.
    const QString text =
        QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(profile.toMap())).toJson(QJsonDocument::Compact));
    // QJsonObject keeps its keys sorted, so an unchanged profile gives the same compact text and
    // no write. With no file yet, the empty optional differs from any text and the file is made.
    if (AccountStorage::getProfileJson() != text)
        AccountStorage::setProfileJson(text);

    const QVariant format = data.value(QStringLiteral("defaultPrintFormat"));
    // Three cases change nothing: an absent format, an empty one and one equal to the stored
    // value. Only a format present in another kind is reported as kept.
    if (isText(format) && !format.toString().isEmpty() && AccountStorage::getDefaultPrintFormat() != format.toString())
        AccountStorage::setDefaultPrintFormat(format.toString());
    else if (!MapReader::isAbsent(format) && !isText(format))
        keptHere(QStringLiteral("defaultPrintFormat"));
    const QVariant favorites = data.value(QStringLiteral("favoriteBillTypes"));
    // Either list type is taken, as the value's type depends on how the map was built.
    if (favorites.typeId() == QMetaType::QVariantList || favorites.typeId() == QMetaType::QStringList) {
        QStringList names;
        for (const QVariant &name : favorites.toList())
            names.append(name.toString());
        // An empty list in the cloud clears the favourites here, whereas an absent field leaves
        // them as they are.
        if (AccountStorage::getFavoriteBillTypes() != names)
            AccountStorage::setFavoriteBillTypes(names);
    } else if (!MapReader::isAbsent(favorites)) {
        keptHere(QStringLiteral("favoriteBillTypes"));
    }
}

QCoro::Task<> SyncService::_fetchProfile(const QString &uid)
{
    const QString deviceId = DeviceUtils::getUniqueId();
    const std::optional<FirestoreDocument> document =
        co_await FirestoreClient::fetchDocument(QStringLiteral("users/") + uid + QStringLiteral("/profile/shop"));
    ensureAccount(uid);
    // An account without a profile document keeps what is stored here, and no completion is
    // announced.
    if (!document)
        co_return;
    if (!document->error.isEmpty()) {
        // The document came but could not be read as a whole, so it is logged and the stored
        // profile stays untouched.
        _logBadDocument(QStringLiteral("profile"), QStringLiteral("shop"), document->error);
        co_return;
    }
    try {
        co_await _applyProfileDocument(document->fields, document->updateTimeText, deviceId, uid);
    } catch (const AccountChangedError &) {
        // Passed on so that the pull ends; the catch below would log it as a bad document and let
        // the sync go on under another account.
        throw;
    } catch (...) {
        _logBadDocument(QStringLiteral("profile"), QStringLiteral("shop"));
        co_return;
    }
    // Also reached when the document was this device's own write and nothing was stored.
    _notifySyncComplete(QStringLiteral("profile"));
}
