#pragma once

#include "widgets/page_scaffold.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class CardDelegate;
class CardListView;
class ListEmptyState;
class PagedListModel;
class QHBoxLayout;
class QModelIndex;
class QToolButton;
class SearchField;

// What a list screen puts in its scaffold.
struct ListLook {
    QString viewName;   // the card view's object name
    QString searchHint;
    QString searchName; // the search field's object name
    QString emptyIcon;
    int emptyMargin = 48;
    QString emptyTitle; // with the hint, what shows while nothing is stored
    QString emptyHint;
    int side = 16; // from the cards to the edges
    int spacing = 5;
    QString loadFailure; // logged when a page cannot be read
};

// The frame of a searchable list of cards (customers, items): the bar, the tool row that
// starts with the search, the cards over a paged model with their empty state and reload
// button, the ticked cards, and a sync in the background when first shown or reloaded by
// hand. Opened with selectMode it is a picker.
class ListScaffold : public PageScaffold {
    Q_OBJECT
public:
    ~ListScaffold() override;

    bool selectMode() const { return m_selectMode; }
    bool isSelectionMode() const { return !m_selectMode && !_selectedIds.isEmpty(); }
    const QStringList &selectedIds() const { return _selectedIds; }
    const QString &searchText() const { return _searchText; }
    CardListView *listView() const { return m_view; }
    SearchField *searchField() const { return m_search; }
    QToolButton *sortButton() const { return m_sortButton; }
    QToolButton *reloadButton() const { return m_reload; }
    // The empty state's texts (empty while cards are shown).
    QStringList emptyTexts() const;

    void clearSelection();

protected:
    ListScaffold(bool selectMode, QWidget *parent);

    // Builds the body: the tool row (the search, then what addTools adds), `delegate`'s cards
    // over `model`, the empty state and the reload button; taps, long presses and reloads.
    void setUpList(PagedListModel *model, CardDelegate *delegate, const ListLook &look);
    virtual void addTools(QHBoxLayout *row) = 0;
    virtual QString idAt(const QModelIndex &index) const = 0;
    virtual void onTapped(const QModelIndex &index) = 0;
    virtual void refreshBar() = 0;

    // The sort button on the row: one checkable choice per sort, a separator before each pair
    // after the first; a choice calls `choose`.
    void addSortMenu(QHBoxLayout *row, const QList<int> &sorts, int current,
                     const std::function<QString(int)> &label, const std::function<void(int)> &choose);
    // Checks the sort's choice in the sort menu.
    void checkSort(int sort);

    // Back to the first page under the current search and order.
    void reloadList();
    // Ticks the card, or unticks a ticked one.
    void toggleId(const QString &id);
    // The bar and the cards follow the ticks.
    void selectionChanged();
    // After deleting the ticked cards: what failed stays ticked, and the count is said.
    void keepFailed(const QList<QString> &failed, const QString &failureText);

    void showEvent(QShowEvent *event) override;

    QStringList _selectedIds; // in the order ticked
    QString _searchText;

private:
    void refreshEmptyTexts();

    bool m_selectMode;
    bool m_firstShown = false;
    ListLook m_look;
    PagedListModel *m_pages = nullptr;
    CardListView *m_view = nullptr;
    ListEmptyState *m_empty = nullptr;
    SearchField *m_search = nullptr;
    QToolButton *m_sortButton = nullptr;
    QToolButton *m_reload = nullptr;
};
