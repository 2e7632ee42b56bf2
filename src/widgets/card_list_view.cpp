/*
 * Shows the rows of a paged model as painted cards in a list, or an empty-state widget in its
 * place. relayout() turns the spacing, margins, grid and width settings into the list's geometry
 * and gives the delegate its cell size, from which sizeHint() answers when the list lays out its
 * items. Scrolling, range changes and finished loads lead to checkMore(), which asks the model for
 * the next page near the end. eventFilter() takes the mouse buttons away from the list and turns
 * them into taps, long presses and clicks on painted controls.
 */
#include "widgets/card_list_view.h"

#include "widgets/page_scaffold.h"
#include "widgets/record_list_model.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>

CardDelegate::CardDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

QString CardDelegate::zoneAt(const QRect &, const QModelIndex &, const QPoint &) const { return {}; }

QRect CardDelegate::zoneRect(const QRect &, const QModelIndex &, const QString &) const { return {}; }

QSize CardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    // A height above 0 marks a grid cell, whose size is fixed by the view; a column cell has
    // height 0 and is measured below.
    if (m_cell.height() > 0)
        return m_cell;
    const int width = m_cell.width() - m_margins.left() - m_margins.right();
    // A row keeps the height it had at this width and form until its record changes, so a
    // layout of the whole list measures no card again and reads back no record let go.
    const auto *paged = qobject_cast<const PagedListModel *>(index.model());
    // A negative height means not measured yet. Models of another type keep no heights, so their
    // cards are measured at each call.
    int height = -1;
    if (paged)
        height = paged->heightHint(index.row(), width, cardForm());
    if (height < 0) {
        height = cardHeight(index, width);
        if (paged)
            paged->setHeightHint(index.row(), width, cardForm(), height);
    }
    // The stored height is the card's alone and the margins are added afterwards: in a cell 400
    // wide with margins of 8, the card is measured at 384, and a height of 72 gives a cell of 88.
    return {m_cell.width(), height + m_margins.top() + m_margins.bottom()};
}

void CardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Whatever pen, clip or transform paintCard leaves behind is undone before the next card is
    // painted.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The list paints with smooth pixmap scaling on, which sends every pixmap, even one drawn
    // at its own size, through the slow blending path, split over threads. Cards draw their
    // pixmaps unscaled; a scaled picture turns it on for itself.
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    paintCard(painter, cardRect(option.rect), index, option.state.testFlag(QStyle::State_MouseOver));
    painter->restore();
}

namespace {
// The list itself: the horizontal viewport margins centre the content.
class CardList : public QListView {
public:
    using QListView::QListView;
    using QListView::contentsSize;
    using QListView::executeDelayedItemsLayout;
    using QListView::viewportMargins;
    using QListView::setViewportMargins;
};
} // namespace

CardListView::CardListView(QWidget *parent) : QWidget(parent), m_hold(new QTimer(this))
{
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    // The static_casts to CardList further down rely on m_list being created as this type here.
    auto *list = new CardList;
    m_list = list;
    m_list->setObjectName(QStringLiteral("cardList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Makes the scroll bar count in pixels, which the distance compared in checkMore() depends on.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setResizeMode(QListView::Adjust);
    // Hover has to be followed without a pressed button, so that paint() gets the mouse-over state
    // for the card under the pointer.
    m_list->setMouseTracking(true);
    m_list->viewport()->setAttribute(Qt::WA_Hover);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView#cardList { background: transparent; }"));
    m_list->verticalScrollBar()->setSingleStep(24);
    // Mouse events arrive at the viewport but key presses at the list, so both are filtered.
    m_list->viewport()->installEventFilter(this);
    m_list->installEventFilter(this);
    m_stack->addWidget(m_list);

    m_hold->setSingleShot(true);
    m_hold->setInterval(kLongPressMs);
    // The flag is set before the signal, so the release that follows is not taken for a tap. The
    // pressed row may have been removed during the hold, and then nothing is emitted.
    connect(m_hold, &QTimer::timeout, this, [this] {
        m_heldFired = true;
        if (m_pressed.isValid())
            emit longPressed(m_pressed);
    });
    // Many scroll and range signals in one go lead to a single check, run from the event loop
    // rather than in the middle of the list's own layout.
    const auto queueCheck = [this] {
        if (m_checkQueued)
            return;
        m_checkQueued = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before the check, so that a range change caused by it can queue another.
            m_checkQueued = false;
            checkMore();
        });
    };
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, queueCheck);
    connect(m_list->verticalScrollBar(), &QScrollBar::rangeChanged, this, queueCheck);
    setDelegate(nullptr);
    relayout();
}

