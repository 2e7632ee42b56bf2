/*
 * Shows the customers as painted cards in a paged list that can be searched and sorted, and
 * doubles as a picker that hands one customer back to its caller. The delegate computes one
 * geometry and uses it for painting and for hit tests, so taps land on what is drawn. Pages come
 * from the database through a cursor, and provider signals request a refresh that normally rereads
 * just the rows held. Two modes must be kept apart: selectMode() is the picker, isSelectionMode()
 * is the ticking of rows for deletion.
 */
#include "screens/customers/customer_list_screen.h"

#include "platform/app_error.h"
#include "platform/async.h"
#include "platform/log.h"
#include "providers/app_providers.h"
#include "providers/customer_provider.h"
#include "screens/customers/customer_dialog.h"
#include "screens/khata/khata_look.h"
#include "services/storage/database_helper.h"
#include "services/sync/sync_service.h"
#include "utils/format.h"
#include "widgets/card_painter.h"
#include "widgets/dialogs.h"
#include "widgets/icons.h"
#include "widgets/list_parts.h"
#include "widgets/menus.h"
#include "widgets/navigator.h"
#include "widgets/search_field.h"
#include "widgets/snack_bar.h"
#include "widgets/palette.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using Palette::kPrimary;
using Palette::kGrey;
using Palette::kRed;
constexpr int kAvatar = 48;
constexpr int kButton = 36;
// Used both as the inset at the left of a card and as the gap between the avatar and the texts.
constexpr int kSide = 16;

} // namespace

// ---- Card ----

CustomerCardDelegate::CustomerCardDelegate(const CustomerListScreen *screen)
    : m_screen(screen), m_nameHeight(CardPainter::lineHeight(16, QFont::DemiBold)),
      m_chipHeight(CardPainter::chipSize(QStringLiteral("Customer")).height()), m_phoneHeight(CardPainter::lineHeight(14))
{
    setCardMargins(QMargins(0, 0, 0, 0));
}

QString CustomerCardDelegate::phoneText(const QString &phone)
{
    return Phone::printed(phone);
}

QString CustomerCardDelegate::registrationText(const Customer &customer)
{
    // A missing number and an empty one both give no text, so no lone "#" is drawn.
    return customer.registrationNo && !customer.registrationNo->isEmpty() ? QStringLiteral("#") + *customer.registrationNo
                                                                          : QString();
}

CustomerCardDelegate::Geometry CustomerCardDelegate::geometry(const QRect &card) const
{
    // For a comfortable 400 x 80 card at the origin, the avatar covers x 16 to 63 and y 16 to 63,
    // the menu button x 356 to 391, the heart x 320 to 355, and the texts x 80 to 312. The +1
    // terms are there because QRect::right() is the last pixel inside and center() rounds down.
    const int vertical = m_screen->isCompact() ? 4 : 12;
    const QRect inner = card.adjusted(kSide, vertical, -8, -vertical);
    Geometry g;
    g.lead = QRect(inner.left(), inner.center().y() - kAvatar / 2 + 1, kAvatar, kAvatar);
    int right = inner.right();
    // The picker has no buttons: both rectangles stay null, which contain no point, and the texts
    // run to the inner edge.
    if (!m_screen->selectMode()) {
        g.more = QRect(inner.right() - kButton + 1, inner.center().y() - kButton / 2 + 1, kButton, kButton);
        g.heart = g.more.translated(-kButton, 0);
        right = g.heart.left() - 8;
    }
    g.texts = QRect(QPoint(g.lead.right() + 1 + kSide, inner.top()), QPoint(right, inner.bottom()));
    return g;
}

int CustomerCardDelegate::textsHeight(const Customer &c, int width) const
{
    // Must add up the same lines and gaps that paintCard() steps through, or the texts would be
    // cut off or sit off centre. The name and the chip row are counted for every customer; phone
    // and address count only when they are filled, the address with at most two lines.
    int h = m_nameHeight + 4 + m_chipHeight;
    if (!c.phone.isEmpty())
        h += 4 + m_phoneHeight;
    if (!c.address.isEmpty())
        h += 4 + CardPainter::wrappedHeight(c.address, width, 12, QFont::Normal, 2);
    return h;
}

int CustomerCardDelegate::cardForm() const
{
    // One number for each layout, because the same customer's card is 16 pixels lower in the
    // compact one: 4 pixels above and below instead of 12.
    return m_screen->isCompact() ? 1 : 0;
}

