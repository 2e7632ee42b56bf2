#pragma once

#include "models/item.h"
#include "platform/queued_call.h"
#include "widgets/card_list_view.h"
#include "widgets/page_scaffold.h"
#include "widgets/record_list_model.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <optional>

class ItemListScreen;
class ItemProvider;
class ListEmptyState;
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

// One picture cell of the item grid: picture (or a box), stock badge, tick veil, favourite
// heart ("favorite"), name, price and stock line.
class ItemCellDelegate : public CardDelegate {
    Q_OBJECT
public:
    explicit ItemCellDelegate(const ItemListScreen *screen);

    // "OUT", "LOW" or "" (no badge).
    static QString badgeText(const Item &item);
    // The stock line ("" when none is shown).
    static QString stockText(const Item &item);

    int cardHeight(const QModelIndex &index, int width) const override;
    void paintCard(QPainter *painter, const QRect &card, const QModelIndex &index, bool hovered) const override;
    QString zoneAt(const QRect &card, const QModelIndex &index, const QPoint &pos) const override;
    QRect zoneRect(const QRect &card, const QModelIndex &index, const QString &zone) const override;

private:
    const ItemListScreen *m_screen;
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
//
// The grid reads its own pages with its own search, filter and order; changes of items made
// anywhere are read again in place.
class ItemListScreen : public PageScaffold {
    Q_OBJECT
public:
    static constexpr int kWideAbove = 800;
    static constexpr int kPageSize = 20;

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
    bool isTicked(const QString &id) const { return _selectedIds.contains(id); }
    ItemSort sort() const { return _sort; }
    bool lowStockOnly() const { return _lowStockOnly; }
    bool isWide() const { return m_wide; }
    CardListView *listView() const { return m_view; }
    RecordListModel<Item> *model() const { return m_model; }
    // The row of a loaded item, -1 when not loaded.
    int rowOf(const QString &id) const { return m_model->rowOf(id); }
    QStringList emptyTexts() const;
    SearchField *searchField() const { return m_search; }
    QToolButton *filterButton() const { return m_filterButton; }
    QToolButton *sortButton() const { return m_sortButton; }
    QToolButton *reloadButton() const { return m_reload; }
    // Bar actions by their tooltip or text: "Select/Unselect All", "Unselect All", "DONE",
    // "Delete Selected", "Clear Selection".
    QWidget *barAction(const QString &name) const;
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

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildToolRow();
    QList<Item> fetchPage(bool first, int limit);
    void reloadGrid();
    void refreshBar();
    void refreshEmptyTexts();
    void applyWidth();
    void onTapped(const QModelIndex &index);

    bool m_selectMode;
    QPointer<ItemProvider> m_provider;
    QStringList _selectedIds;
    QString _searchText;
    ItemSort _sort = ItemSort::nameAsc;
    bool _lowStockOnly = false;
    std::shared_ptr<QStringList> m_scanBuffer = std::make_shared<QStringList>();
    bool m_wide = true;
    bool m_firstShown = false;
    // Where the next page starts: the order's key and the id of the last row read.
    QVariantList m_cursor;
    QueuedCall m_refreshCall{this, [this] { m_model->refresh(); }};

    RecordListModel<Item> *m_model = nullptr;
    CardListView *m_view = nullptr;
    ListEmptyState *m_empty = nullptr;
    SearchField *m_search = nullptr;
    QToolButton *m_filterButton = nullptr;
    QToolButton *m_sortButton = nullptr;
    QToolButton *m_reload = nullptr;
    QHash<QString, QWidget *> m_actions;
};
