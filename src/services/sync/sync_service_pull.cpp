// Pulls of the records with a local integer id and a cloud remote id: invoices, business
// invoices, estimates and khata entries, with the steps every pull shares. A pull works from
// a complete listing of its collection; a document it cannot read is logged and skipped
// (its key still counts as seen), so one bad document never stops the others.
#include "services/sync/record_codecs.h"
#include "services/sync/tax_invoice_copies.h"
#include "services/sync/sync_service.h"
#include "services/sync/sync_notices.h"
#include "services/sync/cloud_tally.h"

#include "cloud/storage_client.h"
#include "models/bill_type_fields.h"
#include "models/map_reader.h"
#include "platform/account_scope.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/sync/cloud_fields.h"
#include "services/sync/lenient_fields.h"
#include "services/sync/merge_notices.h"
#include "services/sync/deletion_records.h"
#include "services/sync/number_clashes.h"
#include "services/sync/free_in_pieces.h"
#include "services/sync/gui_thread_notes.h"
#include "services/sync/sync_copies.h"
#include "services/sync/delete_losses.h"
#include "services/sync/own_payments.h"
#include "services/sync/told_once.h"
#include "services/sync/khata_orphans.h"
#include "services/sync/local_changes.h"
#include "services/sync/own_writes.h"
#include "services/storage/database_helper.h"
#include "services/storage/store_worker.h"
#include "utils/device_utils.h"
#include "utils/image_utils.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <utility>

using namespace MapReader;