int CustomerCardDelegate::cardHeight(const QModelIndex &index, int width) const
{
    const Customer &c = RecordListModel<Customer>::recordOf(index);
    // The height of 200 is a placeholder: only the text width is read from the result, and that
    // does not depend on the height.
    const Geometry g = geometry(QRect(0, 0, width, 200));
    const int vertical = m_screen->isCompact() ? 4 : 12;
    // The avatar sets the floor: a card is at least 48 + 24 = 72 pixels high, or 48 + 8 = 56 when
    // compact. The width is held at 1 or more so that a very narrow card still gives a usable
    // width for wrapping.
    return std::max(kAvatar, textsHeight(c, std::max(1, g.texts.width()))) + 2 * vertical;
}

void CustomerCardDelegate::paintCard(QPainter *p, const QRect &card, const QModelIndex &index, bool) const
{
    const Customer &c = RecordListModel<Customer>::recordOf(index);
    CardPainter::card(p, card, 12);
    const Geometry g = geometry(card);

    // While rows are being ticked, a 20-pixel check box takes the place of the avatar; the whole
    // avatar area still takes the tap, as zoneAt() tests g.lead.
    if (m_screen->isSelectionMode()) {
        const QRect box(g.lead.left(), g.lead.center().y() - 10, 20, 20);
        CardPainter::checkBox(p, box, m_screen->selectedIds().contains(c.id), kPrimary);
    } else {
        // The local photo first; the cloud one unless the photo was removed (empty path).
        QImage picture;
        if (c.localPhotoPath && !c.localPhotoPath->isEmpty())
            picture = CardPainter::localPicture(*c.localPhotoPath, kAvatar);
        if (picture.isNull() && c.photoUrl && !(c.localPhotoPath && c.localPhotoPath->isEmpty())) {
            auto *view = qobject_cast<CardListView *>(parent());
            picture = CardPainter::networkPicture(*c.photoUrl, kAvatar, view ? view->listView()->viewport() : nullptr);
        }
        CardPainter::avatar(p, g.lead, c.name, picture);
    }

    // Centres the block of texts in the card; a block taller than its space starts at the top
    // instead of above it.
    const int textsTop = g.texts.top() + std::max(0, (g.texts.height() - textsHeight(c, g.texts.width())) / 2);
    int y = textsTop;
    CardPainter::text(p, QRect(g.texts.left(), y, g.texts.width(), m_nameHeight), c.name, 16, QFont::DemiBold,
                      QColor(0x11, 0x18, 0x27));
    y += m_nameHeight + 4;
    const QRect chip = CardPainter::chip(p, QPoint(g.texts.left(), y), c.type, QColor(0xE0, 0xEC, 0xFF),
                                         QColor(0x1D, 0x4E, 0xD8));
    const QString registration = registrationText(c);
    if (!registration.isEmpty())
        CardPainter::text(p, QRect(chip.right() + 9, y, std::max(0, g.texts.right() - chip.right() - 8), chip.height()),
                          registration, 12, QFont::Normal, kGrey);
    y += chip.height();
    if (!c.phone.isEmpty()) {
        y += 4;
        CardPainter::text(p, QRect(g.texts.left(), y, g.texts.width(), m_phoneHeight), phoneText(c.phone), 14,
                          QFont::Normal, QColor(0x37, 0x41, 0x51));
        y += m_phoneHeight;
    }
    if (!c.address.isEmpty()) {
        y += 4;
        // The 200 is just room to draw in; the limit of two lines is what bounds the address, as
        // in textsHeight().
        CardPainter::wrapped(p, QRect(g.texts.left(), y, g.texts.width(), 200), c.address, 12, QFont::Normal, kGrey, 2);
    }

    if (!m_screen->selectMode()) {
        CardPainter::icon(p, g.heart, c.isFavorite ? QStringLiteral("favorite") : QStringLiteral("favorite_border"),
                          c.isFavorite ? kRed : kGrey, 22);
        CardPainter::icon(p, g.more, QStringLiteral("more_vert"), kGrey, 22);
    }
}

QString CustomerCardDelegate::zoneAt(const QRect &card, const QModelIndex &, const QPoint &pos) const
{
    // Recomputes the rectangles paintCard() used. The heart and menu tests need no check of the
    // mode, since the null rectangles of the picker contain no point; an empty answer means the
    // tap hit none of the card's own controls.
    const Geometry g = geometry(card);
    if (m_screen->isSelectionMode() && g.lead.contains(pos))
        return QStringLiteral("check");
    if (g.heart.contains(pos))
        return QStringLiteral("favorite");
    if (g.more.contains(pos))
        return QStringLiteral("more");
    return {};
}

