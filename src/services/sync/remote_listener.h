#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

struct FirestoreDocument;

// One document change of a collection, as a snapshot listener reports it.
struct RemoteChange {
    enum class Kind { Added, Modified, Removed };
    Kind kind = Kind::Added;
    // Empty when only the collection's count showed the change: documents went, or came
    // without "updatedAt"; the fetch that follows finds which.
    QString id;
    // Of a document's fields, "lastUpdatedBy" alone (the shop profile: all of them). A change
    // the count showed carries none, so it counts as another device's.
    std::optional<QVariantMap> data;
};

// Watches one cloud collection of the signed-in user. The REST interface offers no snapshot
// stream, so the collection is polled, each look costing what changed rather than what the
// collection holds: the count of its documents, and the documents whose "updatedAt" is at or
// past the time of the last count (their "lastUpdatedBy" alone). The last count plus the
// documents made since, less the ones this device deleted, should be the new count; fewer
// means another device deleted some, more that some came without "updatedAt".
// The first look starts from where the last pull of the collection left off (its count and
// time); for a collection never pulled it lists every document's "lastUpdatedBy" once, page by
// page. The
// shop profile, one document without "updatedAt", is read whole at every look.
// A look whose count may or may not hold a deletion this device was making meanwhile is
// dropped; the next one covers its time. Looks are skipped while the device is offline or the
// uid is no longer the signed-in one, and one look never overlaps the next.
class RemoteListener : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const RemoteListener &listener, const QList<RemoteChange> &changes)>;
    // deviceId: this device's id when the listener was started.
    RemoteListener(QString uid, QString entity, QString deviceId, Handler onSnapshot, QObject *parent = nullptr);

    QString uid() const { return m_uid; }
    QString entity() const { return m_entity; }
    QString deviceId() const { return m_deviceId; }
    QString collectionPath() const { return m_collectionPath; }

    // First look at once, then one per interval.
    void start();
    // No look starts any more and a look under way delivers nothing.
    void cancel();

    // This device deletes one of the collection's documents in the cloud; removed: the cloud
    // said it is gone (a failed or timed-out deletion may still have happened).
    void removalStarted();
    void removalEnded(bool removed);

    static std::chrono::milliseconds pollInterval();
    static void setPollInterval(std::chrono::milliseconds interval);
    static std::chrono::milliseconds defaultPollInterval();

signals:
    // A look ended with the cloud's answers handled (after the handler, if it had changes).
    void looked();

private:
    // A count of the collection: how many documents, and when (microseconds since the epoch).
    struct Count {
        qint64 documents = 0;
        qint64 atMicros = 0;
    };

    void tick();
    bool mayPoll() const;
    static QCoro::Task<> poll(QPointer<RemoteListener> self);
    static QCoro::Task<QList<RemoteChange>> lookAtProfile(QPointer<RemoteListener> self);
    static QCoro::Task<QList<RemoteChange>> lookAtCollection(QPointer<RemoteListener> self);
    // The documents changed at or after the time, "lastUpdatedBy" alone.
    QCoro::Task<QList<FirestoreDocument>> changedSince(qint64 micros) const;
    // The documents this device has not reported at their update time, as changes.
    QList<RemoteChange> unreported(const QList<FirestoreDocument> &docs, std::optional<qint64> sinceMicros) const;
    // The count goes on from this one.
    void settle(const Count &count, qint64 removedHereBefore, const QList<FirestoreDocument> &docs);

    QString m_uid;
    QString m_entity;
    QString m_deviceId;
    QString m_collectionPath;
    Handler m_onSnapshot;
    QTimer m_timer;
    std::optional<Count> m_count;    // the last count the looks go on from
    qint64 m_removedHereAtCount = 0; // m_removedHere when that count was asked for
    // Documents made within the millisecond of that count and counted in it: the next look
    // reads them again and must not count them twice.
    QSet<QString> m_countedAtCount;
    // Documents reported at this update time that the next look reads again (id -> time).
    QHash<QString, QString> m_reported;
    int m_removing = 0;          // deletions of this device under way
    qint64 m_removedHere = 0;    // deletions of this device the cloud confirmed
    bool m_removalSeen = false;  // a deletion was under way since the count was asked for
    QHash<QString, QDateTime> m_profile; // the profile's documents -> update times
    bool m_profileRead = false;
    bool m_busy = false;
    bool m_cancelled = false;
};
