// The listing a pull works from, and the safety net under the deletion records: a
// collection's figures, and its names where they differ, compared with the rows linked here,
// catch what a writer that leaves no record (an older version, a console edit, a script) added
// or deleted.
#include "services/sync/account_guard.h"
#include "services/sync/pull_pipeline.h"

#include "platform/account_scope.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/sync/cloud_tally.h"
#include "services/sync/collections.h"
#include "services/sync/deletion_records.h"
#include "services/sync/free_in_pieces.h"
#include "services/sync/local_changes.h"
#include "services/sync/store_work.h"
#include "services/sync/sync_copies.h"
#include "services/sync/sync_service.h"
#include "utils/device_utils.h"

#include <QElapsedTimer>

#include <algorithm>

namespace {
// A device compares each collection's figures part by part after this long (sooner when the
// deletion records are kept for less); the whole collection's at every pull.
constexpr qint64 kKeyCheckEveryMs = 7LL * 24 * 60 * 60 * 1000;
constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;
// Local keys read at once.
constexpr int kKeyPage = 1000;

// When (the cloud's time, ms) this device last compared the collection's names, kept across
// starts.
QString namesComparedKey(const QString &entity)
{
    return AccountScope::key(QStringLiteral("names_compared_") + entity + QStringLiteral("_v1"));
}
} // namespace

QCoro::Task<PullPipeline::Listing> PullPipeline::list(QString uid, const CollectionSpec &collection,
                                                      FirestoreClient::ListedPage onPage)
{
    const QString entity = collection.name;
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
    // The pull's reads of the kept copies run in the storage worker: after a start their pages
    // are on the disk, and a read of one waits on it as long as the disk is busy.
    std::optional<SyncCopies::PullMark> last;
    const std::function<void()> readMark = [&] { last = SyncCopies::pullMark(kind); };
    co_await StoreWork::run(owner, readMark);
    const QDateTime since = last ? FirestoreValue::parseTimestamp(last->readTime) : QDateTime();
    // The whole collection's figures cost the cloud and this device a look at every document:
    // they are compared at a start and after a pull cut short (until a pull goes through), and
    // on the weekly pass. Other pulls list what changed since the mark.
    const bool compareWhole = !m_pulledThrough.remove(kind) || !since.isValid();
    std::optional<FirestoreClient::Tally> counted;
    if (compareWhole)
        counted = co_await FirestoreClient::tally(parent, kind, CloudTally::sumField(kind));
    AccountGuard::check(owner);
    if (since.isValid()) {
        FirestoreQuery changed;
        changed.parentPath = parent;
        changed.collectionId = kind;
        changed.where.append({QStringLiteral("updatedAt"), QStringLiteral("GREATER_THAN_OR_EQUAL"), since});
        QString changedAt;
        QList<FirestoreDocument> documents = co_await FirestoreClient::runQuery(changed, &changedAt);
        AccountGuard::check(owner);
        if (!FirestoreValue::parseTimestamp(changedAt).isValid())
            throw AppError(QStringLiteral("The cloud sent no time with the changes of ") + kind);
        // Other devices' deletions since leave records of themselves; this device's own are
        // off the mark's count already.
        const QString device = DeviceUtils::getUniqueId();
        QList<FirestoreDocument> deletions = co_await DeletionRecords::since(owner, kind, since);
        AccountGuard::check(owner);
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
        AccountGuard::check(owner);
        const qint64 made = std::count_if(documents.cbegin(), documents.cend(),
                                          [&since](const FirestoreDocument &d) { return d.createTime > since; });
        // Every document made since carries its time, and every deletion leaves its record: the
        // mark's count goes on by them.
        const qint64 expected = last->documents + made - deleted;
        listing.mark = counted ? SyncCopies::PullMark{counted->readTime, counted->count}
                               : SyncCopies::PullMark{changedAt, expected};
        const QDateTime now = FirestoreValue::parseTimestamp(counted ? counted->readTime : changedAt);
        const bool thorough = keyCheckDue(kind, now);
        // The weekly pass of a device that has run since its start counts after the changes were
        // read: the mark stays at their time, so what was written in between comes again.
        if (!counted && thorough) {
            counted = co_await FirestoreClient::tally(parent, kind, CloudTally::sumField(kind));
            AccountGuard::check(owner);
        }
        QHash<QString, QString> times;
        for (const FirestoreDocument &d : std::as_const(documents))
            times.insert(d.id, d.updateTimeText);
        QSet<QString> held;
        const std::function<void()> readHeld = [&] { held = known(times); };
        co_await StoreWork::run(owner, readHeld);
        for (FirestoreDocument &d : documents) {
            if (held.contains(d.id)) {
                d.known = true;
                d.fields.clear();
            }
        }
        // A writer that leaves no record shows in the count, which then sends the pull to the
        // figures; the count alone misses a delete without a record beside an add, which the
        // figures tell.
        const bool balanced = !counted || counted->count == expected;
        bool compared = false;
        if (counted)
            compared = co_await compareKeys(owner, kind, now, documents, listing.removed, *counted, thorough);
        // Nothing came and nothing went: the pull leaves off where the last one did (unless the
        // names showed a change, which they do as of the count). After a deletion it goes on
        // from the count, so the next one reads no record twice.
        if (balanced && documents.isEmpty() && listing.removed.isEmpty() && !compared)
            listing.mark = *last;
        listing.documents = std::move(documents);
        listing.whole = false;
        co_return listing;
    }
    listing.mark = SyncCopies::PullMark{counted->readTime, counted->count};
    const QDateTime now = FirestoreValue::parseTimestamp(counted->readTime);
    listing.documents =
        co_await FirestoreClient::listDocuments(parent + QLatin1Char('/') + kind, 300, std::move(known), {}, std::move(onPage));
    AccountGuard::check(owner); // what follows writes the local store
    // A whole listing tells what the names would.
    if (now.isValid())
        noteKeysChecked(kind, now);
    co_return listing;
}

