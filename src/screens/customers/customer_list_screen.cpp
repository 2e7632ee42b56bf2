#include "screens/customers/customer_list_screen.h"

#include "platform/async.h"
#include "providers/app_providers.h"
#include "providers/customer_provider.h"
#include "platform/app_error.h"
#include "widgets/menus.h"
#include "widgets/snack_bar.h"
#include "screens/customers/customer_dialog.h"
#include "services/sync/sync_service.h"
#include "widgets/app_avatar.h"
#include "widgets/dialogs.h"
#include "widgets/icons.h"
#include "widgets/list_parts.h"
#include "widgets/navigator.h"
#include "widgets/paged_list.h"
#include "widgets/search_field.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor kPrimary(0x25, 0x63, 0xEB);
const QColor kGrey(0x6B, 0x72, 0x80);

QCoro::Task<> syncInBackground()
{
    co_await SyncService::instance().syncNow();
}

} // namespace

// ---- Card ----

QString CustomerCard::phoneText(const QString &phone)
{
    return phone.startsWith(QLatin1String("+91")) ? phone : QStringLiteral("+91 ") + phone;
}

CustomerCard::CustomerCard(const Customer &customer, bool listMode, QWidget *parent)
    : PressCard(parent), m_customer(customer), m_listMode(listMode)
{
    setObjectName(QStringLiteral("customerCard"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QFrame#customerCard { background: white; border-radius: 12px; border: 1px solid #EEF0F3; }"));
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 25));
    setGraphicsEffect(shadow);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 8, 12);
    row->setSpacing(16);
    m_check = new QCheckBox;
    m_check->setObjectName(QStringLiteral("selectCheck"));
    m_check->hide();
    connect(m_check, &QCheckBox::clicked, this, [this](bool on) { emit checkToggled(on); });
    row->addWidget(m_check);
    m_avatar = new AppAvatar(customer.name, 24, 14);
    m_avatar->setPhotoUrl(customer.photoUrl);
    row->addWidget(m_avatar);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *name = new QLabel(customer.name);
    name->setObjectName(QStringLiteral("customerName"));
    name->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 600; color: #111827;"));
    texts->addWidget(name);
    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    auto *type = new QLabel(customer.type);
    type->setObjectName(QStringLiteral("customerType"));
    type->setStyleSheet(QStringLiteral("background: #E0ECFF; color: #1D4ED8; border-radius: 6px; padding: 2px 8px; font-size: 11px;"));
    chips->addWidget(type);
    if (customer.registrationNo && !customer.registrationNo->isEmpty()) {
        m_registration = new QLabel(QStringLiteral("#") + *customer.registrationNo);
        m_registration->setObjectName(QStringLiteral("customerRegistration"));
        m_registration->setStyleSheet(QStringLiteral("color: #6B7280; font-size: 12px;"));
        chips->addWidget(m_registration);
    }
    chips->addStretch();
    texts->addLayout(chips);
    if (!customer.phone.isEmpty()) {
        m_phone = new QLabel(phoneText(customer.phone));
        m_phone->setObjectName(QStringLiteral("customerPhone"));
        m_phone->setStyleSheet(QStringLiteral("color: #374151;"));
        texts->addWidget(m_phone);
    }
    if (!customer.address.isEmpty()) {
        auto *address = new QLabel;
        address->setObjectName(QStringLiteral("customerAddress"));
        address->setWordWrap(true);
        address->setStyleSheet(QStringLiteral("color: #6B7280; font-size: 12px;"));
        // At most two lines, cut with an ellipsis.
        const QFontMetrics fm(address->font());
        const QString text = fm.elidedText(customer.address, Qt::ElideRight, 2 * 420);
        address->setText(text);
        address->setMaximumHeight(2 * fm.lineSpacing() + 2);
        texts->addWidget(address);
    }
    row->addLayout(texts, 1);

    if (listMode) {
        m_heart = new QToolButton;
        m_heart->setObjectName(QStringLiteral("favoriteButton"));
        m_heart->setAutoRaise(true);
        m_heart->setIconSize(QSize(22, 22));
        m_heart->setIcon(customer.isFavorite ? Icons::icon(QStringLiteral("favorite"), QColor(0xEF, 0x44, 0x44), 22)
                                             : Icons::icon(QStringLiteral("favorite_border"), kGrey, 22));
        m_heart->setToolTip(customer.isFavorite ? QStringLiteral("Remove from favourites")
                                                : QStringLiteral("Add to favourites"));
        connect(m_heart, &QToolButton::clicked, this, &CustomerCard::favoriteToggled);
        row->addWidget(m_heart);
        m_more = new QToolButton;
        m_more->setObjectName(QStringLiteral("moreButton"));
        m_more->setAutoRaise(true);
        m_more->setIcon(Icons::icon(QStringLiteral("more_vert"), kGrey, 22));
        m_more->setPopupMode(QToolButton::InstantPopup);
        m_more->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
        auto *menu = new KitMenu(m_more);
        m_menu = menu;
        QAction *edit = m_menu->addAction(Icons::icon(QStringLiteral("edit"), kPrimary, 18), QStringLiteral("Edit"));
        edit->setData(QStringLiteral("edit"));
        QAction *del = menu->addDestructive(QStringLiteral("delete"), QStringLiteral("Delete"));
        del->setData(QStringLiteral("delete"));
        connect(edit, &QAction::triggered, this, &CustomerCard::editRequested);
        connect(del, &QAction::triggered, this, &CustomerCard::deleteRequested);
        m_more->setMenu(m_menu);
        row->addWidget(m_more);
    }
}

