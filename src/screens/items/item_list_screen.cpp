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
#include "widgets/dialogs.h"
#include "widgets/icons.h"
#include "widgets/lazy_image.h"
#include "widgets/list_parts.h"
#include "widgets/navigator.h"
#include "widgets/paged_list.h"
#include "widgets/search_field.h"

#include <QActionGroup>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

const QColor kPrimary(0x25, 0x63, 0xEB);
const QColor kGrey(0x6B, 0x72, 0x80);
const QColor kDeepOrange(0xFF, 0x70, 0x43);

QCoro::Task<> syncInBackground()
{
    co_await SyncService::instance().syncNow();
}

// Tracking is in effect when the stock or a low-stock level is not zero.
bool trackingInEffect(const Item &item)
{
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

bool isOut(const Item &item)
{
    return item.trackStock && item.stockQuantity <= 0;
}

bool isLow(const Item &item)
{
    return trackingInEffect(item) && !isOut(item) && item.lowStockAlert
        && item.stockQuantity <= double(*item.lowStockAlert);
}

bool passesLowStockFilter(const Item &item)
{
    return trackingInEffect(item) && item.lowStockAlert && item.stockQuantity <= double(*item.lowStockAlert);
}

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

ItemCell::ItemCell(const Item &item, QWidget *parent) : PressCard(parent), m_item(item)
{
    setObjectName(QStringLiteral("itemCell"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_StyledBackground);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(14);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 22));
    setGraphicsEffect(shadow);

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(2, 2, 2, 2);
    col->setSpacing(0);
    m_top = new QWidget;
    m_top->setObjectName(QStringLiteral("itemPictureArea"));
    m_top->setAttribute(Qt::WA_StyledBackground);
    m_top->setStyleSheet(QStringLiteral("QWidget#itemPictureArea { background: #F3F6FB; border-top-left-radius: 14px; "
                                        "border-top-right-radius: 14px; }"));
    auto *placeholder = new QLabel;
    placeholder->setAlignment(Qt::AlignCenter);
    placeholder->setPixmap(Icons::icon(QStringLiteral("inventory_2"), QColor(0xB0, 0xBE, 0xD4), 40).pixmap(40, 40));
    m_picture = new LazyImage(placeholder, m_top);
    m_picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (item.imageUrl)
        m_picture->setNetworkUrl(*item.imageUrl);
    m_picture->setLocalPath(item.localImagePath);

    m_badge = new QLabel(m_top);
    m_badge->setObjectName(QStringLiteral("stockBadge"));
    if (ItemStock::isOut(item)) {
        m_badge->setText(QStringLiteral("OUT"));
        m_badge->setStyleSheet(QStringLiteral("background: #EF4444; color: white; font-weight: 700; font-size: 10px; "
                                              "border-radius: 6px; padding: 2px 6px;"));
    } else if (ItemStock::isLow(item)) {
        m_badge->setText(QStringLiteral("LOW"));
        m_badge->setStyleSheet(QStringLiteral("background: #FF7043; color: white; font-weight: 700; font-size: 10px; "
                                              "border-radius: 6px; padding: 2px 6px;"));
    }
    m_badge->setVisible(!m_badge->text().isEmpty());
    m_badge->adjustSize();

    m_veil = new QWidget(m_top);
    m_veil->setObjectName(QStringLiteral("tickVeil"));
    m_veil->setAttribute(Qt::WA_StyledBackground);
    m_veil->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_veil->setStyleSheet(QStringLiteral("QWidget#tickVeil { background: rgba(37, 99, 235, 40); border-top-left-radius: 14px; "
                                         "border-top-right-radius: 14px; }"));
    auto *veilRow = new QHBoxLayout(m_veil);
    auto *tick = new QLabel;
    tick->setFixedSize(36, 36);
    tick->setAlignment(Qt::AlignCenter);
    tick->setPixmap(Icons::icon(QStringLiteral("check"), Qt::white, 24).pixmap(24, 24));
    tick->setStyleSheet(QStringLiteral("background: #2563EB; border-radius: 18px;"));
    veilRow->addWidget(tick, 0, Qt::AlignCenter);
    m_veil->hide();

    m_heart = new QToolButton(m_top);
    m_heart->setObjectName(QStringLiteral("favoriteButton"));
    m_heart->setAutoRaise(true);
    m_heart->setIconSize(QSize(20, 20));
    m_heart->setIcon(item.isFavorite ? Icons::icon(QStringLiteral("favorite"), QColor(0xEF, 0x44, 0x44), 20)
                                     : Icons::icon(QStringLiteral("favorite_border"), kGrey, 20));
    m_heart->setStyleSheet(QStringLiteral("QToolButton { background: rgba(255,255,255,210); border-radius: 14px; }"));
    m_heart->setFixedSize(28, 28);
    connect(m_heart, &QToolButton::clicked, this, &ItemCell::favoriteToggled);
    col->addWidget(m_top, 3);

    auto *line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #EEF0F3;"));
    col->addWidget(line);
    auto *bottom = new QWidget;
    auto *texts = new QVBoxLayout(bottom);
    texts->setContentsMargins(10, 6, 10, 8);
    texts->setSpacing(2);
    auto *name = new QLabel;
    name->setObjectName(QStringLiteral("itemName"));
    name->setWordWrap(true);
    name->setStyleSheet(QStringLiteral("font-weight: 600; color: #111827; font-size: 13px;"));
    const QFontMetrics fm(name->font());
    name->setText(fm.elidedText(item.description, Qt::ElideRight, 2 * 150));
    name->setMaximumHeight(2 * fm.lineSpacing() + 4);
    texts->addWidget(name);
    m_price = new QLabel(ItemStock::priceText(item.price));
    m_price->setObjectName(QStringLiteral("itemPrice"));
    m_price->setStyleSheet(QStringLiteral("color: #2563EB; font-weight: 700;"));
    texts->addWidget(m_price);
    m_stock = new QLabel;
    m_stock->setObjectName(QStringLiteral("itemStock"));
    m_stock->setStyleSheet(QStringLiteral("color: #6B7280; font-size: 11px;"));
    if (ItemStock::shown(item)) {
        m_stock->setText(ItemStock::leftText(item.stockQuantity));
        auto *stockRow = new QHBoxLayout;
        stockRow->setSpacing(4);
        auto *box = new QLabel;
        box->setPixmap(Icons::icon(QStringLiteral("inventory_2"), kGrey, 12).pixmap(12, 12));
        stockRow->addWidget(box);
        stockRow->addWidget(m_stock, 1);
        texts->addLayout(stockRow);
    } else {
        m_stock->hide();
    }
    texts->addStretch();
    col->addWidget(bottom, 2);
    setTicked(false);
}

