#pragma once

#include <QApplication>
#include <QWheelEvent>
#include <QWidget>
#include <QtTest/qtestspontaneevent.h>

// One notch of the mouse wheel over the middle of `w` (negative: towards the user), delivered
// as the window system does: to the deepest widget under the pointer, then up its parents.
inline void wheelOver(QWidget *w, int delta = -120, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *window = w->window();
    const QPoint at = w->mapTo(window, w->rect().center());
    QWidget *target = window->childAt(at);
    if (!target)
        target = window;
    const QPointF local = target->mapFrom(window, at);
    QWheelEvent event(local, target->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(target, &event);
}
