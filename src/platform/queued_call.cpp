/*
 * A flag folds repeated requests into one zero-delay timer shot tied to the owner.
 */
#include "platform/queued_call.h"

#include <QTimer>

QueuedCall::QueuedCall(QObject *owner, std::function<void()> call) : m_owner(owner), m_call(std::move(call)) {}

void QueuedCall::request()
{
    if (m_queued)
        return;
    m_queued = true;
    QTimer::singleShot(0, m_owner, [this] {
        // Cleared before the call, so a request made during it queues another run.
        m_queued = false;
        m_call();
    });
}
