/*
 * Shows short messages in a bar near the bottom of a window, one at a time. The free functions
 * find the window around the given widget and pass the call to that window's host, which the first
 * message creates; queries and withdrawals only look it up. The host keeps the shown message apart
 * from the waiting ones, and its timer, its buttons, a tap and a withdrawal all lead to the same
 * step to the next message. The last text and kind are kept once for the whole process, whichever
 * window they went to.
 */
#include "widgets/snack_bar.h"

#include "platform/app_error.h"
#include "platform/log.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QQueue>
#include <QTimer>
#include <QToolButton>

namespace {

struct Entry {
    QString text;
    SnackBar::Kind kind;
    // Milliseconds on screen; only a value above zero starts the timer.
    int durationMs;
    SnackBar::Action action;
};

// Set by each show call, even when the message is still waiting or had no window to appear in, so
// it can differ from what is visible.
QString g_last;
SnackBar::Kind g_lastKind = SnackBar::Kind::Neutral;

QString background(SnackBar::Kind kind)
{
    switch (kind) {
    case SnackBar::Kind::Error: return QStringLiteral("#EF4444");
    case SnackBar::Kind::Success: return QStringLiteral("#10B981");
    case SnackBar::Kind::Warning: return QStringLiteral("#F97316");
    case SnackBar::Kind::Neutral: break;
    }
    return QStringLiteral("#323232");
}

// Lives on the window as a child and shows the queue's head.
class SnackBarHost : public QFrame {
public:
    explicit SnackBarHost(QWidget *window) : QFrame(window)
    {
        // The name is also the key by which of() finds the host again. The class has no Q_OBJECT
        // macro, so the type alone would match other frames too.
        setObjectName(QStringLiteral("snackBar"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 14, 16, 14);
        m_label = new QLabel;
        m_label->setWordWrap(true);
        m_label->setStyleSheet(QStringLiteral("color: white; font-size: 14px; background: transparent;"));
        row->addWidget(m_label, 1);
        m_action = new QPushButton;
        m_action->setObjectName(QStringLiteral("snackBarAction"));
        m_action->setCursor(Qt::PointingHandCursor);
        m_action->hide();
        QObject::connect(m_action, &QPushButton::clicked, this, [this] { trigger(); });
        row->addWidget(m_action);
        // A message that stays can be closed without acting on it.
        m_close = new QToolButton;
        m_close->setObjectName(QStringLiteral("snackBarClose"));
        m_close->setText(QStringLiteral("\u2715"));
        m_close->setToolTip(QStringLiteral("Close"));
        m_close->setCursor(Qt::PointingHandCursor);
        m_close->setStyleSheet(QStringLiteral("QToolButton { color: white; background: transparent; border: none;"
                                              " font-size: 14px; padding: 4px; }"));
        m_close->hide();
        QObject::connect(m_close, &QToolButton::clicked, this, [this] { next(); });
        row->addWidget(m_close);
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { next(); });
        // The bar is no part of the window's layout, so it watches the window's resizing to keep
        // its place.
        window->installEventFilter(this);
        hide();
    }

    static SnackBarHost *of(QWidget *context, bool create)
    {
        if (!context)
            return nullptr;
        QWidget *window = context->window();
        auto *host = window->findChild<SnackBarHost *>(QStringLiteral("snackBar"), Qt::FindDirectChildrenOnly);
        if (!host && create)
            host = new SnackBarHost(window);
        return host;
    }

    void enqueue(const Entry &e)
    {
        m_queue.enqueue(e);
        // An empty m_current means the bar is free and the message is shown at once; otherwise it
        // waits its turn.
        if (!m_current) {
            next();
            return;
        }
        // A message that stays until closed gives way to a passing one and comes back after it.
        if (m_current->durationMs == SnackBar::kUntilDismissed && e.durationMs != SnackBar::kUntilDismissed) {
            // With A staying and nothing else waiting, a passing B makes the queue B, A: next()
            // shows B, and A returns when B is done.
            m_queue.enqueue(*m_current);
            next();
        }
    }

    // Drops the current message and shows the queue's head, or hides the bar when none waits.
    void next()
    {
        // Otherwise the time left from a message closed early would cut the following one short.
        m_timer.stop();
        if (m_queue.isEmpty()) {
            m_current.reset();
            hide();
            return;
        }
        m_current = m_queue.dequeue();
        m_label->setText(m_current->text);
        m_action->setText(m_current->action.label);
        // Light blue on the dark neutral bar; white on the coloured ones.
        m_action->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                                               " font-size: 14px; font-weight: 700; padding: 4px 8px; }"
                                               "QPushButton:hover { text-decoration: underline; }")
                                    .arg(m_current->kind == SnackBar::Kind::Neutral ? QStringLiteral("#93C5FD")
                                                                                    : QStringLiteral("#FFFFFF")));
        m_action->setVisible(!m_current->action.label.isEmpty());
        m_close->setVisible(m_current->durationMs == SnackBar::kUntilDismissed);
        // A message with an action does it when tapped anywhere.
        setCursor(m_current->action.label.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
        setStyleSheet(QStringLiteral("QFrame#snackBar { background: %1; border-radius: 8px; }")
                          .arg(background(m_current->kind)));
        // Placed only after the text and buttons are set, because the height depends on them.
        place();
        show();
        // Widgets added to the window since the last message would otherwise cover the bar.
        raise();
        if (m_current->durationMs > 0)
            m_timer.start(m_current->durationMs);
    }

