#include "providers/state_holder.h"

#include "platform/account_scope.h"
#include "platform/async.h"
#include "providers/record_save.h"
#include "services/sync/sync_service.h"

#include <QPointer>

StateHolder::StateHolder(const QString &syncEntity, QObject *parent) : QObject(parent), m_entity(syncEntity)
{
    // Queued: a stage reaches the holder after the sync that sent it has gone on.
    m_progressSubscription = connect(&SyncService::instance(), &SyncService::syncStream, this,
                                     &StateHolder::onSyncProgress, Qt::QueuedConnection);
    // Nothing of one account may stay on show for the next: reloads the old account's
    // syncs asked for after the logout's clearData would otherwise linger.
    m_accountSubscription = connect(&AccountScope::notifier(), &AccountScopeNotifier::changed, this, [this] {
        if (!m_disposed)
            clearData();
    });
}

StateHolder::~StateHolder() { dispose(); }

void StateHolder::dispose()
{
    if (m_disposed)
        return;
    QObject::disconnect(m_progressSubscription);
    QObject::disconnect(m_accountSubscription);
    m_disposed = true;
}

void StateHolder::notifyListeners()
{
    if (!m_disposed)
        emit changed();
}

void StateHolder::startLoad(QCoro::Task<> load) { Async::startDetached(std::move(load)); }

void StateHolder::reportChange()
{
    SyncService::instance().markDirty(m_entity);
    SyncService::instance().syncIfOnline();
}

void StateHolder::announceAfterCommit()
{
    QPointer<StateHolder> self(this);
    RecordSave::afterCommit([self] {
        if (!self)
            return;
        self->notifyListeners();
        self->reportChange();
    });
}

void StateHolder::onSyncProgress(const QString &stage)
{
    if (!m_disposed && stage == QStringLiteral("completed_") + m_entity)
        reloadAfterSync();
}
