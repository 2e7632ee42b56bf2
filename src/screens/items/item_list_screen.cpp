/*
 * Shows the item catalogue as a paged grid and, in select mode, lets another screen pick several
 * items from it. The list model asks fetchPage for each page, which turns the current search,
 * filter and sort into a database query and remembers in m_cursor where the next page begins. The
 * cell delegate draws the records and asks the screen which ids are ticked, so selection lives in
 * _selectedIds and not in the model. A changed sort or filter reloads from the first page, while a
 * provider change asks for a refresh. The picker hands its answer back through the navigator, and
 * pickItems unpacks it.
 */
#include "screens/items/item_list_screen.h"

#include "platform/async.h"
#include "platform/log.h"
#include "providers/app_providers.h"
#include "providers/item_provider.h"
#include "providers/record_save.h"
#include "widgets/snack_bar.h"
#include "services/storage/database_helper.h"
#include "screens/items/item_dialog.h"
#include "services/sync/sync_service.h"
#include "utils/format.h"
#include "widgets/card_painter.h"
#include "widgets/dialogs.h"
#include "widgets/icons.h"
#include "widgets/list_parts.h"
#include "widgets/navigator.h"
#include "widgets/search_field.h"
#include "widgets/palette.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

using Palette::kPrimary;
using Palette::kGrey;
using Palette::kDeepOrange;
// Tracking is in effect when the stock or a low-stock level is not zero.
bool trackingInEffect(const Item &item)
{
    // The level is optional, so it is tested before it is read. A tracked item with stock 0 and no
    // level gives false, while stock 0 with level 5 gives true.
    return item.trackStock && (item.stockQuantity != 0 || (item.lowStockAlert && *item.lowStockAlert != 0));
}

} // namespace

// ---- Stock rules ----

namespace ItemStock {

// An item whose stock is tracked always shows it, also when it has reached exactly zero.
bool shown(const Item &item)
{
    return item.trackStock;
}

// Does not ask whether tracking is in effect: a tracked item at 0 without a low-stock level counts
// as out. Stock may go below zero, and that is out as well.
bool isOut(const Item &item)
{
    return item.trackStock && item.stockQuantity <= 0;
}

// Reaching the level is enough: with level 5, a stock of 5 is low and 6 is not. At 0 or below
// isOut takes over, so an item is not both low and out.
bool isLow(const Item &item)
{
    return trackingInEffect(item) && !isOut(item) && item.lowStockAlert
        && item.stockQuantity <= double(*item.lowStockAlert);
}

// Wider than isLow because it keeps items that are out: stock 0 with level 5 passes here though
// its badge says OUT. An item without a level does not pass, whatever its stock.
bool passesLowStockFilter(const Item &item)
{
    return trackingInEffect(item) && item.lowStockAlert && item.stockQuantity <= double(*item.lowStockAlert);
}

// A stock equal to its own floor is whole: 3.0 becomes "3 left" and 2.5 becomes "2.5 left". More
// than one decimal is cut to one, so 2.25 still shows a single digit after the point.
QString leftText(double stock)
{
    const bool whole = std::floor(stock) == stock;
    return Numbers::fixed(stock, whole ? 0 : 1) + QStringLiteral(" left");
}

QString priceText(double price)
{
    return QStringLiteral("₹") + Numbers::fixed(price, 0);
}

} // namespace ItemStock

// ---- Cell ----

namespace {

// The parts of a cell: the picture area (upper three fifths), the heart on it, the texts below.
struct CellGeometry {
    QRect picture;
    QRect heart;
    QRect texts;
};

// Painting and hit testing both take their rectangles from here, so the heart is clicked where it
// is drawn. For a 200 by 300 card at the origin, the inner area is 196 by 296 at (2, 2) and the
// picture is 296 * 3 / 5 = 177 high. The heart then starts at x = 197 - 6 - 28 + 1 = 164, which
// leaves 6 pixels to the picture's right edge, and the texts run from y = 186 to 289. The + 1 is
// there because QRect::right() is the last pixel inside the rectangle.
CellGeometry cellGeometry(const QRect &card)
{
    CellGeometry g;
    const QRect inner = card.adjusted(2, 2, -2, -2);
    const int top = inner.height() * 3 / 5;
    g.picture = QRect(inner.topLeft(), QSize(inner.width(), top));
    g.heart = QRect(g.picture.right() - 6 - 28 + 1, g.picture.top() + 6, 28, 28);
    g.texts = QRect(QPoint(inner.left() + 10, g.picture.bottom() + 2 + 6), QPoint(inner.right() - 10, inner.bottom() - 8));
    return g;
}

} // namespace