QRect CustomerCardDelegate::zoneRect(const QRect &card, const QModelIndex &, const QString &zone) const
{
    // The reverse of zoneAt(): the names must match there and in onZone(). A zone that is not on
    // the card in the present mode gives a null rectangle.
    const Geometry g = geometry(card);
    if (zone == QLatin1String("check"))
        return m_screen->isSelectionMode() ? g.lead : QRect();
    if (zone == QLatin1String("favorite"))
        return g.heart;
    if (zone == QLatin1String("more"))
        return g.more;
    return {};
}

// ---- Screen ----

QString CustomerListScreen::sortLabel(CustomerSort sort)
{
    return sort == CustomerSort::nameAsc ? QStringLiteral("Sort by name (A–Z)") : QStringLiteral("Sort by name (Z–A)");
}

CustomerListScreen::CustomerListScreen(bool selectMode, QWidget *parent) : ListScaffold(selectMode, parent)
{
    setObjectName(selectMode ? QStringLiteral("customerPicker") : QStringLiteral("customerList"));
    // Stays unset without a provider tree; the list then still reads from the database, but gets
    // no change signals, and favourites and deletions do nothing.
    if (AppProviders *tree = AppProviders::current())
        m_provider = tree->get<CustomerProvider>();
    m_deleteSelected = appBar()->addAction(QStringLiteral("delete"), QStringLiteral("Delete Selected"));
    m_deleteSelected->setObjectName(QStringLiteral("deleteSelected"));
    m_clearSelection = appBar()->addAction(QStringLiteral("clear"), QStringLiteral("Clear Selection"));
    m_clearSelection->setObjectName(QStringLiteral("clearSelection"));
    connect(m_deleteSelected, &QToolButton::clicked, this,
            [this] { Async::startDetached(deleteSelected(), QStringLiteral("Error deleting customers")); });
    connect(m_clearSelection, &QToolButton::clicked, this, &CustomerListScreen::clearSelection);

    m_model = new RecordListModel<Customer>([](const Customer &c) { return c.id; }, kPageSize, this);
    // A null row asks for the first page. The row itself is not used to continue: fetchPage()
    // keeps its own cursor, so pages have to be read one after another.
    m_model->setFetch([this](int, const Customer *after, int limit) { return fetchPage(!after, limit); });
    m_model->setReadByKeys(&CustomerProvider::customersByIds);
    setUpList(m_model, new CustomerCardDelegate(this),
              {.viewName = QStringLiteral("customerCards"),
               .searchHint = QStringLiteral("Search by name or phone"),
               .searchName = QStringLiteral("customerSearch"),
               .emptyIcon = QStringLiteral("people"),
               .emptyMargin = 48,
               .emptyTitle = QStringLiteral("No customers added yet"),
               .emptyHint = QStringLiteral("Tap the + button to add a customer"),
               .side = kSide,
               .spacing = 5,
               .loadFailure = QStringLiteral("Error loading customers")});
    connect(listView(), &CardListView::zoneClicked, this, &CustomerListScreen::onZone);

    QPushButton *fab = setFloatingButton(QStringLiteral("add"), QStringLiteral("Add Customer"));
    fab->setObjectName(QStringLiteral("addCustomer"));
    connect(fab, &QPushButton::clicked, this,
            [this] { Async::startDetached(openCustomerDialog(std::nullopt), QStringLiteral("Error opening customer")); });

    if (m_provider) {
        connect(m_provider, &CustomerProvider::changed, this, [this] { m_refreshCall.request(); });
        connect(m_provider, &CustomerProvider::reloadedAfterSync, this, [this] {
            // Set before the refresh is requested and cleared only in refreshList(), so even a
            // refresh requested by an ordinary change does the full read once a sync has come in.
            m_fullRefresh = true;
            m_refreshCall.request();
        });
        connect(m_provider, &CustomerProvider::customerAdded, this, &CustomerListScreen::onAdded);
    }
    refreshBar();
    // Comes last, because loading needs the model and its fetch function in place.
    reloadList();
}

CustomerListScreen::~CustomerListScreen() = default;

QCoro::Task<std::optional<Customer>> CustomerListScreen::pickCustomer(QWidget *context)
{
    Navigator *nav = context ? Navigator::of(context) : nullptr;
    // Without a navigator there is nowhere to show the picker, and the caller gets the same empty
    // answer as when no customer is chosen.
    if (!nav)
        co_return std::nullopt;
    const QVariant answer = co_await nav->pushForResult(new CustomerListScreen(true));
    co_return customerFromAnswer(answer);
}

std::optional<Customer> CustomerListScreen::customerFromAnswer(const QVariant &answer)
{
    // Leaving the picker without a choice gives an invalid variant, which becomes nullopt here;
    // onTapped() is what packs the chosen customer.
    if (!answer.isValid() || !answer.canConvert<Customer>())
        return std::nullopt;
    return answer.value<Customer>();
}

