/*
 * Builds a page from a painted bar, a scrolling body and an optional floating button, and settles
 * whether the page may be left. AppBar places its children by hand, so changes to the title text,
 * the actions or the size lead to relayout(). PageScaffold swaps two such bars according to the
 * selection count. Its goBack() first asks through mayDiscardTypedWork() when guarded fields hold
 * typed work, then runs m_onBack or pops the page from its Navigator.
 */
#include "widgets/page_scaffold.h"
#include "widgets/typed_work.h"

#include "platform/async.h"
#include "widgets/dialogs.h"
#include "widgets/icons.h"
#include "widgets/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextDocument>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {
QToolButton *barButton(QWidget *parent, const QString &iconName, const QString &tooltip)
{
    auto *b = new QToolButton(parent);
    b->setProperty("appBar", true);
    b->setIcon(Icons::icon(iconName, Qt::white, 24));
    b->setIconSize(QSize(24, 24));
    b->setToolTip(tooltip);
    b->setAccessibleName(tooltip);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedSize(40, 40);
    return b;
}
} // namespace

AppBar::AppBar(const QString &title, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("appBar"));
    setFixedHeight(64);
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("appBarTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    setTitleStyle(20, 600);
    m_leading = barButton(this, QStringLiteral("arrow_back"), QStringLiteral("Back"));
    m_leading->hide();
    // Lets the title move when the button is shown or hidden from outside, through
    // leadingButton().
    m_leading->installEventFilter(this);
    connect(m_leading, &QToolButton::clicked, this, &AppBar::leadingClicked);
}

AppBar::~AppBar()
{
    // The actions go with the bar's children, after its own members: they must not report back.
    for (QWidget *w : std::as_const(m_actions))
        disconnect(w, &QObject::destroyed, this, nullptr);
}

void AppBar::setTitle(const QString &title)
{
    m_title->setText(title);
    relayout();
}

QString AppBar::title() const { return m_title->text(); }

void AppBar::setTitleStyle(int pixelSize, int weight)
{
    m_title->setStyleSheet(QStringLiteral("color: white; font-size: %1px; font-weight: %2;")
                               .arg(pixelSize)
                               .arg(weight));
}

void AppBar::setGradient(const QColor &from, const QColor &to)
{
    m_from = from;
    m_to = to;
    update();
}

void AppBar::setBarHeight(int height) { setFixedHeight(height); }

QToolButton *AppBar::setLeading(const QString &iconName, const QString &tooltip)
{
    // Nothing resets this flag: from here on refreshLeading() returns early and the button's
    // visibility is up to the caller.
    m_customLeading = true;
    m_leading->setIcon(Icons::icon(iconName, Qt::white, 24));
    m_leading->setToolTip(tooltip);
    m_leading->setAccessibleName(tooltip);
    m_leading->show();
    relayout();
    return m_leading;
}

void AppBar::setAutomaticBack(bool on)
{
    m_autoBack = on;
    refreshLeading();
}

QToolButton *AppBar::addAction(const QString &iconName, const QString &tooltip)
{
    auto *b = barButton(this, iconName, tooltip);
    addActionWidget(b);
    return b;
}

QPushButton *AppBar::addTextAction(const QString &text)
{
    auto *b = new QPushButton(text, this);
    b->setProperty("variant", QStringLiteral("text"));
    b->setStyleSheet(QStringLiteral("color: white; font-weight: 600;"));
    b->setCursor(Qt::PointingHandCursor);
    addActionWidget(b);
    return b;
}

void AppBar::addActionWidget(QWidget *w)
{
    w->setParent(this);
    m_actions << w;
    // Showing, hiding or resizing an action moves the others and the title.
    w->installEventFilter(this);
    // destroyed is emitted when w is no longer a working widget, so the pointer is only compared
    // with the list and never used.
    connect(w, &QObject::destroyed, this, [this, w] {
        if (m_actions.removeAll(w) > 0)
            relayout();
    });
    w->show();
    relayout();
}

bool AppBar::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    // The ToParent events also arrive while the page itself is hidden, when plain Show and Hide do
    // not.
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
    case QEvent::LayoutRequest:
        if (watched == m_leading || m_actions.contains(static_cast<QWidget *>(watched)))
            relayout();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void AppBar::clearActions()
{
    // The list is emptied before the deletes, so the destroyed handlers find nothing to remove and
    // relayout() does not run once per button with part of them gone.
    const QList<QWidget *> gone = std::exchange(m_actions, {});
    qDeleteAll(gone);
    relayout();
}