namespace {
using CloudFields::kDocument;
constexpr qint64 kMaxImageBytes = 10 * 1024 * 1024;
using CloudFields::kSynced;
using CloudFields::optReal;
using CloudFields::optText;
using CloudFields::real;
using CloudFields::text;

// A slice of the records a pull stores and its commit together take about this long: the
// slice stops storing when what it took so far and what its commit will take (as the last
// commits took per record) reach it. A slice also ends after sliceRecords() records. Then the
// event loop turns. The aim leaves room for a machine busy with other work, which can stretch
// a slice to twice its time and more.
constexpr qint64 kTurnMs = 35;
// What a commit takes per record stored before any commit has told (writing back the bill
// search rows is most of it).
constexpr double kFirstCommitMsPerRecord = 0.15;
// Loops that go through records without writing turn the event loop this often.
constexpr qint64 kSliceMs = 20;
// Local rows the deletion pass reads at once.
constexpr int kLinkPage = 1000;
// The log a pull leaves between two of its checkpoints, in pages (SQLite's own limit).
constexpr int kCheckpointPages = 1000;

// Pages of the bill search index one merge step between slices writes at most: a step takes a
// few milliseconds, well inside a turn.
constexpr int kMergePages = 32;

// While it lives, commits leave the bill search index's merging to the pull, which merges in
// steps between its slices; after end() commits merge again. The setting is written in the
// storage worker, in order with the slices: a write on the GUI thread just after a worker
// checkpoint syncs the log's new header and holds the window.
class PacedSearchMerges {
public:
    PacedSearchMerges() { inWorker(false); }
    ~PacedSearchMerges()
    {
        if (m_ended)
            return;
        try {
            inWorker(true); // a pull cut short: nothing waits for it
        } catch (...) {
            // Opening the database switches it on again.
        }
    }
    PacedSearchMerges(const PacedSearchMerges &) = delete;
    PacedSearchMerges &operator=(const PacedSearchMerges &) = delete;
    // The work that switches merging in commits back on, for the pull to run in the worker.
    std::function<void()> end()
    {
        m_ended = true;
        return switchTo(true);
    }

private:
    static std::function<void()> switchTo(bool on)
    {
        return [on] { DatabaseHelper::instance().setSearchMergesInCommits(on); };
    }
    static void inWorker(bool on) { StoreWorker::run(switchTo(on)); }
    bool m_ended = false;
};

// While it lives, commits leave the write-ahead log alone and a worker thread checkpoints
// beside the pull's slices, when the log it has written is likely to hold about
// kCheckpointPages; at its end worker checkpoints write back what is left before commits
// checkpoint again.
class PacedCheckpoints {
public:
    PacedCheckpoints() { DatabaseHelper::instance().setCheckpointsInCommits(false); }
    ~PacedCheckpoints()
    {
        try {
            DatabaseHelper::instance().handCheckpointsBackToCommits();
        } catch (...) {
            // A connection that cannot take the setting is gone; the next one has it.
        }
    }
    PacedCheckpoints(const PacedCheckpoints &) = delete;
    PacedCheckpoints &operator=(const PacedCheckpoints &) = delete;
    // Called after each slice committed.
    bool due() { return ++m_slices * m_pagesPerSlice >= kCheckpointPages; }
    void run()
    {
        DatabaseHelper &db = DatabaseHelper::instance();
        const int pages = db.lastWorkerCheckpointPages();
        if (!db.startCheckpointInWorker())
            return; // the last one still runs: the next slice asks again
        // What the log held at the last one tells how fast it grows.
        if (m_started && pages > 0)
            m_pagesPerSlice = std::max(1, pages / std::max(1, m_slicesBefore));
        m_slicesBefore = m_slices;
        m_slices = 0;
        m_started = true;
    }

private:
    int m_slices = 0;
    int m_slicesBefore = 0;
    bool m_started = false;
    int m_pagesPerSlice = kCheckpointPages / 4; // a guess until the first checkpoint tells
};

qsizetype &sliceRecords()
{
    static qsizetype records = SyncService::kPullSliceRecords;
    return records;
}

// A document's "date" as milliseconds; none when it has no readable one.
std::optional<qint64> dateOf(const FirestoreDocument &document)
{
    const QVariant v = document.fields.value(QStringLiteral("date"));
    const QDateTime d = v.typeId() == QMetaType::QDateTime ? v.toDateTime() : QDateTime();
    return d.isValid() ? std::optional<qint64>(d.toMSecsSinceEpoch()) : std::nullopt;
}

// Newest date first (as the selection read it); documents without a readable date keep their
// place after the others.
template <typename Pulled>
void sortNewestFirst(QList<Pulled> &chosen)
{
    std::stable_sort(chosen.begin(), chosen.end(), [](const Pulled &a, const Pulled &b) {
        if (!a.date || !b.date)
            return a.date && !b.date;
        return *a.date > *b.date;
    });
}

// The keys among these that rows of the table (of remote ids) hold, asked in slices below
// SQLite's limit on bound values.
QSet<QString> localRemoteIds(const QString &table, const QStringList &keys)
{
    QSet<QString> held;
    constexpr qsizetype kSlice = 400;
    for (qsizetype start = 0; start < keys.size(); start += kSlice) {
        const QStringList slice = keys.mid(start, kSlice);
        const QVariantList args(slice.cbegin(), slice.cend());
        QStringList marks;
        for (qsizetype i = 0; i < slice.size(); ++i)
            marks << QStringLiteral("?");
        DatabaseHelper::instance().forEachRow(
            QStringLiteral("SELECT remoteId FROM %1 WHERE remoteId IN (%2)").arg(table, marks.join(QLatin1Char(','))),
            args, [&held](const QSqlQuery &q) { held.insert(q.value(0).toString()); });
    }
    return held;
}

} // namespace

// ---- Shared steps ------------------------------------------------------------------------

bool SyncService::isDocumentId(const QString &id)
{
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String("..") || id.contains(QLatin1Char('/')))
        return false;
    if (id.startsWith(QLatin1String("__")) && id.endsWith(QLatin1String("__")))
        return false;
    return id.toUtf8().size() <= 1500;
}

