/*
 * Ties a paged bill model, a card view and a painting delegate together. The model's fetch
 * callback builds its filter from the search text, chip and sort order of the moment, so a control
 * stores its value and then calls reload(). The delegate paints from copies of the selection and
 * processing sets, which refreshChrome() renews after either changes. Card zones such as Download
 * or Print run through _handleAction(), which refuses a second action on the same bill until the
 * first ends. Coroutines hold a QPointer to the screen and test it after a wait, since the page
 * can be closed meanwhile.
 */
#include "screens/invoices/invoice_screen.h"

#include "platform/app_error.h"
#include "platform/async.h"
#include "platform/log.h"
#include "providers/app_providers.h"
#include "providers/customer_provider.h"
#include "providers/invoice_provider.h"
#include "providers/item_provider.h"
#include "screens/billing/invoice_form_screen.h"
#include "screens/home/home_screen.h"
#include "screens/invoices/extended_fab.h"
#include "screens/invoices/invoice_card.h"
#include "services/storage/database_helper.h"
#include "widgets/card_list_view.h"
#include "widgets/card_painter.h"
#include "widgets/chips.h"
#include "widgets/dialogs.h"
#include "widgets/icons.h"
#include "widgets/navigator.h"
#include "widgets/search_field.h"
#include "widgets/snack_bar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Null when no provider tree is current, so callers test the result before connecting to it.
InvoiceProvider *holder()
{
    AppProviders *tree = AppProviders::current();
    return tree ? tree->get<InvoiceProvider>() : nullptr;
}
} // namespace

// The order matters: buildPage() hands m_model to the view, so the model comes first, and the
// customer connection uses m_view, so it follows buildPage(). The first read comes last, when the
// view and its empty state are there to show the result.
InvoiceScreen::InvoiceScreen(QWidget *parent) : PageScaffold(QStringLiteral("Invoices"), parent)
{
    setObjectName(QStringLiteral("invoiceScreen"));
    // Rows are keyed by the bill's id as text, the same keys that the read by keys below gets
    // back. A bill without an id gets the key "0".
    m_model = new RecordListModel<Invoice>([](const Invoice &inv) { return QString::number(inv.id.value_or(0)); },
                                           InvoiceProvider::pageSize, this);
    m_model->setReadByKeys([](const QStringList &ids) { return DatabaseHelper::instance().getInvoicesByKeys(ids); });
    // The screen's own search, chip and order; GST business copies are left out by the query.
    m_model->setFetch([this](int, const Invoice *after, int limit) {
        // Built anew on each read, so a new search, chip or order needs no other hand-over than a
        // reload(). `after` is the bill the page continues from, which is why the same order must
        // be passed along with it.
        DatabaseHelper::InvoiceFilter filter;
        filter.searchQuery = searchText();
        filter.status = _selectedStatus;
        filter.regularOnly = true;
        return DatabaseHelper::instance().getInvoicePage(filter, m_sortBy, after, limit);
    });
    connect(m_model, &PagedListModel::failed, this,
            [](const QString &message) { Log::line(QStringLiteral("Error loading invoices: ") + message); });
    buildPage();
    if (InvoiceProvider *h = holder()) {
        // A burst of changes in one turn of the event loop ends in a single refresh(), which
        // updates the loaded rows instead of starting over from the first page as reload() does.
        connect(h, &InvoiceProvider::changed, this, [this] { m_refreshCall.request(); });
    }
    if (AppProviders *tree = AppProviders::current()) {
        // The photo tables are not rebuilt here. They are marked stale, and the repaint makes
        // photoOf() rebuild them when the first card asks for its picture.
        connect(tree->get<CustomerProvider>(), &CustomerProvider::changed, this, [this] {
            m_photosStale = true;
            m_view->repaintCards();
        });
    }
    m_model->reload();
}