void CustomerCard::setSelection(bool selectionMode, bool selected)
{
    m_check->setVisible(selectionMode);
    m_check->setChecked(selected);
    m_avatar->setVisible(!selectionMode);
}

void CustomerCard::setCompact(bool compact)
{
    layout()->setContentsMargins(16, compact ? 4 : 12, 8, compact ? 4 : 12);
}

// ---- Screen ----

QString CustomerListScreen::sortLabel(CustomerSort sort)
{
    return sort == CustomerSort::nameAsc ? QStringLiteral("Sort by name (A–Z)") : QStringLiteral("Sort by name (Z–A)");
}

CustomerListScreen::CustomerListScreen(bool selectMode, QWidget *parent)
    : PageScaffold(QString(), parent), m_selectMode(selectMode)
{
    setObjectName(selectMode ? QStringLiteral("customerPicker") : QStringLiteral("customerList"));
    if (AppProviders *tree = AppProviders::current())
        m_provider = tree->get<CustomerProvider>();
    appBar()->setBarHeight(80);
    appBar()->setTitleStyle(20, 700);
    m_deleteSelected = appBar()->addAction(QStringLiteral("delete"), QStringLiteral("Delete Selected"));
    m_deleteSelected->setObjectName(QStringLiteral("deleteSelected"));
    m_clearSelection = appBar()->addAction(QStringLiteral("clear"), QStringLiteral("Clear Selection"));
    m_clearSelection->setObjectName(QStringLiteral("clearSelection"));
    connect(m_deleteSelected, &QToolButton::clicked, this,
            [this] { Async::startDetached(deleteSelected(), QStringLiteral("Error deleting customers")); });
    connect(m_clearSelection, &QToolButton::clicked, this, &CustomerListScreen::clearSelection);

    setMaxBodyWidth(1000);
    setBodyMargins(16, 16, 16, 16);
    body()->setSpacing(12);
    buildToolRow();

    const ListParts::Column column = ListParts::addColumn(body(), 10, QStringLiteral("people"), 48);
    m_loading = column.loading;
    m_cardsHost = column.host;
    m_more = column.more;
    m_empty = column.empty;

    QPushButton *fab = setFloatingButton(QStringLiteral("add"), QStringLiteral("Add Customer"));
    fab->setObjectName(QStringLiteral("addCustomer"));
    connect(fab, &QPushButton::clicked, this,
            [this] { Async::startDetached(openCustomerDialog(std::nullopt), QStringLiteral("Error opening customer")); });

    QScrollBar *bar = scrollArea()->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &CustomerListScreen::_onScroll);
    connect(bar, &QScrollBar::rangeChanged, this, &CustomerListScreen::_onScroll);
    if (m_provider)
        connect(m_provider, &CustomerProvider::changed, this, &CustomerListScreen::scheduleRebuild);
    refreshBar();
    rebuild();
}

