#include "services/sync/pull_pipeline.h"

#include "services/sync/account_guard.h"

#include "models/map_reader.h"
#include "platform/log.h"
#include "services/storage/database_helper.h"
#include "services/storage/pulled_rows_table.h"
#include "services/sync/record_codecs.h"
#include "services/sync/collections.h"
#include "services/sync/delete_losses.h"
#include "services/sync/local_changes.h"
#include "services/sync/merge_notices.h"
#include "services/sync/own_payments.h"
#include "services/sync/own_writes.h"
#include "services/sync/store_work.h"
#include "services/sync/tax_invoice_copies.h"
#include "services/sync/sync_notices.h"
#include "services/sync/sync_service.h"
#include "services/sync/told_once.h"
#include "utils/device_utils.h"

#include <QCoro/QCoroTimer>

#include <algorithm>

namespace {
// Loops that go through records without writing turn the event loop this often.
constexpr qint64 kPullLoopMs = 20;
// A slice of the rows removeGone deletes takes about this long before the loop turns.
constexpr qint64 kRemoveSliceMs = 35;
// Local rows the deletion pass reads at once.
constexpr int kLinkPage = 1000;

// A document's "date" as milliseconds; none when it has no readable one.
std::optional<qint64> pulledDateOf(const FirestoreDocument &document)
{
    const QVariant v = document.fields.value(QStringLiteral("date"));
    const QDateTime d = v.typeId() == QMetaType::QDateTime ? v.toDateTime() : QDateTime();
    return d.isValid() ? std::optional<qint64>(d.toMSecsSinceEpoch()) : std::nullopt;
}

// The record's key: its key field when that holds text, else the document's id.
QString pulledKeyOf(const FirestoreDocument &document, const QString &keyField)
{
    const QVariant v = document.fields.value(keyField);
    if (MapReader::isText(v) && !v.toString().isEmpty())
        return v.toString();
    return document.id;
}
} // namespace

PullPipeline::PullPipeline(PullHost &host, LocalChanges &changes, SyncNotices &notices, KhataOrphans &orphans)
    : m_host(host), m_changes(changes), m_notices(notices), m_orphans(orphans)
{
}

QCoro::Task<> PullPipeline::pull(const CollectionSpec &collection, QString uid)
{
    return collection.pull(*this, std::move(uid));
}

PullPipeline::Context PullPipeline::start(const CollectionSpec &collection) const
{
    Context context;
    context.deviceId = DeviceUtils::getUniqueId();
    const QStringList pending = m_changes.pendingDeletes(collection.name);
    context.pendingDeletes = QSet<QString>(pending.begin(), pending.end());
    return context;
}

void PullPipeline::endAccount()
{
    m_pulledBeside.clear();
    m_pulledThrough.clear();
    m_deletionsPrunedAt = QDateTime();
    m_pruneBefore = QDateTime();
}

QCoro::Task<> PullPipeline::turn(QString uid)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    AccountGuard::check(uid);
}

QCoro::Task<> PullPipeline::turnWhenDue(QElapsedTimer &clock, QString uid)
{
    if (clock.isValid() && clock.elapsed() < kPullLoopMs)
        co_return;
    co_await turn(std::move(uid));
    clock.start();
}

void PullPipeline::decodeLeniently(const CollectionSpec &collection, const QString &key, const QVariantMap &fields,
                                   const std::function<void(const QVariantMap &)> &decode)
{
    const QString entity = collection.name;
    // Told once per version of the document, however often a sync meets it again.
    const QString version = ToldOnce::versionOf(fields);
    const auto told = [&](const QVariantMap &readable, const QString &field, bool passedOver) {
        Log::line(QStringLiteral("Sync: %1 %2: field %3 of an unexpected kind").arg(entity, key, field));
        m_notices.once(entity + QLatin1Char('/') + key + QStringLiteral(": ") + field, version,
                       LenientFields::notice(entity, readable, field, passedOver));
    };
    try {
        const LenientFields::Outcome read = LenientFields::read(entity, fields, decode);
        for (const QString &field : read.setAside)
            told(read.readable, field, false);
    } catch (const LenientFields::PassedOver &e) {
        told(fields, e.field(), true);
        throw;
    }
}