void CustomerListScreen::addTools(QHBoxLayout *row)
{
    // The sort menu deals in plain ints, so the enum is converted on the way in and back again in
    // both callbacks.
    addSortMenu(
        row, {int(CustomerSort::nameAsc), int(CustomerSort::nameDesc)}, int(_sort),
        [](int s) { return sortLabel(CustomerSort(s)); }, [this](int s) { setSort(CustomerSort(s)); });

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
        // The group is exclusive by default, so ticking one layout unticks the other.
        layoutGroup->addAction(a);
    }
    connect(compact, &QAction::triggered, this, [this] { setCompact(true); });
    connect(comfortable, &QAction::triggered, this, [this] { setCompact(false); });
    m_layoutButton->setMenu(layoutMenu);
    row->addWidget(m_layoutButton);
    // setChecked() does not emit triggered, so marking the starting layout does not run
    // setCompact() while the tools are still being built.
    comfortable->setChecked(true);
}

QString CustomerListScreen::idAt(const QModelIndex &index) const { return RecordListModel<Customer>::recordOf(index).id; }

void CustomerListScreen::setSort(CustomerSort sort)
{
    checkSort(int(sort));
    // Choosing the order already in use costs no reload, and the list keeps its place.
    if (sort == _sort)
        return;
    // Favourites stay first; the names within follow the choice.
    _sort = sort;
    reloadList();
}

void CustomerListScreen::setCompact(bool compact)
{
    _compact = compact;
    m_layoutButton->setIcon(Icons::icon(compact ? QStringLiteral("view_agenda") : QStringLiteral("view_comfy"),
                                        QColor(0x37, 0x41, 0x51), 22));
    // The ticks are set here as well as by the menu, so they also follow a call that did not come
    // from it.
    for (QAction *a : m_layoutButton->menu()->actions())
        a->setChecked(a->data().toString() == (compact ? QLatin1String("compact") : QLatin1String("comfortable")));
    listView()->repaintCards();
}

QList<Customer> CustomerListScreen::fetchPage(bool first, int limit)
{
    // An empty cursor makes the query start from the beginning; a stale one left from another
    // search or order would skip rows.
    if (first)
        m_cursor.clear();
    const QList<QVariantMap> rows = DatabaseHelper::instance().getCustomerListPage(
        _searchText, _sort == CustomerSort::nameDesc, m_cursor, limit);
    QList<Customer> page;
    page.reserve(rows.size());
    for (const QVariantMap &row : rows)
        page.append(CustomerProvider::_customerFromMap(row));
    if (!rows.isEmpty()) {
        const QVariantMap &last = rows.constLast();
        // Remembers where this page ended, by sort key, then name, then id. The id separates
        // customers with equal names, so none is repeated or lost at a page boundary. It is read
        // from the raw row, which carries the sort key, and an empty page leaves the cursor where
        // it was.
        m_cursor = {last.value(QStringLiteral("sortKey")), last.value(QStringLiteral("name")),
                    last.value(QStringLiteral("id"))};
    }
    return page;
}

void CustomerListScreen::refreshList()
{
    // A sync may have brought customers anywhere in the order: the loaded span is read again.
    // Other changes keep every row where it is (a new favourite moves up at the next reload).
    if (m_fullRefresh) {
        // Cleared before the read, so a sync reported while it runs asks for another full refresh.
        m_fullRefresh = false;
        m_model->refresh();
        return;
    }
    m_model->refreshHeld(&CustomerProvider::customersByIds);
}

void CustomerListScreen::onAdded(const Customer &customer)
{
    // Shown at the top when its name holds the search (the phone is not looked at here).
    if (_searchText.isEmpty() || customer.name.toLower().contains(_searchText.toLower()))
        m_model->prepend(customer);
}

void CustomerListScreen::refreshBar()
{
    // The count of ticked rows takes precedence over the ordinary title, and the two buttons that
    // act on the ticked rows show just while there is a selection.
    if (isSelectionMode())
        appBar()->setTitle(QStringLiteral("%1 selected").arg(_selectedIds.size()));
    else
        appBar()->setTitle(selectMode() ? QStringLiteral("Select Customer") : QStringLiteral("Customers List"));
    m_deleteSelected->setVisible(isSelectionMode());
    m_clearSelection->setVisible(isSelectionMode());
}

