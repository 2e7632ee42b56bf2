#pragma once

// The two ways a collection's records go up, shared by the collections' push routines: plain
// records in batches of conditional writes, records with one picture one at a time.
//
// A record can change locally while its push waits for the cloud. Records are read afresh
// when their turn comes, and every save after a wait first checks that the row is still the
// one that went up; a changed row is left as the user's write made it (unsynced, flag set)
// and goes up with the next push.
#include "cloud/firestore_client.h"
#include "services/sync/account_guard.h"
#include "services/sync/sync_notices.h"
#include "models/customer.h"
#include "models/item.h"
#include "models/shop_profile.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/uuid.h"
#include "services/storage/account_storage.h"
#include "services/storage/database_helper.h"
#include "services/sync/record_codecs.h"
#include "services/sync/collections.h"
#include "services/sync/picture_hash.h"
#include "services/sync/sync_service.h"
#include "services/sync/told_once.h"
#include "services/sync/tracked_writer.h"
#include "utils/device_utils.h"
#include "utils/optional_text.h"

#include <QCoro/QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <functional>
#include <optional>

namespace PushKinds {

using CloudFields::kSynced;
inline const QString kUpdated = QStringLiteral("updated");

using OptionalText::present;

inline QString logText(const std::optional<QString> &v) { return v ? *v : QStringLiteral("null"); }

inline QString msNow() { return QString::number(Clock::nowMs()); }

// Functors handed to the routines below are named locals: GCC 12 destroys the captures of a
// lambda written inside a co_await expression twice.
using Upload = std::function<QCoro::Task<std::optional<QString>>(std::optional<QString> path, QString folder, QString name)>;

// Sets columns of one row by its local id; the rest of the row stays as it is.
inline void setColumns(const QString &table, qint64 id, const QVariantMap &values)
{
    DatabaseHelper::instance().update(table, values, QStringLiteral("id = ?"), {id});
}

// The profile in shop_profile.json, nothing when the file is empty; throws when it cannot be read.
inline std::optional<ShopProfile> readProfile()
{
    const std::optional<QString> text = AccountStorage::getProfileJson();
    if (!text)
        return std::nullopt;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &err);
    if (err.error != QJsonParseError::NoError)
        throw AppError(QStringLiteral("Shop profile: ") + err.errorString());
    if (!doc.isObject())
        throw AppError(QStringLiteral("Shop profile: not a JSON object"));
    return ShopProfile::fromMap(doc.object().toVariantMap());
}

// Files uploaded for a record whose push was given up: nothing refers to them any more.
inline void dropUploads(const QStringList &urls)
{
    for (const QString &u : urls)
        SyncService::instance().queueStorageDelete(u);
}

// ---- Invoices, estimates, khata entries ----------------------------------------------------

template <typename Record>
struct PlainKind {
    QString entity; // collection and table
    QString noun;   // "invoice", in log lines
    std::function<QList<qint64>()> waitingIds;                    // records not synced, in key order
    std::function<QList<Record>(const QList<qint64> &)> readMany; // the rows with these keys
    std::function<QVariantMap(const Record &)> document;
    std::function<Record(const QVariantMap &, const QString &)> fromDocument; // a merged document
    std::function<void(const Record &)> store;                                 // updates the row by id
    std::function<void(const Record &, const QVariantMap &)> remove; // deleted on another device (its kept copy)
    std::function<QString(const Record &)> describe;                 // "Bill 001", to the user
    // A row edited while its merged write was out (the row now, the document sent, what the
    // cloud holds): the edit stays, laid on what the cloud holds. Empty: nothing to carry.
    std::function<void(const Record &, const QVariantMap &, const QVariantMap &)> rebase;
};