void InvoiceScreen::buildPage()
{
    appBar()->setGradient(QColor(0x25, 0x63, 0xEB), QColor(0x25, 0x63, 0xEB));
    selectionBar()->setGradient(QColor(0x25, 0x63, 0xEB), QColor(0x25, 0x63, 0xEB));
    m_selectAll = selectionBar()->addAction(QStringLiteral("select_all"), QStringLiteral("Select All"));
    m_selectAll->setObjectName(QStringLiteral("selectAllButton"));
    m_delete = selectionBar()->addAction(QStringLiteral("delete"), QStringLiteral("Delete"));
    m_delete->setObjectName(QStringLiteral("deleteSelectedButton"));
    // Works on the bills loaded so far, so rows of pages not yet read are left out of the
    // selection.
    connect(m_selectAll, &QToolButton::clicked, this, [this] { _selectAll(visibleInvoices()); });
    connect(m_delete, &QToolButton::clicked, this,
            [this] { Async::startDetached(_deleteSelected(), QStringLiteral("Error deleting invoices")); });
    connect(this, &PageScaffold::selectionCleared, this, &InvoiceScreen::_clearSelection);

    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("invoiceListBody"));
    body->setAttribute(Qt::WA_StyledBackground);
    body->setStyleSheet(QStringLiteral("QWidget#invoiceListBody { background: #F3F4F6; }"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Search and filters.
    m_header = new QWidget;
    m_header->setObjectName(QStringLiteral("invoiceListHeader"));
    auto *hv = new QVBoxLayout(m_header);
    hv->setContentsMargins(16, 12, 16, 4);
    hv->setSpacing(10);
    m_search = new SearchField(QStringLiteral("Search by Name, Mobile No."));
    m_search->setObjectName(QStringLiteral("invoiceSearch"));
    connect(m_search, &QLineEdit::textChanged, this, &InvoiceScreen::search);
    hv->addWidget(m_search);
    auto *filters = new QHBoxLayout;
    filters->setSpacing(8);
    m_chips = new ChipGroup;
    m_chips->addChip(QStringLiteral("All"), QStringLiteral("all"));
    m_chips->addChip(QStringLiteral("Paid"), QStringLiteral("Paid"));
    m_chips->setSelected(QStringLiteral("all"));
    // Same order as the addChip() calls above, because the loop pairs chip i with value i. A new
    // chip needs its value here at the same position.
    const QStringList values{QStringLiteral("all"), QStringLiteral("Paid")};
    for (int i = 0; i < values.size(); ++i) {
        // A tap on the chosen chip sends its value again.
        connect(m_chips->chips().at(i), &QPushButton::clicked, this,
                [this, value = values.at(i)] { chooseStatus(value); });
    }
    m_chips->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    filters->addWidget(m_chips);
    auto *divider = new QFrame;
    divider->setFixedSize(1, 24);
    divider->setStyleSheet(QStringLiteral("background: #D1D5DB;"));
    filters->addWidget(divider);
    m_sortButton = new QToolButton;
    m_sortButton->setObjectName(QStringLiteral("sortButton"));
    m_sortButton->setToolTip(QStringLiteral("Sort"));
    m_sortButton->setIcon(Icons::icon(QStringLiteral("sort"), QColor(0x37, 0x41, 0x51), 22));
    m_sortButton->setAutoRaise(true);
    m_sortMenu = new QMenu(this);
    const QList<QPair<QString, QString>> sorts{{QStringLiteral("Date: Newest First"), QStringLiteral("date_newest")},
                                               {QStringLiteral("Amount: High to Low"), QStringLiteral("amount_high")},
                                               {QStringLiteral("Name: A to Z"), QStringLiteral("name_az")}};
    for (const auto &[label, value] : sorts) {
        // The label is for display; the value beside it becomes m_sortBy and goes unchanged to the
        // page query, so it has to be one the query knows.
        QAction *a = m_sortMenu->addAction(label);
        a->setData(value);
        connect(a, &QAction::triggered, this, [this, value = value] { chooseSort(value); });
    }
    connect(m_sortButton, &QToolButton::clicked, this,
            [this] { m_sortMenu->popup(m_sortButton->mapToGlobal(QPoint(0, m_sortButton->height()))); });
    filters->addWidget(m_sortButton);
    filters->addStretch();
    hv->addLayout(filters);
    column->addWidget(m_header);

    m_view = new CardListView;
    m_view->setObjectName(QStringLiteral("invoiceList"));
    m_delegate = new InvoiceCardDelegate;
    m_delegate->photo = [this](const Invoice &inv, int edge) { return photoOf(inv, edge); };
    // The reminder image comes with the khata ledger; without it the button stays off.
    if (!HomeScreen::routes().reminderImage)
        m_delegate->disabledActions.insert(QStringLiteral("Reminder"));
    m_view->setDelegate(m_delegate);
    m_view->setModel(m_model);
    // Repeated numbers go with the stored bills, not with a search, a filter or a page: the
    // cards mark them from NumberClashes' one cache, read again only after storage wrote.
    connect(m_model, &PagedListModel::loaded, m_view, &CardListView::repaintCards);
    auto *empty = new QWidget;
    auto *nv = new QVBoxLayout(empty);
    nv->addStretch();
    auto *icon = new QLabel;
    icon->setPixmap(Icons::icon(QStringLiteral("receipt_long"), QColor(0xD1, 0xD5, 0xDB), 80).pixmap(80, 80));
    icon->setAlignment(Qt::AlignCenter);
    nv->addWidget(icon);
    auto *text = new QLabel(QStringLiteral("No invoices found"));
    text->setObjectName(QStringLiteral("emptyText"));
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet(QStringLiteral("color: #6B7280; font-size: 16px;"));
    nv->addWidget(text);
    nv->addStretch();
    m_view->setEmptyState(empty);
    connect(m_view, &CardListView::tapped, this, [this](const QModelIndex &index) { tapped(index.row()); });
    // The row is checked against the model because at() needs an existing record. A long press is
    // what starts selection mode, since the first id in the set turns it on.
    connect(m_view, &CardListView::longPressed, this, [this](const QModelIndex &index) {
        if (index.row() < m_model->rowCount())
            _toggleSelect(m_model->at(index.row()).id.value_or(0));
    });
    connect(m_view, &CardListView::zoneClicked, this,
            [this](const QModelIndex &index, const QString &zone, const QRect &) { zoneClicked(index.row(), zone); });
    // The desktop's pull to refresh: the first page again.
    m_reload = m_view->addReload(this);
    connect(m_view, &CardListView::reloadRequested, this, [this] { m_model->reload(); });
    column->addWidget(m_view, 1);
    setBodyWidget(body);

    QPushButton *fab = setFloatingButton(QStringLiteral("add"), QStringLiteral("New Invoice"));
    extendFloatingButton(fab, QStringLiteral("New Invoice"));
    fab->setObjectName(QStringLiteral("newInvoiceButton"));
    connect(fab, &QPushButton::clicked, this, [this] {
        if (Navigator *nav = Navigator::of(this))
            nav->push(new InvoiceFormScreen());
    });
    // Run once by hand so that the grid, spacing and margins are set before any resize event.
    // m_columns starts at -1, which no width yields, so this first call cannot take the early
    // return.
    applyWidth(width());
    refreshChrome();
}

// The field is null until buildPage() has made it; until then the search counts as empty.
QString InvoiceScreen::searchText() const
{
    return m_search ? m_search->text() : QString();
}

// Looks through the loaded rows alone, so -1 can also mean that the bill sits on a page not read
// yet. When several bills share the number, the first row wins.
int InvoiceScreen::rowOf(const QString &invoiceNumber) const
{
    const QList<Invoice> &rows = m_model->records();
    for (int k = 0; k < rows.size(); ++k) {
        if (rows.at(k).invoiceNumber == invoiceNumber)
            return k;
    }
    return -1;
}

QString InvoiceScreen::bodyState() const
{
    return m_view->showsEmptyState() ? QStringLiteral("empty") : QStringLiteral("items");
}

void InvoiceScreen::resizeEvent(QResizeEvent *event)
{
    PageScaffold::resizeEvent(event);
    applyWidth(event->size().width());
}

// Sets the layout from two widths, and does nothing when neither result changed, which spares a
// relayout on each pixel of a window drag.
void InvoiceScreen::applyWidth(int width)
{
    // Cards take their wide form after the window's width, the grid after the body's.
    const bool wide = window() && window()->width() > kWideBreakpoint;
    // Both limits are exclusive: a body 800 wide gives 0 (the plain list), 801 gives 2 columns,
    // 1200 still gives 2 and 1201 gives 3.
    const int columns = width > kThreeColumns ? 3 : width > kWideBreakpoint ? 2 : 0;
    if (columns == m_columns && wide == m_wide)
        return;
    m_columns = columns;
    m_wide = wide;
    m_delegate->wide = wide;
    m_view->setGrid(columns, 1.8);
    m_view->setSpacing(columns ? 16 : 12);
    // The list leaves room after the last card for the floating button.
    m_view->setContentMargins(columns ? QMargins(16, 16, 16, 16) : QMargins(16, 8, 16, 80));
    m_view->repaintCards();
}

// Copies the selection and processing state to the delegate and the bars. The delegate holds its
// own copies, so each change to _selectedIds or m_processing must be followed by this call, or the
// cards go on painting the old state.
void InvoiceScreen::refreshChrome()
{
    const bool selection = isSelectionMode();
    m_delegate->selectionMode = selection;
    m_delegate->selected = _selectedIds;
    m_delegate->processing = m_processing;
    // Selection mode hides the header and the floating button.
    setSelectionCount(int(_selectedIds.size()));
    // The search field, chips and sort button all sit in the header, so hiding it keeps them out
    // of reach while bills are selected.
    m_header->setVisible(!selection);
    if (floatingButton())
        floatingButton()->setVisible(!selection);
    // The test for an empty selection matters when no bill is loaded: 0 selected of 0 loaded would
    // otherwise count as all and offer "Deselect All".
    const bool all = !_selectedIds.isEmpty() && _selectedIds.size() == visibleInvoices().size();
    m_selectAll->setIcon(Icons::icon(all ? QStringLiteral("deselect") : QStringLiteral("select_all"), Qt::white, 24));
    m_selectAll->setToolTip(all ? QStringLiteral("Deselect All") : QStringLiteral("Select All"));
    m_view->repaintCards();
}

void InvoiceScreen::tapped(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    // A copy, not a reference into the model, so the bill stays valid if the rows change while its
    // page is being opened.
    const Invoice invoice = m_model->at(row);
    if (m_processing.contains(invoice.id.value_or(0)))
        return; // the veil takes the tap
    // The same tap means two things: with a selection under way it adds or removes the card,
    // otherwise it opens the bill.
    if (isSelectionMode())
        _toggleSelect(invoice.id.value_or(0));
    else
        InvoiceCardActions::viewDetails(this, invoice);
}

// Dispatches on the zone's name, which must match the delegate's spelling exactly; an unknown name
// does nothing. Busy cards and disabled zones are turned away first, so no branch has to test for
// them.
void InvoiceScreen::zoneClicked(int row, const QString &zone)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    const Invoice invoice = m_model->at(row);
    if (m_processing.contains(invoice.id.value_or(0)) || m_delegate->disabledActions.contains(zone))
        return;
    using namespace InvoiceCardActions;
    if (zone == QLatin1String("check")) {
        _toggleSelect(invoice.id.value_or(0));
    } else if (zone == QLatin1String("Download")) {
        // Download, Print, Reminder and Share hand over a function to be run under the guard,
        // which veils the card. Edit and Call further down are plain calls and leave the card
        // unveiled.
        startGuarded(invoice, &download);
    } else if (zone == QLatin1String("Print")) {
        startGuarded(invoice, &print);
    } else if (zone == QLatin1String("Reminder")) {
        startGuarded(invoice, &reminder);
    } else if (zone == QLatin1String("Share") || zone == QLatin1String("WhatsApp")) {
        startGuarded(invoice, &share);
    } else if (zone == QLatin1String("Edit")) {
        edit(this, invoice);
    } else if (zone == QLatin1String("Call")) {
        call(this, invoice);
    } else if (zone == QLatin1String("More")) {
        const qint64 id = invoice.id.value_or(0);
        // The guard can be called long after this method has returned, so it keeps a QPointer and
        // the id rather than `this` and a row, which could by then be gone or belong to another
        // bill.
        QPointer<InvoiceScreen> self(this);
        // Not a coroutine itself: its captures would go with the sheet's task.
        Guard guard = [self, id](std::function<QCoro::Task<void>()> action) {
            return runGuarded(self, id, std::move(action));
        };
        Async::startDetached(showMoreActions(this, invoice, guard), QStringLiteral("Error showing invoice actions"));
    }
}

