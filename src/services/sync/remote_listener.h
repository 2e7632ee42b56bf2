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
    QString id;
    // The document's fields. A removal carries no fields of the gone document, only
    // "lastUpdatedBy" when this device removed it itself.
    std::optional<QVariantMap> data;
};

// Watches one cloud collection of the signed-in user. The REST interface offers no snapshot
// stream, so the collection is polled: the first look lists every document as added, later
// looks ask for documents whose "updatedAt" is at or past the newest one seen and for the
// keys of all, which show removed documents as soon as new ones; every few looks the whole
// collection is listed again (for changes to documents without "updatedAt", such as the shop
// profile, which is always listed).
// Looks are skipped while the device is offline or the uid is no longer the signed-in one,
// and one look never overlaps the next.
class RemoteListener : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const RemoteListener &listener, const QList<RemoteChange> &changes)>;
    // deviceId: this device's id when the listener was started. removedHere(docPath) tells
    // whether this device deleted the document itself.
    RemoteListener(QString uid, QString entity, QString deviceId, Handler onSnapshot,
                   std::function<bool(const QString &docPath)> removedHere, QObject *parent = nullptr);

    QString uid() const { return m_uid; }
    QString entity() const { return m_entity; }
    QString deviceId() const { return m_deviceId; }
    QString collectionPath() const { return m_collectionPath; }

    // First look at once, then one per interval.
    void start();
    // No look starts any more and a look under way delivers nothing.
    void cancel();

    static std::chrono::milliseconds pollInterval();
    static void setPollInterval(std::chrono::milliseconds interval);
    static std::chrono::milliseconds defaultPollInterval();
    // Whole-collection listings come every this many looks.
    static constexpr int kFullListingEvery = 4;

signals:
    // A look ended with the cloud's answers handled (after the handler, if it had changes).
    void looked();

private:
    void tick();
    bool mayPoll() const;
    bool fullListingDue();
    static QCoro::Task<> poll(QPointer<RemoteListener> self);
    QList<RemoteChange> applyListing(const QList<FirestoreDocument> &docs);
    QList<RemoteChange> applyChanged(const QList<FirestoreDocument> &docs);
    // The known documents missing from present, as removals; they are forgotten.
    QList<RemoteChange> removedFrom(const QSet<QString> &present);
    // Records the document; the change it makes, if any.
    std::optional<RemoteChange> remember(const FirestoreDocument &doc);

    QString m_uid;
    QString m_entity;
    QString m_deviceId;
    QString m_collectionPath;
    Handler m_onSnapshot;
    std::function<bool(const QString &)> m_removedHere;
    QTimer m_timer;
    QHash<QString, QDateTime> m_known; // document id -> its update time
    QDateTime m_watermark;             // newest "updatedAt" seen
    bool m_primed = false;
    bool m_busy = false;
    bool m_cancelled = false;
    int m_looksSinceListing = 0;
};