// Writes go up in batches; each write of a batch succeeds or fails alone, and the local
// bookkeeping of a batch is one transaction.
template <typename Record>
QCoro::Task<> pushPlain(QString uid, PlainKind<Record> kind)
{
    if (uid.isEmpty())
        co_return;
    DatabaseHelper &db = DatabaseHelper::instance();
    const QList<qint64> ids = kind.waitingIds();
    const QString device = DeviceUtils::getUniqueId();
    QStringList refused;
    for (qsizetype start = 0; start < ids.size(); start += FirestoreClient::kMaxBatchWrites) {
        // Read when the batch's turn comes: the earlier batches gave the user time to edit
        // or delete.
        QList<Record> batch;
        for (const Record &r : kind.readMany(ids.mid(start, FirestoreClient::kMaxBatchWrites))) {
            if (r.id && r.syncState != kSynced)
                batch.append(r);
        }
        if (batch.isEmpty())
            continue;
        // The id names the document, so it is kept locally before anything goes up: a write
        // that fails is retried on the same document.
        db.transaction([&] {
            for (Record &r : batch) {
                if (!present(r.remoteId)) {
                    r.remoteId = Uuid::v4();
                    setColumns(kind.entity, *r.id, {{QStringLiteral("remoteId"), *r.remoteId}});
                }
            }
        });
        // A record pulled under an id no document can have stays here, and costs only itself.
        batch.removeIf([&kind](const Record &r) {
            if (CloudFields::isDocumentId(*r.remoteId))
                return false;
            SyncService::instance().syncNotices().skipped(kind.entity, *r.remoteId, QStringLiteral("not a cloud document id"),
                                     ToldOnce::versionOf(kind.document(r)));
            return true;
        });
        if (batch.isEmpty())
            continue;
        QList<QPair<QString, QVariantMap>> documents;
        for (const Record &r : std::as_const(batch)) {
            QVariantMap doc = kind.document(r);
            doc.insert(QStringLiteral("lastUpdatedBy"), device);
            documents.append({*r.remoteId, doc});
        }
        // The rows follow their answered writes in the transaction that keeps the cloud's
        // copies. A row that changed while its batch was out stays as the user's write left it
        // (unsynced) and goes up with the next push.
        const TrackedWriter::Bookkeep bookkeep = [&](const QList<qsizetype> &written,
                                                   const QList<TrackedResult> &results) {
            QList<qint64> keys;
            for (qsizetype i : written)
                keys.append(*batch.at(i).id);
            QHash<qint64, Record> now;
            for (const Record &r : kind.readMany(keys))
                now.insert(*r.id, r);
            for (qsizetype i : written) {
                const Record &r = batch.at(i);
                const TrackedResult &result = results.at(i);
                const auto found = now.constFind(*r.id);
                if (found == now.constEnd())
                    continue;
                if (!(*found == r)) {
                    if (result.merged && kind.rebase)
                        kind.rebase(*found, documents.at(i).second, result.fields);
                    continue;
                }
                if (result.merged) {
                    Record merged = kind.fromDocument(result.fields, *r.remoteId);
                    merged.id = r.id;
                    kind.store(merged);
                } else {
                    setColumns(kind.entity, *r.id, {{QStringLiteral("syncState"), kSynced}});
                }
            }
        };
        const QList<TrackedResult> results = co_await TrackedWriter::write(uid, kind.entity, documents, bookkeep);
        // The rows of records another device deleted, read afresh.
        QList<qint64> gone;
        for (qsizetype i = 0; i < batch.size(); ++i) {
            if (results.at(i).kind == TrackedResult::Gone)
                gone.append(*batch.at(i).id);
        }
        QHash<qint64, Record> now;
        if (!gone.isEmpty()) {
            for (const Record &r : kind.readMany(gone))
                now.insert(*r.id, r);
        }
        // A batch the cloud took whole has nothing left to do here: no transaction that would
        // wait on the window's thread for the storage worker's write lock.
        const bool allTaken = std::all_of(results.cbegin(), results.cend(), [](const TrackedResult &result) {
            return result.kind == TrackedResult::Written;
        });
        if (allTaken)
            continue;
        db.transaction([&] {
            for (qsizetype i = 0; i < batch.size(); ++i) {
                const Record &r = batch.at(i);
                const TrackedResult &result = results.at(i);
                const auto found = now.constFind(*r.id);
                if (result.kind == TrackedResult::Gone) {
                    // A delete and an edit made apart end as the delete, on every device.
                    if (found != now.constEnd()) {
                        kind.remove(*found, result.fields);
                        SyncService::instance().syncNotices().lostToDelete(kind.entity, *r.remoteId, kind.describe(*found), result.fields,
                                                      kind.document(*found), result.deletedFrom);
                    }
                    continue;
                }
                if (result.tooLarge) {
                    // It stays here, named once per change of it, and costs only itself.
                    if (!result.toldBefore)
                        SyncService::instance().syncNotices().tooLarge(kind.describe(r), result.storedBytes);
                } else if (result.kind == TrackedResult::Failed) {
                    Log::line(QStringLiteral("Sync: Error pushing %1 %2: %3").arg(kind.noun, *r.remoteId, result.error));
                    refused.append(result.error);
                }
            }
        });
    }
    // Refused records keep the flag set and fail the pass, as a refused single write does.
    if (!refused.isEmpty())
        throw AppError(QStringLiteral("The cloud refused %1 of %2 %3: %4")
                           .arg(refused.size())
                           .arg(ids.size())
                           .arg(kind.entity, refused.first()));
    SyncService::instance().markDirty(kind.entity, false);
}