CustomerListScreen::~CustomerListScreen() = default;

QCoro::Task<std::optional<Customer>> CustomerListScreen::pickCustomer(QWidget *context)
{
    Navigator *nav = context ? Navigator::of(context) : nullptr;
    if (!nav)
        co_return std::nullopt;
    const QVariant answer = co_await nav->pushForResult(new CustomerListScreen(true));
    co_return customerFromAnswer(answer);
}

std::optional<Customer> CustomerListScreen::customerFromAnswer(const QVariant &answer)
{
    if (!answer.isValid() || !answer.canConvert<Customer>())
        return std::nullopt;
    return answer.value<Customer>();
}

void CustomerListScreen::buildToolRow()
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_search = new SearchField(QStringLiteral("Search by name or phone"));
    m_search->setObjectName(QStringLiteral("customerSearch"));
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text == _searchText)
            return;
        _searchText = text;
        if (m_provider)
            m_provider->updateSearchQuery(text);
    });
    row->addWidget(m_search, 1);

    m_sortButton = ListParts::menuButton(QStringLiteral("sort"), QStringLiteral("Sort"));
    m_sortButton->setObjectName(QStringLiteral("sortMenu"));
    auto *sortMenu = new QMenu(m_sortButton);
    auto *sortGroup = new QActionGroup(sortMenu);
    for (CustomerSort s : {CustomerSort::nameAsc, CustomerSort::nameDesc}) {
        QAction *a = sortMenu->addAction(sortLabel(s));
        a->setCheckable(true);
        a->setData(int(s));
        sortGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, s] { setSort(s); });
    }
    m_sortButton->setMenu(sortMenu);
    row->addWidget(m_sortButton);

    m_layoutButton = ListParts::menuButton(QStringLiteral("view_comfy"), QStringLiteral("Layout"));
    m_layoutButton->setObjectName(QStringLiteral("layoutMenu"));
    auto *layoutMenu = new QMenu(m_layoutButton);
    auto *layoutGroup = new QActionGroup(layoutMenu);
    QAction *compact = layoutMenu->addAction(QStringLiteral("Compact layout"));
    compact->setData(QStringLiteral("compact"));
    QAction *comfortable = layoutMenu->addAction(QStringLiteral("Comfortable layout"));
    comfortable->setData(QStringLiteral("comfortable"));
    for (QAction *a : {compact, comfortable}) {
        a->setCheckable(true);
        layoutGroup->addAction(a);
    }
    connect(compact, &QAction::triggered, this, [this] { setCompact(true); });
    connect(comfortable, &QAction::triggered, this, [this] { setCompact(false); });
    m_layoutButton->setMenu(layoutMenu);
    row->addWidget(m_layoutButton);
    body()->addLayout(row);
    setSort(_sort);
    setCompact(_compact);
}

void CustomerListScreen::setSort(CustomerSort sort)
{
    // Favourites stay first; the names within follow the choice.
    _sort = sort;
    applyCriteria();
    QMenu *menu = m_sortButton->menu();
    for (QAction *a : menu->actions()) {
        a->setChecked(a->data().toInt() == int(sort));
        if (a->isChecked())
            menu->setActiveAction(a);
    }
}

void CustomerListScreen::setCompact(bool compact)
{
    _compact = compact;
    m_layoutButton->setIcon(Icons::icon(compact ? QStringLiteral("view_agenda") : QStringLiteral("view_comfy"),
                                        QColor(0x37, 0x41, 0x51), 22));
    for (QAction *a : m_layoutButton->menu()->actions())
        a->setChecked(a->data().toString() == (compact ? QLatin1String("compact") : QLatin1String("comfortable")));
    for (const auto &c : m_cards) {
        if (c)
            c->setCompact(compact);
    }
}

