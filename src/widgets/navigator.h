#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>

class QStackedLayout;
class RouteResult;

// A stack of screens (QWidgets); only the top one is shown. Screens find their
// navigator with Navigator::of(this) and use it as routes: push, push and await
// the result the screen pops with, replace the whole stack, pop.
class Navigator : public QWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget *parent = nullptr);
    ~Navigator() override;

    // The nearest navigator above a widget (none when it is not inside one).
    static Navigator *of(const QWidget *widget);
    // The screen (a route of some navigator) that holds a widget.
    static QWidget *screenOf(const QWidget *widget);
    // The outermost navigator above a widget.
    static Navigator *rootOf(const QWidget *widget);

    void push(QWidget *screen);
    // Makes the screen under this navigator from its first widget, then pushes it. A screen
    // made apart and moved in has the application's style sheet worked out again for every
    // widget it holds, which costs a large form more than its making.
    void pushBuilt(const std::function<QWidget *()> &make);
    // The navigator a screen being made by pushBuilt goes under, handed to the first page
    // made (PageScaffold) and then forgotten; null at any other time.
    static QWidget *takeBuildingParent();
    // Completes with the value the screen is popped with (an invalid QVariant when
    // it is popped without one, replaced, or the navigator goes away).
    QCoro::Task<QVariant> pushForResult(QWidget *screen);
    // Replaces the top screen.
    void pushReplacement(QWidget *screen);
    // Removes every screen and shows this one alone.
    void replaceAll(QWidget *screen);
    // Pops the top screen when another lies below it; false otherwise.
    bool pop(const QVariant &result = {});
    // Pops the given screen (wherever it is in the stack) with a result.
    bool popScreen(QWidget *screen, const QVariant &result = {});

    bool canPop() const { return m_routes.size() > 1; }
    int depth() const { return int(m_routes.size()); }
    QWidget *top() const;
    QList<QWidget *> screens() const;

signals:
    void stackChanged();

private:
    struct Route {
        QPointer<QWidget> screen;
        QPointer<RouteResult> result;
    };
    void addRoute(QWidget *screen, RouteResult *result);
    QWidget *build(const std::function<QWidget *()> &make);
    void finishRoute(Route route, const QVariant &result);

    QStackedLayout *m_layout;
    QList<Route> m_routes;
};

// Completion of one awaited route.
class RouteResult : public QObject {
    Q_OBJECT
signals:
    void done(const QVariant &result);
};