// Keys and rows of a kind read one record at a time (kinds with few records).
template <typename Record, typename ReadAll>
std::function<QList<qint64>()> waitingAmong(ReadAll readAll)
{
    return [readAll] {
        QList<qint64> ids;
        for (const Record &r : readAll()) {
            if (r.id && r.syncState != kSynced)
                ids.append(*r.id);
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    };
}

template <typename Record>
std::function<QList<Record>(const QList<qint64> &)> oneByOne(std::optional<Record> (DatabaseHelper::*read)(qint64))
{
    return [read](const QList<qint64> &ids) {
        QList<Record> out;
        for (qint64 id : ids) {
            if (std::optional<Record> r = (DatabaseHelper::instance().*read)(id))
                out.append(*r);
        }
        return out;
    };
}

// ---- Customers and items -------------------------------------------------------------------

// A record kind with one picture: a local path and its download URL.
template <typename Record>
struct PicturedKind {
    QString entity;   // "customers"
    QString noun;     // "customer", in log lines
    QString urlField; // "photoUrl"
    QString base64Field; // "photoBase64", the legacy picture field
    std::optional<QString> Record::*path;
    std::optional<QString> Record::*url;
    QString Record::*label; // the name shown in log lines
    std::function<QList<Record>()> readAll;
    std::function<std::optional<Record>(const QString &id)> read;
    std::function<void(const Record &)> save;
    std::function<QVariantMap(const Record &)> document;
    std::function<Record(const QVariantMap &, const QString &)> fromDocument; // a merged document
    std::function<void(const QString &id)> remove;                            // deleted on another device
};

// The row to keep after a write: the merge when there was one (this device's files stay),
// and an item's stock as the cloud now counts it.
template <typename Record>
Record settled(const PicturedKind<Record> &kind, const Record &sent, const TrackedResult &result)
{
    Record r = sent;
    if (result.merged) {
        r = kind.fromDocument(result.fields, sent.id);
        r.*kind.path = sent.*kind.path;
        r.*kind.url = sent.*kind.url;
    }
    if constexpr (std::is_same_v<Record, Item>) {
        const QVariant stock = result.fields.value(QStringLiteral("stockQuantity"));
        if (stock.canConvert<double>() && !stock.isNull())
            r.stockQuantity = stock.toDouble();
    }
    return r;
}

// Pushes the kind's waiting records one by one, each write tracked. The flag clears when every
// record went up or none is left. Nothing when there are no records at all; otherwise whether
// any selected record failed.
template <typename Record>
QCoro::Task<std::optional<bool>> pushPictured(QString uid, PicturedKind<Record> kind, Upload upload)
{
    const QList<Record> records = kind.readAll();
    if (records.isEmpty()) {
        // An empty collection (its last record deleted) has nothing left to send either.
        SyncService::instance().markDirty(kind.entity, false);
        co_return std::nullopt;
    }
    const QString device = DeviceUtils::getUniqueId();
    auto selected = [&kind](const Record &r) {
        return r.syncState != kSynced || (present(r.*kind.path) && !present(r.*kind.url));
    };
    QList<Record> waiting;
    for (const Record &r : records) {
        if (selected(r))
            waiting.append(r);
    }
    if (!waiting.isEmpty())
        Log::line(QStringLiteral("Pushing %1 %2 to Firestore...").arg(waiting.size()).arg(kind.entity));

    const QString nounTitle = kind.noun.left(1).toUpper() + kind.noun.mid(1);
    bool anyFailed = false;
    for (const Record &listed : waiting) {
        const QString id = listed.id;
        if (!CloudFields::isDocumentId(id)) {
            SyncService::instance().syncNotices().skipped(kind.entity, id, QStringLiteral("not a cloud document id"),
                                     ToldOnce::versionOf(kind.document(listed)));
            continue;
        }
        std::optional<Record> record = kind.read(id);
        if (!record || !selected(*record))
            continue;
        bool failed = false;
        bool pictureWaits = false;

        // Image step. A URL without a local file is a download that failed here (a removed
        // picture loses both, and its holder queues the file's delete): it stays as it is.
        const std::optional<QString> path = (*record).*kind.path;
        const std::optional<QString> url = (*record).*kind.url;
        // The hash of the bytes behind the URL the document names (kept with it).
        QVariant pictureHash;
        if (present(path) && !present(url)) {
            Log::line(QStringLiteral("Uploading image for %1: %2").arg(kind.noun, (*record).*kind.label));
            const std::optional<QString> hash = PictureHash::ofFile(*path);
            const std::optional<QString> uploaded = co_await upload(path, kind.entity, id + QLatin1Char('_') + msNow());
            AccountGuard::check(uid);
            if (!uploaded) {
                Log::line(QStringLiteral("%1 image upload failed for %2").arg(nounTitle, id));
                pictureWaits = true;
                SyncService::instance().syncNotices().pictureUpload(kind.entity, id, false, ToldOnce::versionOf(kind.document(*record)));
            } else {
                if (kind.read(id) != record) {
                    dropUploads({*uploaded}); // changed while uploading: goes up next time
                    anyFailed = true;
                    continue;
                }
                SyncService::instance().syncNotices().pictureUpload(kind.entity, id, true, QString());
                if (hash)
                    pictureHash = *hash;
                Record withUrl = *record;
                withUrl.*kind.url = *uploaded;
                Log::line(QStringLiteral("Upload success: ") + Log::url(*uploaded));
                kind.save(withUrl);
                record = kind.read(id);
            }
        }
        if (!record) {
            anyFailed = true;
            continue;
        }

        QVariantMap doc = kind.document(*record);
        doc.insert(QStringLiteral("lastUpdatedBy"), device);
        const QString hashField = collection(kind.entity).picture->hashField;
        if (!present((*record).*kind.url)) {
            doc.insert(hashField, QVariant()); // no picture in the cloud
        } else if (pictureHash.isNull()) {
            // The URL the cloud already has: its hash stays as last exchanged.
            const std::optional<KeptCopy> kept = SyncCopies::get(kind.entity, id);
            const QVariant keptHash = kept ? kept->fields.value(hashField) : QVariant();
            if (!keptHash.isNull() && kept->fields.value(kind.urlField).toString() == *((*record).*kind.url))
                doc.insert(hashField, keptHash);
        } else {
            doc.insert(hashField, pictureHash);
        }
        // The other fields go up; the cloud's picture fields stay until the upload succeeds.
        if (pictureWaits) {
            for (const QString &field : {kind.urlField, QStringLiteral("hasImage"), kind.base64Field, hashField})
                doc.remove(field);
        }
        Log::line(QStringLiteral("Saving %1 to Firestore: %2, hasImage: %3, %4: %5")
                      .arg(kind.noun, id,
                           doc.value(QStringLiteral("hasImage")).toBool() ? QStringLiteral("true")
                                                                           : QStringLiteral("false"),
                           kind.urlField, Log::url(logText((*record).*kind.url))));
        try {
            // The row follows the answered write in the transaction that keeps the cloud's copy.
            bool changedMeanwhile = false;
            const TrackedWriter::Bookkeep bookkeep = [&](const QList<qsizetype> &,
                                                       const QList<TrackedResult> &results) {
                const TrackedResult &result = results.at(0);
                const std::optional<Record> current = kind.read(id);
                if (current == record) {
                    Record done = settled(kind, *record, result);
                    done.syncState = kSynced; // a waiting picture is found by its missing URL
                    kind.save(done);
                    return;
                }
                changedMeanwhile = true; // goes up next time
                if constexpr (std::is_same_v<Record, Item>) {
                    // Other devices' sales the write brought back count in the edited row too.
                    if (current) {
                        const Record cloud = settled(kind, *record, result);
                        kind.save(current->withStockQuantity(current->stockQuantity + cloud.stockQuantity
                                                             - record->stockQuantity));
                    }
                }
            };
            const TrackedResult result = co_await TrackedWriter::writeOne(uid, kind.entity, id, doc, bookkeep);
            if (result.kind == TrackedResult::Gone) {
                // A delete and an edit made apart end as the delete, on every device.
                kind.remove(id);
                SyncService::instance().syncNotices().lostToDelete(kind.entity, id, nounTitle + QLatin1Char(' ') + (*record).*kind.label,
                                              result.fields, doc, result.deletedFrom);
                continue;
            }
            if (result.kind == TrackedResult::Failed)
                throw AppError(result.error);
            failed = changedMeanwhile;
        } catch (const AccountChangedError &) {
            throw;
        } catch (...) {
            const QString error = Log::currentExceptionText();
            Log::error(QStringLiteral("Sync: Error pushing %1 %2").arg(kind.noun, id), error);
            SyncService::instance().syncNotices().refused(kind.entity, error);
            failed = true;
        }
        anyFailed = anyFailed || failed || pictureWaits;
    }
    if (!anyFailed)
        SyncService::instance().markDirty(kind.entity, false);
    co_return anyFailed;
}

// The kind's fields and row access; the routine adds how rows are saved and documents built.
template <typename Record>
PicturedKind<Record> picturedKind(const QString &entity, const QString &noun, const QString &urlField,
                                  std::optional<QString> Record::*path, std::optional<QString> Record::*url,
                                  QString Record::*label, std::function<QList<Record>()> readAll,
                                  std::optional<QVariantMap> (DatabaseHelper::*row)(const QString &),
                                  Record (*fromRow)(const QVariantMap &))
{
    PicturedKind<Record> k;
    k.entity = entity;
    k.noun = noun;
    k.urlField = urlField;
    k.base64Field = urlField == QLatin1String("photoUrl") ? QStringLiteral("photoBase64") : QStringLiteral("imageBase64");
    k.path = path;
    k.url = url;
    k.label = label;
    k.readAll = std::move(readAll);
    k.read = [row, fromRow](const QString &id) -> std::optional<Record> {
        const std::optional<QVariantMap> found = (DatabaseHelper::instance().*row)(id);
        return found ? std::optional(fromRow(*found)) : std::nullopt;
    };
    return k;
}

} // namespace PushKinds