void CustomerListScreen::applyCriteria()
{
    // One holder serves the customer list and every picker: this screen's own search and
    // order apply whenever it shows, never those chosen in another screen.
    if (!m_provider || !isVisible())
        return;
    const bool descending = _sort == CustomerSort::nameDesc;
    if (m_provider->nameDescending() != descending || m_provider->searchQuery() != _searchText)
        m_provider->updateCriteria(_searchText, descending);
}

void CustomerListScreen::showEvent(QShowEvent *event)
{
    PageScaffold::showEvent(event);
    applyCriteria();
    if (m_firstShown)
        return;
    m_firstShown = true;
    QPointer<CustomerListScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        if (self->m_provider)
            self->m_provider->refreshCustomers(true);
        Async::startDetached(syncInBackground(), QStringLiteral("Sync failed"));
    });
}

QList<CustomerCard *> CustomerListScreen::cards() const
{
    QList<CustomerCard *> out;
    for (const auto &c : m_cards) {
        if (c)
            out << c.data();
    }
    return out;
}

CustomerCard *CustomerListScreen::card(const QString &id) const
{
    for (CustomerCard *c : cards()) {
        if (c->customer().id == id)
            return c;
    }
    return nullptr;
}

QStringList CustomerListScreen::emptyTexts() const
{
    return m_empty->texts();
}

void CustomerListScreen::scheduleRebuild()
{
    // Rebuilt once per turn of the event loop, never inside a card's own handler.
    m_rebuildCall.request();
}

void CustomerListScreen::rebuild()
{
    const QList<Customer> customers = m_provider ? m_provider->customers() : QList<Customer>{};
    const bool loading = m_provider && m_provider->isLoading();
    const bool hasMore = m_provider && m_provider->hasMore();
    // Selected customers that are gone (deleted anywhere) leave the selection.
    m_loading->setVisible(loading && customers.isEmpty());
    for (const auto &c : m_cards) {
        if (c) {
            c->hide();
            c->deleteLater();
        }
    }
    m_cards.clear();
    auto *column = static_cast<QVBoxLayout *>(m_cardsHost->layout());
    for (const Customer &customer : customers) {
        auto *c = new CustomerCard(customer, !m_selectMode);
        if (m_provider)
            c->avatar()->setLocalPhotoPath(m_provider->getLocalPhotoPath(customer.id));
        c->setCompact(_compact);
        c->setSelection(isSelectionMode(), _selectedIds.contains(customer.id));
        const QString id = customer.id;
        connect(c, &CustomerCard::tapped, this, [this, customer] { onCardTapped(customer); });
        if (!m_selectMode) {
            connect(c, &CustomerCard::longPressed, this, [this, id] { toggleSelection(id); });
            connect(c, &CustomerCard::checkToggled, this, [this, id](bool on) {
                if (on != _selectedIds.contains(id))
                    toggleSelection(id);
            });
            connect(c, &CustomerCard::favoriteToggled, this, [this, id] {
                SnackBar::attempt(this, QStringLiteral("Error updating favourite"), [&] {
                    if (m_provider)
                        m_provider->toggleFavorite(id);
                });
            });
            connect(c, &CustomerCard::editRequested, this, [this, customer] {
                Async::startDetached(openCustomerDialog(customer), QStringLiteral("Error opening customer"));
            });
            connect(c, &CustomerCard::deleteRequested, this, [this, customer] {
                Async::startDetached(deleteOne(customer), QStringLiteral("Error deleting customer"));
            });
        }
        column->addWidget(c);
        m_cards << c;
    }
    const bool showList = !customers.isEmpty() || loading;
    m_cardsHost->setVisible(showList && !customers.isEmpty());
    m_more->setVisible(showList && hasMore && !customers.isEmpty());
    m_empty->setVisible(!showList);
    m_empty->setTexts(!_searchText.isEmpty(), QStringLiteral("No customers added yet"),
                      QStringLiteral("Tap the + button to add a customer"));
    QTimer::singleShot(0, this, &CustomerListScreen::_onScroll);
}