// Static, with all parameters by value, so the coroutine frame owns what it needs and no member is
// touched before the screen is known to exist. If the screen is gone, the action is not run at
// all.
QCoro::Task<void> InvoiceScreen::runGuarded(QPointer<InvoiceScreen> self, qint64 id,
                                            std::function<QCoro::Task<void>()> action)
{
    if (self)
        co_await self->_handleAction(id, std::move(action));
}

// Binds the bill and a guarded pointer to this screen into a callable without arguments, the form
// _handleAction() takes. Both are copied, since the caller's `invoice` ends before a suspended
// action does.
void InvoiceScreen::startGuarded(const Invoice &invoice, QCoro::Task<void> (*action)(QPointer<QWidget>, Invoice))
{
    QPointer<QWidget> host(this);
    std::function<QCoro::Task<void>()> run = [host, invoice, action] { return action(host, invoice); };
    Async::startDetached(_handleAction(invoice.id.value_or(0), std::move(run)),
                         QStringLiteral("Error running invoice action"));
}

// Marks the bill as busy, awaits the action and clears the mark again, also after an exception.
// `action` is taken by value so that the callable and its captures live in this frame for as long
// as the task they started.
QCoro::Task<void> InvoiceScreen::_handleAction(qint64 id, std::function<QCoro::Task<void>()> action)
{
    // One guarded action per card at a time.
    if (m_processing.contains(id))
        co_return;
    QPointer<InvoiceScreen> self(this);
    // Marked before the action starts, so a second click during its first wait finds the id and is
    // dropped. Other bills have their own ids and can run at the same time.
    m_processing.insert(id);
    refreshChrome();
    try {
        // The call itself is inside the try, so an error thrown before the task exists is handled
        // like one thrown while it runs.
        QCoro::Task<void> running = action();
        co_await std::move(running);
    } catch (const std::exception &e) {
        // The log entry is written even if the screen has gone; the snack bar needs the screen and
        // is skipped then.
        Log::error(QStringLiteral("Invoice card action failed"), e);
        if (self)
            SnackBar::show(this, QStringLiteral("Error: ") + AppError::textOf(e), SnackBar::Kind::Error);
    }
    // m_processing belongs to the screen, so there is nothing left to clear once the screen is
    // destroyed.
    if (!self)
        co_return;
    m_processing.remove(id);
    refreshChrome();
}

