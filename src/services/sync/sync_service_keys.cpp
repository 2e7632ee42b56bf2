// The safety net under the deletion records: a collection's names alone, compared with the rows
// linked here, catch what a writer that leaves no record (an older version, a console edit, a
// script) added or deleted.
#include "services/sync/sync_service.h"

#include "platform/account_scope.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/storage/database_helper.h"
#include "services/sync/collections.h"
#include "services/sync/deletion_records.h"
#include "services/sync/free_in_pieces.h"
#include "services/sync/sync_copies.h"

#include <QElapsedTimer>
#include <QSqlQuery>

#include <algorithm>

namespace {
constexpr int kDefaultMaxOfflineDays = 90;
// A device compares each collection's names again after this long (sooner when the deletion
// records are kept for less), and whenever the cloud's count disagrees with what it knows.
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
// Two keys in the order the cloud and SQLite sort text: by UTF-8 bytes, which is the order of
// code points. UTF-16 units order the same way but for surrogates, which stand for code points
// above every other unit's.
int compareKeys(QStringView a, QStringView b)
{
    const auto weight = [](char16_t c) -> char32_t {
        if (c >= 0xD800 && c <= 0xDFFF)
            return c + 0x2000;
        return c >= 0xE000 ? c - 0x800 : c;
    };
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return weight(a[i].unicode()) < weight(b[i].unicode()) ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}
} // namespace

QCoro::Task<QStringList> SyncService::_localKeys(QString uid, QString entity)
{
    DatabaseHelper &db = DatabaseHelper::instance();
    const QString column = collection(entity).keyColumn;
    // In the order of the key's bytes, as the cloud lists names; a page after the last key.
    const QString sql = QStringLiteral("SELECT DISTINCT %1 FROM %2 WHERE %1 IS NOT NULL AND %1 != '' AND %1 > COALESCE(?, '') "
                                       "ORDER BY %1 LIMIT ?")
                            .arg(column, entity);
    QStringList keys;
    QElapsedTimer clock;
    for (QString after;;) {
        co_await _turnWhenDue(clock, uid);
        int read = 0;
        db.forEachRow(sql, {after, kKeyPage}, [&](const QSqlQuery &q) {
            after = q.value(0).toString();
            keys.append(after);
            ++read;
        });
        if (read < kKeyPage)
            break;
    }
    co_return keys;
}

QCoro::Task<> SyncService::_compareKeys(QString uid, QString entity, QDateTime now, QList<FirestoreDocument> &documents,
                                        QStringList &removed)
{
    const QString parent = QStringLiteral("users/") + uid;
    // No device that may still come back needs these any more; once a day is enough, not once
    // for every collection compared.
    if (now.isValid() && (!_deletionsPrunedAt.isValid() || _deletionsPrunedAt.msecsTo(now) >= kKeyCheckEveryMs)) {
        _deletionsPrunedAt = now;
        _pruneBefore = now.addDays(-maxOfflineDays());
    }
    QStringList cloudTimes;
    QStringList cloudKeys = co_await FirestoreClient::listKeys(parent, entity, 1000, &cloudTimes);
    ensureAccount(uid);
    QStringList held = co_await _localKeys(uid, entity);
    // Both lists come sorted: one walk through them, without sets of a whole shop's keys.
    QSet<QString> coming;
    for (const FirestoreDocument &d : std::as_const(documents))
        coming.insert(d.id);
    const QSet<QString> alreadyRemoved(removed.cbegin(), removed.cend());
    const QStringList pending = pendingDeletes(entity);
    const QSet<QString> deletedHere(pending.cbegin(), pending.cend());
    QStringList missing;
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
    QElapsedTimer clock;
    for (qsizetype c = 0, h = 0; c < cloudKeys.size() || h < held.size();) {
        co_await _turnWhenDue(clock, uid);
        if (bothHold.size() >= kKeyPage)
            compareTimes();
        const int order = c == cloudKeys.size() ? 1 : h == held.size() ? -1 : compareKeys(cloudKeys.at(c), held.at(h));
        const bool unsorted = (order <= 0 && c > 0 && compareKeys(cloudKeys.at(c - 1), cloudKeys.at(c)) >= 0)
            || (order >= 0 && h > 0 && compareKeys(held.at(h - 1), held.at(h)) >= 0);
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
            if (!alreadyRemoved.contains(key))
                removed.append(key);
        }
    }
    compareTimes();
    if (!missing.isEmpty() || !removed.isEmpty())
        Log::line(QStringLiteral("Sync: The names of %1 show %2 missing or changed here and %3 gone from the cloud")
                      .arg(entity)
                      .arg(missing.size())
                      .arg(removed.size()));
    if (!missing.isEmpty()) {
        documents.append(co_await FirestoreClient::getDocuments(missing));
        ensureAccount(uid);
    }
    _noteKeysChecked(entity, now);
    co_await freeInPieces(std::move(cloudKeys));
    co_await freeInPieces(std::move(cloudTimes));
    co_await freeInPieces(std::move(held));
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
