// The safety net under the deletion records: a collection's figures, and its names where they
// differ, compared with the rows linked here, catch what a writer that leaves no record (an
// older version, a console edit, a script) added or deleted.
#include "services/sync/sync_service.h"

#include "platform/account_scope.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/storage/database_helper.h"
#include "services/sync/cloud_tally.h"
#include "services/sync/collections.h"
#include "services/sync/deletion_records.h"
#include "services/sync/free_in_pieces.h"
#include "services/sync/sync_copies.h"

#include <QElapsedTimer>

#include <algorithm>

namespace {
constexpr int kDefaultMaxOfflineDays = 90;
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

QString SyncService::maxOfflineDaysKey() { return QStringLiteral("max_offline_days_v1"); }

int SyncService::maxOfflineDays()
{
    const qint64 days = Preferences::instance().intOr(maxOfflineDaysKey(), kDefaultMaxOfflineDays);
    return int(std::clamp<qint64>(days, 1, 36500));
}

bool SyncService::_keyCheckDue(const QString &entity, const QDateTime &now) const
{
    // A device back after longer than the deletion records are kept compares the names before
    // it trusts the records since its last pull.
    if (!now.isValid())
        return true;
    const std::optional<qint64> checked = Preferences::instance().getInt(namesComparedKey(entity));
    const qint64 every = std::min(kKeyCheckEveryMs, maxOfflineDays() * kDayMs);
    return !checked || now.toMSecsSinceEpoch() - *checked >= every || now.toMSecsSinceEpoch() < *checked;
}

void SyncService::_noteKeysChecked(const QString &entity, const QDateTime &now)
{
    if (now.isValid())
        Preferences::instance().setInt(namesComparedKey(entity), now.toMSecsSinceEpoch());
    else
        Preferences::instance().remove(namesComparedKey(entity));
}

namespace {
// A tax invoice's copy in the bill history made here from the tax invoice may be no document
// of the cloud's: it goes with its tax invoice, never on its own.
bool copyOfHeldTaxInvoice(const QString &entity, const QString &key)
{
    if (entity != QLatin1String("invoices"))
        return false;
    DatabaseHelper &db = DatabaseHelper::instance();
    const std::optional<Invoice> bill = db.getInvoiceByRemoteId(key);
    return bill && bill->isBusinessCopy() && db.getBusinessInvoiceByRemoteId(key);
}
} // namespace

QCoro::Task<QStringList> SyncService::_localKeys(QString uid, QString entity, FirestoreClient::NameRange range)
{
    const KeyTallies local = CloudTally::localTallies(entity);
    QStringList keys;
    for (QString after;;) {
        // In the order of the key's bytes, as the cloud lists names; a page after the last key.
        QStringList page;
        co_await _inStoreWorker(uid, [&] { page = local.keys({range.after, range.upTo}, after, kKeyPage); });
        keys.append(page);
        if (page.size() < kKeyPage)
            break;
        after = page.constLast();
    }
    co_return keys;
}

QCoro::Task<bool> SyncService::_compareKeys(QString uid, QString entity, QDateTime now, QList<FirestoreDocument> &documents,
                                            QStringList &removed, FirestoreClient::Tally whole, bool thorough)
{
    const QString parent = QStringLiteral("users/") + uid;
    // No device that may still come back needs these any more; once a day is enough, not once
    // for every collection compared.
    if (now.isValid() && (!_deletionsPrunedAt.isValid() || _deletionsPrunedAt.msecsTo(now) >= kKeyCheckEveryMs)) {
        _deletionsPrunedAt = now;
        _pruneBefore = now.addDays(-maxOfflineDays());
    }
    CloudTally tally(parent, entity, [uid](std::function<void()> work) { return _inStoreWorker(uid, std::move(work)); });
    tally.expect(documents, removed);
    const QList<FirestoreClient::NameRange> ranges = co_await tally.differing(std::move(whole), thorough);
    ensureAccount(uid);
    QSet<QString> coming;
    for (const FirestoreDocument &d : std::as_const(documents))
        coming.insert(d.id);
    const QSet<QString> alreadyRemoved(removed.cbegin(), removed.cend());
    const QStringList pending = pendingDeletes(entity);
    const QSet<QString> deletedHere(pending.cbegin(), pending.cend());
    QStringList missing;
    qsizetype gone = 0;
    // Held both here and there: the update time the cloud keeps for every write against the one
    // this device last pulled or wrote tells an edit that left no updatedAt (compared a page of
    // keys at a time).
    QHash<QString, QString> bothHold;
    const auto compareTimes = [&] {
        const QHash<QString, QString> kept = SyncCopies::updateTimes(entity, bothHold.keys());
        for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
            if (!it.value().isEmpty() && it.value() != bothHold.value(it.key()) && !coming.contains(it.key())
                && !deletedHere.contains(it.key()))
                missing.append(parent + QLatin1Char('/') + entity + QLatin1Char('/') + it.key());
        }
        bothHold.clear();
    };
    for (const FirestoreClient::NameRange &range : ranges) {
        QStringList cloudTimes;
        QStringList cloudKeys = co_await FirestoreClient::listKeys(parent, entity, 1000, &cloudTimes, range);
        ensureAccount(uid);
        QStringList held = co_await _localKeys(uid, entity, range);
        // Both lists come sorted: one walk through them, without sets of a whole range's keys.
        QElapsedTimer clock;
        for (qsizetype c = 0, h = 0; c < cloudKeys.size() || h < held.size();) {
            co_await _turnWhenDue(clock, uid);
            if (bothHold.size() >= kKeyPage)
                compareTimes();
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
                if (!alreadyRemoved.contains(key) && !copyOfHeldTaxInvoice(entity, key)) {
                    removed.append(key);
                    ++gone;
                }
            }
        }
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
        ensureAccount(uid);
    }
    if (thorough)
        _noteKeysChecked(entity, now);
    co_return !missing.isEmpty() || gone > 0;
}

QCoro::Task<> SyncService::_pruneDeletionRecords(QString uid)
{
    if (!_pruneBefore.isValid())
        co_return;
    const QDateTime before = std::exchange(_pruneBefore, QDateTime());
    try {
        const int pruned = co_await DeletionRecords::prune(uid, before);
        ensureAccount(uid);
        if (pruned > 0)
            Log::line(QStringLiteral("Sync: Pruned %1 old records of deletions").arg(pruned));
    } catch (const AccountChangedError &) {
        throw;
    } catch (...) {
        // Left for the next day's comparison; the pull itself is done.
        Log::error(QStringLiteral("Sync: Pruning old records of deletions"), Log::currentExceptionText());
    }
}