// Selection mode has no flag of its own: adding the first id starts it, and removing the last one
// ends it and brings the header back.
void InvoiceScreen::_toggleSelect(qint64 id)
{
    if (_selectedIds.contains(id))
        _selectedIds.remove(id);
    else
        _selectedIds.insert(id);
    refreshChrome();
}

// Acts as a switch: with as many bills selected as are loaded it clears the selection, otherwise
// it replaces the selection with the loaded bills.
void InvoiceScreen::_selectAll(const QList<Invoice> &visible)
{
    if (_selectedIds.size() == visible.size()) {
        _selectedIds.clear();
    } else {
        _selectedIds.clear();
        for (const Invoice &inv : visible)
            if (inv.id)
                _selectedIds.insert(*inv.id);
    }
    refreshChrome();
}

void InvoiceScreen::_clearSelection()
{
    _selectedIds.clear();
    refreshChrome();
}

// Asks first, then deletes and keeps the failures selected. Nothing is changed when the user
// cancels or the screen closes during the question.
QCoro::Task<void> InvoiceScreen::_deleteSelected()
{
    QPointer<InvoiceScreen> self(this);
    const int n = int(_selectedIds.size());
    const bool yes = co_await Dialogs::confirm(
        this, QStringLiteral("Delete Invoices"),
        QStringLiteral("Are you sure you want to delete %1 selected invoice(s)?").arg(n), QStringLiteral("Delete"),
        QStringLiteral("Cancel"), true);
    if (!self || !yes)
        co_return;
    // Copied into a list of its own, because _selectedIds is replaced from the outcome below.
    const QList<qint64> ids(_selectedIds.cbegin(), _selectedIds.cend());
    AppProviders *tree = AppProviders::current();
    if (!tree)
        co_return;
    InvoiceProvider *invoices = tree->get<InvoiceProvider>();
    ItemProvider *items = tree->get<ItemProvider>();
    // One after another, each bill whole; the ones that failed stay selected.
    const RecordSave::DeleteOutcome<qint64> outcome = invoices->deleteInvoices(ids, items);
    // Tested a second time because the deletion runs code outside this screen before it returns.
    if (!self)
        co_return;
    // With 5 bills selected and 2 failures, those 2 ids remain, so selection mode stays on and the
    // user can try again. With no failure the set is empty and the mode ends.
    _selectedIds = QSet<qint64>(outcome.failed.cbegin(), outcome.failed.cend());
    refreshChrome();
    m_model->refresh();
    if (outcome.failed.isEmpty())
        SnackBar::show(this, QStringLiteral("Successfully deleted %1 invoice(s)").arg(n));
    else
        SnackBar::show(this, outcome.failureText(QStringLiteral("invoice(s)")), SnackBar::Kind::Error);
}