QString ItemCell::badgeText() const { return m_badge->isHidden() ? QString() : m_badge->text(); }
QString ItemCell::stockText() const { return m_stock->isHidden() ? QString() : m_stock->text(); }
QString ItemCell::priceText() const { return m_price->text(); }

void ItemCell::setTicked(bool ticked)
{
    m_ticked = ticked;
    m_veil->setVisible(ticked);
    setStyleSheet(QStringLiteral("QFrame#itemCell { background: white; border-radius: 16px; border: %1; }")
                      .arg(ticked ? QStringLiteral("2px solid #2563EB") : QStringLiteral("1px solid #E5E7EB")));
}

void ItemCell::resizeEvent(QResizeEvent *event)
{
    PressCard::resizeEvent(event);
    placeOverlays();
}

void ItemCell::placeOverlays()
{
    const QRect r = m_top->rect();
    m_picture->setGeometry(r);
    m_veil->setGeometry(r);
    m_badge->move(8, 8);
    m_heart->move(r.width() - m_heart->width() - 6, 6);
    m_badge->raise();
    m_veil->raise();
    m_heart->raise();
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

ItemListScreen::ItemListScreen(bool selectMode, const QStringList &preselectedIds, QWidget *parent)
    : PageScaffold(QString(), parent), m_selectMode(selectMode)
{
    setObjectName(selectMode ? QStringLiteral("itemPicker") : QStringLiteral("itemList"));
    if (AppProviders *tree = AppProviders::current())
        m_provider = tree->get<ItemProvider>();
    if (selectMode) {
        for (const QString &id : preselectedIds) {
            if (!_selectedIds.contains(id))
                _selectedIds << id;
        }
    }
    appBar()->setBarHeight(80);
    appBar()->setTitleStyle(20, 700);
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

    setMaxBodyWidth(1000);
    setBodyMargins(12, 16, 12, 16);
    body()->setSpacing(12);
    buildToolRow();

    const ListParts::Column column = ListParts::addColumn(body(), 8, QStringLiteral("inventory_2"), 64);
    m_loading = column.loading;
    m_gridsHost = column.host;
    m_more = column.more;
    m_empty = column.empty;

    if (!selectMode) {
        QPushButton *fab = setFloatingButton(QStringLiteral("add"), QStringLiteral("Add Item"));
        fab->setObjectName(QStringLiteral("addItem"));
        connect(fab, &QPushButton::clicked, this,
                [this] { Async::startDetached(openItemDialog(std::nullopt), QStringLiteral("Error opening item")); });
    }

    QScrollBar *bar = scrollArea()->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &ItemListScreen::_onScroll);
    connect(bar, &QScrollBar::rangeChanged, this, &ItemListScreen::_onScroll);
    if (m_provider)
        connect(m_provider, &ItemProvider::changed, this, &ItemListScreen::scheduleRebuild);
    refreshBar();
    rebuild();
}

