/*
 * Keeps a list of routes in step with a stacked layout, the last route being the screen on show. A
 * route pushed for a result also holds an object whose signal resumes the waiting coroutine.
 * Routes leave the list before finishRoute removes the screen and sends the result, so code run by
 * that signal already sees the new stack.
 */
#include "widgets/navigator.h"

#include "platform/async.h"

#include <QStackedLayout>

Navigator::Navigator(QWidget *parent) : QWidget(parent), m_layout(new QStackedLayout(this))
{
    // rootOf finds a window's navigator by this name.
    setObjectName(QStringLiteral("navigator"));
    m_layout->setContentsMargins(0, 0, 0, 0);
}

Navigator::~Navigator()
{
    // Awaiting callers must not hang when the window goes away.
    const auto routes = m_routes;
    // Emptied before the signals go out, so their receivers find no routes here. The screens
    // themselves are deleted later, as child widgets.
    m_routes.clear();
    for (const Route &r : routes) {
        if (r.result) {
            emit r.result->done(QVariant());
            Async::deleteAfterDelivery(r.result);
        }
    }
}

Navigator *Navigator::of(const QWidget *widget)
{
    // The search starts at the parent, so a navigator passed in gets the one around it, not
    // itself.
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *nav = qobject_cast<Navigator *>(w))
            return nav;
    }
    return nullptr;
}

QWidget *Navigator::screenOf(const QWidget *widget)
{
    for (auto *w = const_cast<QWidget *>(widget); w; w = w->parentWidget()) {
        // The layout makes screens direct children of the navigator, so the first widget with such
        // a parent is the screen, possibly `widget` itself.
        if (qobject_cast<Navigator *>(w->parentWidget()))
            return w;
    }
    return nullptr;
}

Navigator *Navigator::rootOf(const QWidget *widget)
{
    Navigator *found = nullptr;
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *nav = qobject_cast<Navigator *>(w))
            found = nav;
    }
    if (!found) {
        if (auto *self = qobject_cast<Navigator *>(const_cast<QWidget *>(widget)))
            return self;
        // A window that hosts a navigator as its child.
        if (widget)
            found = widget->window()->findChild<Navigator *>(QStringLiteral("navigator"));
    }
    return found;
}

QWidget *Navigator::top() const
{
    // Null also when the top screen was deleted from elsewhere, as routes hold guarded pointers.
    return m_routes.isEmpty() ? nullptr : m_routes.last().screen.data();
}

QList<QWidget *> Navigator::screens() const
{
    QList<QWidget *> out;
    for (const Route &r : m_routes)
        out << r.screen.data();
    return out;
}

void Navigator::addRoute(QWidget *screen, RouteResult *result)
{
    Q_ASSERT(screen);
    m_routes.append({screen, result});
    m_layout->addWidget(screen);
    m_layout->setCurrentWidget(screen);
    screen->setFocus();
    emit stackChanged();
}

void Navigator::finishRoute(Route route, const QVariant &result)
{
    if (route.screen) {
        m_layout->removeWidget(route.screen);
        route.screen->hide();
        // Deferred because a screen often pops itself and its own code is still running.
        route.screen->deleteLater();
    }
    if (route.result) {
        emit route.result->done(result);
        Async::deleteAfterDelivery(route.result);
    }
}

void Navigator::push(QWidget *screen)
{
    addRoute(screen, nullptr);
}

namespace {
// One slot shared by all navigators, filled only while build runs.
QPointer<Navigator> &buildingParent()
{
    static QPointer<Navigator> parent;
    return parent;
}
} // namespace

QWidget *Navigator::takeBuildingParent()
{
    Navigator *parent = buildingParent();
    // Cleared on taking, so further pages made inside the same screen do not claim the parent too.
    buildingParent() = nullptr;
    return parent;
}

QWidget *Navigator::build(const std::function<QWidget *()> &make)
{
    // Builds can nest; the outer value is put back on both ways out, even when `make` throws.
    const QPointer<Navigator> outer = buildingParent();
    buildingParent() = this;
    QWidget *screen = nullptr;
    try {
        screen = make();
    } catch (...) {
        buildingParent() = outer;
        throw;
    }
    buildingParent() = outer;
    return screen;
}

void Navigator::pushBuilt(const std::function<QWidget *()> &make)
{
    if (QWidget *screen = build(make))
        push(screen);
}

QCoro::Task<QVariant> Navigator::pushForResult(QWidget *screen)
{
    // Owned by the navigator, and heard directly: a queued call to a result deleted with the
    // window would be dropped and leave the awaiting coroutine waiting for ever.
    auto *result = new RouteResult;
    result->setParent(this);
    Async::Completer<QVariant> done;
    connect(result, &RouteResult::done, result, [done](const QVariant &value) { done.complete(value); });
    // QCoro tasks start at once, so the screen is pushed before the caller awaits the task.
    addRoute(screen, result);
    co_return co_await done;
}

void Navigator::pushReplacement(QWidget *screen)
{
    if (m_routes.isEmpty()) {
        push(screen);
        return;
    }
    const Route old = m_routes.takeLast();
    // The new screen is current before the old one is removed, so the layout never falls back to
    // one below.
    addRoute(screen, nullptr);
    finishRoute(old, QVariant());
}

void Navigator::replaceAll(QWidget *screen)
{
    const auto old = m_routes;
    m_routes.clear();
    addRoute(screen, nullptr);
    // Finished from the top down; each waiting caller gets an invalid value.
    for (auto it = old.crbegin(); it != old.crend(); ++it)
        finishRoute(*it, QVariant());
}

bool Navigator::pop(const QVariant &result)
{
    if (!canPop())
        return false;
    const Route route = m_routes.takeLast();
    m_layout->setCurrentWidget(m_routes.last().screen);
    finishRoute(route, result);
    // Read again, since a receiver of the result may have changed the stack.
    if (QWidget *t = top())
        t->setFocus();
    emit stackChanged();
    return true;
}

bool Navigator::popScreen(QWidget *screen, const QVariant &result)
{
    for (int i = int(m_routes.size()) - 1; i >= 0; --i) {
        if (m_routes[i].screen != screen)
            continue;
        // pop also brings up the screen below and focuses it.
        if (i == m_routes.size() - 1)
            return pop(result);
        if (m_routes.size() < 2)
            return false;
        // A buried screen leaves without changing the one on show: taking B from A, B, C leaves A,
        // C with C still current.
        const Route route = m_routes.takeAt(i);
        finishRoute(route, result);
        emit stackChanged();
        return true;
    }
    return false;
}
