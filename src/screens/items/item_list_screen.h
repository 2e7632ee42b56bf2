#pragma once

#include "models/item.h"
#include "platform/queued_call.h"
#include "widgets/page_scaffold.h"
#include "widgets/press_card.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <optional>

class GridBox;
class ItemProvider;
class ListEmptyState;
class LazyImage;
class QLabel;
class QToolButton;
class SearchField;

enum class ItemSort { nameAsc, nameDesc, priceAsc, priceDesc, stockAsc, stockDesc };

// Stock rules of one catalogue item, shared by the grid and its filter.
namespace ItemStock {
// The item shows a stock line: its stock is tracked.
bool shown(const Item &item);
// Tracked and at or below zero.
bool isOut(const Item &item);
// Tracked, not out, with a low-stock level it has reached.
bool isLow(const Item &item);
// The "Low Stock Only" filter.
bool passesLowStockFilter(const Item &item);
// "<stock> left": no decimals for whole numbers, else one.
QString leftText(double stock);
// "₹" and the price to a whole number.
QString priceText(double price);
} // namespace ItemStock

// One picture cell of the item grid.
class ItemCell : public PressCard {
    Q_OBJECT
public:
    explicit ItemCell(const Item &item, QWidget *parent = nullptr);
    const Item &item() const { return m_item; }
    void setTicked(bool ticked);
    bool isTicked() const { return m_ticked; }
    // "OUT", "LOW" or "" (no badge).
    QString badgeText() const;
    // The stock line ("" when none is shown).
    QString stockText() const;
    QString priceText() const;
    QToolButton *heartButton() const { return m_heart; }
    LazyImage *picture() const { return m_picture; }

signals:
    void favoriteToggled();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeOverlays();

    Item m_item;
    bool m_ticked = false;
    QWidget *m_top = nullptr;
    LazyImage *m_picture = nullptr;
    QLabel *m_badge = nullptr;
    QWidget *m_veil = nullptr;
    QToolButton *m_heart = nullptr;
    QLabel *m_price = nullptr;
    QLabel *m_stock = nullptr;
};

// The catalogue as a grid of pictures, page by page, with search, a low-stock filter, six
// sorts, favourites, editing and deleting several at once. Opened with selectMode it is
// the multi-item picker.
//
// Other screens pick items with
//     std::optional<QList<Item>> picked = co_await ItemListScreen::pickItems(this, alreadyOnTheForm);
// which pushes the picker on the caller's navigator with those ids ticked and completes,
// on "DONE", with the ticked items that are loaded, in the grid's order (possibly an empty
// list), or with none when the picker was left with the back button.
class ItemListScreen : public PageScaffold {
    Q_OBJECT
public:
    static constexpr int kWideAbove = 800;
    static constexpr int kGroupSize = 21;

    explicit ItemListScreen(bool selectMode = false, const QStringList &preselectedIds = {}, QWidget *parent = nullptr);
    ~ItemListScreen() override;

    static QCoro::Task<std::optional<QList<Item>>> pickItems(QWidget *context, QStringList preselectedIds = {});
    static std::optional<QList<Item>> itemsFromAnswer(const QVariant &answer);

    static QString sortLabel(ItemSort sort);
    // Sorted copy of the items by the given order.
    static QList<Item> sorted(QList<Item> items, ItemSort sort);

    // ---- State, for tests and the item sheet ----
    bool selectMode() const { return m_selectMode; }
    bool isSelectionMode() const { return !m_selectMode && !_selectedIds.isEmpty(); }
    const QStringList &selectedIds() const { return _selectedIds; }
    ItemSort sort() const { return _sort; }
    bool lowStockOnly() const { return _lowStockOnly; }
    bool isWide() const { return m_wide; }
    QList<Item> visibleItems() const;
    QList<ItemCell *> cells() const;
    ItemCell *cell(const QString &id) const;
    // Cells per row of each grid, in order (layout checks).
    QList<int> rowLengths() const;
    QStringList emptyTexts() const;
    SearchField *searchField() const { return m_search; }
    QToolButton *filterButton() const { return m_filterButton; }
    QToolButton *sortButton() const { return m_sortButton; }
    // Bar actions by their tooltip or text: "Select/Unselect All", "Unselect All", "DONE",
    // "Delete Selected", "Clear Selection".
    QWidget *barAction(const QString &name) const;
    QWidget *moreIndicator() const { return m_more; }
    // A scanner's burst while the item sheet is open, waiting for its Enter; empty otherwise.
    QStringList &_scanBuffer() { return *m_scanBuffer; }

    // ---- Operations ----
    void setSort(ItemSort sort);
    void setLowStockOnly(bool on);
    void toggleTick(const QString &id);
    void selectOrUnselectAll();
    void clearSelection();
    void done();
    QCoro::Task<void> deleteSelected();
    QCoro::Task<void> openItemDialog(std::optional<Item> editing);
    void _onScroll();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildToolRow();
    void scheduleRebuild();
    void rebuild();
    void refreshBar();
    void onTapped(const Item &item);

    bool m_selectMode;
    QPointer<ItemProvider> m_provider;
    QStringList _selectedIds;
    QString _searchText;
    ItemSort _sort = ItemSort::nameAsc;
    bool _lowStockOnly = false;
    std::shared_ptr<QStringList> m_scanBuffer = std::make_shared<QStringList>();
    bool m_wide = true;
    bool m_firstShown = false;
    QueuedCall m_rebuildCall{this, [this] { rebuild(); }};

    SearchField *m_search = nullptr;
    QToolButton *m_filterButton = nullptr;
    QToolButton *m_sortButton = nullptr;
    QHash<QString, QWidget *> m_actions;
    QWidget *m_loading = nullptr;
    QWidget *m_gridsHost = nullptr;
    QList<GridBox *> m_grids;
    QWidget *m_more = nullptr;
    ListEmptyState *m_empty = nullptr;
};