ItemCellDelegate::ItemCellDelegate(const ItemListScreen *screen) : m_screen(screen) {}

// Out is tested before low, and the returned word also selects the chip's colour in paintCard, so
// a changed word must be changed there too.
QString ItemCellDelegate::badgeText(const Item &item)
{
    if (ItemStock::isOut(item))
        return QStringLiteral("OUT");
    if (ItemStock::isLow(item))
        return QStringLiteral("LOW");
    return {};
}

QString ItemCellDelegate::stockText(const Item &item)
{
    return ItemStock::shown(item) ? ItemStock::leftText(item.stockQuantity) : QString();
}

// The division by 0.65 is cut to a whole pixel: a width of 200 gives 307. The ratio matches the
// one applyWidth sets for three columns.
int ItemCellDelegate::cardHeight(const QModelIndex &, int width) const
{
    // Grid cells take their height from the view; this is the narrow layout's shape.
    return int(width / 0.65);
}

// Paints from the back to the front: card and border, picture or placeholder, tick veil, badge,
// heart, then the texts downwards from a running y. The tick state is asked of the screen at each
// paint, so a changed selection needs a repaint but no change in the model.
void ItemCellDelegate::paintCard(QPainter *p, const QRect &card, const QModelIndex &index, bool) const
{
    const Item &item = RecordListModel<Item>::recordOf(index);
    const bool ticked = m_screen->isTicked(item.id);
    const CellGeometry g = cellGeometry(card);
    CardPainter::card(p, card, 16, Qt::white, ticked ? kPrimary : QColor(0xE5, 0xE7, 0xEB));
    if (ticked) {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(QPen(kPrimary, 2));
        p->setBrush(Qt::NoBrush);
        // A pen 2 wide reaches 1 pixel to each side of its path, so insetting the path by 1 keeps
        // the whole stroke inside the card.
        p->drawRoundedRect(QRectF(card).adjusted(1, 1, -1, -1), 15, 15);
        p->restore();
    }

    // The picture area, its top corners rounded with the cell's.
    const QRectF area(g.picture);
    // The picture lies 2 pixels inside the card, whose corner radius is 16, so 14 keeps both
    // curves concentric. The path rounds the top corners alone, since the texts continue below a
    // straight edge.
    constexpr qreal radius = 14;
    QPainterPath shape;
    shape.moveTo(area.bottomLeft());
    shape.lineTo(area.left(), area.top() + radius);
    shape.arcTo(QRectF(area.left(), area.top(), 2 * radius, 2 * radius), 180, -90);
    shape.lineTo(area.right() - radius, area.top());
    shape.arcTo(QRectF(area.right() - 2 * radius, area.top(), 2 * radius, 2 * radius), 90, -90);
    shape.lineTo(area.bottomRight());
    shape.closeSubpath();
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->fillPath(shape, QColor(0xF3, 0xF6, 0xFB));
    QImage picture;
    if (item.localImagePath && !item.localImagePath->isEmpty())
        picture = CardPainter::localPicture(*item.localImagePath, std::max(g.picture.width(), g.picture.height()));
    // The local file comes first. The network picture is tried when there is no local path or when
    // the local file gave no image, and if both fail the placeholder icon is drawn.
    if (picture.isNull() && item.imageUrl && !item.imageUrl->isEmpty()) {
        auto *view = qobject_cast<CardListView *>(parent());
        picture = CardPainter::networkPicture(*item.imageUrl, std::max(g.picture.width(), g.picture.height()),
                                              view ? view->listView()->viewport() : nullptr);
    }
    if (!picture.isNull()) {
        // Covering the area, centred.
        const QSize size = picture.size().scaled(g.picture.size(), Qt::KeepAspectRatioByExpanding);
        // Expanding makes the image at least as large as the area, so the clip has to cut off the
        // rest. A 400 by 200 image in a 196 by 177 area becomes 354 by 177 and loses 79 pixels on
        // each side.
        p->setClipPath(shape);
        p->setRenderHint(QPainter::SmoothPixmapTransform);
        p->drawImage(QRect(g.picture.center() - QPoint(size.width() / 2, size.height() / 2), size), picture);
        p->setClipping(false);
    } else {
        CardPainter::icon(p, g.picture, QStringLiteral("inventory_2"), QColor(0xB0, 0xBE, 0xD4), 40);
    }
    if (ticked) {
        // The translucent veil is filled through the same path as the picture, so it follows the
        // rounded corners after clipping was switched off.
        p->fillPath(shape, QColor(37, 99, 235, 40));
        const QRect circle(g.picture.center() - QPoint(18, 18), QSize(36, 36));
        p->setPen(Qt::NoPen);
        p->setBrush(kPrimary);
        p->drawEllipse(circle);
        CardPainter::icon(p, circle, QStringLiteral("check"), Qt::white, 24);
    }
    p->restore();

    const QString badge = badgeText(item);
    if (!badge.isEmpty())
        CardPainter::chip(p, g.picture.topLeft() + QPoint(8, 8), badge,
                          badge == QLatin1String("OUT") ? QColor(0xEF, 0x44, 0x44) : kDeepOrange, Qt::white, 10,
                          QFont::Bold, QMargins(6, 2, 6, 2));
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(255, 255, 255, 210));
    p->drawEllipse(g.heart);
    p->restore();
    CardPainter::icon(p, g.heart, item.isFavorite ? QStringLiteral("favorite") : QStringLiteral("favorite_border"),
                      item.isFavorite ? QColor(0xEF, 0x44, 0x44) : kGrey, 20);

    p->fillRect(QRect(g.picture.left(), g.picture.bottom() + 1, g.picture.width(), 1), QColor(0xEE, 0xF0, 0xF3));
    int y = g.texts.top();
    // The wrapped name reports the height it took, and the price starts 2 pixels below that. The
    // later lines depend on this y, so the order of these blocks matters.
    y += CardPainter::wrapped(p, QRect(g.texts.left(), y, g.texts.width(), g.texts.height()), item.description, 13,
                              QFont::DemiBold, QColor(0x11, 0x18, 0x27), 2)
        + 2;
    const int priceHeight = CardPainter::lineHeight(14, QFont::Bold);
    CardPainter::text(p, QRect(g.texts.left(), y, g.texts.width(), priceHeight), ItemStock::priceText(item.price), 14,
                      QFont::Bold, kPrimary);
    y += priceHeight + 2;
    const QString stock = stockText(item);
    if (!stock.isEmpty()) {
        const int h = CardPainter::lineHeight(11);
        CardPainter::icon(p, QRect(g.texts.left(), y, 12, h), QStringLiteral("inventory_2"), kGrey, 12);
        CardPainter::text(p, QRect(g.texts.left() + 16, y, g.texts.width() - 16, h), stock, 11, QFont::Normal, kGrey);
    }
}

