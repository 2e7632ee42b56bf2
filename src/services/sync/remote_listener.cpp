#include "services/sync/remote_listener.h"

#include "cloud/firestore_client.h"
#include "platform/account_scope.h"
#include "platform/app_error.h"
#include "platform/async.h"
#include "platform/connectivity.h"
#include "services/sync/collections.h"
#include "services/sync/deletion_records.h"
#include "services/sync/free_in_pieces.h"
#include "services/sync/sync_copies.h"

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>

namespace {
constexpr std::chrono::milliseconds kDefaultPollInterval{15000};
// Long walks through a look's records turn the event loop this often.
constexpr qint64 kLookTurnMs = 20;

std::chrono::milliseconds &interval()
{
    static std::chrono::milliseconds value = kDefaultPollInterval;
    return value;
}

const QString kUpdatedAt = QStringLiteral("updatedAt");
const QString kLastUpdatedBy = QStringLiteral("lastUpdatedBy");

// A time as the service writes it, in microseconds since the epoch: within one millisecond a
// count and a write still come in their order.
std::optional<qint64> microsOf(const QString &text)
{
    const QDateTime at = FirestoreValue::parseTimestamp(text);
    if (!at.isValid())
        return std::nullopt;
    qint64 micros = at.toMSecsSinceEpoch() * 1000;
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return micros;
    // The milliseconds took the first three digits of the fraction; the next three are added.
    qint64 scale = 100;
    for (qsizetype i = dot + 1; i < text.size() && text.at(i).isDigit() && scale > 0; ++i) {
        if (i - dot > 3) {
            micros += text.at(i).digitValue() * scale;
            scale /= 10;
        }
    }
    return micros;
}

// Whether the document existed at the time of a count. Its making time comes to the
// millisecond only; within the count's millisecond, a document not written since it was made
// was made when it was last written.
bool madeBy(const FirestoreDocument &doc, qint64 countMicros)
{
    const qint64 made = doc.createTime.toMSecsSinceEpoch();
    const qint64 countMs = countMicros / 1000;
    if (made != countMs)
        return made < countMs;
    return microsOf(doc.updateTimeText).value_or(countMicros) <= countMicros;
}

// What a count short of (or over) what was expected shows: documents that went, or came
// without "updatedAt". No fields: it counts as another device's change.
RemoteChange unexplained(qint64 missing)
{
    return RemoteChange{missing > 0 ? RemoteChange::Kind::Removed : RemoteChange::Kind::Added, QString(),
                        QVariantMap()};
}
} // namespace

RemoteListener::RemoteListener(QString uid, QString entity, QString deviceId, Handler onSnapshot, QObject *parent)
    : QObject(parent),
      m_uid(std::move(uid)),
      m_entity(std::move(entity)),
      m_deviceId(std::move(deviceId)),
      m_collectionPath(QStringLiteral("users/") + m_uid + QLatin1Char('/') + m_entity),
      m_onSnapshot(std::move(onSnapshot))
{
    connect(&m_timer, &QTimer::timeout, this, &RemoteListener::tick);
}

std::chrono::milliseconds RemoteListener::pollInterval() { return interval(); }

void RemoteListener::setPollInterval(std::chrono::milliseconds value) { interval() = value; }

std::chrono::milliseconds RemoteListener::defaultPollInterval() { return kDefaultPollInterval; }

void RemoteListener::start()
{
    m_timer.start(interval());
    QTimer::singleShot(0, this, &RemoteListener::tick);
}

void RemoteListener::cancel()
{
    m_cancelled = true;
    m_timer.stop();
}

void RemoteListener::removalStarted()
{
    ++m_removing;
    m_removalSeen = true;
}

void RemoteListener::removalEnded(bool removed)
{
    m_removing = qMax(0, m_removing - 1);
    if (removed)
        ++m_removedHere;
    m_removalSeen = true;
}

bool RemoteListener::mayPoll() const
{
    return !m_cancelled && AccountScope::uid() == m_uid
        && Connectivity::isOnline(Connectivity::instance().checkConnectivity());
}

void RemoteListener::tick()
{
    if (m_busy || !mayPoll())
        return;
    m_busy = true;
    Async::startDetached(poll(QPointer<RemoteListener>(this)));
}

