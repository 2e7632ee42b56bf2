#include "screens/invoices/invoice_screen.h"

#include "platform/app_error.h"
#include "platform/async.h"
#include "platform/log.h"
#include "providers/app_providers.h"
#include "providers/invoice_provider.h"
#include "providers/item_provider.h"
#include "screens/billing/invoice_form_screen.h"
#include "screens/home/home_screen.h"
#include "screens/invoices/invoice_card.h"
#include "screens/invoices/extended_fab.h"
#include "widgets/chips.h"
#include "widgets/dialogs.h"
#include "widgets/icons.h"
#include "widgets/navigator.h"
#include "widgets/paged_list.h"
#include "widgets/search_field.h"
#include "widgets/snack_bar.h"
#include "widgets/spinner.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

InvoiceScreen::InvoiceScreen(QWidget *parent) : PageScaffold(QStringLiteral("Invoices"), parent)
{
    setObjectName(QStringLiteral("invoiceScreen"));
    buildPage();
    if (InvoiceProvider *h = holder())
        connect(h, &InvoiceProvider::changed, this, [this] {
            applyPending();
            queueRebuild();
        });
    // The first page after the first frame, under whatever criteria the holder has.
    QTimer::singleShot(0, this, [this] {
        m_refreshed = true;
        if (InvoiceProvider *h = holder())
            h->refreshInvoices();
        queueRebuild();
    });
}

InvoiceProvider *InvoiceScreen::holder() const
{
    AppProviders *tree = AppProviders::current();
    return tree ? tree->get<InvoiceProvider>() : nullptr;
}

void InvoiceScreen::buildPage()
{
    appBar()->setGradient(QColor(0x25, 0x63, 0xEB), QColor(0x25, 0x63, 0xEB));
    selectionBar()->setGradient(QColor(0x25, 0x63, 0xEB), QColor(0x25, 0x63, 0xEB));
    m_selectAll = selectionBar()->addAction(QStringLiteral("select_all"), QStringLiteral("Select All"));
    m_selectAll->setObjectName(QStringLiteral("selectAllButton"));
    m_delete = selectionBar()->addAction(QStringLiteral("delete"), QStringLiteral("Delete"));
    m_delete->setObjectName(QStringLiteral("deleteSelectedButton"));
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

    m_listHost = new QWidget;
    auto *lh = new QVBoxLayout(m_listHost);
    lh->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_listHost, 1);
    setBodyWidget(body);

    QPushButton *fab = setFloatingButton(QStringLiteral("add"), QStringLiteral("New Invoice"));
    extendFloatingButton(fab, QStringLiteral("New Invoice"));
    fab->setObjectName(QStringLiteral("newInvoiceButton"));
    connect(fab, &QPushButton::clicked, this, [this] {
        if (Navigator *nav = Navigator::of(this))
            nav->push(new InvoiceFormScreen());
    });
    ensureListFor(width());
}

QList<Invoice> InvoiceScreen::visibleInvoices() const
{
    QList<Invoice> out;
    if (InvoiceProvider *h = holder()) {
        for (const Invoice &inv : h->invoices())
            if (isRegularInvoice(inv))
                out << inv;
    }
    return out;
}

QList<InvoiceListCard *> InvoiceScreen::cards() const
{
    QList<InvoiceListCard *> out;
    if (!m_list)
        return out;
    for (QWidget *w : m_list->items())
        if (auto *c = qobject_cast<InvoiceListCard *>(w))
            out << c;
    return out;
}

InvoiceListCard *InvoiceScreen::card(const QString &invoiceNumber) const
{
    for (InvoiceListCard *c : cards())
        if (c->invoice().invoiceNumber == invoiceNumber)
            return c;
    return nullptr;
}

QString InvoiceScreen::bodyState() const
{
    if (!m_builtOnce)
        return QStringLiteral("loading");
    if (!cards().isEmpty())
        return QStringLiteral("items");
    InvoiceProvider *h = holder();
    return h && h->isLoading() ? QStringLiteral("loading") : QStringLiteral("empty");
}