void SyncService::_decodeLeniently(const QString &entity, const QString &key, const QVariantMap &fields,
                                   const std::function<void(const QVariantMap &)> &decode)
{
    // Told once per version of the document, however often a sync meets it again.
    const QString version = ToldOnce::versionOf(fields);
    const auto told = [&](const QVariantMap &readable, const QString &field, bool passedOver) {
        Log::line(QStringLiteral("Sync: %1 %2: field %3 of an unexpected kind").arg(entity, key, field));
        _notices->once(entity + QLatin1Char('/') + key + QStringLiteral(": ") + field, version,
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

bool SyncService::_isPlainIdentifier(const QString &id)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return plain.match(id).hasMatch();
}

SyncService::PullContext SyncService::_startPull(const QString &entity, const QString &uid) const
{
    Q_UNUSED(uid); // the pending-delete lists belong to the current account, which is uid's
    PullContext context;
    context.deviceId = DeviceUtils::getUniqueId();
    const QStringList pending = pendingDeletes(entity);
    context.pendingDeletes = QSet<QString>(pending.begin(), pending.end());
    return context;
}

QCoro::Task<SyncService::Listing> SyncService::_listCollection(const QString &uid, const QString &entity,
                                                              FirestoreClient::ListedPage onPage)
{
    const QString owner = uid;
    const QString kind = entity;
    FirestoreClient::KnownDocuments known = [kind](const QHash<QString, QString> &listed) {
        QSet<QString> held;
        const QHash<QString, QString> kept = SyncCopies::updateTimes(kind, listed.keys());
        for (auto it = kept.cbegin(); it != kept.cend(); ++it)
            if (!it.value().isEmpty() && listed.value(it.key()) == it.value())
                held.insert(it.key());
        return held;
    };
    const QString parent = QStringLiteral("users/") + owner;
    Listing listing;
    const FirestoreClient::Tally counted = co_await FirestoreClient::tally(parent, kind, CloudTally::sumField(kind));
    listing.mark = SyncCopies::PullMark{counted.readTime, counted.count};
    ensureAccount(owner);
    const QDateTime now = FirestoreValue::parseTimestamp(counted.readTime);
    const std::optional<SyncCopies::PullMark> last = SyncCopies::pullMark(kind);
    const QDateTime since = last ? FirestoreValue::parseTimestamp(last->readTime) : QDateTime();
    if (since.isValid()) {
        FirestoreQuery changed;
        changed.parentPath = parent;
        changed.collectionId = kind;
        changed.where.append({QStringLiteral("updatedAt"), QStringLiteral("GREATER_THAN_OR_EQUAL"), since});
        QList<FirestoreDocument> documents = co_await FirestoreClient::runQuery(changed);
        ensureAccount(owner);
        // Other devices' deletions since leave records of themselves; this device's own are
        // off the mark's count already.
        const QString device = DeviceUtils::getUniqueId();
        QList<FirestoreDocument> deletions = co_await DeletionRecords::since(owner, kind, since);
        ensureAccount(owner);
        qint64 deleted = 0;
        for (const FirestoreDocument &d : deletions) {
            if (d.fields.value(QStringLiteral("deletedBy")).toString() == device)
                continue;
            listing.removed.append(d.fields.value(QStringLiteral("documentId")).toString());
            listing.seenTimes.insert(listing.removed.constLast(), d.fields.value(QStringLiteral("seenUpdateTime")).toString());
            // One made since as well was never in the mark's count.
            if (d.createTime > since && !DeletionRecords::madeAfter(d, since.toMSecsSinceEpoch()))
                ++deleted;
        }
        co_await freeInPieces(std::move(deletions));
        ensureAccount(owner);
        // Every document made since carries its time, and every deletion leaves its record, so
        // the count says whether any went without one (a writer that leaves none); the names
        // then tell which.
        const qint64 made = std::count_if(documents.cbegin(), documents.cend(),
                                          [&since](const FirestoreDocument &d) { return d.createTime > since; });
        const bool balanced = counted.count == last->documents + made - deleted;
        QHash<QString, QString> times;
        for (const FirestoreDocument &d : std::as_const(documents))
            times.insert(d.id, d.updateTimeText);
        const QSet<QString> held = known(times);
        for (FirestoreDocument &d : documents) {
            if (held.contains(d.id)) {
                d.known = true;
                d.fields.clear();
            }
        }
        // The count alone misses a delete that left no record beside an add: the figures tell.
        const bool compared = co_await _compareKeys(owner, kind, now, documents, listing.removed, counted,
                                                    _keyCheckDue(kind, now));
        // Nothing came and nothing went: the pull leaves off where the last one did (unless the
        // names showed a change, which they do as of the count). After a deletion it goes on
        // from the count, so the next one reads no record twice.
        if (balanced && documents.isEmpty() && listing.removed.isEmpty() && !compared)
            listing.mark = *last;
        listing.documents = std::move(documents);
        listing.whole = false;
        co_return listing;
    }
    listing.documents =
        co_await FirestoreClient::listDocuments(parent + QLatin1Char('/') + kind, 300, std::move(known), {}, std::move(onPage));
    ensureAccount(owner); // what follows writes the local store
    // A whole listing tells what the names would.
    if (now.isValid())
        _noteKeysChecked(kind, now);
    co_return listing;
}

void SyncService::setPullSlice(qsizetype records) { sliceRecords() = qMax<qsizetype>(1, records); }

QCoro::Task<> SyncService::_turn(QString uid)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    ensureAccount(uid);
}

QCoro::Task<> SyncService::_turnWhenDue(QElapsedTimer &clock, QString uid)
{
    if (clock.isValid() && clock.elapsed() < kSliceMs)
        co_return;
    co_await _turn(std::move(uid));
    clock.start();
}

QCoro::Task<> SyncService::_storeInSlices(QString uid, QString entity, QString kind, QStringList keys,
                                          std::function<void(qsizetype)> store)
{
    DatabaseHelper &db = DatabaseHelper::instance();
    PacedCheckpoints checkpoints;
    // Only around stores: a pull with nothing new writes nothing.
    std::optional<PacedSearchMerges> merges;
    if (!keys.isEmpty())
        merges.emplace();
    double commitMsPerRecord = kFirstCommitMsPerRecord;
    for (qsizetype next = 0; next < keys.size();) {
        co_await _turn(uid);
        // Deletes the user made while the loop turned.
        _changes->takeRecordedCloudDeletes();
        const QStringList pending = pendingDeletes(entity);
        const QSet<QString> deleted(pending.cbegin(), pending.cend());
        // The slice stores and commits in the storage worker, whose writes may wait on a busy
        // disk while the window goes on; what its merges tell is told here after it.
        QList<GuiThreadNotes::Note> notes;
        const std::function<void()> slice = [&] {
            GuiThreadNotes::Collect collect(notes);
            QElapsedTimer clock;
            clock.start();
            qint64 storedNs = 0;
            qsizetype stored = 0;
            db.batchTransaction([&] {
                while (next < keys.size()) {
                    StoreWorker::stopIfAsked();
                    const qsizetype i = next++;
                    if (!deleted.contains(keys.at(i))) {
                        try {
                            db.transaction([&] { store(i); });
                        } catch (...) {
                            _logBadDocument(kind, keys.at(i));
                        }
                    }
                    ++stored;
                    if (stored >= sliceRecords()
                        || double(clock.elapsed()) + double(stored) * commitMsPerRecord >= kTurnMs)
                        break;
                }
                storedNs = clock.nsecsElapsed();
            });
            // A commit now and then takes longer (the search index merges its pieces): one such
            // is remembered for a few slices rather than followed by a long slice.
            const double measured = double(clock.nsecsElapsed() - storedNs) / 1e6 / double(stored);
            commitMsPerRecord = std::max(measured, commitMsPerRecord * 0.75);
        };
        co_await _inStoreWorker(uid, slice);
        GuiThreadNotes::run(std::move(notes));
        if (checkpoints.due())
            checkpoints.run();
        // What the commits would have merged, in steps: each level is left with fewer pieces
        // than make a commit merge, so the last slice leaves nothing for the commits after the
        // pull.
        for (bool merged = true; merged;) {
            const std::function<void()> step = [&] { merged = db.mergeSearchStep(kMergePages); };
            co_await _inStoreWorker(uid, step);
        }
    }
    if (merges)
        co_await _inStoreWorker(uid, merges->end());
}

QCoro::Task<> SyncService::_inStoreWorker(QString uid, std::function<void()> work)
{
    QFuture<void> done = StoreWorker::run(std::move(work));
    std::exception_ptr failed;
    try {
        co_await done;
        done.waitForFinished(); // rethrows what the work threw
    } catch (...) {
        failed = std::current_exception();
    }
    // A work cut short by the account's database closing ends the pull as the account's change.
    ensureAccount(uid);
    if (failed)
        std::rethrow_exception(failed);
}

QCoro::Task<bool> SyncService::_deleteUnseen(QString uid, QString entity, QString kind, const SeenKeys &seen,
                                             std::function<void(qint64)> remove)
{
    DatabaseHelper &db = DatabaseHelper::instance();
    QList<qint64> unseen;
    QElapsedTimer clock;
    for (std::optional<qint64> after;;) {
        co_await _turnWhenDue(clock, uid);
        // Read in the storage worker: while a pull's writes keep the disk busy, a read of pages
        // not in memory can wait on it for a tenth of a second.
        QList<DatabaseHelper::SyncLink> page;
        co_await _inStoreWorker(uid, [&] { page = db.syncLinks(entity, after, kLinkPage); });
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
            if (link->syncState != kSynced) {
                waiting.append(link->remoteId);
                continue;
            }
            Log::line(QStringLiteral("Sync: Deleting %1 %2 (not found on remote)").arg(kind).arg(id));
            remove(id);
            SyncCopies::remove(entity, link->remoteId);
        }
    });
    co_return SyncCopies::updateTimes(entity, waiting).isEmpty();
}

