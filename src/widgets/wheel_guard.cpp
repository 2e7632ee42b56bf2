#include "widgets/wheel_guard.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QSlider>
#include <QWheelEvent>

namespace {
QPointer<WheelGuard> &instanceSlot()
{
    static QPointer<WheelGuard> guard;
    return guard;
}

// Hands the wheel to the nearest ancestor that takes it (a scroll area's viewport, usually).
void passToAncestors(QWidget *from, QWheelEvent *event)
{
    QPointF local = event->position();
    for (QWidget *w = from; w && !w->isWindow(); w = w->parentWidget()) {
        local = w->mapToParent(local);
        QWidget *parent = w->parentWidget();
        if (!parent)
            break;
        QWheelEvent forwarded(local, event->globalPosition(), event->pixelDelta(), event->angleDelta(),
                              event->buttons(), event->modifiers(), event->phase(), event->inverted(),
                              event->source());
        forwarded.accept();
        QCoreApplication::sendEvent(parent, &forwarded);
        if (forwarded.isAccepted())
            return;
    }
}
} // namespace

void WheelGuard::install()
{
    if (instanceSlot() || !qApp)
        return;
    auto *guard = new WheelGuard(qApp);
    instanceSlot() = guard;
    qApp->installEventFilter(guard);
    // Fields made before the guard came lose their wheel focus too.
    for (QWidget *w : QApplication::allWidgets())
        if (guards(w) && w->focusPolicy() == Qt::WheelFocus)
            w->setFocusPolicy(Qt::StrongFocus);
}

bool WheelGuard::isInstalled() { return !instanceSlot().isNull(); }

bool WheelGuard::guards(const QWidget *w)
{
    return qobject_cast<const QComboBox *>(w) || qobject_cast<const QAbstractSpinBox *>(w)
        || qobject_cast<const QSlider *>(w);
}

bool WheelGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (!watched->isWidgetType())
        return false;
    auto *w = static_cast<QWidget *>(watched);
    switch (event->type()) {
    case QEvent::Polish:
        // A wheel over a field with wheel focus would first give it the focus, then edit it.
        if (guards(w) && w->focusPolicy() == Qt::WheelFocus)
            w->setFocusPolicy(Qt::StrongFocus);
        // Buttons take the focus from the keyboard only: a click leaves no focus frame in them.
        if (qobject_cast<QAbstractButton *>(w) && w->focusPolicy() == Qt::StrongFocus)
            w->setFocusPolicy(Qt::TabFocus);
        break;
    case QEvent::Wheel:
        // Focused or not: values change by clicking, typing or the arrow keys only.
        if (guards(w)) {
            passToAncestors(w, static_cast<QWheelEvent *>(event));
            event->accept();
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}