QCoro::Task<QList<PullPipeline::Pulled>> PullPipeline::select(QList<FirestoreDocument> &documents,
                                                              const CollectionSpec &collection, Context &context,
                                                              QString uid, bool newestFirst)
{
    const QString keyField = collection.keyColumn;
    // Records keyed by their own id (items, customers) judge their own writes one by one.
    const bool ownWritesHere = keyField == QLatin1String("remoteId");
    QList<Pulled> chosen;
    chosen.reserve(documents.size());
    QHash<QString, QVariantMap> own; // of the documents, this device's writes are passed over
    QElapsedTimer clock;
    for (FirestoreDocument &document : documents) {
        co_await turnWhenDue(clock, uid);
        if (document.known) {
            // Held here as the cloud has it: its key is its id, as when it was kept.
            context.seen.insert(document.id);
            continue;
        }
        if (!document.error.isEmpty()) {
            // Its own key field is unreadable: the document id stands for it.
            context.seen.insert(document.id);
            logBadDocument(collection, document.id, document.error);
            continue;
        }
        const QString key = pulledKeyOf(document, keyField);
        context.seen.insert(key);
        // Edits of such a record would go to another document than the one it came from.
        if (key != document.id) {
            context.seen.insert(document.id);
            m_notices.skipped(document.path.section(QLatin1Char('/'), -2, -2), document.id,
                              QStringLiteral("its %1 is \"%2\", not its document id").arg(keyField, key),
                              ToldOnce::versionOf(document.fields));
            continue;
        }
        if (context.pendingDeletes.contains(key))
            continue;
        if (ownWritesHere)
            own.insert(key, document.fields);
        chosen.append(Pulled{&document, key, newestFirst ? pulledDateOf(document) : std::nullopt});
    }
    if (ownWritesHere) {
        const QSet<QString> unseen = OwnWrites::unseen(collection.name, own, context.deviceId);
        if (!unseen.isEmpty()) {
            const QSet<QString> held =
                PulledRowsTable::heldRemoteIds(collection.name, QStringList(unseen.cbegin(), unseen.cend()));
            chosen.removeIf([&held](const Pulled &pulled) { return held.contains(pulled.key); });
        }
    }
    // Newest date first; documents without a readable date keep their place after the others.
    if (newestFirst)
        std::stable_sort(chosen.begin(), chosen.end(), [](const Pulled &a, const Pulled &b) {
            if (!a.date || !b.date)
                return a.date && !b.date;
            return *a.date > *b.date;
        });
    co_return chosen;
}

QStringList PullPipeline::keysOf(const QList<Pulled> &chosen)
{
    QStringList keys;
    keys.reserve(chosen.size());
    for (const Pulled &pulled : chosen)
        keys.append(pulled.key);
    return keys;
}

void PullPipeline::logBadDocument(const CollectionSpec &collection, const QString &documentId)
{
    logBadDocument(collection, documentId, Log::currentExceptionText());
}

void PullPipeline::logBadDocument(const CollectionSpec &collection, const QString &documentId, const QString &reason)
{
    Log::error(QStringLiteral("Sync: Skipping %1 document %2").arg(collection.logKind, documentId), reason);
}