    // Takes a message away, shown or waiting.
    void withdraw(const QString &text)
    {
        // The waiting copies go first, so that next() cannot bring the same text straight back.
        m_queue.removeIf([&text](const Entry &e) { return e.text == text; });
        if (m_current && m_current->text == text)
            next();
    }

    QString visible() const { return m_current ? m_current->text : QString(); }
    int duration() const { return m_current ? m_current->durationMs : 0; }
    int queued() const { return int(m_queue.size()); }
    QString actionLabel() const { return m_current ? m_current->action.label : QString(); }

    // Runs the current message's action and takes the message away. The answer is false when no
    // action is offered; a label without a function still counts as one.
    bool trigger()
    {
        if (!m_current || m_current->action.label.isEmpty())
            return false;
        // Hidden first: the action may show a message of its own.
        const std::function<void()> run = m_current->action.run;
        // This replaces m_current, which owns the action; the copy in run keeps it alive for the
        // call below.
        next();
        if (run)
            run();
        return true;
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Letting go outside the bar cancels the tap.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            trigger();
        QFrame::mouseReleaseEvent(event);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A hidden bar needs no move, since next() places it before showing it.
        if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
            place();
        return QFrame::eventFilter(watched, event);
    }

private:
    void place()
    {
        QWidget *w = parentWidget();
        // At most 560 wide, else 16 free on each side: a window 1200 wide gives 560 at x = 320,
        // one 400 wide gives 368 at x = 16.
        const int width = std::min(w->width() - 32, 560);
        // The wrapped text makes the height depend on the width; the size hint stands in when the
        // layout gives no such height.
        const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
        setGeometry((w->width() - width) / 2, w->height() - height - 24, width, height);
    }

    QLabel *m_label;
    QPushButton *m_action;
    QToolButton *m_close;
    QTimer m_timer;
    // Waiting messages only; the one on screen is in m_current.
    QQueue<Entry> m_queue;
    std::optional<Entry> m_current;
};

} // namespace

namespace SnackBar {

void show(QWidget *context, const QString &text, Kind kind, int durationMs)
{
    show(context, text, kind, Action{}, durationMs);
}

void show(QWidget *context, const QString &text, Kind kind, const Action &action, int durationMs)
{
    g_last = text;
    g_lastKind = kind;
    // Without a widget there is no window to show the message in, so the text goes to the log
    // instead.
    if (SnackBarHost *host = SnackBarHost::of(context, true))
        host->enqueue({text, kind, durationMs, action});
    else
        Log::line(text);
}

void showError(QWidget *context, const QString &what, const QString &error)
{
    show(context, what + QStringLiteral(": ") + error, Kind::Error);
}

// Turns a std::exception from the step into a log entry and an error message, and answers false.
// Anything else thrown passes on to the caller.
bool attempt(QWidget *context, const QString &what, const std::function<void()> &step)
{
    try {
        step();
        return true;
    } catch (const std::exception &e) {
        Log::error(what, e);
        showError(context, what, AppError::textOf(e));
    }
    return false;
}

void withdraw(QWidget *context, const QString &text)
{
    if (SnackBarHost *host = SnackBarHost::of(context, false))
        host->withdraw(text);
}

QString lastMessage() { return g_last; }
Kind lastKind() { return g_lastKind; }

QString visibleMessage(QWidget *context)
{
    SnackBarHost *host = SnackBarHost::of(context, false);
    return host ? host->visible() : QString();
}

// The full time the message was given, not what is left of it; 0 also when nothing is shown.
int visibleDurationMs(QWidget *context)
{
    SnackBarHost *host = SnackBarHost::of(context, false);
    return host ? host->duration() : 0;
}

int queuedCount(QWidget *context)
{
    SnackBarHost *host = SnackBarHost::of(context, false);
    return host ? host->queued() : 0;
}

QString visibleAction(QWidget *context)
{
    SnackBarHost *host = SnackBarHost::of(context, false);
    return host ? host->actionLabel() : QString();
}

bool triggerAction(QWidget *context)
{
    SnackBarHost *host = SnackBarHost::of(context, false);
    return host && host->trigger();
}

// Takes away only the shown message, without running its action; the next waiting one follows at
// once.
void dismiss(QWidget *context)
{
    if (SnackBarHost *host = SnackBarHost::of(context, false))
        host->next();
}

} // namespace SnackBar
