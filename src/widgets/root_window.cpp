#include "widgets/root_window.h"

#include "platform/async.h"
#include "utils/app_theme.h"
#include "widgets/navigator.h"
#include "widgets/page_scaffold.h"
#include "widgets/wheel_guard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

RootWindow::RootWindow(QWidget *home, QWidget *parent)
    : QWidget(parent), m_navigator(new Navigator(this))
{
    setObjectName(QStringLiteral("rootWindow"));
    setWindowTitle(QStringLiteral("Tamrivo"));
    setProperty("scaffold", true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_navigator);
    // Until the window system says how wide its frame is, a title bar and thin borders.
    const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight);
    m_fitted = fittedGeometry(kWanted, screen() ? screen()->availableGeometry() : QRect(), QMargins(2, titleBar, 2, 2));
    setGeometry(m_fitted);
    if (home)
        m_navigator->push(home);
}

QRect RootWindow::fittedGeometry(const QSize &wanted, const QRect &available, const QMargins &frame)
{
    if (available.isEmpty())
        return QRect(QPoint(0, 0), wanted);
    // The frame (title bar, borders) lies around the window's own area and must stay on the
    // screen too.
    const QRect room = available.marginsRemoved(frame);
    return QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, wanted.boundedTo(room.size()), room);
}

void RootWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_placed || !isWindow() || !screen())
        return;
    m_placed = true;
    // The frame is known now: place the window again if the estimate left part of it off the
    // screen (a size chosen by the program stays).
    if (geometry() != m_fitted)
        return;
    const QRect available = screen()->availableGeometry();
    const QRect frame = frameGeometry();
    if (!available.contains(frame)) {
        const QMargins margins(geometry().left() - frame.left(), geometry().top() - frame.top(),
                               frame.right() - geometry().right(), frame.bottom() - geometry().bottom());
        setGeometry(fittedGeometry(kWanted, available, margins));
    }
}

void RootWindow::closeEvent(QCloseEvent *event)
{
    PageScaffold *page = nullptr;
    if (!m_closeAnswered) {
        for (QWidget *screen : m_navigator->screens()) {
            auto *scaffold = qobject_cast<PageScaffold *>(screen);
            if (!scaffold)
                scaffold = screen->findChild<PageScaffold *>();
            if (scaffold && scaffold->hasTypedWork())
                page = scaffold;
        }
    }
    m_closeAnswered = false;
    if (!page) {
        QWidget::closeEvent(event);
        return;
    }
    event->ignore();
    // The page asks over the window; a discard closes it again without asking.
    Async::startDetached([](QPointer<RootWindow> self, QPointer<PageScaffold> page) -> QCoro::Task<void> {
        const bool discard = co_await page->mayDiscardTypedWork();
        if (discard && self) {
            self->m_closeAnswered = true;
            // Closed from the loop: an answer given at once comes while this close is still running.
            QMetaObject::invokeMethod(self, &QWidget::close, Qt::QueuedConnection);
        }
    }(this, page), QStringLiteral("Error closing the window"));
}

RootWindow *RootWindow::of(const QWidget *widget)
{
    return widget ? qobject_cast<RootWindow *>(widget->window()) : nullptr;
}

void applyAppTheme(const ThemeData &theme)
{
    QApplication::setPalette(theme.palette);
    QApplication::setFont(theme.font);
    qApp->setStyleSheet(theme.styleSheet);
    WheelGuard::install();
}
