/*
 * Turns mouse events into tapped or longPressed. A left press starts a one-shot timer; whichever
 * comes first, timeout or release, settles the outcome, while a right press reports a long press
 * at once.
 */
#include "widgets/press_card.h"

#include <QMouseEvent>
#include <QTimer>

PressCard::PressCard(QWidget *parent) : QFrame(parent), m_hold(new QTimer(this))
{
    m_hold->setSingleShot(true);
    m_hold->setInterval(kLongPressMs);
    connect(m_hold, &QTimer::timeout, this, [this] {
        m_heldFired = true;
        emit longPressed();
    });
}

void PressCard::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        emit longPressed();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        m_heldFired = false;
        m_hold->start();
    }
    QFrame::mousePressEvent(event);
}

void PressCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // A timer no longer running also means no tap, which covers a release without a left press
        // before it.
        const bool wasHeld = m_heldFired || !m_hold->isActive();
        m_hold->stop();
        if (!wasHeld && rect().contains(event->position().toPoint()))
            emit tapped();
        m_heldFired = false;
        return;
    }
    QFrame::mouseReleaseEvent(event);
}
