#pragma once

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QString>

// Base of the record state holders that screens observe.
//
// Lifecycle: the constructor subscribes to SyncService::syncStream; the derived constructor
// then starts its initial load without waiting (startLoad). When the stage "completed_" +
// syncEntity() arrives (exact, case-sensitive), reloadAfterSync() starts a silent reload.
// clearData() forgets the account's records at sign-out and notifies; the subscription stays.
// It also runs by itself whenever the current account changes.
// dispose() ends the subscription; later stages and notifications reach nobody.
//
// Loads take `bool silent = false`: a silent load keeps the first-load flag down so screens
// keep what they show; every load notifies when it ends. Lists are replaced by new list
// objects on load, filter change and clearData, never emptied in place.
// A load that suspends (co_await) must check a QPointer to the holder before touching it
// again: the holder may be gone by then.
class StateHolder : public QObject {
    Q_OBJECT
public:
    ~StateHolder() override;

    // The SyncEntity whose completion stage reloads this holder ("invoices", "profile", ...).
    const QString &syncEntity() const { return m_entity; }

    virtual void clearData() = 0;
    void dispose();
    bool isDisposed() const { return m_disposed; }

signals:
    void changed();

protected:
    explicit StateHolder(const QString &syncEntity, QObject *parent = nullptr);

    // Tells the observers; nothing after dispose().
    void notifyListeners();

    // Starts the silent reload that the holder's completion stage asks for, without waiting.
    virtual void reloadAfterSync() = 0;

    // Starts a load without waiting for it; a failure it lets through is only logged.
    static void startLoad(QCoro::Task<> load);

private:
    void onSyncProgress(const QString &stage);

    QString m_entity;
    QMetaObject::Connection m_progressSubscription;
    QMetaObject::Connection m_accountSubscription;
    bool m_disposed = false;
};