ItemListScreen::~ItemListScreen() = default;

QCoro::Task<std::optional<QList<Item>>> ItemListScreen::pickItems(QWidget *context, QStringList preselectedIds)
{
    Navigator *nav = context ? Navigator::of(context) : nullptr;
    if (!nav)
        co_return std::nullopt;
    const QVariant answer = co_await nav->pushForResult(new ItemListScreen(true, preselectedIds));
    co_return itemsFromAnswer(answer);
}

std::optional<QList<Item>> ItemListScreen::itemsFromAnswer(const QVariant &answer)
{
    if (!answer.isValid() || !answer.canConvert<QList<Item>>())
        return std::nullopt;
    return answer.value<QList<Item>>();
}

QWidget *ItemListScreen::barAction(const QString &name) const { return m_actions.value(name); }

void ItemListScreen::buildToolRow()
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_search = new SearchField(QStringLiteral("Search items"));
    m_search->setObjectName(QStringLiteral("itemSearch"));
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text == _searchText)
            return;
        _searchText = text;
        if (m_provider)
            m_provider->updateSearchQuery(text);
    });
    row->addWidget(m_search, 1);

    m_filterButton = ListParts::menuButton(QStringLiteral("filter_list"), QStringLiteral("Filter Items"));
    m_filterButton->setObjectName(QStringLiteral("filterMenu"));
    auto *filterMenu = new QMenu(m_filterButton);
    QAction *low = filterMenu->addAction(QStringLiteral("Low Stock Only"));
    low->setData(QStringLiteral("low_stock"));
    low->setCheckable(true);
    connect(low, &QAction::triggered, this, [this] { setLowStockOnly(!_lowStockOnly); });
    m_filterButton->setMenu(filterMenu);
    row->addWidget(m_filterButton);

    m_sortButton = ListParts::menuButton(QStringLiteral("sort"), QStringLiteral("Sort"));
    m_sortButton->setObjectName(QStringLiteral("sortMenu"));
    auto *sortMenu = new QMenu(m_sortButton);
    auto *group = new QActionGroup(sortMenu);
    const QList<ItemSort> sorts = {ItemSort::nameAsc,  ItemSort::nameDesc,  ItemSort::priceAsc,
                                   ItemSort::priceDesc, ItemSort::stockAsc, ItemSort::stockDesc};
    for (int i = 0; i < sorts.size(); ++i) {
        if (i > 0 && i % 2 == 0)
            sortMenu->addSeparator();
        const ItemSort s = sorts.at(i);
        QAction *a = sortMenu->addAction(sortLabel(s));
        a->setCheckable(true);
        a->setData(int(s));
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, s] { setSort(s); });
    }
    m_sortButton->setMenu(sortMenu);
    row->addWidget(m_sortButton);
    body()->addLayout(row);
    setSort(_sort);
    setLowStockOnly(false);
}

void ItemListScreen::setSort(ItemSort sort)
{
    _sort = sort;
    QMenu *menu = m_sortButton->menu();
    for (QAction *a : menu->actions()) {
        if (a->isSeparator())
            continue;
        a->setChecked(a->data().toInt() == int(sort));
        if (a->isChecked())
            menu->setActiveAction(a);
    }
    scheduleRebuild();
}

