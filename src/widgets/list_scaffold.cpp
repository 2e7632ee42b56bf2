/*
 * Runs a searchable card list for the screens derived from it. setUpList builds the body and
 * connects the search field, view and model; it has to run before the list is reloaded or the
 * ticks change, since those paths use its pointers unchecked. Typing stores the text and reloads
 * the model, while every change of the ticks goes through selectionChanged, which updates the bar
 * and repaints the cards. Syncs run detached, so the list never waits for them.
 */
#include "widgets/list_scaffold.h"

#include "platform/async.h"
#include "platform/log.h"
#include "services/sync/sync_service.h"
#include "widgets/card_list_view.h"
#include "widgets/list_parts.h"
#include "widgets/record_list_model.h"
#include "widgets/search_field.h"
#include "widgets/snack_bar.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

namespace {

// Uses nothing of the scaffold, so a sync still running does not depend on the screen that started
// it.
QCoro::Task<> syncListInBackground()
{
    co_await SyncService::instance().syncNow();
}

} // namespace

ListScaffold::ListScaffold(bool selectMode, QWidget *parent) : PageScaffold(QString(), parent), m_selectMode(selectMode)
{
    appBar()->setBarHeight(80);
    appBar()->setTitleStyle(20, 700);
}

ListScaffold::~ListScaffold() = default;

void ListScaffold::setUpList(PagedListModel *model, CardDelegate *delegate, const ListLook &look)
{
    // Kept because the empty state's texts are set again after each reload, long after the
    // caller's look may be gone.
    m_look = look;
    m_pages = model;
    m_view = new CardListView;
    m_view->setObjectName(look.viewName);
    m_view->setDelegate(delegate);
    m_empty = new ListEmptyState(look.emptyIcon, look.emptyMargin);

    auto *toolRow = new QWidget;
    auto *row = new QHBoxLayout(toolRow);
    row->setSpacing(8);
    m_search = new SearchField(look.searchHint);
    m_search->setObjectName(look.searchName);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        // The same text again would only send the list back to its first page for nothing.
        if (text == _searchText)
            return;
        // Stored before the reload, because refreshEmptyTexts reads it to choose between the
        // first-use texts and the search one.
        _searchText = text;
        reloadList();
    });
    row->addWidget(m_search, 1);
    // A pure virtual call: setUpList belongs in the derived constructor or later, not in this
    // class's constructor, where no override is in place yet.
    addTools(row);

    setBodyWidget(ListParts::listBody(toolRow, m_view, model, m_empty, look.side, look.spacing));
    m_reload = m_view->addReload(this);

    connect(m_view, &CardListView::tapped, this, &ListScaffold::onTapped);
    connect(m_view, &CardListView::longPressed, this, [this](const QModelIndex &index) {
        // A picker ignores long presses; elsewhere they tick or untick the card.
        if (!m_selectMode)
            toggleId(idAt(index));
    });
    connect(m_view, &CardListView::reloadRequested, this, [this] {
        Async::startDetached(syncListInBackground(), QStringLiteral("Sync failed"));
        reloadList();
    });
    connect(model, &PagedListModel::loaded, this, &ListScaffold::refreshEmptyTexts);
    // A failed read keeps the cards shown; the next reload tries again.
    connect(model, &PagedListModel::failed, this,
            [failure = look.loadFailure](const QString &message) { Log::error(failure, message); });
}

void ListScaffold::addSortMenu(QHBoxLayout *row, const QList<int> &sorts, int current,
                               const std::function<QString(int)> &label, const std::function<void(int)> &choose)
{
    m_sortButton = ListParts::menuButton(QStringLiteral("sort"), QStringLiteral("Sort"));
    m_sortButton->setObjectName(QStringLiteral("sortMenu"));
    auto *sortMenu = new QMenu(m_sortButton);
    // The group is exclusive by default, so triggering one choice unchecks the one before.
    auto *group = new QActionGroup(sortMenu);
    for (int i = 0; i < sorts.size(); ++i) {
        // With six sorts, separators come before indexes 2 and 4, which leaves three pairs.
        if (i > 0 && i % 2 == 0)
            sortMenu->addSeparator();
        const int s = sorts.at(i);
        QAction *a = sortMenu->addAction(label(s));
        a->setCheckable(true);
        a->setChecked(s == current);
        a->setData(s);
        group->addAction(a);
        // Both are captured by value, since the action outlives this call and its reference
        // parameters.
        connect(a, &QAction::triggered, this, [choose, s] { choose(s); });
    }
    m_sortButton->setMenu(sortMenu);
    row->addWidget(m_sortButton);
}

// Needs addSortMenu to have run, as the button is null until then. A sort that is not in the menu
// leaves no choice checked.
void ListScaffold::checkSort(int sort)
{
    QMenu *menu = m_sortButton->menu();
    for (QAction *a : menu->actions()) {
        // A separator carries no data, which would read as 0 and match a sort numbered 0.
        if (a->isSeparator())
            continue;
        // setChecked does not emit triggered, so `choose` is not called from here.
        a->setChecked(a->data().toInt() == sort);
        if (a->isChecked())
            menu->setActiveAction(a);
    }
}

void ListScaffold::reloadList()
{
    m_pages->reload();
    refreshEmptyTexts();
}

void ListScaffold::showEvent(QShowEvent *event)
{
    PageScaffold::showEvent(event);
    // Show events come each time the screen reappears; only the first one starts a sync.
    if (m_firstShown)
        return;
    m_firstShown = true;
    QPointer<ListScaffold> self(this);
    // The zero timer lets the show event finish before the sync starts. With this object as its
    // context, the timer is dropped if the screen goes first.
    QTimer::singleShot(0, this, [self] {
        if (self)
            Async::startDetached(syncListInBackground(), QStringLiteral("Sync failed"));
    });
}

QStringList ListScaffold::emptyTexts() const
{
    return m_view->showsEmptyState() ? m_empty->texts() : QStringList();
}

void ListScaffold::refreshEmptyTexts()
{
    m_empty->setTexts(!_searchText.isEmpty(), m_look.emptyTitle, m_look.emptyHint);
}

void ListScaffold::toggleId(const QString &id)
{
    if (_selectedIds.contains(id))
        _selectedIds.removeAll(id);
    else
        _selectedIds << id;
    selectionChanged();
}

void ListScaffold::clearSelection()
{
    _selectedIds.clear();
    selectionChanged();
}

void ListScaffold::selectionChanged()
{
    refreshBar();
    m_view->repaintCards();
}

void ListScaffold::keepFailed(const QList<QString> &failed, const QString &failureText)
{
    // Ticks of the cards that were deleted go away with the old list; an empty `failed` clears the
    // selection and shows no message.
    _selectedIds = QStringList(failed.begin(), failed.end());
    selectionChanged();
    if (!failed.isEmpty())
        SnackBar::show(this, failureText, SnackBar::Kind::Error);
}