// An empty zone name means the point belongs to the cell as a whole. The name "favorite" must
// match what zoneRect and the screen's zoneClicked handler compare with.
QString ItemCellDelegate::zoneAt(const QRect &card, const QModelIndex &, const QPoint &pos) const
{
    return cellGeometry(card).heart.contains(pos) ? QStringLiteral("favorite") : QString();
}

QRect ItemCellDelegate::zoneRect(const QRect &card, const QModelIndex &, const QString &zone) const
{
    return zone == QLatin1String("favorite") ? cellGeometry(card).heart : QRect();
}

// ---- Screen ----

QString ItemListScreen::sortLabel(ItemSort sort)
{
    switch (sort) {
    case ItemSort::nameAsc: return QStringLiteral("Name (A–Z)");
    case ItemSort::nameDesc: return QStringLiteral("Name (Z–A)");
    case ItemSort::priceAsc: return QStringLiteral("Price low → high");
    case ItemSort::priceDesc: return QStringLiteral("Price high → low");
    case ItemSort::stockAsc: return QStringLiteral("Stock low → high");
    case ItemSort::stockDesc: return QStringLiteral("Stock high → low");
    }
    return {};
}

// Works on its own copy, taken by value. The sorts are stable, and the descending ones swap the
// comparison instead of reversing the result, so equal items keep the order they came in. Names
// are compared in lower case.
QList<Item> ItemListScreen::sorted(QList<Item> items, ItemSort sort)
{
    auto byName = [](const Item &a, const Item &b) { return a.description.toLower() < b.description.toLower(); };
    switch (sort) {
    case ItemSort::nameAsc:
        std::stable_sort(items.begin(), items.end(), byName);
        break;
    case ItemSort::nameDesc:
        std::stable_sort(items.begin(), items.end(), [&](const Item &a, const Item &b) { return byName(b, a); });
        break;
    case ItemSort::priceAsc:
        std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) { return a.price < b.price; });
        break;
    case ItemSort::priceDesc:
        std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) { return a.price > b.price; });
        break;
    case ItemSort::stockAsc:
        std::stable_sort(items.begin(), items.end(),
                         [](const Item &a, const Item &b) { return a.stockQuantity < b.stockQuantity; });
        break;
    case ItemSort::stockDesc:
        std::stable_sort(items.begin(), items.end(),
                         [](const Item &a, const Item &b) { return a.stockQuantity > b.stockQuantity; });
        break;
    }
    return items;
}

