#pragma once

#include <QObject>
#include <functional>

// Runs a call once on the next turn of the event loop however often it is asked for before
// then: one rebuild after a burst of changes, never inside the handler that asked. Nothing
// runs once the owner is gone.
class QueuedCall {
public:
    QueuedCall(QObject *owner, std::function<void()> call);
    void request();

private:
    QObject *m_owner;
    std::function<void()> m_call;
    bool m_queued = false;
};