void CustomerListScreen::refreshBar()
{
    if (isSelectionMode())
        appBar()->setTitle(QStringLiteral("%1 selected").arg(_selectedIds.size()));
    else
        appBar()->setTitle(m_selectMode ? QStringLiteral("Select Customer") : QStringLiteral("Customers List"));
    m_deleteSelected->setVisible(isSelectionMode());
    m_clearSelection->setVisible(isSelectionMode());
}

void CustomerListScreen::onCardTapped(const Customer &customer)
{
    if (m_selectMode) {
        if (Navigator *nav = Navigator::of(this))
            nav->popScreen(this, QVariant::fromValue(customer));
        return;
    }
    if (isSelectionMode()) {
        toggleSelection(customer.id);
        return;
    }
    Async::startDetached(openCustomerDialog(customer), QStringLiteral("Error opening customer"));
}

void CustomerListScreen::toggleSelection(const QString &id)
{
    if (m_selectMode)
        return;
    if (_selectedIds.contains(id))
        _selectedIds.removeAll(id);
    else
        _selectedIds << id;
    refreshBar();
    for (CustomerCard *c : cards())
        c->setSelection(isSelectionMode(), _selectedIds.contains(c->customer().id));
}

void CustomerListScreen::clearSelection()
{
    _selectedIds.clear();
    refreshBar();
    for (CustomerCard *c : cards())
        c->setSelection(false, false);
}

QCoro::Task<void> CustomerListScreen::deleteOne(Customer customer)
{
    QPointer<CustomerListScreen> self(this);
    const bool yes = co_await Dialogs::confirm(this, QStringLiteral("Delete Customer"),
                                               QStringLiteral("Delete %1?").arg(customer.name),
                                               QStringLiteral("Delete"), QStringLiteral("Cancel"), true);
    if (!yes || !self || !m_provider)
        co_return;
    try {
        m_provider->deleteCustomer(customer.id);
    } catch (const std::exception &e) {
        SnackBar::showError(this, QStringLiteral("Error deleting customer"), AppError::textOf(e));
        co_return;
    }
    _selectedIds.removeAll(customer.id);
    refreshBar();
}

QCoro::Task<void> CustomerListScreen::deleteSelected()
{
    QPointer<CustomerListScreen> self(this);
    const bool yes = co_await Dialogs::confirm(
        this, QStringLiteral("Delete Customers"),
        QStringLiteral("Delete %1 selected customer(s)?").arg(_selectedIds.size()), QStringLiteral("Delete"),
        QStringLiteral("Cancel"), true);
    if (!yes || !self)
        co_return;
    if (!m_provider)
        co_return;
    const RecordSave::DeleteOutcome<QString> outcome = m_provider->deleteCustomers(_selectedIds);
    if (!self)
        co_return;
    if (outcome.failed.isEmpty()) {
        clearSelection();
        co_return;
    }
    // What failed stays selected, and the count is said.
    clearSelection();
    for (const QString &id : outcome.failed)
        toggleSelection(id);
    SnackBar::show(this, outcome.failureText(QStringLiteral("customer(s)")), SnackBar::Kind::Error);
}

QCoro::Task<void> CustomerListScreen::openCustomerDialog(std::optional<Customer> editing)
{
    co_await CustomerDialog::open(this, std::move(editing));
}

void CustomerListScreen::_onScroll()
{
    if (!m_provider)
        return;
    const QScrollBar *bar = scrollArea()->verticalScrollBar();
    if (PagedList::shouldLoadMore(bar->value(), bar->maximum()) && m_provider->hasMore() && !m_provider->isLoading()
        && !m_provider->customers().isEmpty())
        m_provider->loadCustomers();
}