// The text argument is ignored, because the fetch callback reads the field itself through
// searchText().
void InvoiceScreen::search(const QString &)
{
    // Every keystroke reads the first page for the whole text as typed.
    m_model->reload();
    refreshChrome();
}

// The status is stored before the reload because the fetch reads _selectedStatus. The chip is set
// here too, so a call from code shows the same choice as a tap.
void InvoiceScreen::chooseStatus(const QString &status)
{
    _selectedStatus = status;
    m_chips->setSelected(status);
    m_model->reload();
    refreshChrome();
}

void InvoiceScreen::chooseSort(const QString &sortBy)
{
    m_sortBy = sortBy;
    m_model->reload();
}

// Rebuilds the lookup from the provider's loaded customers. The hashes store positions in
// m_photos, so all three containers are cleared and filled together; clearing one alone would
// leave indexes pointing at the wrong photo.
void InvoiceScreen::refreshPhotos()
{
    m_photosStale = false;
    m_photoByPhone.clear();
    m_photoByName.clear();
    m_photos.clear();
    AppProviders *tree = AppProviders::current();
    if (!tree)
        return;
    const QList<Customer> &all = tree->get<CustomerProvider>()->customers();
    for (const Customer &c : all) {
        // Taken before the append, so it is the index of the entry about to be added. If customers
        // 0 and 3 share a phone, the phone keeps index 0, because the later one finds the key
        // already there.
        const int k = int(m_photos.size());
        m_photos.append({c.localPhotoPath, c.photoUrl});
        if (!m_photoByPhone.contains(c.phone))
            m_photoByPhone.insert(c.phone, k);
        if (!m_photoByName.contains(c.name))
            m_photoByName.insert(c.name, k);
    }
}

// Called by the delegate while painting, so the tables are rebuilt here at most once per customer
// change and then served from the hashes. A null image means that no picture was found.
QImage InvoiceScreen::photoOf(const Invoice &invoice, int edge)
{
    if (m_photosStale)
        refreshPhotos();
    // The first loaded customer with the bill's phone, else with its name.
    int k = m_photoByPhone.value(invoice.clientPhone, -1);
    // The name is tried when the phone is unknown, not when the customer found by phone has no
    // photo; in that case the result stays empty.
    if (k < 0)
        k = m_photoByName.value(invoice.clientName, -1);
    if (k < 0)
        return {};
    const auto &[local, url] = m_photos.at(k);
    // The local file goes first. If it is set but cannot be read as an image, the code falls
    // through to the URL instead of giving up.
    if (local && !local->isEmpty()) {
        const QImage picture = CardPainter::localPicture(*local, edge);
        if (!picture.isNull())
            return picture;
    }
    // A local path that is exactly empty means the photo was removed.
    if (url && !url->isEmpty() && !(local && local->isEmpty()))
        return CardPainter::networkPicture(*url, edge, m_view->listView()->viewport());
    return {};
}