QCoro::Task<> SyncService::_removeDeleted(QString uid, QString entity, QString kind, QStringList ids,
                                          QString keyColumn, std::function<void(const QVariant &)> remove)
{
    DatabaseHelper &db = DatabaseHelper::instance();
    QElapsedTimer clock;
    bool stayed = false;
    for (qsizetype next = 0; next < ids.size();) {
        co_await _turn(uid);
        clock.start();
        db.transaction([&] {
            while (next < ids.size() && clock.elapsed() < kTurnMs) {
                const QString &id = ids.at(next++);
                const QList<QVariantMap> rows =
                    db.rawQuery(QStringLiteral("SELECT id, syncState FROM %1 WHERE %2 = ?").arg(entity, keyColumn), {id});
                if (rows.isEmpty())
                    continue;
                // A row with unpushed changes stays: its push finds the document gone.
                const QVariant state = rows.first().value(QStringLiteral("syncState"));
                if (!state.isNull() && state.toString() != kSynced) {
                    stayed = true;
                    continue;
                }
                Log::line(QStringLiteral("Sync: Deleting %1 %2 (deleted on another device)").arg(kind, id));
                remove(rows.first().value(QStringLiteral("id")));
                SyncCopies::remove(entity, id);
            }
        });
    }
    // Until its push settles it, the next pull compares the names again.
    if (stayed)
        _noteKeysChecked(entity, QDateTime());
}