void CardListView::setModel(PagedListModel *model)
{
    // Drops the connections to the former model, whose signals would otherwise still switch this
    // view's pages.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    // The fit setting may have been made before there was a model, so it is passed on here;
    // setFitContent() passes on later changes.
    if (model)
        model->setViewsFetch(!m_fit);
    m_list->setModel(model);
    if (model) {
        connect(model, &QAbstractItemModel::modelReset, this, &CardListView::refreshEmpty);
        connect(model, &QAbstractItemModel::rowsInserted, this, &CardListView::refreshEmpty);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &CardListView::refreshEmpty);
        // A page too short to fill the view leaves the scroll range at 0 to 0 and gives no range
        // signal. Checking after each load keeps reading until the view is filled or the model has
        // no more.
        connect(model, &PagedListModel::loaded, this, [this] {
            refreshEmpty();
            QTimer::singleShot(0, this, &CardListView::checkMore);
        });
    }
    refreshEmpty();
}

void CardListView::setDelegate(CardDelegate *delegate)
{
    if (!delegate)
        return;
    // Deleted later rather than at once, because the list still refers to the old delegate until
    // setItemDelegate below. One that has since been given another parent is left alone.
    if (m_delegate && m_delegate->parent() == this)
        m_delegate->deleteLater();
    m_delegate = delegate;
    delegate->setParent(this);
    m_list->setItemDelegate(delegate);
    // A new delegate starts with its default cell size and needs the view's.
    relayout();
}

// Null takes the empty state away, and the list is then shown even without rows.
void CardListView::setEmptyState(QWidget *empty)
{
    if (m_empty) {
        m_stack->removeWidget(m_empty);
        m_empty->deleteLater();
    }
    m_empty = empty;
    if (empty)
        m_stack->addWidget(empty);
    refreshEmpty();
}

bool CardListView::showsEmptyState() const { return m_empty && m_stack->currentWidget() == m_empty; }

void CardListView::setGrid(int columns, double aspect)
{
    // A negative count means a plain column, like 0, and an aspect that is not positive becomes 1,
    // as relayout() divides by it.
    m_columns = std::max(0, columns);
    m_aspect = aspect > 0 ? aspect : 1.0;
    relayout();
}

void CardListView::setSpacing(int spacing)
{
    m_spacing = std::max(0, spacing);
    relayout();
}

void CardListView::setContentMargins(const QMargins &margins)
{
    m_margins = margins;
    relayout();
}

void CardListView::setMaxContentWidth(int maxWidth)
{
    m_maxWidth = std::max(0, maxWidth);
    relayout();
}

void CardListView::setUniformRows(bool uniform)
{
    m_uniform = uniform;
    relayout();
}

void CardListView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