void ItemListScreen::setLowStockOnly(bool on)
{
    _lowStockOnly = on;
    m_filterButton->menu()->actions().first()->setChecked(on);
    m_filterButton->setIcon(Icons::icon(QStringLiteral("filter_list"), on ? kDeepOrange : QColor(0x37, 0x41, 0x51), 22));
    scheduleRebuild();
}

void ItemListScreen::showEvent(QShowEvent *event)
{
    PageScaffold::showEvent(event);
    // One holder serves the item list and every picker: whenever this screen shows, its own
    // search applies, never one typed in another screen.
    if (m_provider && m_provider->searchQuery() != _searchText)
        m_provider->updateSearchQuery(_searchText);
    if (m_firstShown)
        return;
    m_firstShown = true;
    QPointer<ItemListScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        if (self->m_provider && self->m_provider->items().isEmpty())
            self->m_provider->refreshItems(true);
        Async::startDetached(syncInBackground(), QStringLiteral("Sync failed"));
    });
}

void ItemListScreen::resizeEvent(QResizeEvent *event)
{
    PageScaffold::resizeEvent(event);
    const bool wide = width() > kWideAbove;
    if (wide != m_wide) {
        m_wide = wide;
        for (GridBox *g : m_grids) {
            g->setColumns(wide ? 5 : 3);
            g->setAspect(wide ? 0.8 : 0.65);
        }
    }
}

QList<Item> ItemListScreen::visibleItems() const
{
    QList<Item> items = m_provider ? m_provider->items() : QList<Item>{};
    if (_lowStockOnly)
        items.removeIf([](const Item &i) { return !ItemStock::passesLowStockFilter(i); });
    return sorted(items, _sort);
}

QList<ItemCell *> ItemListScreen::cells() const
{
    QList<ItemCell *> out;
    for (GridBox *g : m_grids) {
        for (QWidget *w : g->items()) {
            if (auto *c = qobject_cast<ItemCell *>(w))
                out << c;
        }
    }
    return out;
}

ItemCell *ItemListScreen::cell(const QString &id) const
{
    for (ItemCell *c : cells()) {
        if (c->item().id == id)
            return c;
    }
    return nullptr;
}

QList<int> ItemListScreen::rowLengths() const
{
    QList<int> out;
    for (GridBox *g : m_grids) {
        const int n = int(g->items().size());
        for (int i = 0; i < n; i += g->columns())
            out << std::min(g->columns(), n - i);
    }
    return out;
}

QStringList ItemListScreen::emptyTexts() const
{
    return m_empty->texts();
}

void ItemListScreen::scheduleRebuild()
{
    m_rebuildCall.request();
}

void ItemListScreen::rebuild()
{
    const QList<Item> items = visibleItems();
    const bool loading = m_provider && m_provider->isLoading();
    const bool hasMore = m_provider && m_provider->hasMore();
    m_loading->setVisible(loading && items.isEmpty());
    for (GridBox *g : m_grids) {
        g->hide();
        g->deleteLater();
    }
    m_grids.clear();
    auto *column = static_cast<QVBoxLayout *>(m_gridsHost->layout());
    m_wide = width() > kWideAbove;
    for (qsizetype start = 0; start < items.size(); start += kGroupSize) {
        auto *grid = new GridBox(m_wide ? 5 : 3, m_wide ? 0.8 : 0.65, 8);
        grid->setObjectName(QStringLiteral("itemGrid"));
        for (qsizetype i = start; i < std::min(items.size(), start + kGroupSize); ++i) {
            const Item &item = items.at(i);
            auto *c = new ItemCell(item);
            if (m_provider) {
                if (const std::optional<QString> path = m_provider->getLocalImagePath(item.id))
                    c->picture()->setLocalPath(path);
            }
            c->setTicked(_selectedIds.contains(item.id));
            const QString id = item.id;
            connect(c, &ItemCell::tapped, this, [this, item] { onTapped(item); });
            connect(c, &ItemCell::favoriteToggled, this, [this, id] {
                SnackBar::attempt(this, QStringLiteral("Error updating favourite"), [&] {
                    if (m_provider)
                        m_provider->toggleFavorite(id);
                });
            });
            if (!m_selectMode)
                connect(c, &ItemCell::longPressed, this, [this, id] { toggleTick(id); });
            grid->addItem(c);
        }
        column->addWidget(grid);
        m_grids << grid;
    }
    const bool showGrid = !items.isEmpty() || loading;
    m_gridsHost->setVisible(!items.isEmpty());
    m_more->setVisible(showGrid && hasMore && !items.isEmpty());
    m_empty->setVisible(!showGrid);
    m_empty->setTexts(!_searchText.isEmpty(), QStringLiteral("No items yet"), QStringLiteral("Tap + to add a new item"));
    QTimer::singleShot(0, this, &ItemListScreen::_onScroll);
}

