/*
 * Covers a window with a barrier, places one content panel on it and reports how it was closed.
 * open() lays out, shows and focuses; finish() hides the overlay and emits the result. m_finished
 * keeps that signal to one emission, whether it comes from finish() or from the destructor. run()
 * joins these steps into a coroutine, while event filters on the window and the content bring size
 * changes to relayout().
 */
#include "widgets/overlay.h"

#include "platform/async.h"

#include <QAbstractSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>

Overlay::Overlay(QWidget *context, QWidget *content, Placement placement)
    : QWidget(context ? context->window() : nullptr), m_content(content), m_placement(placement)
{
    setObjectName(QStringLiteral("overlay"));
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    content->setParent(this);
    // Content that grows or shrinks (fields shown, messages under them) is placed again.
    content->installEventFilter(this);
    if (parentWidget())
        parentWidget()->installEventFilter(this);
    hide();
}

Overlay::~Overlay()
{
    // Deleting an unfinished overlay counts as closing it with an invalid result, so a caller
    // awaiting run() still gets an answer.
    if (!m_finished) {
        m_finished = true;
        emit finished(QVariant());
    }
}

namespace {
// The first field of a sheet or dialog in its focus order, where typing should go at once.
QWidget *firstField(QWidget *content)
{
    // The focus chain is a ring through the whole window, so the walk ends at the first widget
    // outside the content or back at the content itself.
    for (QWidget *w = content->nextInFocusChain(); w && w != content; w = w->nextInFocusChain()) {
        if (!content->isAncestorOf(w))
            break;
        auto *line = qobject_cast<QLineEdit *>(w);
        const bool field = (line && !line->isReadOnly()) || qobject_cast<QPlainTextEdit *>(w)
            || qobject_cast<QTextEdit *>(w) || qobject_cast<QAbstractSpinBox *>(w);
        if (field && w->isVisibleTo(content) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            return w;
    }
    return nullptr;
}
} // namespace

void Overlay::open()
{
    relayout();
    show();
    raise();
    if (!m_content)
        setFocus();
    else if (QWidget *field = firstField(m_content))
        field->setFocus(Qt::OtherFocusReason);
    else
        m_content->setFocus();
}

void Overlay::finish(const QVariant &result)
{
    if (m_finished)
        return;
    // Set before the signal, so a slot that calls finish() again returns at the check above and
    // the destructor stays silent.
    m_finished = true;
    hide();
    emit finished(result);
    Async::deleteAfterDelivery(this);
}

QCoro::Task<QVariant> Overlay::run(Overlay *overlay)
{
    // Heard directly, not through a queued call to the overlay: an overlay deleted with its
    // window would drop that call and leave the awaiting coroutine waiting for ever.
    Async::Completer<QVariant> done;
    // Connected before open(), so a finish during opening is not missed.
    QObject::connect(overlay, &Overlay::finished, overlay, [done](const QVariant &result) { done.complete(result); });
    overlay->open();
    co_return co_await done;
}

Overlay *Overlay::topOf(QWidget *context)
{
    if (!context)
        return nullptr;
    Overlay *top = nullptr;
    const auto children = context->window()->children();
    for (QObject *o : children) {
        auto *ov = qobject_cast<Overlay *>(o);
        // A finished overlay stays a child of the window until its deferred deletion, hence the
        // check.
        if (ov && !ov->isFinished() && ov->isVisible())
            top = ov; // later children are stacked above earlier ones
    }
    return top;
}

bool Overlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        relayout();
    // Queued because the filter sees the event before the content has handled it.
    if (watched == m_content && event->type() == QEvent::LayoutRequest && !m_finished)
        QMetaObject::invokeMethod(this, &Overlay::relayout, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void Overlay::relayout()
{
    // m_content turns null by itself if the content is deleted first.
    if (!parentWidget() || !m_content)
        return;
    setGeometry(parentWidget()->rect());
    const QSize area = size();
    const int margin = 24;
    // With the default limit of 480, an 800 px window gives 480 and a 400 px window gives 352.
    const int width = std::min(m_maxWidth, std::max(0, area.width() - 2 * margin));
    int height = m_content->hasHeightForWidth() ? m_content->heightForWidth(width)
                                                : m_content->sizeHint().height();
    height = std::min(height, area.height() - 2 * margin);
    if (m_placement == Placement::Center) {
        m_content->setGeometry((area.width() - width) / 2, (area.height() - height) / 2, width, height);
    } else {
        // Sheets use no side margin: a 1000 px window gives 640 at x = 180, a 500 px window the
        // full 500.
        const int w = std::min(std::max(m_maxWidth, 640), area.width());
        m_content->setGeometry((area.width() - w) / 2, area.height() - height, w, height);
    }
}

void Overlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_barrier);
}

void Overlay::mousePressEvent(QMouseEvent *event)
{
    if (m_dismissible && m_content && !m_content->geometry().contains(event->position().toPoint()))
        finish();
    // Accepted even when nothing closes, so Qt does not pass the press on to the parent.
    event->accept();
}

void Overlay::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && m_dismissible) {
        finish();
        return;
    }
    event->accept();
}
