// The safety net under the deletion records: a collection's names alone, compared with the rows
// linked here, catch what a writer that leaves no record (an older version, a console edit, a
// script) added or deleted.
#include "services/sync/sync_service.h"

#include "platform/preferences.h"
#include "services/storage/database_helper.h"
#include "services/sync/deletion_records.h"
#include "services/sync/free_in_pieces.h"

#include <QElapsedTimer>

namespace {
constexpr int kDefaultMaxOfflineDays = 90;
// A session compares each collection's names again after this long.
constexpr qint64 kKeyCheckEveryMs = 24LL * 60 * 60 * 1000;
// Local keys read at once.
constexpr int kKeyPage = 1000;
} // namespace

QString SyncService::maxOfflineDaysKey() { return QStringLiteral("max_offline_days_v1"); }

int SyncService::maxOfflineDays()
{
    const qint64 days = Preferences::instance().intOr(maxOfflineDaysKey(), kDefaultMaxOfflineDays);
    return int(std::clamp<qint64>(days, 1, 36500));
}

bool SyncService::_keyCheckDue(const QString &entity, const QDateTime &now) const
{
    // A device back after longer than the deletion records are kept is at its first pull since
    // the start, or a day on by the cloud's clock: it compares the names before it trusts the
    // records since its last pull.
    if (!now.isValid())
        return true;
    const auto checked = _keysCheckedAt.constFind(entity);
    return checked == _keysCheckedAt.cend() || checked->msecsTo(now) >= kKeyCheckEveryMs;
}

QCoro::Task<QSet<QString>> SyncService::_localKeys(QString uid, QString entity)
{
    DatabaseHelper &db = DatabaseHelper::instance();
    QSet<QString> keys;
    QElapsedTimer clock;
    if (entity == QLatin1String("items") || entity == QLatin1String("customers")) {
        for (QString after;;) {
            co_await _turnWhenDue(clock, uid);
            int read = 0;
            db.forEachRow(QStringLiteral("SELECT id FROM %1 WHERE id > COALESCE(?, '') ORDER BY id LIMIT ?").arg(entity),
                          {after, kKeyPage}, [&](const QSqlQuery &q) {
                              after = q.value(0).toString();
                              keys.insert(after);
                              ++read;
                          });
            if (read < kKeyPage)
                break;
        }
        co_return keys;
    }
    for (std::optional<qint64> after;;) {
        co_await _turnWhenDue(clock, uid);
        const QList<DatabaseHelper::SyncLink> page = db.syncLinks(entity, after, kKeyPage);
        for (const DatabaseHelper::SyncLink &link : page)
            keys.insert(link.remoteId);
        if (page.size() < kKeyPage)
            break;
        after = page.last().id;
    }
    co_return keys;
}

QCoro::Task<> SyncService::_compareKeys(QString uid, QString entity, QDateTime now, QList<FirestoreDocument> &documents,
                                        QStringList &removed)
{
    const QString parent = QStringLiteral("users/") + uid;
    // No device that may still come back needs these any more.
    if (now.isValid()) {
        const int pruned = co_await DeletionRecords::prune(uid, now.addDays(-maxOfflineDays()));
        ensureAccount(uid);
        if (pruned > 0)
            Log::line(QStringLiteral("Sync: Pruned %1 old records of deletions").arg(pruned));
    }
    QStringList cloudKeys = co_await FirestoreClient::listKeys(parent, entity);
    ensureAccount(uid);
    QSet<QString> held = co_await _localKeys(uid, entity);
    QElapsedTimer clock;
    QSet<QString> inCloud;
    inCloud.reserve(cloudKeys.size());
    for (const QString &key : std::as_const(cloudKeys)) {
        co_await _turnWhenDue(clock, uid);
        inCloud.insert(key);
    }
    // What the cloud no longer holds goes (the removal leaves rows with unpushed changes).
    const QSet<QString> alreadyRemoved(removed.cbegin(), removed.cend());
    for (const QString &key : std::as_const(held)) {
        co_await _turnWhenDue(clock, uid);
        if (!inCloud.contains(key) && !alreadyRemoved.contains(key))
            removed.append(key);
    }
    // What it holds and this device lacks is read, unless it is on its way here already or
    // deleted here.
    QSet<QString> coming;
    for (const FirestoreDocument &d : std::as_const(documents))
        coming.insert(d.id);
    const QStringList pending = pendingDeletes(entity);
    const QSet<QString> deletedHere(pending.cbegin(), pending.cend());
    QStringList missing;
    for (const QString &key : std::as_const(cloudKeys)) {
        co_await _turnWhenDue(clock, uid);
        if (!held.contains(key) && !coming.contains(key) && !deletedHere.contains(key))
            missing.append(parent + QLatin1Char('/') + entity + QLatin1Char('/') + key);
    }
    if (!missing.isEmpty() || !removed.isEmpty())
        Log::line(QStringLiteral("Sync: The names of %1 show %2 missing here and %3 gone from the cloud")
                      .arg(entity)
                      .arg(missing.size())
                      .arg(removed.size()));
    if (!missing.isEmpty()) {
        documents.append(co_await FirestoreClient::getDocuments(missing));
        ensureAccount(uid);
    }
    _keysCheckedAt.insert(entity, now);
    co_await freeInPieces(std::move(cloudKeys));
    co_await freeInPieces(std::move(inCloud));
    co_await freeInPieces(std::move(held));
}
