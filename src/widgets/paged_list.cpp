/*
 * Shows items as a grid or a column in a scroll area and asks for more when the end is near.
 * GridBox uses the same cell arithmetic to announce its height and to place its items, so the two
 * agree. PagedList switches a stack between the items and an empty state. Scrolling, range
 * changes, setHasMore() and the end of loading lead to check(), which may emit loadMoreRequested.
 */
#include "widgets/paged_list.h"

#include <QCoreApplication>
#include <QLabel>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

GridBox::GridBox(int columns, double aspect, int spacing, QWidget *parent)
    : QWidget(parent), m_columns(std::max(1, columns)), m_aspect(aspect), m_spacing(spacing)
{
    QSizePolicy p(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Makes layouts ask heightForWidth(), as the height follows from the width.
    p.setHeightForWidth(true);
    setSizePolicy(p);
}

void GridBox::setColumns(int columns)
{
    // At least 1, because the cell arithmetic divides by it.
    m_columns = std::max(1, columns);
    updateGeometry();
    place();
}

void GridBox::setAspect(double aspect)
{
    m_aspect = aspect > 0 ? aspect : 1.0;
    updateGeometry();
    place();
}

void GridBox::addItem(QWidget *w)
{
    w->setParent(this);
    m_items << w;
    w->show();
    updateGeometry();
    place();
}

// Widgets of the old list that are not in the new one are only dropped from the list: they are
// neither deleted nor hidden.
void GridBox::setItems(const QList<QWidget *> &items)
{
    m_items = items;
    for (QWidget *w : items) {
        if (w->parentWidget() != this)
            w->setParent(this);
    }
    updateGeometry();
    place();
    // Changing the parent hides a widget, so it is shown here, after it has its place.
    for (QWidget *w : items)
        w->show();
}

void GridBox::clear()
{
    qDeleteAll(m_items);
    m_items.clear();
    updateGeometry();
}

// The widgets stay children of the box until the caller gives them another parent.
QList<QWidget *> GridBox::takeItems()
{
    QList<QWidget *> taken;
    taken.swap(m_items);
    updateGeometry();
    return taken;
}

int GridBox::heightForWidth(int width) const
{
    if (m_items.isEmpty())
        return 0;
    const int cellW = (width - (m_columns - 1) * m_spacing) / m_columns;
    const int cellH = int(cellW / m_aspect);
    // Rounds up. At width 600 with 2 columns, spacing 12 and aspect 2, a cell is 294 x 147; 5
    // items need 3 rows, so the height is 3 * 147 + 2 * 12 = 465.
    const int rows = int((m_items.size() + m_columns - 1) / m_columns);
    return rows * cellH + (rows - 1) * m_spacing;
}

QSize GridBox::sizeHint() const
{
    const int w = std::max(width(), 600);
    return {w, heightForWidth(w)};
}

void GridBox::resizeEvent(QResizeEvent *) { place(); }

void GridBox::place()
{
    const int cellW = (width() - (m_columns - 1) * m_spacing) / m_columns;
    const int cellH = int(cellW / m_aspect);
    for (int i = 0; i < m_items.size(); ++i) {
        const int r = i / m_columns, c = i % m_columns;
        m_items[i]->setGeometry(c * (cellW + m_spacing), r * (cellH + m_spacing), cellW, cellH);
    }
}

bool PagedList::shouldLoadMore(int position, int maximum, int distance)
{
    // With maximum 1000 and distance 300 this holds from 700 on; with nothing to scroll, 0 and 0,
    // it holds at once.
    return position >= maximum - distance;
}

PagedList::PagedList(int columns, QWidget *parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    m_page = new QWidget;
    m_stack = new QStackedLayout(m_page);
    m_itemsHost = new QWidget;
    auto *hostLayout = new QVBoxLayout(m_itemsHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    // The choice is fixed here; the other methods tell the two modes apart by m_grid.
    if (columns > 0) {
        m_grid = new GridBox(columns);
        hostLayout->addWidget(m_grid);
        hostLayout->addStretch();
    } else {
        m_column = new QVBoxLayout;
        m_column->setSpacing(8);
        hostLayout->addLayout(m_column);
        hostLayout->addStretch();
    }
    m_stack->addWidget(m_itemsHost);
    setWidget(m_page);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { check(); });
    // A page that does not fill the view leaves nothing to scroll: ask again.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { check(); });
    refreshEmpty();
}

void PagedList::addItem(QWidget *w)
{
    if (m_grid)
        m_grid->addItem(w);
    else
        m_column->addWidget(w);
    refreshEmpty();
}

void PagedList::clearItems()
{
    if (m_grid) {
        m_grid->clear();
    } else {
        // takeAt() hands over the layout item, which does not own its widget, so both are deleted.
        while (QLayoutItem *item = m_column->takeAt(0)) {
            delete item->widget();
            delete item;
        }
    }
    refreshEmpty();
}

int PagedList::itemCount() const { return int(items().size()); }

QList<QWidget *> PagedList::items() const
{
    if (m_grid)
        return m_grid->items();
    QList<QWidget *> out;
    for (int i = 0; i < m_column->count(); ++i) {
        if (QWidget *w = m_column->itemAt(i)->widget())
            out << w;
    }
    return out;
}

void PagedList::setEmptyState(QWidget *w)
{
    if (m_empty)
        m_empty->deleteLater();
    m_empty = w;
    m_stack->addWidget(w);
    refreshEmpty();
}

void PagedList::setHasMore(bool more)
{
    m_hasMore = more;
    check();
}

void PagedList::setLoading(bool loading)
{
    m_loading = loading;
    if (!loading)
        check();
}

void PagedList::refreshEmpty()
{
    if (m_empty && itemCount() == 0)
        m_stack->setCurrentWidget(m_empty);
    else
        m_stack->setCurrentWidget(m_itemsHost);
}

void PagedList::check()
{
    // Checked once per turn of the event loop, after layout settled.
    if (m_checkQueued)
        return;
    m_checkQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared first, so range changes caused by the layout pass below can queue another check.
        m_checkQueued = false;
        // Read when the timer fires, so a load started after the check was queued still holds the
        // request back.
        if (!m_hasMore || m_loading || itemCount() == 0)
            return;
        // Settle pending layouts so the scroll range reflects the items.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QScrollBar *bar = verticalScrollBar();
        if (shouldLoadMore(bar->value(), bar->maximum()))
            emit loadMoreRequested();
    });
}