QString SyncService::_recordKey(const FirestoreDocument &document, const QString &keyField)
{
    const QVariant v = document.fields.value(keyField);
    if (isText(v) && !v.toString().isEmpty())
        return v.toString();
    return document.id;
}

QCoro::Task<QList<SyncService::PulledDocument>> SyncService::_selectDocuments(
    QList<FirestoreDocument> &documents, QString keyField, PullContext &context, QString localTable, QString kind,
    QString uid, bool newestFirst)
{
    const bool skipOwn = !localTable.isEmpty();
    QList<PulledDocument> chosen;
    chosen.reserve(documents.size());
    QHash<QString, QVariantMap> own; // of the documents, this device's writes are passed over
    QElapsedTimer clock;
    for (FirestoreDocument &document : documents) {
        co_await _turnWhenDue(clock, uid);
        if (document.known) {
            // Held here as the cloud has it: its key is its id, as when it was kept.
            context.seen.insert(document.id);
            continue;
        }
        if (!document.error.isEmpty()) {
            // Its own key field is unreadable: the document id stands for it.
            context.seen.insert(document.id);
            _logBadDocument(kind, document.id, document.error);
            continue;
        }
        const QString key = _recordKey(document, keyField);
        context.seen.insert(key);
        // Edits of such a record would go to another document than the one it came from.
        if (key != document.id) {
            context.seen.insert(document.id);
            noteSkipped(document.path.section(QLatin1Char('/'), -2, -2), document.id,
                        QStringLiteral("its %1 is \"%2\", not its document id").arg(keyField, key),
                        ToldOnce::versionOf(document.fields));
            continue;
        }
        if (context.pendingDeletes.contains(key))
            continue;
        if (skipOwn)
            own.insert(key, document.fields);
        chosen.append(PulledDocument{&document, key, newestFirst ? dateOf(document) : std::nullopt});
    }
    const QSet<QString> unseen = OwnWrites::unseen(localTable, own, context.deviceId);
    if (!unseen.isEmpty()) {
        const QSet<QString> held = localRemoteIds(localTable, QStringList(unseen.cbegin(), unseen.cend()));
        chosen.removeIf([&held](const PulledDocument &pulled) { return held.contains(pulled.key); });
    }
    if (newestFirst)
        sortNewestFirst(chosen);
    co_return chosen;
}