QCoro::Task<bool> PullPipeline::deleteUnseen(QString uid, const CollectionSpec &collection, const SeenKeys &seen,
                                             std::function<void(qint64)> remove)
{
    DatabaseHelper &db = DatabaseHelper::instance();
    const QString entity = collection.name;
    QList<qint64> unseen;
    QElapsedTimer clock;
    for (std::optional<qint64> after;;) {
        co_await turnWhenDue(clock, uid);
        // Read in the storage worker: while a pull's writes keep the disk busy, a read of pages
        // not in memory can wait on it for a tenth of a second.
        QList<DatabaseHelper::SyncLink> page;
        co_await StoreWork::run(uid, [&] { page = db.syncLinks(entity, after, kLinkPage); });
        for (const DatabaseHelper::SyncLink &link : page) {
            if (!seen.contains(link.remoteId))
                unseen.append(link.id);
        }
        if (page.size() < kLinkPage)
            break;
        after = page.last().id;
    }
    QStringList waiting;
    db.transaction([&] {
        for (const qint64 id : std::as_const(unseen)) {
            // As it is now: the user may have edited or deleted it while the loop turned.
            const std::optional<DatabaseHelper::SyncLink> link = db.syncLink(entity, id);
            if (!link || link->remoteId.isEmpty() || seen.contains(link->remoteId))
                continue;
            if (link->syncState != CloudFields::kSynced) {
                waiting.append(link->remoteId);
                continue;
            }
            Log::line(QStringLiteral("Sync: Deleting %1 %2 (not found on remote)").arg(collection.logKind).arg(id));
            remove(id);
            SyncCopies::remove(entity, link->remoteId);
        }
    });
    co_return SyncCopies::updateTimes(entity, waiting).isEmpty();
}

QCoro::Task<> PullPipeline::removeGone(QString uid, const CollectionSpec &collection, QStringList ids,
                                       std::function<void(const QVariant &)> remove)
{
    DatabaseHelper &db = DatabaseHelper::instance();
    const QString entity = collection.name;
    QElapsedTimer clock;
    bool stayed = false;
    for (qsizetype next = 0; next < ids.size();) {
        co_await turn(uid);
        clock.start();
        db.transaction([&] {
            while (next < ids.size() && clock.elapsed() < kRemoveSliceMs) {
                const QString &id = ids.at(next++);
                const std::optional<PulledRowsTable::Link> row = PulledRowsTable::linkOf(entity, collection.keyColumn, id);
                if (!row)
                    continue;
                // A row with unpushed changes stays: its push finds the document gone.
                if (!row->syncState.isNull() && row->syncState.toString() != CloudFields::kSynced) {
                    stayed = true;
                    continue;
                }
                Log::line(QStringLiteral("Sync: Deleting %1 %2 (deleted on another device)").arg(collection.logKind, id));
                remove(row->id);
                SyncCopies::remove(entity, id);
            }
        });
    }
    // Until its push settles it, the next pull compares the names again.
    if (stayed)
        noteKeysChecked(entity, QDateTime());
}

void PullPipeline::noteLostToDeletes(const CollectionSpec &collection, const Listing &listing)
{
    const QString entity = collection.name;
    for (const QString &id : listing.removed) {
        const auto seen = listing.seenTimes.constFind(id);
        if (seen == listing.seenTimes.constEnd())
            continue;
        const std::optional<KeptCopy> copy = SyncCopies::get(entity, id);
        if (!copy)
            continue;
        const QString lost = DeleteLosses::toldHere(entity, id, MergeNotices::recordName(entity, copy->fields), *seen);
        // Told once: what is still to send here is told when its push finds the record gone.
        OwnPayments::forget(entity, id);
        DeleteLosses::forget(entity, id);
        // A tax invoice's copy: told of the tax invoice.
        if (!lost.isEmpty() && !TaxInvoiceCopies::isCopyDocument(entity, copy->fields))
            m_notices.change(SyncNotices::eventKey(entity + QLatin1Char('/') + id, QStringLiteral("lost to a delete"), *seen),
                             lost);
    }
}

void PullPipeline::changedBeside(const CollectionSpec &collection)
{
    for (const QString &other : collection.alsoChanges)
        m_pulledBeside.insert(other);
}

void PullPipeline::completed(const CollectionSpec &collection)
{
    m_pulledThrough.insert(collection.name);
    m_host.pullCompleted(collection.name);
    for (const QString &beside : std::exchange(m_pulledBeside, {}))
        m_host.pullCompleted(beside);
}
