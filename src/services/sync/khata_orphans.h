#pragma once

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>


class LocalChanges;
class SyncNotices;

// Customers gone from this device (deleted here, or found deleted in the cloud) and the khata
// entries they leave behind: an entry never shows without its customer. The gone are kept
// across starts (GoneCustomers). GUI thread.
class KhataOrphans {
public:
    // An entry's cloud document goes on the entries' pending-delete list of changes.
    KhataOrphans(SyncNotices &notices, LocalChanges &changes);

    void noteGone(const QString &customerId);
    bool isGone(const QString &customerId) const { return m_gone.contains(customerId); }
    // Those noted in earlier starts count as gone too, and those deleted here whose delete has yet
    // to reach the cloud.
    void loadKept();
    // Of these customers, the ones gone.
    QStringList goneOf(const QStringList &customers) const;
    // Removes the entries of these customers while no customer row holds them, queues their cloud
    // deletes and tells the user of each, in one transaction: with this sync's lines, or (before
    // any sync) with the first sync. Answers the remote ids queued.
    QStringList removeEntriesOf(const QStringList &customers, bool duringSync);
    // After a pull that fetched customers and entries whole (failed names neither): entries
    // whose customer is gone (deleted here, or on another device while the entry was made: its
    // record of deletion in the cloud tells) go too, as removeEntriesOf. An entry of a customer
    // never seen deleted stays. Answers whether entries wait to be deleted in the cloud.
    QCoro::Task<bool> removeOrphans(QString uid, QStringList failed, bool duringSync);
    // The event of an entry's removal with its customer (SyncNotices::eventKey): the entry's
    // cloud id, or its row here when it never went up.
    static QString removalEvent(const std::optional<QString> &remoteId, qint64 localId);
    // Its words: "Khata entry of ₹250.00 for Meena Kumari removed: the customer was deleted".
    static QString removalLine(double amount, const QString &customerName);
    // At an account switch: the gone are the account's.
    void clear() { m_gone.clear(); }

private:
    SyncNotices &m_notices;
    LocalChanges &m_changes;
    QSet<QString> m_gone;
};