// Works from the width alone and can be repeated at will; the setters and resizeEvent call it
// after changing an input.
void CardListView::relayout()
{
    if (!m_list)
        return;
    // The content is centred at its largest width; the scroll bar stays at the view's edge. Its
    // room is kept whether it shows or not: cells that widened when it hides would change the
    // content's height and could bring it back.
    const int scrollBar = m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_list);
    const int outer = std::max(0, width() - scrollBar);
    int content = std::max(0, outer - m_margins.left() - m_margins.right());
    if (m_maxWidth > 0)
        content = std::min(content, m_maxWidth);
    // The list pads every side of a cell with its spacing: half the gap each, so neighbours
    // are a whole gap apart; the viewport margins take the rest of the free room.
    const int half = m_spacing / 2;
    // The outer half gaps must also fit: with no margins and a spacing of 10, an outer width of
    // 800 leaves 790 for the content. An odd spacing loses a pixel, 11 giving a half of 5 and gaps
    // of 10.
    content = std::max(0, std::min(content, outer - 2 * half));
    // With 800 outside, a content of 600 and a half gap of 5, 200 pixels are free and both sides
    // get 100 - 5 = 95. An odd free pixel goes to the right.
    const int free = std::max(0, outer - content);
    const int left = std::max(0, free / 2 - half);
    const int right = std::max(0, free - free / 2 - half);
    static_cast<CardList *>(m_list)->setViewportMargins(left, std::max(0, m_margins.top() - half), right,
                                                         std::max(0, m_margins.bottom() - half));
    m_list->setSpacing(half);
    const int inner = std::max(1, content);
    if (m_columns > 0) {
        // A pixel spare: the list wraps a row before a cell that would touch the edge.
        const int cellWidth = std::max(1, (inner - 2 * half * (m_columns - 1) - 1) / m_columns);
        // Three columns in 600 pixels with a half gap of 5 give (600 - 20 - 1) / 3 = 193 per cell,
        // so cells and gaps take 599. At an aspect of 1.5 the cell is 128 high.
        m_list->setFlow(QListView::LeftToRight);
        m_list->setWrapping(true);
        m_list->setUniformItemSizes(true);
        if (m_delegate)
            m_delegate->setCellSize(QSize(cellWidth, std::max(1, int(cellWidth / m_aspect))));
    } else {
        // The cell height of 0 passed below tells sizeHint() to measure the cards.
        m_list->setFlow(QListView::TopToBottom);
        m_list->setWrapping(false);
        m_list->setUniformItemSizes(m_uniform);
        if (m_delegate)
            m_delegate->setCellSize(QSize(inner, 0));
    }
    // Setting the delegate's cell size does not notify the list, so the layout is asked for here,
    // after the size is set and before fitHeight() reads the result.
    m_list->doItemsLayout();
    fitHeight();
}

