#include "services/sync/remote_listener.h"

#include "cloud/firestore_client.h"
#include "platform/account_scope.h"
#include "platform/async.h"
#include "platform/connectivity.h"

#include <QSet>

namespace {
constexpr std::chrono::milliseconds kDefaultPollInterval{15000};

std::chrono::milliseconds &interval()
{
    static std::chrono::milliseconds value = kDefaultPollInterval;
    return value;
}

const QString kUpdatedAt = QStringLiteral("updatedAt");
} // namespace

RemoteListener::RemoteListener(QString uid, QString entity, QString deviceId, Handler onSnapshot,
                               std::function<bool(const QString &)> removedHere, QObject *parent)
    : QObject(parent),
      m_uid(std::move(uid)),
      m_entity(std::move(entity)),
      m_deviceId(std::move(deviceId)),
      m_collectionPath(QStringLiteral("users/") + m_uid + QLatin1Char('/') + m_entity),
      m_onSnapshot(std::move(onSnapshot)),
      m_removedHere(std::move(removedHere))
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

bool RemoteListener::fullListingDue()
{
    // The profile document carries no "updatedAt", so only a listing sees it change.
    if (!m_primed || m_entity == QLatin1String("profile") || ++m_looksSinceListing >= kFullListingEvery) {
        m_looksSinceListing = 0;
        return true;
    }
    return false;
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
    if (self->fullListingDue()) {
        const QString path = self->m_collectionPath; // outlives the listener while the call runs
        const QList<FirestoreDocument> docs = co_await FirestoreClient::listDocuments(path);
        if (!self || !self->mayPoll())
            co_return; // stopped, offline or signed out meanwhile: the answer is stale
        changes = self->applyListing(docs);
    } else {
        FirestoreQuery query;
        query.parentPath = QStringLiteral("users/") + self->m_uid;
        query.collectionId = self->m_entity;
        const QDateTime since = self->m_watermark.isValid() ? self->m_watermark
                                                            : QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
        query.where.append({kUpdatedAt, QStringLiteral("GREATER_THAN_OR_EQUAL"), since});
        query.orderBy.append({kUpdatedAt, false});
        const QList<FirestoreDocument> docs = co_await FirestoreClient::runQuery(query);
        if (!self || !self->mayPoll())
            co_return;
        // The keys alone, to see documents removed since the last look as soon as new ones.
        FirestoreQuery keys;
        keys.parentPath = query.parentPath;
        keys.collectionId = query.collectionId;
        keys.select = {QStringLiteral("__name__")};
        const QList<FirestoreDocument> present = co_await FirestoreClient::runQuery(keys);
        if (!self || !self->mayPoll())
            co_return;
        changes = self->applyChanged(docs);
        QSet<QString> ids;
        for (const FirestoreDocument &doc : present)
            ids.insert(doc.id);
        // A document written after the key listing was asked for is not taken for gone.
        for (const FirestoreDocument &doc : docs)
            ids.insert(doc.id);
        changes += self->removedFrom(ids);
    }
    self->m_busy = false;
    if (!changes.isEmpty())
        self->m_onSnapshot(*self, changes);
    if (self)
        emit self->looked();
}

std::optional<RemoteChange> RemoteListener::remember(const FirestoreDocument &doc)
{
    const QVariant stamp = doc.fields.value(kUpdatedAt);
    if (stamp.typeId() == QMetaType::QDateTime) {
        const QDateTime at = stamp.toDateTime();
        if (!m_watermark.isValid() || at > m_watermark)
            m_watermark = at;
    }
    const auto known = m_known.constFind(doc.id);
    const bool isNew = known == m_known.constEnd();
    if (!isNew && known.value() == doc.updateTime)
        return std::nullopt; // seen already (the watermark asks for its own time again)
    m_known.insert(doc.id, doc.updateTime);
    return RemoteChange{isNew ? RemoteChange::Kind::Added : RemoteChange::Kind::Modified, doc.id, doc.fields};
}

QList<RemoteChange> RemoteListener::applyListing(const QList<FirestoreDocument> &docs)
{
    QList<RemoteChange> changes;
    QSet<QString> present;
    for (const FirestoreDocument &doc : docs) {
        present.insert(doc.id);
        if (auto change = remember(doc))
            changes.append(*change);
    }
    // The first listing only learns what is there; later ones also find what has gone.
    if (m_primed)
        changes += removedFrom(present);
    m_primed = true;
    return changes;
}

QList<RemoteChange> RemoteListener::removedFrom(const QSet<QString> &present)
{
    QList<RemoteChange> changes;
    for (auto it = m_known.begin(); it != m_known.end();) {
        if (present.contains(it.key())) {
            ++it;
            continue;
        }
        QVariantMap stamp;
        const QString docPath = m_collectionPath + QLatin1Char('/') + it.key();
        if (m_removedHere && m_removedHere(docPath))
            stamp.insert(QStringLiteral("lastUpdatedBy"), m_deviceId);
        changes.append(RemoteChange{RemoteChange::Kind::Removed, it.key(), stamp});
        it = m_known.erase(it);
    }
    return changes;
}

QList<RemoteChange> RemoteListener::applyChanged(const QList<FirestoreDocument> &docs)
{
    QList<RemoteChange> changes;
    for (const FirestoreDocument &doc : docs)
        if (auto change = remember(doc))
            changes.append(*change);
    return changes;
}