void ItemListScreen::refreshBar()
{
    const int n = int(_selectedIds.size());
    if (m_selectMode)
        appBar()->setTitle(n == 0 ? QStringLiteral("Select Items") : QStringLiteral("%1 selected").arg(n));
    else
        appBar()->setTitle(isSelectionMode() ? QStringLiteral("%1 selected").arg(n) : QStringLiteral("Items List"));
    if (!m_selectMode) {
        for (const QString &name : {QStringLiteral("Select/Unselect All"), QStringLiteral("Delete Selected"),
                                    QStringLiteral("Clear Selection")})
            m_actions.value(name)->setVisible(isSelectionMode());
    }
}

void ItemListScreen::onTapped(const Item &item)
{
    if (m_selectMode || isSelectionMode()) {
        toggleTick(item.id);
        return;
    }
    Async::startDetached(openItemDialog(item), QStringLiteral("Error opening item"));
}

void ItemListScreen::toggleTick(const QString &id)
{
    if (_selectedIds.contains(id))
        _selectedIds.removeAll(id);
    else
        _selectedIds << id;
    refreshBar();
    for (ItemCell *c : cells())
        c->setTicked(_selectedIds.contains(c->item().id));
}

void ItemListScreen::selectOrUnselectAll()
{
    QStringList ids;
    const QString needle = _searchText.toLower();
    for (const Item &i : m_provider ? m_provider->items() : QList<Item>{}) {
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
    refreshBar();
    for (ItemCell *c : cells())
        c->setTicked(_selectedIds.contains(c->item().id));
}

void ItemListScreen::clearSelection()
{
    _selectedIds.clear();
    refreshBar();
    for (ItemCell *c : cells())
        c->setTicked(false);
}

void ItemListScreen::done()
{
    // Every ticked item, also one that a search hides or that no loaded page holds.
    const QList<Item> held = m_provider ? m_provider->items() : QList<Item>{};
    QList<Item> answer;
    for (const QString &id : std::as_const(_selectedIds)) {
        const auto found = std::find_if(held.begin(), held.end(), [&](const Item &i) { return i.id == id; });
        if (found != held.end()) {
            answer << *found;
            continue;
        }
        try {
            if (const std::optional<QVariantMap> row = DatabaseHelper::instance().getItem(id))
                answer << ItemProvider::_itemFromMap(*row);
        } catch (const std::exception &e) {
            Log::error(QStringLiteral("Error reading a picked item"), e);
        }
    }
    if (Navigator *nav = Navigator::of(this))
        nav->popScreen(this, QVariant::fromValue(sorted(answer, _sort)));
}

QCoro::Task<void> ItemListScreen::deleteSelected()
{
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
    clearSelection();
    if (!outcome.failed.isEmpty()) {
        for (const QString &id : outcome.failed)
            toggleTick(id);
        SnackBar::show(this, outcome.failureText(QStringLiteral("item(s)")), SnackBar::Kind::Error);
    }
}

QCoro::Task<void> ItemListScreen::openItemDialog(std::optional<Item> editing)
{
    co_await ItemDialog::open(this, std::move(editing), m_scanBuffer);
}

void ItemListScreen::_onScroll()
{
    if (!m_provider)
        return;
    const QScrollBar *bar = scrollArea()->verticalScrollBar();
    if (PagedList::shouldLoadMore(bar->value(), bar->maximum()) && m_provider->hasMore() && !m_provider->isLoading()
        && !m_provider->items().isEmpty())
        m_provider->loadItems();
}