// Builds the bar, then the model, then the list that shows it, and loads last. The model must
// exist before setUpList receives it, and the bar actions must be registered before refreshBar
// looks them up.
ItemListScreen::ItemListScreen(bool selectMode, const QStringList &preselectedIds, QWidget *parent)
    : ListScaffold(selectMode, parent)
{
    setObjectName(selectMode ? QStringLiteral("itemPicker") : QStringLiteral("itemList"));
    if (AppProviders *tree = AppProviders::current())
        m_provider = tree->get<ItemProvider>();
    // Repeated ids are dropped while the given order is kept, so the count in the title is right
    // and one untick is enough to remove an item.
    if (selectMode) {
        for (const QString &id : preselectedIds) {
            if (!_selectedIds.contains(id))
                _selectedIds << id;
        }
    }
    // The tooltip is also the key in m_actions. refreshBar and barAction find the buttons by it,
    // so renaming one here without changing refreshBar would leave a null pointer there.
    auto addIcon = [this](const QString &icon, const QString &name, std::function<void()> action) {
        QToolButton *b = appBar()->addAction(icon, name);
        connect(b, &QToolButton::clicked, this, std::move(action));
        m_actions.insert(name, b);
    };
    addIcon(QStringLiteral("select_all"), QStringLiteral("Select/Unselect All"), [this] { selectOrUnselectAll(); });
    if (selectMode) {
        addIcon(QStringLiteral("clear"), QStringLiteral("Unselect All"), [this] { clearSelection(); });
        QPushButton *done = appBar()->addTextAction(QStringLiteral("DONE"));
        done->setObjectName(QStringLiteral("doneButton"));
        connect(done, &QPushButton::clicked, this, &ItemListScreen::done);
        m_actions.insert(QStringLiteral("DONE"), done);
    } else {
        addIcon(QStringLiteral("delete"), QStringLiteral("Delete Selected"),
                [this] { Async::startDetached(deleteSelected(), QStringLiteral("Error deleting items")); });
        addIcon(QStringLiteral("clear"), QStringLiteral("Clear Selection"), [this] { clearSelection(); });
    }

    m_model = new RecordListModel<Item>([](const Item &i) { return i.id; }, kPageSize, this);
    // The model's row position is ignored. A null record before the page means the first page, and
    // from then on m_cursor holds the place.
    m_model->setFetch([this](int, const Item *after, int limit) { return fetchPage(!after, limit); });
    m_model->setReadByKeys(&ItemProvider::itemsByIds);

    setUpList(m_model, new ItemCellDelegate(this),
              {.viewName = QStringLiteral("itemGrid"),
               .searchHint = QStringLiteral("Search items"),
               .searchName = QStringLiteral("itemSearch"),
               .emptyIcon = QStringLiteral("inventory_2"),
               .emptyMargin = 64,
               .emptyTitle = QStringLiteral("No items yet"),
               .emptyHint = QStringLiteral("Tap + to add a new item"),
               .side = 12,
               .spacing = 4,
               .loadFailure = QStringLiteral("Error loading items")});
    // The list view exists from here on, so its column count can be set for the first time.
    applyWidth();

    connect(listView(), &CardListView::zoneClicked, this, [this](const QModelIndex &index, const QString &zone) {
        if (zone != QLatin1String("favorite"))
            return;
        // The id is copied out before the toggle, so the call does not lean on the row's record
        // while the provider changes it.
        const QString id = RecordListModel<Item>::recordOf(index).id;
        SnackBar::attempt(this, QStringLiteral("Error updating favourite"), [&] {
            if (m_provider)
                m_provider->toggleFavorite(id);
        });
    });

    if (!selectMode) {
        QPushButton *fab = setFloatingButton(QStringLiteral("add"), QStringLiteral("Add Item"));
        fab->setObjectName(QStringLiteral("addItem"));
        connect(fab, &QPushButton::clicked, this,
                [this] { Async::startDetached(openItemDialog(std::nullopt), QStringLiteral("Error opening item")); });
    }

    // Items changed anywhere (added, edited, deleted, stock moved, a sync) are read again in
    // the grid's order; the rows that stay keep their places.
    if (m_provider)
        connect(m_provider, &ItemProvider::changed, this, [this] { m_refreshCall.request(); });
    refreshBar();
    reloadList();
}