QStringList SyncService::_keysOf(const QList<PulledDocument> &chosen)
{
    QStringList keys;
    keys.reserve(chosen.size());
    for (const PulledDocument &pulled : chosen)
        keys.append(pulled.key);
    return keys;
}

void SyncService::_logBadDocument(const QString &kind, const QString &documentId)
{
    _logBadDocument(kind, documentId, Log::currentExceptionText());
}

void SyncService::_logBadDocument(const QString &kind, const QString &documentId, const QString &reason)
{
    Log::error(QStringLiteral("Sync: Skipping %1 document %2").arg(kind, documentId), reason);
}

QCoro::Task<std::optional<QString>> SyncService::_downloadAndSaveLocally(const QString &url, const QString &folder,
                                                                         const QString &name)
{
    // Names come from cloud ids; only plain ones may become file names.
    if (!_isPlainIdentifier(name)) {
        Log::line(QStringLiteral("Sync: Refusing image name from the cloud: ") + name);
        co_return std::nullopt;
    }
    QByteArray bytes;
    try {
        bytes = co_await StorageClient::download(QUrl(url), kMaxImageBytes);
    } catch (const StorageClient::ObjectNotFound &) {
        // The URL's query is its access token: logged without it.
        Log::line(QStringLiteral("Sync: Image not found in storage (likely deleted): ")
                  + Log::url(url));
    } catch (const AppError &e) {
        Log::error(QStringLiteral("Sync: Firebase error downloading image"), e);
    } catch (...) {
        Log::error(QStringLiteral("Sync: Unexpected error downloading image"), Log::currentExceptionText());
    }
    if (bytes.isEmpty())
        co_return std::nullopt;
    co_return ImageUtils::saveLocally(ImageUtils::compressBytes(bytes), folder, name);
}

QCoro::Task<std::optional<QString>> SyncService::_resolveImage(const std::optional<QString> &u,
                                                               const std::optional<QString> &l,
                                                               const std::optional<QString> &p, const QString &folder,
                                                               const QString &name, const QString &announce)
{
    if (!u || u->isEmpty())
        co_return std::nullopt;
    if (l && *l == *u && p && !p->isEmpty())
        co_return p;
    if (!announce.isEmpty())
        Log::line(announce);
    co_return co_await _downloadAndSaveLocally(*u, folder, name);
}

// ---- Pulls ---------------------------------------------------------------------------------

template <typename Record>
QCoro::Task<> SyncService::_fetchRecords(QString uid, QString entity, QString kind,
                                         Record (*decode)(const QVariantMap &, const QString &),
                                         bool (SyncService::*merge)(const Record &), std::function<void(qint64)> remove)
{
    PullContext context = _startPull(entity, uid);
    // A listed page is stored and let go before the next is read: a restore never holds the
    // whole collection. What changed since the last pull comes as one page.
    const FirestoreClient::ListedPage storePage = [&, this](QList<FirestoreDocument> &documents) -> QCoro::Task<> {
        QList<PulledDocument> chosen =
            co_await _selectDocuments(documents, QStringLiteral("remoteId"), context, entity, kind, uid, true);
        std::function<void(qsizetype)> store = [&](qsizetype i) {
            const PulledDocument &pulled = chosen.at(i);
            // Taken from the listing, so its memory goes slice by slice rather than all at the end.
            const FirestoreDocument document = std::move(*pulled.document);
            std::optional<Record> record;
            _decodeLeniently(entity, pulled.key, document.fields,
                             [&](const QVariantMap &fields) { record = decode(fields, pulled.key); });
            if ((this->*merge)(*record)) {
                SyncCopies::put(entity, pulled.key, KeptCopy{document.fields, document.updateTimeText});
                _storeDependants(entity, pulled.key, document.fields);
            }
            _noteReplacedEdit(entity, document.fields, context.deviceId);
        };
        co_await _storeInSlices(uid, entity, kind, _keysOf(chosen), std::move(store));
        co_await freeInPieces(std::move(chosen));
    };
    Listing listing = co_await _listCollection(uid, entity, storePage);
    if (!listing.documents.isEmpty())
        co_await storePage(listing.documents);
    const std::function<void(const QVariant &)> removeById = [remove](const QVariant &id) { remove(id.toLongLong()); };
    _noteLostToDeletes(entity, listing.removed, listing.seenTimes);
    co_await _removeDeleted(uid, entity, kind, std::move(listing.removed), QStringLiteral("remoteId"), removeById);
    if (!listing.whole || co_await _deleteUnseen(uid, entity, kind, context.seen, std::move(remove)))
        SyncCopies::setPullMark(entity, listing.mark);
    _notifySyncComplete(entity);
    for (const QString &beside : std::exchange(_pulledBeside, {}))
        _notifySyncComplete(beside);
    co_await freeInPieces(std::move(listing.documents));
    co_await freeInPieces(context.seen.take());
    // A restore's pages went through the heap: what it freed goes back to the system.
    if (listing.whole)
        giveMemoryBack();
}