void InvoiceScreen::resizeEvent(QResizeEvent *event)
{
    PageScaffold::resizeEvent(event);
    ensureListFor(event->size().width());
}

void InvoiceScreen::ensureListFor(int width)
{
    const int columns = width > kThreeColumns ? 3 : width > kWideBreakpoint ? 2 : 0;
    if (columns == m_columns && m_list)
        return;
    m_columns = columns;
    if (m_list)
        m_list->deleteLater();
    m_list = new PagedList(columns);
    m_list->setObjectName(QStringLiteral("invoiceList"));
    m_list->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    if (m_list->widget())
        m_list->widget()->setContentsMargins(16, columns ? 16 : 8, 16, columns ? 16 : 80);
    if (GridBox *grid = m_list->grid())
        grid->setAspect(1.8);
    m_empty = new QWidget;
    m_emptyStack = new QStackedLayout(m_empty);
    auto *loading = new QWidget;
    auto *lv = new QVBoxLayout(loading);
    lv->addWidget(new Spinner(32), 0, Qt::AlignCenter);
    m_emptyStack->addWidget(loading);
    auto *none = new QWidget;
    auto *nv = new QVBoxLayout(none);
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
    m_emptyStack->addWidget(none);
    m_list->setEmptyState(m_empty);
    connect(m_list, &PagedList::loadMoreRequested, this, [this] {
        if (InvoiceProvider *h = holder())
            h->loadInvoices();
    });
    m_listHost->layout()->addWidget(m_list);
    m_shownIds.clear();
    m_shownMaps.clear();
    rebuildCards(true);
}

void InvoiceScreen::queueRebuild()
{
    // After the current event: a card whose own action changed the bills is not deleted
    // under its feet.
    m_rebuildCall.request();
}

void InvoiceScreen::rebuild()
{
    rebuildCards(false);
}

void InvoiceScreen::rebuildCards(bool full)
{
    if (!m_list)
        return;
    InvoiceProvider *h = holder();
    const QList<Invoice> visible = visibleInvoices();
    const bool selection = isSelectionMode();
    QList<qint64> ids;
    QList<QVariantMap> maps;
    for (const Invoice &inv : visible) {
        ids << inv.id.value_or(0);
        maps << inv.toMap();
    }
    // New pages are appended; anything else redraws every card in place of the old ones.
    bool append = !full && selection == m_shownSelection && _selectedIds == m_shownSelected
        && ids.size() >= m_shownIds.size();
    for (int i = 0; append && i < m_shownIds.size(); ++i)
        append = ids.at(i) == m_shownIds.at(i) && maps.at(i) == m_shownMaps.at(i);
    if (append && ids.size() == m_shownIds.size() && !full) {
        // Nothing new.
    } else {
        QScrollBar *bar = m_list->verticalScrollBar();
        const int keep = bar->value();
        int from = 0;
        if (append) {
            from = int(m_shownIds.size());
        } else {
            m_list->clearItems();
        }
        const bool wide = window() && window()->width() > kWideBreakpoint;
        for (int i = from; i < visible.size(); ++i) {
            const Invoice &inv = visible.at(i);
            const qint64 id = inv.id.value_or(0);
            auto *c = new InvoiceListCard(inv, _selectedIds.contains(id), selection, wide,
                                          [this, id] { _toggleSelect(id); });
            m_list->addItem(c);
        }
        if (!append) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            bar->setValue(keep);
        }
        m_shownIds = ids;
        m_shownMaps = maps;
        m_shownSelection = selection;
        m_shownSelected = _selectedIds;
    }
    if (m_refreshed)
        m_builtOnce = true;
    if (m_emptyStack)
        m_emptyStack->setCurrentIndex(!m_builtOnce || (h && h->isLoading()) ? 0 : 1);
    m_list->setHasMore(h && h->hasMore());
    m_list->setLoading(h && (h->isLoading() || h->isLoadingMore()));

    // Selection mode hides the header and the floating button.
    setSelectionCount(int(_selectedIds.size()));
    m_header->setVisible(!selection);
    if (floatingButton())
        floatingButton()->setVisible(!selection);
    const bool all = !_selectedIds.isEmpty() && _selectedIds.size() == visible.size();
    m_selectAll->setIcon(Icons::icon(all ? QStringLiteral("deselect") : QStringLiteral("select_all"), Qt::white, 24));
    m_selectAll->setToolTip(all ? QStringLiteral("Deselect All") : QStringLiteral("Select All"));
}