ItemListScreen::~ItemListScreen() = default;

// Gives no value both when there is no navigator to push on and when the picker closes without an
// answer. An empty list is a real answer: DONE was pressed with nothing ticked.
QCoro::Task<std::optional<QList<Item>>> ItemListScreen::pickItems(QWidget *context, QStringList preselectedIds)
{
    Navigator *nav = context ? Navigator::of(context) : nullptr;
    if (!nav)
        co_return std::nullopt;
    const QVariant answer = co_await nav->pushForResult(new ItemListScreen(true, preselectedIds));
    co_return itemsFromAnswer(answer);
}

// Leaving without DONE is told apart by the answer's type: a QVariant that is invalid or holds
// something else becomes no value instead of an empty list.
std::optional<QList<Item>> ItemListScreen::itemsFromAnswer(const QVariant &answer)
{
    if (!answer.isValid() || !answer.canConvert<QList<Item>>())
        return std::nullopt;
    return answer.value<QList<Item>>();
}

QWidget *ItemListScreen::barAction(const QString &name) const { return m_actions.value(name); }

void ItemListScreen::addTools(QHBoxLayout *row)
{
    m_filterButton = ListParts::menuButton(QStringLiteral("filter_list"), QStringLiteral("Filter Items"));
    m_filterButton->setObjectName(QStringLiteral("filterMenu"));
    auto *filterMenu = new QMenu(m_filterButton);
    QAction *low = filterMenu->addAction(QStringLiteral("Low Stock Only"));
    low->setData(QStringLiteral("low_stock"));
    low->setCheckable(true);
    // The new state is derived from _lowStockOnly and not from the tick the click has just
    // changed. setLowStockOnly then sets the tick itself, which does not fire triggered again.
    connect(low, &QAction::triggered, this, [this] { setLowStockOnly(!_lowStockOnly); });
    m_filterButton->setMenu(filterMenu);
    row->addWidget(m_filterButton);

    addSortMenu(
        row,
        {int(ItemSort::nameAsc), int(ItemSort::nameDesc), int(ItemSort::priceAsc), int(ItemSort::priceDesc),
         int(ItemSort::stockAsc), int(ItemSort::stockDesc)},
        int(_sort), [](int s) { return sortLabel(ItemSort(s)); }, [this](int s) { setSort(ItemSort(s)); });
    m_filterButton->setIcon(Icons::icon(QStringLiteral("filter_list"), QColor(0x37, 0x41, 0x51), 22));
}

