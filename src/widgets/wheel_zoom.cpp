/*
 * Filters a widget's wheel events, turning those with Ctrl into whole zoom steps.
 */
#include "widgets/wheel_zoom.h"

#include <QWheelEvent>
#include <QWidget>

WheelZoom::WheelZoom(QWidget *target, ZoomBy zoomBy) : QObject(target), m_zoomBy(std::move(zoomBy))
{
    target->installEventFilter(this);
}

WheelZoom *WheelZoom::install(QWidget *target, ZoomBy zoomBy)
{
    return new WheelZoom(target, std::move(zoomBy));
}

bool WheelZoom::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Wheel)
        return QObject::eventFilter(watched, event);
    auto *wheel = static_cast<QWheelEvent *>(event);
    if (!(wheel->modifiers() & Qt::ControlModifier))
        return false;
    constexpr int kNotch = 120;
    m_gathered += wheel->angleDelta().y();
    // Division truncates towards zero, so either direction keeps its remainder: 150 gives 1 and
    // leaves 30, -150 gives -1 and leaves -30.
    const int notches = m_gathered / kNotch;
    m_gathered -= notches * kNotch;
    if (notches != 0 && m_zoomBy)
        m_zoomBy(notches);
    // Part notches are consumed too, or the target would scroll meanwhile.
    return true;
}
