#pragma once

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class SyncNotices;

// Customers gone from this device (deleted here, or found deleted in the cloud) and the khata
// entries they leave behind: an entry never shows without its customer. The gone are kept
// across starts (GoneCustomers). GUI thread.
class KhataOrphans {
public:
    // Lists an entry's cloud document for deletion (the pending-delete list of the entries).
    using QueueDelete = std::function<void(const QString &remoteId)>;
    KhataOrphans(SyncNotices &notices, QueueDelete queueDelete);

    void noteGone(const QString &customerId);
    bool isGone(const QString &customerId) const { return m_gone.contains(customerId); }
    // Those noted in earlier starts count as gone too.
    void loadKept();
    // Of these customers, the ones gone.
    QStringList goneOf(const QStringList &customers) const;
    // Removes the entries of these customers while no customer row holds them, queues their cloud
    // deletes and tells the user of each, in one transaction: with this sync's lines, or (before
    // any sync) with the first sync. Answers the remote ids queued.
    QStringList removeEntriesOf(const QStringList &customers, bool duringSync);
    // After a whole pull of customers and entries: entries whose customer is gone (deleted here,
    // or on another device while the entry was made: its record of deletion in the cloud tells)
    // go too, as removeEntriesOf. An entry of a customer never seen deleted stays. Answers
    // whether any cloud delete was queued.
    QCoro::Task<bool> removeOrphans(QString uid, bool duringSync);
    // At an account switch: the gone are the account's.
    void clear() { m_gone.clear(); }

private:
    SyncNotices &m_notices;
    QueueDelete m_queueDelete;
    QSet<QString> m_gone;
};