void InvoiceScreen::_toggleSelect(qint64 id)
{
    if (_selectedIds.contains(id))
        _selectedIds.remove(id);
    else
        _selectedIds.insert(id);
    queueRebuild();
}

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
    queueRebuild();
}

void InvoiceScreen::_clearSelection()
{
    _selectedIds.clear();
    queueRebuild();
}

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
    const QList<qint64> ids(_selectedIds.cbegin(), _selectedIds.cend());
    AppProviders *tree = AppProviders::current();
    if (!tree)
        co_return;
    InvoiceProvider *invoices = tree->get<InvoiceProvider>();
    ItemProvider *items = tree->get<ItemProvider>();
    // One after another, each bill whole; the ones that failed stay selected.
    const RecordSave::DeleteOutcome<qint64> outcome = invoices->deleteInvoices(ids, items);
    if (!self)
        co_return;
    _selectedIds = QSet<qint64>(outcome.failed.cbegin(), outcome.failed.cend());
    queueRebuild();
    invoices->refreshInvoices();
    if (outcome.failed.isEmpty())
        SnackBar::show(this, QStringLiteral("Successfully deleted %1 invoice(s)").arg(n));
    else
        SnackBar::show(this, outcome.failureText(QStringLiteral("invoice(s)")), SnackBar::Kind::Error);
}

void InvoiceScreen::applyPending()
{
    InvoiceProvider *h = holder();
    if (!h || h->isLoading() || h->isLoadingMore())
        return;
    // The last change asked while a page was loading wins.
    if (m_pendingStatus || m_pendingSort) {
        InvoiceProvider::Filters f;
        f.status = m_pendingStatus;
        f.sortBy = m_pendingSort;
        m_pendingStatus.reset();
        m_pendingSort.reset();
        h->updateFilters(f);
    }
    if (m_pendingSearch) {
        const QString text = *m_pendingSearch;
        m_pendingSearch.reset();
        h->updateSearchQuery(text);
    }
}

void InvoiceScreen::showEvent(QShowEvent *event)
{
    PageScaffold::showEvent(event);
    // The holder is shared with the home and history screens: whenever this list shows, its own
    // chips and search apply, and no period chosen in History narrows it.
    InvoiceProvider *h = holder();
    if (!h || h->isLoading() || h->isLoadingMore())
        return;
    const QString search = m_search ? m_search->text() : h->searchQuery();
    if (h->status() != _selectedStatus || h->from() || h->to() || h->searchQuery() != search) {
        InvoiceProvider::Filters f;
        f.status = _selectedStatus;
        f.period = QStringLiteral("all");
        f.search = search;
        h->updateFilters(f);
    }
}

void InvoiceScreen::search(const QString &text)
{
    InvoiceProvider *h = holder();
    if (!h)
        return;
    if (h->isLoading() || h->isLoadingMore()) {
        m_pendingSearch = text;
        return;
    }
    h->updateSearchQuery(text);
}

void InvoiceScreen::chooseStatus(const QString &status)
{
    _selectedStatus = status;
    m_chips->setSelected(status);
    InvoiceProvider *h = holder();
    if (!h)
        return;
    if (h->isLoading() || h->isLoadingMore()) {
        m_pendingStatus = status;
        return;
    }
    InvoiceProvider::Filters f;
    f.status = status;
    h->updateFilters(f);
}

void InvoiceScreen::chooseSort(const QString &sortBy)
{
    InvoiceProvider *h = holder();
    if (!h)
        return;
    if (h->isLoading() || h->isLoadingMore()) {
        m_pendingSort = sortBy;
        return;
    }
    InvoiceProvider::Filters f;
    f.sortBy = sortBy;
    h->updateFilters(f);
}