bool PullPipeline::keyCheckDue(const QString &entity, const QDateTime &now) const
{
    // A device back after longer than the deletion records are kept compares the names before
    // it trusts the records since its last pull.
    if (!now.isValid())
        return true;
    const std::optional<qint64> checked = Preferences::instance().getInt(namesComparedKey(entity));
    const qint64 every = std::min(kKeyCheckEveryMs, DeletionRecords::maxOfflineDays() * kDayMs);
    return !checked || now.toMSecsSinceEpoch() - *checked >= every || now.toMSecsSinceEpoch() < *checked;
}

void PullPipeline::noteKeysChecked(const QString &entity, const QDateTime &now)
{
    if (now.isValid())
        Preferences::instance().setInt(namesComparedKey(entity), now.toMSecsSinceEpoch());
    else
        Preferences::instance().remove(namesComparedKey(entity));
}

QCoro::Task<QStringList> PullPipeline::localKeys(QString uid, QString entity, FirestoreClient::NameRange range)
{
    const KeyTallies local = CloudTally::localTallies(entity);
    QStringList keys;
    for (QString after;;) {
        // In the order of the key's bytes, as the cloud lists names; a page after the last key.
        QStringList page;
        co_await StoreWork::run(uid, [&] { page = local.keys({range.after, range.upTo}, after, kKeyPage); });
        keys.append(page);
        if (page.size() < kKeyPage)
            break;
        after = page.constLast();
    }
    co_return keys;
}