void CardListView::setFitContent(bool fit)
{
    // Stored first, because relayout() ends in fitHeight(), which does nothing unless it is set.
    m_fit = fit;
    // The page reads the next rows when it nears its end; the list shows all it holds.
    if (m_model)
        m_model->setViewsFetch(!fit);
    m_list->setVerticalScrollBarPolicy(fit ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    if (!fit)
        setMinimumHeight(0);
    relayout();
}

// Setting the height can bring a resizeEvent and so another relayout(). That settles, since the
// layout depends on the width and the same height comes out again.
void CardListView::fitHeight()
{
    if (!m_fit)
        return;
    const QMargins m = static_cast<CardList *>(m_list)->viewportMargins();
    int content = static_cast<CardList *>(m_list)->contentsSize().height();
    // With no rows the content counts as 0, whatever size the list last reported.
    if (m_model && m_model->rowCount() == 0)
        content = 0;
    // The content size leaves out the viewport margins and the frame. Cards 500 high with margins
    // of 11 above and below and no frame make 522.
    const int height = content + m.top() + m.bottom() + 2 * m_list->frameWidth();
    if (showsEmptyState() && m_empty)
        setFixedHeight(std::max(height, m_empty->sizeHint().height()));
    else
        setFixedHeight(height);
}

// With the index invalid, the coming release finds no pressed card and emits nothing.
void CardListView::cancelPress()
{
    m_hold->stop();
    m_heldFired = false;
    m_pressed = QPersistentModelIndex();
}

void CardListView::refreshEmpty()
{
    // Waits for the first load, so the empty state does not flash up while the rows are still
    // being read.
    const bool empty = m_empty && m_model && m_model->hasLoaded() && m_model->rowCount() == 0;
    m_stack->setCurrentWidget(empty ? m_empty.data() : static_cast<QWidget *>(m_list));
    if (m_fit) {
        // The rows are laid out now, once, for the height: the list's own later pass is
        // taken with it.
        static_cast<CardList *>(m_list)->executeDelayedItemsLayout();
        fitHeight();
    }
}

void CardListView::checkMore()
{
    if (m_fit || !m_model || !m_model->canFetchMore() || !isVisible())
        return;
    // Rows just inserted are laid out first: the range must count them, or one scroll to the
    // end reads page after page.
    static_cast<CardList *>(m_list)->executeDelayedItemsLayout();
    // With a maximum of 1000, a value of 850 is 150 from the end and reads on, while 700 is 300
    // away and does not. A list that fits without scrolling has a distance of 0 and reads on too.
    const QScrollBar *bar = m_list->verticalScrollBar();
    if (bar->maximum() - bar->value() <= kNextPageDistance)
        m_model->fetchMore();
}

QModelIndex CardListView::rowIndex(int row) const
{
    return m_model && row >= 0 && row < m_model->rowCount() ? m_model->index(row, 0) : QModelIndex();
}

QRect CardListView::cardRect(int row)
{
    const QModelIndex index = rowIndex(row);
    if (!index.isValid() || !m_delegate)
        return {};
    // Scrolling changes the viewport coordinates, so it has to come before visualRect.
    m_list->scrollTo(index);
    return m_delegate->cardRect(m_list->visualRect(index));
}

QRect CardListView::zoneRect(int row, const QString &zone)
{
    const QRect card = cardRect(row);
    // An empty card also covers a missing row or delegate, so the delegate can be used below.
    if (card.isEmpty())
        return {};
    return m_delegate->zoneRect(card, rowIndex(row), zone);
}

void CardListView::repaintCards()
{
    // A changed cardForm() can change the heights, so the layout comes before the repaint.
    relayout();
    m_list->viewport()->update();
}

QToolButton *CardListView::addReload(PageScaffold *page)
{
    QToolButton *button = page->appBar()->addAction(QStringLiteral("refresh"), QStringLiteral("Reload"));
    button->setObjectName(QStringLiteral("reloadList"));
    connect(button, &QToolButton::clicked, this, &CardListView::reloadRequested);
    auto *key = new QShortcut(QKeySequence(Qt::Key_F5), page);
    // F5 works while the focus is on the page or a widget inside it, so pages sharing a window do
    // not compete for the key.
    key->setContext(Qt::WidgetWithChildrenShortcut);
    connect(key, &QShortcut::activated, this, &CardListView::reloadRequested);
    return button;
}

bool CardListView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Enter acts as a tap on the current card and is consumed, so the list does not handle it
        // as well.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && m_list->currentIndex().isValid()) {
            emit tapped(m_list->currentIndex());
            return true;
        }
        return false;
    }
    if (watched != m_list->viewport())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QModelIndex index = m_list->indexAt(mouse->position().toPoint());
        // A right press counts as a long press at once, without the timer.
        if (mouse->button() == Qt::RightButton) {
            if (index.isValid())
                emit longPressed(index);
            return true;
        }
        if (mouse->button() == Qt::LeftButton) {
            // A persistent index follows its row when others are inserted or removed during the
            // hold, and turns invalid when the row itself goes.
            m_pressed = index;
            m_heldFired = false;
            if (index.isValid()) {
                // The list does not see this press, so the current card is set by hand; Enter then
                // acts on the card last pressed.
                m_list->setCurrentIndex(index);
                m_hold->start();
            }
            return true;
        }
        return false;
    }
    // The second press of a double click arrives as this event and starts no hold. Its release
    // then finds the timer stopped, so a double click gives one tap.
    case QEvent::MouseButtonDblClick:
        return true;
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return true;
        // A release after 300 ms finds the timer running and can be a tap; after 600 ms it has
        // fired. The timer is also stopped after cancelPress() or a press beside the cards.
        const bool wasHeld = m_heldFired || !m_hold->isActive();
        m_hold->stop();
        m_heldFired = false;
        // Copied and cleared before the signals, so that a slot opening a menu or changing the
        // model finds no press in progress.
        const QPersistentModelIndex pressed = m_pressed;
        m_pressed = QPersistentModelIndex();
        const QPoint pos = mouse->position().toPoint();
        // The release must be over the row that was pressed; dragging to another one cancels the
        // tap.
        if (wasHeld || !pressed.isValid() || m_list->indexAt(pos) != pressed || !m_delegate)
            return true;
        // The cell is larger than the card by the delegate's margins, and a release on that border
        // does nothing.
        const QRect card = m_delegate->cardRect(m_list->visualRect(pressed));
        if (!card.contains(pos))
            return true;
        // The control is decided by where the button is released, not by where it was pressed.
        const QString zone = m_delegate->zoneAt(card, pressed, pos);
        if (zone.isEmpty())
            emit tapped(pressed);
        else
            emit zoneClicked(pressed, zone, m_delegate->zoneRect(card, pressed, zone));
        return true;
    }
    // Moves, wheel turns and the rest go on to the list, which needs them for hover and scrolling.
    default:
        return false;
    }
}