void AppBar::refreshLeading()
{
    if (m_customLeading)
        return;
    Navigator *nav = Navigator::of(this);
    // The page is the navigator's screen this bar belongs to.
    const bool canGoBack = m_autoBack && nav && nav->screens().indexOf(Navigator::screenOf(this)) > 0;
    m_leading->setVisible(canGoBack);
    relayout();
}

// Places the leading button from the left edge and the actions from the right edge, then gives the
// title what remains. Actions are walked backwards, so the one added last sits outermost.
void AppBar::relayout()
{
    const int h = height();
    int left = 8;
    // isVisibleTo() asks whether the button would show along with the bar, so the layout is
    // already right before the bar appears.
    if (m_leading->isVisibleTo(this)) {
        m_leading->move(left, (h - m_leading->height()) / 2);
        left += m_leading->width() + 4;
    }
    int right = width() - 8;
    for (auto it = m_actions.crbegin(); it != m_actions.crend(); ++it) {
        QWidget *w = *it;
        if (!w->isVisibleTo(this))
            continue;
        const QSize s = w->sizeHint().expandedTo(w->minimumSize());
        // A maximum width set on an action is taken as its exact width; otherwise the size hint,
        // raised to the minimum, decides.
        const int aw = w->maximumWidth() < QWIDGETSIZE_MAX ? w->maximumWidth() : s.width();
        right -= aw;
        w->setGeometry(right, (h - s.height()) / 2, aw, s.height());
        right -= 4;
    }
    // The title stays centred on the bar while it fits between the buttons.
    const int side = std::max(left, width() - right);
    m_title->setGeometry(side, 0, std::max(0, width() - 2 * side), h);
}

void AppBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QLinearGradient g(rect().topLeft(), rect().bottomRight());
    g.setColorAt(0, m_from);
    g.setColorAt(1, m_to);
    p.fillRect(rect(), g);
}

void AppBar::resizeEvent(QResizeEvent *) { relayout(); }
void AppBar::showEvent(QShowEvent *)
{
    // The navigator can only be found once the bar sits inside a screen, and the page's place in
    // the stack may have changed, so the arrow is decided again at each show.
    refreshLeading();
    relayout();
}

PageScaffold::PageScaffold(const QString &title, QWidget *parent)
    : QWidget(parent ? parent : Navigator::takeBuildingParent()), m_appBar(new AppBar(title, this)), m_selectionBar(new AppBar(QString(), this))
{
    setProperty("scaffold", true);
    setAttribute(Qt::WA_StyledBackground);
    m_outer = new QVBoxLayout(this);
    m_outer->setContentsMargins(0, 0, 0, 0);
    m_outer->setSpacing(0);
    m_outer->addWidget(m_appBar);
    m_outer->addWidget(m_selectionBar);
    m_selectionBar->hide();
    m_selectionBar->setLeading(QStringLiteral("close"), QStringLiteral("Clear Selection"));
    // Only this button emits selectionCleared; calling setSelectionCount(0) from code does not.
    connect(m_selectionBar, &AppBar::leadingClicked, this, [this] {
        setSelectionCount(0);
        emit selectionCleared();
    });
    // A button set with setLeading() on the app bar emits the same signal, so it leads to goBack()
    // too.
    connect(m_appBar, &AppBar::leadingClicked, this, &PageScaffold::goBack);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto *viewport = new QWidget;
    auto *centre = new QHBoxLayout(viewport);
    centre->setContentsMargins(0, 0, 0, 0);
    m_columnWidget = new QWidget;
    m_columnWidget->setObjectName(QStringLiteral("bodyColumn"));
    m_column = new QVBoxLayout(m_columnWidget);
    m_column->setContentsMargins(16, 24, 16, 24);
    m_column->setSpacing(12);
    m_column->setAlignment(Qt::AlignTop);
    centre->addWidget(m_columnWidget, 1);
    m_scroll->setWidget(viewport);
    m_outer->addWidget(m_scroll, 1);
}

void PageScaffold::setSelectionCount(int n)
{
    // A negative count is taken as 0. Both visibilities below follow from this one number, so the
    // two bars are never switched on together.
    m_selectionCount = std::max(0, n);
    m_selectionBar->setTitle(QStringLiteral("%1 Selected").arg(m_selectionCount));
    m_selectionBar->setVisible(m_selectionCount > 0);
    m_appBar->setVisible(m_selectionCount == 0);
}

void PageScaffold::setMaxBodyWidth(int px)
{
    m_columnWidget->setMaximumWidth(px > 0 ? px : QWIDGETSIZE_MAX);
}