QCoro::Task<> SyncService::_fetchInvoices(const QString &uid)
{
    return _fetchRecords(uid, QStringLiteral("invoices"), QStringLiteral("invoice"), &RecordCodec<Invoice>::fromDocument,
                         &SyncService::_mergeInvoice, [](qint64 id) { DatabaseHelper::instance().deleteInvoice(id); });
}

QCoro::Task<> SyncService::_fetchBusinessInvoices(const QString &uid)
{
    const QString entity = QStringLiteral("business_invoices");
    PullContext context = _startPull(entity, uid);
    Listing listing = co_await _listCollection(uid, entity);
    const QList<PulledDocument> chosen = co_await _selectDocuments(
        listing.documents, QStringLiteral("remoteId"), context, entity, QStringLiteral("business invoice"), uid, false);
    const std::function<void(qint64)> removeTaxInvoice = [](qint64 id) {
        const std::optional<InvoiceTemplate> row = DatabaseHelper::instance().getBusinessInvoice(id);
        _removeTaxInvoice(id, row ? row->remoteId.value_or(QString()) : QString());
    };
    QElapsedTimer clock;
    for (const PulledDocument &pulled : chosen) {
        co_await _turnWhenDue(clock, uid);
        std::optional<InvoiceTemplate> record;
        try {
            _decodeLeniently(entity, pulled.key, pulled.document->fields, [&](const QVariantMap &fields) {
                record = RecordCodec<InvoiceTemplate>::fromDocument(fields, pulled.key);
            });
            if (co_await _mergeBusinessInvoice(std::move(*record), uid))
                SyncCopies::put(entity, pulled.key,
                                KeptCopy{pulled.document->fields, pulled.document->updateTimeText});
            _noteReplacedEdit(entity, pulled.document->fields, context.deviceId);
        } catch (const AccountChangedError &) {
            throw;
        } catch (...) {
            _logBadDocument(QStringLiteral("business invoice"), pulled.key);
        }
    }
    const std::function<void(const QVariant &)> removeById = [removeTaxInvoice](const QVariant &id) {
        removeTaxInvoice(id.toLongLong());
    };
    _noteLostToDeletes(entity, listing.removed, listing.seenTimes);
    co_await _removeDeleted(uid, entity, QStringLiteral("business invoice"), std::move(listing.removed),
                            QStringLiteral("remoteId"), removeById);
    if (!listing.whole
        || co_await _deleteUnseen(uid, entity, QStringLiteral("business invoice"), context.seen, removeTaxInvoice))
        SyncCopies::setPullMark(entity, listing.mark);
    _notifySyncComplete(entity);
}

QCoro::Task<> SyncService::_fetchEstimates(const QString &uid)
{
    return _fetchRecords(uid, QStringLiteral("estimates"), QStringLiteral("estimate"),
                         &RecordCodec<Estimate>::fromDocument, &SyncService::_mergeEstimate,
                         [](qint64 id) { DatabaseHelper::instance().deleteEstimate(id); });
}

QCoro::Task<> SyncService::_fetchTransactions(const QString &uid)
{
    // Entries of customers gone before this start go with them too (_mergeTransaction).
    _orphans->loadKept();
    return _fetchRecords(uid, QStringLiteral("transactions"), QStringLiteral("transaction"),
                         &RecordCodec<TransactionEntry>::fromDocument, &SyncService::_mergeTransaction,
                         [](qint64 id) { DatabaseHelper::instance().deleteTransaction(id); });
}