QString ItemListScreen::idAt(const QModelIndex &index) const { return RecordListModel<Item>::recordOf(index).id; }

// The menu's mark is set before the early return, so it is right even when the order in force is
// chosen again. A real change reloads from the first page, because the cursor belongs to the old
// order.
void ItemListScreen::setSort(ItemSort sort)
{
    checkSort(int(sort));
    if (sort == _sort)
        return;
    _sort = sort;
    reloadList();
}

void ItemListScreen::setLowStockOnly(bool on)
{
    // Relies on the low-stock entry being the first action of the menu. Tick and icon are set
    // before the early return, so calls from code keep them in step with the filter.
    m_filterButton->menu()->actions().first()->setChecked(on);
    m_filterButton->setIcon(Icons::icon(QStringLiteral("filter_list"), on ? kDeepOrange : QColor(0x37, 0x41, 0x51), 22));
    if (on == _lowStockOnly)
        return;
    _lowStockOnly = on;
    reloadList();
}

// Reads the page after the last row seen, instead of counting rows to skip. Pages must therefore
// be asked for in sequence, and search, filter and order must stay the same between two first
// pages.
QList<Item> ItemListScreen::fetchPage(bool first, int limit)
{
    if (first)
        m_cursor.clear();
    using Query = DatabaseHelper::ItemListQuery;
    Query query;
    query.search = _searchText;
    query.lowStockOnly = _lowStockOnly;
    switch (_sort) {
    case ItemSort::nameAsc:
    case ItemSort::nameDesc: query.order = Query::Order::name; break;
    case ItemSort::priceAsc:
    case ItemSort::priceDesc: query.order = Query::Order::price; break;
    case ItemSort::stockAsc:
    case ItemSort::stockDesc: query.order = Query::Order::stock; break;
    }
    // Six sorts are three columns with two directions: priceDesc, for example, becomes order price
    // with descending set. A new sort value needs a place both here and in the switch above.
    query.descending = _sort == ItemSort::nameDesc || _sort == ItemSort::priceDesc || _sort == ItemSort::stockDesc;
    const QList<QVariantMap> rows = DatabaseHelper::instance().getItemListPage(query, m_cursor, limit);
    QList<Item> page;
    page.reserve(rows.size());
    for (const QVariantMap &row : rows)
        page.append(ItemProvider::_itemFromMap(row));
    // The id goes with the sort key because several items may share one key, such as the same
    // price, and the key alone would not say which of them was last. An empty page leaves the
    // cursor where it was.
    if (!rows.isEmpty())
        m_cursor = {rows.constLast().value(QStringLiteral("sortKey")), rows.constLast().value(QStringLiteral("id"))};
    return page;
}

void ItemListScreen::resizeEvent(QResizeEvent *event)
{
    PageScaffold::resizeEvent(event);
    applyWidth();
}

void ItemListScreen::applyWidth()
{
    // Five columns of cells 0.8 times as wide as high when wide, else three at 0.65.
    const bool wide = width() > kWideAbove;
    // m_wide starts as true, so a first layout that is wide would look unchanged; the test for
    // zero columns makes sure the grid is set then too. A width of exactly 800 still counts as
    // narrow.
    if (wide != m_wide || listView()->columns() == 0) {
        m_wide = wide;
        listView()->setGrid(wide ? 5 : 3, wide ? 0.8 : 0.65);
    }
}

// The count covers all ticked ids, including preselected ones that no loaded page holds. In the
// picker the bar actions stay visible, while in the normal list they appear with the selection.
void ItemListScreen::refreshBar()
{
    const int n = int(_selectedIds.size());
    if (selectMode())
        appBar()->setTitle(n == 0 ? QStringLiteral("Select Items") : QStringLiteral("%1 selected").arg(n));
    else
        appBar()->setTitle(isSelectionMode() ? QStringLiteral("%1 selected").arg(n) : QStringLiteral("Items List"));
    if (!selectMode()) {
        for (const QString &name : {QStringLiteral("Select/Unselect All"), QStringLiteral("Delete Selected"),
                                    QStringLiteral("Clear Selection")})
            m_actions.value(name)->setVisible(isSelectionMode());
    }
}