void PageScaffold::setBodyMargins(int left, int top, int right, int bottom)
{
    m_column->setContentsMargins(left, top, right, bottom);
}

// Meant for one call per page, since it needs the scroll area it removes. The column lives inside
// that area and is deleted with it, so body() and bodyColumn() must not be used afterwards, and
// scrollArea() returns null.
void PageScaffold::setBodyWidget(QWidget *w)
{
    delete m_outer->replaceWidget(m_scroll, w); // the layout hands back the old item
    m_scroll->hide();
    m_scroll->deleteLater();
    m_scroll = nullptr;
    m_outer->setStretchFactor(w, 1);
    // A widget that joins the page later is stacked above its older siblings and would cover the
    // button.
    if (m_fab)
        m_fab->raise();
}

QPushButton *PageScaffold::setFloatingButton(const QString &iconName, const QString &tooltip, const QString &label)
{
    // Pointers got earlier from floatingButton() are dead after this.
    delete m_fab;
    m_fab = new QPushButton(this);
    m_fab->setObjectName(QStringLiteral("floatingButton"));
    m_fab->setProperty("variant", QStringLiteral("fab"));
    m_fab->setIcon(Icons::icon(iconName, Qt::white, 24));
    m_fab->setIconSize(QSize(24, 24));
    m_fab->setToolTip(tooltip);
    if (label.isEmpty()) {
        m_fab->setFixedSize(56, 56);
    } else {
        m_fab->setText(label);
        m_fab->setProperty("extended", true);
        // Applies the style rules now, because the width below comes from sizeHint(). The property
        // has to be set first for rules that depend on it to count.
        m_fab->ensurePolished();
        m_fab->setFixedHeight(56);
        m_fab->setFixedWidth(std::max(56, m_fab->sizeHint().width()));
    }
    m_fab->setCursor(Qt::PointingHandCursor);
    // Comes after the sizing, since the position is counted back from the button's own size.
    placeFab();
    m_fab->show();
    return m_fab;
}

void PageScaffold::goBack()
{
    const auto leave = [this] {
        if (m_onBack) {
            m_onBack();
            return;
        }
        if (Navigator *nav = Navigator::of(this))
            nav->popScreen(Navigator::screenOf(this));
    };
    if (!hasTypedWork()) {
        leave();
        return;
    }
    // The page and the callback are passed as parameters, which the coroutine frame keeps.
    // Captures would live in the temporary lambda and be gone when the coroutine resumes.
    Async::startDetached([](QPointer<PageScaffold> self, std::function<void()> leave) -> QCoro::Task<void> {
        // The page can be deleted while the question is open, and leave holds a plain this, so
        // self is tested again after the wait.
        if (co_await self->mayDiscardTypedWork() && self)
            leave();
    }(this, leave), QStringLiteral("Error leaving the page"));
}

bool PageScaffold::hasTypedWork() const
{
    // An empty question switches the guard off, and then the fields are not looked at.
    return !m_discardQuestion.isEmpty() && TypedWork::in(this);
}

void PageScaffold::markWorkSaved()
{
    // findChildren() searches all levels, so fields in nested widgets are reset as well. Only the
    // modified flag changes, not the text.
    for (QLineEdit *e : findChildren<QLineEdit *>())
        e->setModified(false);
    for (QPlainTextEdit *e : findChildren<QPlainTextEdit *>())
        e->document()->setModified(false);
}

QCoro::Task<bool> PageScaffold::mayDiscardTypedWork()
{
    if (!hasTypedWork())
        co_return true;
    // A second Back while the question is open is answered with no, so it neither leaves nor opens
    // another dialog.
    if (m_asking)
        co_return false;
    QPointer<PageScaffold> self(this);
    m_asking = true;
    const bool discard = co_await Dialogs::confirm(this, m_discardQuestion,
                                                   QStringLiteral("What you typed has not been saved."),
                                                   QStringLiteral("Discard"), QStringLiteral("Keep Editing"), true);
    // No member may be touched after the wait until this check has passed.
    if (!self)
        co_return false;
    m_asking = false;
    if (discard)
        markWorkSaved(); // nothing left to ask about on the way out
    co_return discard;
}

void PageScaffold::placeFab()
{
    if (!m_fab)
        return;
    // A 56 px button on a 400 x 700 page lands at 328, 628.
    m_fab->move(width() - m_fab->width() - 16, height() - m_fab->height() - 16);
    m_fab->raise();
}

void PageScaffold::resizeEvent(QResizeEvent *) { placeFab(); }
