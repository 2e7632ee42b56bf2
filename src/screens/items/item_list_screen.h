#pragma once

#include "models/item.h"
#include "platform/queued_call.h"
#include "widgets/card_list_view.h"
#include "widgets/list_scaffold.h"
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
class QToolButton;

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
class ItemListScreen : public ListScaffold {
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
    bool isTicked(const QString &id) const { return _selectedIds.contains(id); }
    ItemSort sort() const { return _sort; }
    bool lowStockOnly() const { return _lowStockOnly; }
    bool isWide() const { return m_wide; }
    RecordListModel<Item> *model() const { return m_model; }
    // The row of a loaded item, -1 when not loaded.
    int rowOf(const QString &id) const { return m_model->rowOf(id); }
    QToolButton *filterButton() const { return m_filterButton; }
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
    void done();
    QCoro::Task<void> deleteSelected();
    QCoro::Task<void> openItemDialog(std::optional<Item> editing);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void addTools(QHBoxLayout *row) override;
    QString idAt(const QModelIndex &index) const override;
    void onTapped(const QModelIndex &index) override;
    void refreshBar() override;

private:
    QList<Item> fetchPage(bool first, int limit);
    void applyWidth();
    QPointer<ItemProvider> m_provider;
    ItemSort _sort = ItemSort::nameAsc;
    bool _lowStockOnly = false;
    std::shared_ptr<QStringList> m_scanBuffer = std::make_shared<QStringList>();
    bool m_wide = true;
    // Where the next page starts: the order's key and the id of the last row read.
    QVariantList m_cursor;
    QueuedCall m_refreshCall{this, [this] { m_model->refresh(); }};

    RecordListModel<Item> *m_model = nullptr;
    QToolButton *m_filterButton = nullptr;
    QHash<QString, QWidget *> m_actions;
};