QCoro::Task<> RemoteListener::poll(QPointer<RemoteListener> self)
{
    // A failed look is reported (by the caller's handler) and the next one tries again.
    struct Release {
        QPointer<RemoteListener> &listener;
        ~Release()
        {
            if (listener)
                listener->m_busy = false;
        }
    } release{self};

    QList<RemoteChange> changes;
    if (collection(self->m_entity).singleDocument)
        changes = co_await lookAtProfile(self);
    else
        changes = co_await lookAtCollection(self);
    if (!self || !self->mayPoll())
        co_return; // stopped, offline or signed out meanwhile: the answer is stale
    self->m_busy = false;
    if (!changes.isEmpty())
        self->m_onSnapshot(*self, changes);
    if (self)
        emit self->looked();
    Async::startDetached(freeInPieces(std::move(changes)));
}

QCoro::Task<QList<RemoteChange>> RemoteListener::lookAtProfile(QPointer<RemoteListener> self)
{
    const QString path = self->m_collectionPath; // outlives the listener while the call runs
    const QList<FirestoreDocument> docs = co_await FirestoreClient::listDocuments(path);
    if (!self || !self->mayPoll())
        co_return {};
    QList<RemoteChange> changes;
    QHash<QString, QDateTime> present;
    for (const FirestoreDocument &doc : docs) {
        present.insert(doc.id, doc.updateTime);
        const auto known = self->m_profile.constFind(doc.id);
        if (known == self->m_profile.constEnd())
            changes.append(RemoteChange{RemoteChange::Kind::Added, doc.id, doc.fields});
        else if (known.value() != doc.updateTime)
            changes.append(RemoteChange{RemoteChange::Kind::Modified, doc.id, doc.fields});
    }
    // The first reading only learns what is there.
    if (self->m_profileRead) {
        for (auto it = self->m_profile.cbegin(); it != self->m_profile.cend(); ++it)
            if (!present.contains(it.key()))
                changes.append(RemoteChange{RemoteChange::Kind::Removed, it.key(), QVariantMap()});
    }
    self->m_profile = present;
    self->m_profileRead = true;
    co_return changes;
}