// In the picker, or once something is being selected, a tap ticks; otherwise it opens the item for
// editing. The record is copied because the dialog outlives this call.
void ItemListScreen::onTapped(const QModelIndex &index)
{
    const Item item = RecordListModel<Item>::recordOf(index);
    if (selectMode() || isSelectionMode()) {
        toggleTick(item.id);
        return;
    }
    Async::startDetached(openItemDialog(item), QStringLiteral("Error opening item"));
}

void ItemListScreen::toggleTick(const QString &id) { toggleId(id); }

// Acts on loaded items that match the search and leaves other ticks alone. With A, B and C loaded
// and A ticked, the first call adds B and C and the next one removes all three. An empty search
// matches every loaded item.
void ItemListScreen::selectOrUnselectAll()
{
    // The loaded items whose name holds the search.
    QStringList ids;
    const QString needle = _searchText.toLower();
    for (const Item &i : m_model->records()) {
        if (i.description.toLower().contains(needle))
            ids << i.id;
    }
    const bool allTicked = !ids.isEmpty() && std::all_of(ids.begin(), ids.end(), [this](const QString &id) {
        return _selectedIds.contains(id);
    });
    for (const QString &id : ids) {
        if (allTicked)
            _selectedIds.removeAll(id);
        else if (!_selectedIds.contains(id))
            _selectedIds << id;
    }
    selectionChanged();
}

void ItemListScreen::done()
{
    // Every ticked item, also one that a search hides or that no loaded page holds.
    QList<Item> answer;
    QStringList unloaded;
    for (const QString &id : std::as_const(_selectedIds)) {
        const int row = m_model->rowOf(id);
        if (row >= 0)
            answer << m_model->at(row);
        else
            unloaded << id;
    }
    try {
        answer << ItemProvider::itemsByIds(unloaded);
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error reading a picked item"), e);
    }
    // Loaded items come in the order they were ticked, followed by those read by id, so the whole
    // answer is sorted again by the order in force.
    if (Navigator *nav = Navigator::of(this))
        nav->popScreen(this, QVariant::fromValue(sorted(answer, _sort)));
}

QCoro::Task<void> ItemListScreen::deleteSelected()
{
    // The screen may be destroyed while the question is open, so self is tested after the wait
    // before any member is touched.
    QPointer<ItemListScreen> self(this);
    const bool yes = co_await Dialogs::confirm(this, QStringLiteral("Delete Items"),
                                               QStringLiteral("Delete %1 selected item(s)?").arg(_selectedIds.size()),
                                               QStringLiteral("Delete"), QStringLiteral("Cancel"), true);
    if (!yes || !self)
        co_return;
    if (!m_provider)
        co_return;
    QPointer<ItemProvider> provider = m_provider;
    // Each item goes or stays whole; what failed is said and stays selected.
    const RecordSave::DeleteOutcome<QString> outcome =
        RecordSave::deleteEach(QList<QString>(_selectedIds), [&](const QString &id) {
            // The error is logged and thrown on, because it is the exception that tells deleteEach
            // this id failed. Swallowing it would count the item as deleted and drop it from the
            // selection.
            try {
                if (provider)
                    provider->deleteItem(id);
            } catch (const std::exception &e) {
                Log::error(QStringLiteral("Error deleting item"), e);
                throw;
            }
        });
    if (!self)
        co_return;
    keepFailed(outcome.failed, outcome.failureText(QStringLiteral("item(s)")));
}

// The scan buffer is handed over as a shared pointer, so the sheet and _scanBuffer() see the same
// list of codes.
QCoro::Task<void> ItemListScreen::openItemDialog(std::optional<Item> editing)
{
    co_await ItemDialog::open(this, std::move(editing), m_scanBuffer);
}