void CustomerListScreen::onTapped(const QModelIndex &index)
{
    // Taken by value, so the customer stays valid whatever happens to the list while the tap is
    // handled.
    const Customer customer = RecordListModel<Customer>::recordOf(index);
    // The picker is tested first: there a tap means the answer and closes the screen. Otherwise a
    // tap ticks the row while a selection is under way, and opens the customer for editing when it
    // is not.
    if (selectMode()) {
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

void CustomerListScreen::onZone(const QModelIndex &index, const QString &zone, const QRect &at)
{
    const Customer customer = RecordListModel<Customer>::recordOf(index);
    if (zone == QLatin1String("check")) {
        toggleSelection(customer.id);
    } else if (zone == QLatin1String("favorite")) {
        SnackBar::attempt(this, QStringLiteral("Error updating favourite"), [&] {
            if (m_provider)
                m_provider->toggleFavorite(customer.id);
        });
    } else if (zone == QLatin1String("more")) {
        // One card menu at a time: the earlier one is scheduled for deletion before the new one
        // takes its place.
        if (m_cardMenu)
            m_cardMenu->deleteLater();
        auto *menu = new KitMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        m_cardMenu = menu;
        QAction *edit = menu->addEntry(QStringLiteral("edit"), kPrimary, QStringLiteral("Edit"));
        edit->setData(QStringLiteral("edit"));
        QAction *del = menu->addDestructive(QStringLiteral("delete"), QStringLiteral("Delete"));
        del->setData(QStringLiteral("delete"));
        // The customer is captured by value because the action fires after this method has
        // returned.
        connect(edit, &QAction::triggered, this, [this, customer] {
            Async::startDetached(openCustomerDialog(customer), QStringLiteral("Error opening customer"));
        });
        connect(del, &QAction::triggered, this, [this, customer] {
            Async::startDetached(deleteOne(customer), QStringLiteral("Error deleting customer"));
        });
        // The zone rectangle is in viewport coordinates while popup() expects screen ones; the
        // menu opens under the button's lower left corner.
        menu->popup(listView()->listView()->viewport()->mapToGlobal(at.bottomLeft()));
    }
}

void CustomerListScreen::toggleSelection(const QString &id)
{
    // The picker returns a single customer, so ticking rows has no meaning there and is ignored.
    if (!selectMode())
        toggleId(id);
}

QCoro::Task<void> CustomerListScreen::deleteOne(Customer customer)
{
    // The screen may be closed while the question is open. The customer is a by-value parameter
    // for the same reason: the coroutine owns its copy across the wait.
    QPointer<CustomerListScreen> self(this);
    const QString prompt = KhataLook::deletePrompt(QStringLiteral("Delete %1?").arg(customer.name), {customer.id}, customer.name);
    const bool yes = co_await Dialogs::confirm(this, QStringLiteral("Delete Customer"), prompt, QStringLiteral("Delete"),
                                               QStringLiteral("Cancel"), true);
    if (!yes || !self || !m_provider)
        co_return;
    try {
        m_provider->deleteCustomer(customer.id);
    } catch (const std::exception &e) {
        // A failed deletion stops here, with the customer still ticked if it was before.
        SnackBar::showError(this, QStringLiteral("Error deleting customer"), AppError::textOf(e));
        co_return;
    }
    // A customer can be deleted from its card menu while ticked. Its id has to leave the selection
    // too, or the title would go on counting it; the screen is told only if something was really
    // removed.
    if (_selectedIds.removeAll(customer.id) > 0)
        selectionChanged();
}

QCoro::Task<void> CustomerListScreen::deleteSelected()
{
    QPointer<CustomerListScreen> self(this);
    const QString prompt =
        KhataLook::deletePrompt(QStringLiteral("Delete %1 selected customer(s)?").arg(_selectedIds.size()), _selectedIds);
    const bool yes = co_await Dialogs::confirm(this, QStringLiteral("Delete Customers"), prompt, QStringLiteral("Delete"),
                                               QStringLiteral("Cancel"), true);
    if (!yes || !self || !m_provider)
        co_return;
    const RecordSave::DeleteOutcome<QString> outcome = m_provider->deleteCustomers(_selectedIds);
    // Deleting sets off the provider's signals, so the screen is checked once more before its
    // members are used.
    if (!self)
        co_return;
    // Deletion can succeed for some customers and fail for others, so the failed ids are passed on
    // together with the text that reports them.
    keepFailed(outcome.failed, outcome.failureText(QStringLiteral("customer(s)")));
}

QCoro::Task<void> CustomerListScreen::openCustomerDialog(std::optional<Customer> editing)
{
    // This screen is the context, so the dialog opens over it and the success popup appears on it
    // afterwards.
    co_await CustomerDialog::open(this, std::move(editing));
}