QCoro::Task<QList<RemoteChange>> RemoteListener::lookAtCollection(QPointer<RemoteListener> self)
{
    self->m_removalSeen = self->m_removing > 0;
    const qint64 removedHere = self->m_removedHere;
    const QString parent = QStringLiteral("users/") + self->m_uid;
    const QString entity = self->m_entity;
    const FirestoreClient::DocumentCount counted = co_await FirestoreClient::countDocuments(parent, entity);
    if (!self || !self->mayPoll() || self->m_removalSeen)
        co_return {};
    const std::optional<qint64> at = microsOf(counted.readTime);
    if (!at)
        throw AppError(QStringLiteral("The count of ") + entity + QStringLiteral(" came without a readable time"));
    const Count count{counted.count, *at};

    QList<RemoteChange> changes;
    const std::optional<Count> last = self->m_count;
    if (last) {
        const QList<FirestoreDocument> docs = co_await self->changedSince(last->atMicros);
        if (!self || !self->mayPoll())
            co_return {};
        changes = self->unreported(docs, last->atMicros);
        qint64 made = 0;
        for (const FirestoreDocument &doc : docs)
            if (!self->m_countedAtCount.contains(doc.id) && !madeBy(doc, last->atMicros) && madeBy(doc, count.atMicros))
                ++made;
        // Other devices' deletions name their documents; this device's are counted as it makes them.
        QList<FirestoreDocument> deletions = co_await DeletionRecords::since(
            self->m_uid, entity, QDateTime::fromMSecsSinceEpoch(last->atMicros / 1000, Qt::UTC));
        if (!self || !self->mayPoll())
            co_return {};
        qint64 deleted = 0;
        QElapsedTimer clock;
        clock.start();
        for (const FirestoreDocument &record : std::as_const(deletions)) {
            // Thousands of them are gone through with the loop turning.
            if (clock.elapsed() >= kLookTurnMs) {
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                if (!self || !self->mayPoll())
                    co_return {};
                clock.start();
            }
            const QString by = record.fields.value(QStringLiteral("deletedBy")).toString();
            if (by == self->m_deviceId || madeBy(record, last->atMicros) || !madeBy(record, count.atMicros))
                continue;
            // A document made and deleted since the last count was in neither count.
            if (!DeletionRecords::madeAfter(record, last->atMicros / 1000))
                ++deleted;
            changes.append(RemoteChange{RemoteChange::Kind::Removed,
                                        record.fields.value(QStringLiteral("documentId")).toString(),
                                        QVariantMap{{kLastUpdatedBy, by}}});
        }
        // Thousands of records let go at once would hold the window: in pieces, after a turn.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!self || !self->mayPoll())
            co_return {};
        Async::startDetached(freeInPieces(std::move(deletions)));
        const qint64 missing =
            last->documents + made - deleted - (removedHere - self->m_removedHereAtCount) - count.documents;
        if (missing != 0)
            changes.append(unexplained(missing));
        self->settle(count, removedHere, docs);
        co_return changes;
    }

    // The first look goes on from the last pull: it brought what the cloud held then, and this
    // device's deletions since are taken off its count.
    const std::optional<SyncCopies::PullMark> mark = SyncCopies::pullMark(entity);
    const std::optional<qint64> pulled = mark ? microsOf(mark->readTime) : std::nullopt;
    QList<FirestoreDocument> docs;
    if (pulled) {
        docs = co_await self->changedSince(*pulled);
        // Asked from the mark's millisecond on: what the pull read already is left out.
        docs.removeIf([&pulled](const FirestoreDocument &doc) {
            return microsOf(doc.updateTimeText).value_or(*pulled + 1) <= *pulled;
        });
    } else {
        // Never pulled: whose every document is, page by page.
        const QString path = self->m_collectionPath; // outlives the listener while the call runs
        QStringList mask{kLastUpdatedBy};
        docs = co_await FirestoreClient::listDocuments(path, 300, FirestoreClient::KnownDocuments(), std::move(mask));
    }
    if (!self || !self->mayPoll())
        co_return {};
    changes = self->unreported(docs, std::nullopt);
    if (pulled) {
        const qint64 made = std::count_if(docs.cbegin(), docs.cend(), [&](const FirestoreDocument &doc) {
            return !madeBy(doc, *pulled) && madeBy(doc, count.atMicros);
        });
        const qint64 missing = mark->documents + made - count.documents;
        if (missing != 0)
            changes.append(unexplained(missing));
    }
    self->settle(count, removedHere, docs);
    Async::startDetached(freeInPieces(std::move(docs)));
    co_return changes;
}

QCoro::Task<QList<FirestoreDocument>> RemoteListener::changedSince(qint64 micros) const
{
    FirestoreQuery query;
    query.parentPath = QStringLiteral("users/") + m_uid;
    query.collectionId = m_entity;
    query.select = {kLastUpdatedBy};
    // To the millisecond, so a little earlier: what was reported already is told apart.
    query.where.append({kUpdatedAt, QStringLiteral("GREATER_THAN_OR_EQUAL"),
                        QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::UTC)});
    co_return co_await FirestoreClient::runQuery(query);
}

QList<RemoteChange> RemoteListener::unreported(const QList<FirestoreDocument> &docs,
                                               std::optional<qint64> sinceMicros) const
{
    QList<RemoteChange> changes;
    for (const FirestoreDocument &doc : docs) {
        if (m_reported.value(doc.id) == doc.updateTimeText)
            continue;
        const bool made = !sinceMicros || !madeBy(doc, *sinceMicros);
        changes.append(
            RemoteChange{made ? RemoteChange::Kind::Added : RemoteChange::Kind::Modified, doc.id, doc.fields});
    }
    return changes;
}

void RemoteListener::settle(const Count &count, qint64 removedHereBefore, const QList<FirestoreDocument> &docs)
{
    m_count = count;
    m_removedHereAtCount = removedHereBefore;
    m_countedAtCount.clear();
    m_reported.clear();
    const qint64 countMs = count.atMicros / 1000;
    for (const FirestoreDocument &doc : docs) {
        if (doc.createTime.toMSecsSinceEpoch() == countMs && madeBy(doc, count.atMicros))
            m_countedAtCount.insert(doc.id);
        // The next look asks from the count's millisecond on.
        if (doc.updateTime.toMSecsSinceEpoch() >= countMs)
            m_reported.insert(doc.id, doc.updateTimeText);
    }
}