QCoro::Task<bool> PullPipeline::compareKeys(QString uid, QString entity, QDateTime now, QList<FirestoreDocument> &documents,
                                            QStringList &removed, FirestoreClient::Tally whole, bool thorough)
{
    const QString parent = QStringLiteral("users/") + uid;
    const CollectionSpec &spec = collection(entity);
    // No device that may still come back needs these any more; once a day is enough, not once
    // for every collection compared.
    if (now.isValid() && (!m_deletionsPrunedAt.isValid() || m_deletionsPrunedAt.msecsTo(now) >= kKeyCheckEveryMs)) {
        m_deletionsPrunedAt = now;
        m_pruneBefore = now.addDays(-DeletionRecords::maxOfflineDays());
    }
    CloudTally tally(parent, entity, [uid](std::function<void()> work) { return StoreWork::run(uid, std::move(work)); });
    tally.expect(documents, removed);
    const QList<FirestoreClient::NameRange> ranges = co_await tally.differing(std::move(whole), thorough);
    AccountGuard::check(uid);
    QSet<QString> coming;
    for (const FirestoreDocument &d : std::as_const(documents))
        coming.insert(d.id);
    const QSet<QString> alreadyRemoved(removed.cbegin(), removed.cend());
    const QStringList pending = m_changes.pendingDeletes(entity);
    const QSet<QString> deletedHere(pending.cbegin(), pending.cend());
    QStringList missing;
    qsizetype gone = 0;
    // Held both here and there: the update time the cloud keeps for every write against the one
    // this device last pulled or wrote tells an edit that left no updatedAt (compared a page of
    // keys at a time).
    QHash<QString, QString> bothHold;
    QHash<QString, QString> kept;
    const std::function<void()> readKept = [&] { kept = SyncCopies::updateTimes(entity, bothHold.keys()); };
    const auto compareTimes = [&] {
        for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
            if (!it.value().isEmpty() && it.value() != bothHold.value(it.key()) && !coming.contains(it.key())
                && !deletedHere.contains(it.key()))
                missing.append(parent + QLatin1Char('/') + entity + QLatin1Char('/') + it.key());
        }
        bothHold.clear();
        kept.clear();
    };
    for (const FirestoreClient::NameRange &range : ranges) {
        QStringList cloudTimes;
        QStringList cloudKeys = co_await FirestoreClient::listKeys(parent, entity, 1000, &cloudTimes, range);
        AccountGuard::check(uid);
        QStringList held = co_await localKeys(uid, entity, range);
        // Both lists come sorted: one walk through them, without sets of a whole range's keys.
        QElapsedTimer clock;
        for (qsizetype c = 0, h = 0; c < cloudKeys.size() || h < held.size();) {
            co_await turnWhenDue(clock, uid);
            if (bothHold.size() >= kKeyPage) {
                co_await StoreWork::run(uid, readKept);
                compareTimes();
            }
            const int order = c == cloudKeys.size() ? 1
                : h == held.size()                  ? -1
                                                    : CloudTally::compareNames(cloudKeys.at(c), held.at(h));
            const bool unsorted = (order <= 0 && c > 0 && CloudTally::compareNames(cloudKeys.at(c - 1), cloudKeys.at(c)) >= 0)
                || (order >= 0 && h > 0 && CloudTally::compareNames(held.at(h - 1), held.at(h)) >= 0);
            if (unsorted)
                throw AppError(QStringLiteral("The names of ") + entity + QStringLiteral(" came out of order"));
            if (order == 0) {
                if (c < cloudTimes.size())
                    bothHold.insert(cloudKeys.at(c), cloudTimes.at(c));
                ++c;
                ++h;
            } else if (order < 0) {
                // The cloud holds it and this device lacks it: read, unless on its way or deleted here.
                const QString &key = cloudKeys.at(c++);
                if (!coming.contains(key) && !deletedHere.contains(key))
                    missing.append(parent + QLatin1Char('/') + entity + QLatin1Char('/') + key);
            } else {
                // The cloud no longer holds it: it goes (the removal leaves rows with unpushed changes).
                const QString &key = held.at(h++);
                if (!alreadyRemoved.contains(key) && !(spec.goesWithAnother && spec.goesWithAnother(key))) {
                    removed.append(key);
                    ++gone;
                }
            }
        }
        if (!bothHold.isEmpty())
            co_await StoreWork::run(uid, readKept);
        compareTimes();
        co_await freeInPieces(std::move(cloudKeys));
        co_await freeInPieces(std::move(cloudTimes));
        co_await freeInPieces(std::move(held));
    }
    if (!missing.isEmpty() || gone > 0)
        Log::line(QStringLiteral("Sync: The names of %1 show %2 missing or changed here and %3 gone from the cloud")
                      .arg(entity)
                      .arg(missing.size())
                      .arg(gone));
    if (!missing.isEmpty()) {
        documents.append(co_await FirestoreClient::getDocuments(missing));
        AccountGuard::check(uid);
    }
    if (thorough)
        noteKeysChecked(entity, now);
    co_return !missing.isEmpty() || gone > 0;
}

QCoro::Task<> PullPipeline::pruneDeletionRecords(QString uid)
{
    if (!m_pruneBefore.isValid())
        co_return;
    const QDateTime before = std::exchange(m_pruneBefore, QDateTime());
    try {
        const int pruned = co_await DeletionRecords::prune(uid, before);
        AccountGuard::check(uid);
        if (pruned > 0)
            Log::line(QStringLiteral("Sync: Pruned %1 old records of deletions").arg(pruned));
    } catch (const AccountChangedError &) {
        throw;
    } catch (...) {
        // Left for the next day's comparison; the pull itself is done.
        Log::error(QStringLiteral("Sync: Pruning old records of deletions"), Log::currentExceptionText());
    }
}
