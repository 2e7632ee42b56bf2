/*
 * Shows the khata customers as cards under a filter panel and three sums. Each handler changes one
 * piece of state and calls redraw(), which rereads what is stale, filters and sorts into
 * m_visible, updates the sums and menus, and refreshes the model. The model then pulls full
 * customers back through visiblePage(), and the card delegate asks the screen for texts, balance
 * and selection as it paints. A change to the entries or the period must set m_figuresStale before
 * redraw(), and buildPage() must have run before the first one.
 */
#include "screens/khata/khata_screen.h"

#include "platform/async.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "providers/app_providers.h"
#include "providers/customer_provider.h"
#include "providers/profile_provider.h"
#include "providers/transaction_provider.h"
#include "screens/khata/khata_look.h"
#include "services/storage/database_helper.h"
#include "utils/format.h"
#include "widgets/card_list_view.h"
#include "widgets/card_painter.h"
#include "widgets/icons.h"
#include "widgets/menus.h"
#include "widgets/search_field.h"

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {
using namespace KhataLook;

// The card of one khata customer: (check box), avatar, name over phone (and last activity in the
// grid), the whole balance over its label, and while the pointer is over it (or its menu is
// open) a divider and the "more" button.
class KhataCardDelegate : public CardDelegate {
public:
    explicit KhataCardDelegate(KhataScreen *screen) : m_screen(screen) {}

    // Whole-number division would give a card under 8 pixels wide a height of 0, hence the floor
    // of 1.
    int cardHeight(const QModelIndex &, int width) const override { return std::max(1, width / 8); }

    // The one source of zone positions, used for both painting and hit testing, so a button can't
    // drift from its clickable area. QRect::right() is the last pixel inside, hence the + 1: a
    // card 400 wide at x 0 has its inner right edge at 391 and the "more" button on 356 to 391.
    // Outside selection mode "check" gives an empty rectangle.
    QRect zoneRect(const QRect &card, const QModelIndex &, const QString &zone) const override
    {
        const QRect inner = card.adjusted(16, 8, -8, -8);
        if (zone == QLatin1String("more"))
            return {inner.right() - 36 + 1, inner.center().y() - 18, 36, 36};
        if (zone == QLatin1String("check") && m_screen->isSelectionMode())
            return {inner.left(), inner.center().y() - 10, 20, 20};
        return {};
    }

    // Tries each zone's rectangle in turn. An empty rectangle contains no point, so the check box
    // can't be hit while it is not shown; an empty answer means the point is on the card itself.
    QString zoneAt(const QRect &card, const QModelIndex &index, const QPoint &pos) const override
    {
        for (const QString &zone : {QStringLiteral("more"), QStringLiteral("check")}) {
            if (zoneRect(card, index, zone).contains(pos))
                return zone;
        }
        return {};
    }

    void paintCard(QPainter *p, const QRect &card, const QModelIndex &index, bool hovered) const override
    {
        const Customer &c = KhataScreen::Model::recordOf(index);
        const bool selected = m_screen->selectedIds().contains(c.id);
        const bool compact = m_screen->compactView();
        const double balance = m_screen->balanceOf(c.id);
        const QColor colour = balance > 0 ? kRed : balance < 0 ? kGreen : kGrey;
        const QStringList texts = m_screen->cardTexts(index.row());
        const bool hot = hovered || m_screen->menuOpenFor() == c.id;

        // Selection takes precedence over hover for the border, so a selected card looks the same
        // with the pointer over it.
        QColor border(0xE5, 0xE7, 0xEB);
        if (selected)
            border = QColor(0x25, 0x63, 0xEB);
        else if (hovered)
            border = QColor(37, 99, 235, 77);
        CardPainter::card(p, card, 16, selected ? QColor(0xF8, 0xFA, 0xFF) : QColor(Qt::white), border, true);
        if (selected || hovered) {
            p->save();
            p->setPen(QPen(border, 1.5));
            p->setBrush(Qt::NoBrush);
            // The inset of 0.75 is half the pen's 1.5, which keeps the whole stroke inside the
            // card's rectangle.
            p->drawRoundedRect(QRectF(card).adjusted(0.75, 0.75, -0.75, -0.75), 16, 16);
            p->restore();
        }
        const QRect inner = card.adjusted(16, 8, -8, -8);
        int x = inner.left();
        // In selection mode everything to the right starts 32 pixels later: 20 for the box and 12
        // for the gap.
        if (m_screen->isSelectionMode()) {
            CardPainter::checkBox(p, zoneRect(card, index, QStringLiteral("check")), selected);
            x += 20 + 12;
        }
        const int radius = compact ? 20 : 28;
        const QRect avatar(x, inner.center().y() - radius, radius * 2, radius * 2);
        QColor tint = colour;
        tint.setAlphaF(0.1);
        CardPainter::avatar(p, avatar, c.name, picture(c, radius * 2), tint, QColor(0x25, 0x63, 0xEB), compact ? 16 : 20);
        x = avatar.right() + 12;

        // The menu's room is kept while it is hidden, so the balance does not move.
        const int menuLeft = inner.right() - 41 + 1;
        if (hot) {
            p->save();
            p->setPen(Qt::NoPen);
            p->setBrush(QColor(0xE5, 0xE7, 0xEB));
            // The 41 pixels kept at the right hold this 1-pixel divider, a gap of 4 and the
            // 36-pixel button.
            p->drawRect(QRect(menuLeft, inner.center().y() - 16, 1, 32));
            p->restore();
            CardPainter::icon(p, zoneRect(card, index, QStringLiteral("more")), QStringLiteral("more_vert"), kGrey, 22);
        }
        const int amountH = CardPainter::lineHeight(16, QFont::Bold);
        const int stateH = CardPainter::lineHeight(12, QFont::DemiBold);
        // The amount column is measured first and takes the width of its longer line; the name
        // column gets what is left.
        const int rightWidth = std::max(CardPainter::textWidth(texts.at(3), 16, QFont::Bold),
                                        CardPainter::textWidth(texts.at(4), 12, QFont::DemiBold));
        const int rightEdge = menuLeft - 12;
        const int rightTop = inner.center().y() - (amountH + stateH) / 2;
        CardPainter::text(p, QRect(rightEdge - rightWidth, rightTop, rightWidth, amountH), texts.at(3), 16, QFont::Bold,
                          colour, Qt::AlignRight | Qt::AlignVCenter);
        CardPainter::text(p, QRect(rightEdge - rightWidth, rightTop + amountH, rightWidth, stateH), texts.at(4), 12,
                          QFont::DemiBold, colour, Qt::AlignRight | Qt::AlignVCenter);

        // On a card 400 wide at x 0 in the grid, outside selection mode, the avatar covers 16 to
        // 71, so x is 83 and rightEdge is 339. An amount 80 wide then leaves 339 - 80 - 12 - 83 =
        // 164 for the name.
        const int textWidth = rightEdge - rightWidth - 12 - x;
        const int nameH = CardPainter::lineHeight(15, QFont::Bold);
        const int subH = CardPainter::lineHeight(13);
        // Includes the 2-pixel gap above the line, taken off again when it is drawn. Without a
        // last activity it is 0, so name and phone are centred on their own.
        const int lastH = texts.at(2).isEmpty() ? 0 : CardPainter::lineHeight(12) + 2;
        int y = inner.center().y() - (nameH + 2 + subH + lastH) / 2;
        CardPainter::text(p, QRect(x, y, textWidth, nameH), texts.at(0), 15, QFont::Bold, QColor(0x1F, 0x29, 0x37));
        y += nameH + 2;
        CardPainter::text(p, QRect(x, y, textWidth, subH), texts.at(1), 13, QFont::Normal, kGrey);
        y += subH + 2;
        if (lastH > 0)
            CardPainter::text(p, QRect(x, y, textWidth, lastH - 2), texts.at(2), 12, QFont::Normal,
                              QColor(0x9C, 0xA3, 0xAF));
    }

private:
    // Prefers the stored photo and turns to the network one when there is no local path or its
    // file gives no image. A null image means the customer has no usable picture, and avatar() is
    // called with that.
    QImage picture(const Customer &c, int edge) const
    {
        if (c.localPhotoPath && !c.localPhotoPath->isEmpty()) {
            const QImage local = CardPainter::localPicture(*c.localPhotoPath, edge);
            if (!local.isNull())
                return local;
        }
        if (c.photoUrl && !c.photoUrl->isEmpty())
            return CardPainter::networkPicture(*c.photoUrl, edge, m_screen->listView()->listView()->viewport());
        return {};
    }

    // Borrowed, not owned: the screen creates this delegate and passes itself in.
    KhataScreen *m_screen;
};

} // namespace

// ---- Screen ----

KhataScreen::KhataScreen(QWidget *parent) : PageScaffold(QStringLiteral("Khata"), parent)
{
    setObjectName(QStringLiteral("khataScreen"));
    // Without a provider tree the page is still built, and the null checks further on take over.
    if (AppProviders *tree = AppProviders::current()) {
        m_transactions = tree->get<TransactionProvider>();
        m_customers = tree->get<CustomerProvider>();
        m_profile = tree->get<ProfileProvider>();
    }
    // Has to come before the connections and the first redraw(), which uses the search field,
    // labels, menus and model without checking them.
    buildPage();
    if (m_transactions)
        connect(m_transactions, &StateHolder::changed, this, [this] {
            m_figuresStale = true;
            redraw();
        });
    // A customer change only asks for a new check. redraw() then compares the write signature, so
    // a holder that merely loaded another page does not cause the khata to be read again.
    if (m_customers)
        connect(m_customers, &StateHolder::changed, this, [this] {
            m_customersChecked = false;
            redraw();
        });
    redraw();
    // Put off until the event loop runs, so the constructor finishes before loading starts; with
    // `this` as context the call is dropped if the screen is destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (m_customers)
            m_customers->loadCustomers();
    });
}

KhataScreen::~KhataScreen() = default;

QStringList KhataScreen::sortLabels()
{
    return {QStringLiteral("Recent Activity"), QStringLiteral("Oldest First"), QStringLiteral("Name (A–Z)"),
            QStringLiteral("Name (Z–A)"), QStringLiteral("Balance (High to Low)"), QStringLiteral("Balance (Low to High)")};
}

// The order must follow the values of Khata::Period, because redraw() finds a period's name by
// using its number as the position here.
QStringList KhataScreen::periodLabels(const std::optional<Khata::Range> &range)
{
    return {QStringLiteral("All Time"), QStringLiteral("Today"), QStringLiteral("This Week"), QStringLiteral("This Month"),
            QStringLiteral("This Year"), Khata::customRangeLabel(range, QStringLiteral("MMMd"), QStringLiteral("–"))};
}

// Both bounds are worked out from the present time at each call, but the figures use them only
// when derivePeriod() runs.
std::optional<QDateTime> KhataScreen::_from() const { return Khata::periodFrom(_period, Clock::now(), _customRange); }
std::optional<QDateTime> KhataScreen::_to() const { return Khata::periodTo(_period, Clock::now(), _customRange); }

// m_visible holds positions in m_khataCustomers, not ids. Whoever replaces that list must refill
// m_visible before this is called; redraw() does both.
QStringList KhataScreen::visibleIds() const
{
    QStringList out;
    for (const qsizetype k : m_visible)
        out << m_khataCustomers->at(k).id;
    return out;
}

QStringList KhataScreen::visibleNames() const
{
    QStringList out;
    for (const qsizetype k : m_visible)
        out << m_khataCustomers->at(k).name;
    return out;
}

// Turns one slice of m_visible into full customers, since the khata list holds only the keys
// needed to filter and sort. The rows read are put in a hash and picked out by id, so the page
// keeps the order redraw() chose whatever order the read returns. A page may come back shorter
// than the slice.
QList<Customer> KhataScreen::visiblePage(int offset, int limit) const
{
    const QList<qsizetype> page = m_visible.mid(offset, limit);
    QStringList ids;
    for (const qsizetype k : page)
        ids << m_khataCustomers->at(k).id;
    QHash<QString, Customer> read;
    for (const Customer &c : CustomerProvider::customersByIds(ids))
        read.insert(c.id, c);
    // A customer deleted since the keys were read is left out.
    QList<Customer> out;
    for (const QString &id : std::as_const(ids))
        if (const auto it = read.constFind(id); it != read.constEnd())
            out << *it;
    return out;
}

// Comes from the period's figures, so with "This Month" chosen it is the last entry of this month.
// Nothing is returned for a customer without entries in the period.
std::optional<QDateTime> KhataScreen::lastActivityOf(const QString &customerId) const
{
    if (auto it = m_figures.constFind(customerId); it != m_figures.constEnd())
        return Dates::parseIso(it->lastDate);
    return std::nullopt;
}

// Looks only through the rows the model holds now. When several customers share a name, the first
// row is returned, and -1 when none matches.
int KhataScreen::rowOf(const QString &name) const
{
    for (int k = 0; k < m_model->rowCount(); ++k) {
        if (m_model->at(k).name == name)
            return k;
    }
    return -1;
}

// The five texts have fixed positions that paintCard() relies on: name, phone or else type, last
// activity, amount, state. The amount drops its sign because the state carries it: a balance of
// -250 shows 250 with "You give". The third text is empty in the compact view. A row out of range
// gives an empty list, so check before indexing.
QStringList KhataScreen::cardTexts(int row) const
{
    if (row < 0 || row >= m_model->rowCount())
        return {};
    const Customer &c = m_model->at(row);
    const double balance = balanceOf(c.id);
    const std::optional<QDateTime> last = lastActivityOf(c.id);
    return {c.name, c.phone.isEmpty() ? c.type : c.phone,
            !_compactView && last ? QStringLiteral("Last activity: ") + Dates::format(*last, QStringLiteral("yMMMd")) : QString(),
            Money::screen(std::abs(balance)),
            balance > 0 ? QStringLiteral("You get") : balance < 0 ? QStringLiteral("You give") : QStringLiteral("Settled")};
}

void KhataScreen::buildPage()
{
    appBar()->setBarHeight(64);
    auto *add = new QPushButton(QStringLiteral("Add to Khata"));
    add->setObjectName(QStringLiteral("addToKhata"));
    add->setIcon(Icons::icon(QStringLiteral("person_add"), Qt::white, 20));
    add->setCursor(Qt::PointingHandCursor);
    add->setMinimumHeight(40);
    add->setStyleSheet(QStringLiteral("QPushButton { background: rgba(255,255,255,0.18); color: white; border: none;"
                                      " border-radius: 10px; font-weight: 700; padding: 0 14px; }"
                                      "QPushButton:hover { background: rgba(255,255,255,0.28); }"));
    connect(add, &QPushButton::clicked, this,
            [this] { Async::startDetached(_openAddCustomerAction(), QStringLiteral("Error adding to khata")); });
    // Must be registered before refreshAppBar(), whose first run takes it from m_buttons to place
    // it after the selection buttons.
    m_buttons.insert(QStringLiteral("Add to Khata"), add);
    refreshAppBar();

    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(24, 20, 24, 0);
    column->setSpacing(20);
    column->addWidget(buildFilterPanel());
    column->addWidget(buildSummary());
    m_empty = new QWidget;
    m_empty->setObjectName(QStringLiteral("emptyState"));
    auto *e = new QVBoxLayout(m_empty);
    e->setContentsMargins(0, 40, 0, 40);
    e->setSpacing(8);
    e->addWidget(glyph(QStringLiteral("receipt_long"), QColor(0x9C, 0xA3, 0xAF, 90), 88), 0, Qt::AlignHCenter);
    e->addWidget(text(QStringLiteral("No Khata entries found"), QStringLiteral("color: #4B5563; font-size: 18px; font-weight: 600;")),
                 0, Qt::AlignHCenter);
    e->addWidget(text(QStringLiteral("Try adjusting your search or filters"), QStringLiteral("color: #9CA3AF; font-size: 14px;")),
                 0, Qt::AlignHCenter);
    e->addStretch();

    m_model = new Model([](const Customer &c) { return c.id; }, 30, this);
    // The visible customers are worked out by each redraw; the view reads them a page at a time.
    m_model->setFetch([this](int offset, const Customer *, int limit) { return visiblePage(offset, limit); });
    m_model->setReadByKeys(&CustomerProvider::customersByIds);
    m_list = new CardListView;
    m_list->setObjectName(QStringLiteral("cardGrid"));
    m_list->setDelegate(new KhataCardDelegate(this));
    m_list->setSpacing(20);
    m_list->setContentMargins(QMargins(0, 0, 0, 24));
    m_list->setEmptyState(m_empty);
    m_list->setModel(m_model);
    column->addWidget(m_list, 1);
    setBodyWidget(page);
    // Pulling the list down, on a desktop: F5 or the reload button read the entries again.
    m_list->addReload(this);
    // Drops the customer list and marks the figures stale, so both are read again even if the
    // write signature has not moved.
    connect(m_list, &CardListView::reloadRequested, this, [this] {
        m_khataCustomers.reset();
        m_figuresStale = true;
        redraw();
    });
    connect(m_list, &CardListView::tapped, this, [this](const QModelIndex &index) { onTapped(index.row()); });
    // A long press only ever adds to the selection; pressing a selected card again leaves it
    // selected.
    connect(m_list, &CardListView::longPressed, this,
            [this](const QModelIndex &index) { setSelected(m_model->at(index.row()).id, true); });
    // The delegate names just two zones, so whatever is not the check box is the "more" button.
    // Its rectangle is passed on to place the menu.
    connect(m_list, &CardListView::zoneClicked, this, [this](const QModelIndex &index, const QString &zone, const QRect &at) {
        if (zone == QLatin1String("check"))
            toggleSelected(m_model->at(index.row()).id);
        else
            openCardMenu(index.row(), at);
    });
}

// The first call creates the buttons and later ones only show or hide them. "Delete Selected"
// being in m_buttons marks that the creation is done, so keep that key in step if it is renamed.
void KhataScreen::refreshAppBar()
{
    if (!m_buttons.contains(QStringLiteral("Delete Selected"))) {
        // Made once, in the bar's order: the selection buttons, a divider, "Add to Khata".
        QToolButton *all = appBar()->addAction(QStringLiteral("select_all"), QStringLiteral("Select All"));
        connect(all, &QToolButton::clicked, this, &KhataScreen::selectAll);
        m_buttons.insert(QStringLiteral("Select All"), all);
        QToolButton *del = appBar()->addAction(QStringLiteral("delete"), QStringLiteral("Delete Selected"));
        connect(del, &QToolButton::clicked, this,
                [this] { Async::startDetached(_deleteSelected(), QStringLiteral("Error deleting customers")); });
        m_buttons.insert(QStringLiteral("Delete Selected"), del);
        QToolButton *clear = appBar()->addAction(QStringLiteral("clear"), QStringLiteral("Clear Selection"));
        connect(clear, &QToolButton::clicked, this, &KhataScreen::clearSelection);
        m_buttons.insert(QStringLiteral("Clear Selection"), clear);
        m_selectionDivider = new QFrame;
        m_selectionDivider->setFixedSize(1, 28);
        m_selectionDivider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.4);"));
        appBar()->addActionWidget(m_selectionDivider);
        appBar()->addActionWidget(static_cast<QWidget *>(m_buttons.value(QStringLiteral("Add to Khata"))));
    }
    const bool on = isSelectionMode();
    for (const char *name : {"Select All", "Delete Selected", "Clear Selection"})
        m_buttons.value(QLatin1String(name))->setVisible(on);
    m_selectionDivider->setVisible(on);
    appBar()->setTitle(appBar()->title()); // lays the buttons out again
}

// Gives a text such as "57/12": 57 rows changed so far on this connection and 12 khata customers.
// SQLite's total_changes() only grows while the connection is open, so editing a customer alters
// the text even when the count stays at 12. A failed read gives an empty text, which redraw()
// treats as changed.
QString KhataScreen::writtenSignature() const
{
    // The rows this connection ever changed, and the khata's size: equal while nothing was written.
    try {
        const QList<QVariantMap> rows = DatabaseHelper::instance().rawQuery(QStringLiteral(
            "SELECT total_changes() AS changes, (SELECT COUNT(*) FROM customers WHERE inKhata = 1) AS khata"));
        if (!rows.isEmpty())
            return rows.first().value(QStringLiteral("changes")).toString() + QLatin1Char('/')
                + rows.first().value(QStringLiteral("khata")).toString();
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error reading the khata's state"), e);
    }
    return {};
}

// An error is logged, not passed on, and the rows converted before it are still returned. An empty
// list can therefore mean no customers or a failed read.
QList<Customer> KhataScreen::storedCustomers() const
{
    QList<Customer> out;
    try {
        for (const QVariantMap &row : DatabaseHelper::instance().getCustomersPaginated(-1, 0))
            out << CustomerProvider::_customerFromMap(row);
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error loading khata customers"), e);
    }
    return out;
}

void KhataScreen::derivePeriod()
{
    // One aggregate read of the period: its totals, and each customer's balance (given added,
    // received taken off) and last activity. A failed read keeps what is shown.
    if (!m_transactions) {
        // With no provider there is nothing to read, so the period's figures and the whole ones
        // are cleared together.
        m_figures.clear();
        m_totals = Khata::Totals();
        m_whole.clear();
        m_wholeTotals = Khata::Totals();
        return;
    }
    try {
        // Balances are stated whole; a period only narrows its own sums and last activity.
        TransactionProvider::PeriodFigures whole = m_transactions->periodFigures(std::nullopt, std::nullopt);
        const std::optional<QDateTime> from = _from();
        const std::optional<QDateTime> to = _to();
        // Without bounds the period is the whole, so the figures are copied and a second read is
        // saved. It has to be a copy, because the maps of both are moved out separately below.
        TransactionProvider::PeriodFigures figures = from || to ? m_transactions->periodFigures(from, to) : whole;
        // The members are assigned only after both reads have succeeded. If either throws, all
        // four keep their old values and still belong together.
        m_figures = std::move(figures.byCustomer);
        m_totals = figures.totals;
        m_whole = std::move(whole.byCustomer);
        m_wholeTotals = whole.totals;
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error loading khata entries"), e);
    }
}

namespace {
// A local time as the digits of its stored text "yyyy-MM-ddTHH:mm:ss.zzz": one number in the
// order of the texts.
qint64 wallClockKey(const QDateTime &when)
{
    // Converted to local time first, so that a time stored in another zone compares by the same
    // wall clock as the rest.
    const QDateTime local = when.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    // Each part is shifted left by the digits that follow it; 100000 makes room for two digits of
    // seconds and three of milliseconds. 2024-03-05T14:07:09.250 becomes 20240305140709250, which
    // fits easily in 64 bits.
    return ((((qint64(d.year()) * 100 + d.month()) * 100 + d.day()) * 100 + t.hour()) * 100 + t.minute()) * 100000
        + t.second() * 1000 + t.msec();
}

// Gives the same number as the overload above without building a QDateTime, as this runs for each
// khata customer whenever the keys are derived.
qint64 wallClockKey(const QString &stored)
{
    // The stored form is read digit by digit; any other text is parsed.
    static constexpr int kDigits[] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18, 20, 21, 22};
    // The 17 positions skip the separators at 4, 7, 10, 13, 16 and 19. A text of another length,
    // or with a non-digit at one of those positions, goes to the parser below.
    if (stored.size() == 23) {
        qint64 key = 0;
        bool digits = true;
        for (const int at : kDigits) {
            const char16_t c = stored.at(at).unicode();
            digits = digits && c >= u'0' && c <= u'9';
            key = key * 10 + (c - u'0');
        }
        if (digits)
            return key;
    }
    const std::optional<QDateTime> parsed = Dates::parseIso(stored);
    // A text that can't be parsed gets the smallest number, which puts it last under "Recent
    // Activity" and first under "Oldest First".
    return parsed ? wallClockKey(*parsed) : std::numeric_limits<qint64>::min();
}
} // namespace

// Fills m_dateKeys in step with m_khataCustomers, so the same position means the same customer. It
// depends on both that list and m_figures and must run again when either changes. A customer
// without entries in the period is dated by `joined` instead.
void KhataScreen::deriveDateKeys()
{
    m_dateKeys.clear();
    if (!m_khataCustomers)
        return;
    m_dateKeys.reserve(m_khataCustomers->size());
    for (const DatabaseHelper::KhataCustomerKey &c : std::as_const(*m_khataCustomers)) {
        const auto it = m_figures.constFind(c.id);
        m_dateKeys.append(wallClockKey(it != m_figures.constEnd() ? it->lastDate : c.joined));
    }
}

void KhataScreen::redraw()
{
    // Every customer of the khata as stored, not only the loaded pages of the customer list.
    // Read once, and again only when something was written since: not at every keystroke, nor
    // when the customer holder only loaded a page. A write may have taken entries with it (a
    // deleted customer's), so the figures are read again too.
    if (!m_customersChecked || !m_khataCustomers) {
        const QString written = writtenSignature();
        // An empty signature means the state could not be read, so the list is reread to be on the
        // sure side. Otherwise a reread happens only when, say, "57/12" has become "58/12".
        if (written.isEmpty() || written != m_customersRead) {
            m_khataCustomers.reset();
            m_figuresStale = true;
        }
        m_customersRead = written;
    }
    m_customersChecked = true;
    bool keysStale = false;
    if (!m_khataCustomers) {
        // Made before the read, so that the list exists, though empty, when the read throws; the
        // code below dereferences it without a check.
        m_khataCustomers.emplace();
        m_khataNames.clear();
        try {
            *m_khataCustomers = DatabaseHelper::instance().getKhataCustomerKeys();
        } catch (const std::exception &e) {
            Log::error(QStringLiteral("Error loading khata customers"), e);
        }
        // Lower-cased once here, position for position with the customers, for use by both the
        // search and the name order.
        for (const DatabaseHelper::KhataCustomerKey &c : std::as_const(*m_khataCustomers))
            m_khataNames.append(c.name.toLower());
        keysStale = true;
    }
    // The figures follow the entries and the period; a keystroke, an order or a selection
    // only filters and sorts what they give.
    if (m_figuresStale) {
        // Comes before deriveDateKeys(), which takes the last dates from the figures read here.
        derivePeriod();
        m_figuresStale = false;
        keysStale = true;
    }
    if (keysStale)
        deriveDateKeys();

    const QString query = m_search->text().toLower();
    m_visible.clear();
    // Each customer's key is worked out once, not at every comparison.
    struct Keyed {
        qsizetype index;
        qint64 date;
        QString name;
        double balance;
    };
    std::vector<Keyed> keyed;
    const bool byDate = _sort == KhataSort::dateDesc || _sort == KhataSort::dateAsc;
    const bool byName = _sort == KhataSort::nameAsc || _sort == KhataSort::nameDesc;
    for (qsizetype k = 0; k < m_khataCustomers->size(); ++k) {
        const DatabaseHelper::KhataCustomerKey &c = m_khataCustomers->at(k);
        // A customer stays when the query is part of the name, ignoring case, or part of the phone
        // number: "RAV" finds "Ravi" and "98" finds a phone holding 98. An empty query keeps
        // everyone.
        if (!query.isEmpty() && !m_khataNames.at(k).contains(query) && !c.phone.contains(query))
            continue;
        // Only the key of the chosen order is filled in; the others stay empty and the comparison
        // does not look at them.
        Keyed key{k, {}, {}, 0};
        if (byDate)
            key.date = m_dateKeys.at(k);
        else if (byName)
            key.name = m_khataNames.at(k);
        else
            key.balance = balanceOf(c.id);
        keyed.push_back(std::move(key));
    }
    // A stable sort leaves customers with equal keys in the order they were read, so cards with
    // the same balance do not swap places between redraws. This holds for both directions, as each
    // has its own strict comparison.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed &a, const Keyed &b) {
        switch (_sort) {
        case KhataSort::dateDesc:
            return a.date > b.date;
        case KhataSort::dateAsc:
            return a.date < b.date;
        case KhataSort::nameAsc:
            return a.name < b.name;
        case KhataSort::nameDesc:
            return a.name > b.name;
        case KhataSort::balanceDesc:
            return a.balance > b.balance;
        case KhataSort::balanceAsc:
            return a.balance < b.balance;
        }
        return false;
    });
    m_visible.reserve(qsizetype(keyed.size()));
    for (const Keyed &k : keyed)
        m_visible.append(k.index);

    // Summary cards.
    // The two sums are the period's and say so; the net is all that is owed.
    const QString periodName = _period == Khata::Period::all ? QString() : periodLabels(_customRange).value(int(_period));
    // With "This Month" chosen the title reads "This Month: given"; with all time it is plain
    // "Total Given".
    m_labels.value(QStringLiteral("Total Given title"))
        ->setText(periodName.isEmpty() ? QStringLiteral("Total Given") : periodName + QStringLiteral(": given"));
    m_labels.value(QStringLiteral("Total Received title"))
        ->setText(periodName.isEmpty() ? QStringLiteral("Total Received") : periodName + QStringLiteral(": received"));
    m_labels.value(QStringLiteral("Total Given"))->setText(Money::screen(m_totals.given));
    m_labels.value(QStringLiteral("Total Received"))->setText(Money::screen(m_totals.got));
    // Taken from the whole totals, so with a period chosen it need not equal the given less the
    // received shown beside it.
    const double net = m_wholeTotals.balance();
    // A net of exactly zero counts as "You will get" in red, unlike a card, which shows a zero
    // balance as "Settled" in grey.
    const QColor netColour = net >= 0 ? kRed : kGreen;
    QLabel *netLabel = m_labels.value(QStringLiteral("Net Balance"));
    netLabel->setText(Money::screen(std::abs(net)));
    m_labels.value(QStringLiteral("Net Balance caption"))->setText(net >= 0 ? QStringLiteral("You will get") : QStringLiteral("You will give"));
    // Style sheets are set again only when the colour changes: each one polishes the widgets anew.
    if (netColour != m_netColour) {
        m_netColour = netColour;
        netLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 22px; font-weight: 700; background: transparent; border: none;")
                                    .arg(hex(netColour)));
        m_netIcon->setPixmap(Icons::icon(QStringLiteral("account_balance_wallet"), netColour, 24).pixmap(24, 24));
        m_netIcon->setStyleSheet(QStringLiteral("background: %1; border-radius: 24px;").arg(rgba(netColour, 0.12)));
        if (auto *card = m_netIcon->parentWidget())
            card->setStyleSheet(QStringLiteral("QFrame#summaryCard { background: %1; border: 1px solid %2; border-radius: 16px; }")
                                    .arg(rgba(netColour, 0.06), rgba(netColour, 0.2)));
    }

    // Menus show the current choices.
    for (QAction *a : m_sortMenu->actions())
        a->setChecked(a->data().toInt() == int(_sort));
    for (QAction *a : m_layoutMenu->actions())
        a->setChecked((a->data().toString() == QLatin1String("compact")) == _compactView);
    // The icon is drawn again only when the layout has changed since the last redraw, not at every
    // keystroke.
    if (m_layoutIconCompact != int(_compactView)) {
        m_layoutIconCompact = int(_compactView);
        m_layoutButton->setIcon(Icons::icon(_compactView ? QStringLiteral("view_list") : QStringLiteral("grid_view"),
                                            QColor(0x37, 0x41, 0x51), 22));
    }
    // The combo's positions are the Khata::Period values. The custom entry is renamed each time
    // because its label contains the chosen range.
    m_periodCombo->setItemText(int(Khata::Period::custom), periodLabels(_customRange).value(int(Khata::Period::custom)));
    m_periodCombo->setCurrentIndex(int(_period));

    // Must follow the filling of m_visible, since the model's fetch reads its pages from there.
    // The signal goes out last, when cards and sums agree.
    m_model->refresh();
    placeCards();
    emit redrawn();
}

void KhataScreen::placeCards()
{
    // The fewest equal columns whose width stays within the maximum, 20 apart.
    const int maxWidth = _compactView ? 1200 : 450;
    const int gap = 20;
    // The 48 is the page column's left and right margins of 24 each, set in buildPage(); change
    // them together.
    const int width = std::max(1, this->width() - 48);
    // A screen 1248 wide leaves 1200. In the grid, 1220 / 470 is about 2.6, so three columns of
    // some 387 each; in the compact view 1220 / 1220 gives one column of 1200. Adding one gap to
    // both sides accounts for there being one gap fewer than columns.
    const int columns = std::max(1, int(std::ceil(double(width + gap) / double(maxWidth + gap))));
    // setGrid lays the cards out again; what they show may have changed too.
    m_list->setGrid(columns, _compactView ? 8.0 : 2.5);
    m_list->listView()->viewport()->update();
}

void KhataScreen::onTapped(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    // A copy, because toggleSelected() ends in a redraw that refreshes the model's rows.
    const Customer c = m_model->at(row);
    if (isSelectionMode())
        toggleSelected(c.id);
    else
        openLedger(c);
}

// Opens the Edit, Reminder IMG and Delete menu for one card. The menu deletes itself when closed,
// and a row that no longer exists is ignored.
void KhataScreen::openCardMenu(int row, const QRect &at)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    const Customer c = m_model->at(row);
    auto *menu = new KitMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const auto &[label, icon, value] : {std::tuple{QStringLiteral("Edit"), QStringLiteral("edit"), QStringLiteral("edit")},
                                             std::tuple{QStringLiteral("Reminder IMG"), QStringLiteral("image"), QStringLiteral("reminder")},
                                             std::tuple{QStringLiteral("Delete"), QStringLiteral("delete"), QStringLiteral("delete")}}) {
        QAction *a = menu->addAction(Icons::icon(icon, value == QLatin1String("delete") ? kRed : QColor(0x37, 0x41, 0x51), 18), label);
        a->setData(value);
        if (value == QLatin1String("delete"))
            KitMenu::markDestructive(a);
        const QString v = value;
        // The customer and the value are captured by copy, as the action fires after this function
        // has returned. It thus acts on the customer whose card was clicked, even if a redraw has
        // since moved the rows.
        connect(a, &QAction::triggered, this, [this, c, v] {
            if (v == QLatin1String("edit"))
                Async::startDetached(_openCustomerDialog(c), QStringLiteral("Error editing customer"));
            else if (v == QLatin1String("reminder"))
                Async::startDetached(_reminder(c), QStringLiteral("Error making reminder"));
            else
                Async::startDetached(_deleteOne(c), QStringLiteral("Error deleting customer"));
        });
    }
    // The card keeps its menu button while its menu is open.
    m_menuFor = c.id;
    // Clearing the id and repainting lets the card drop its button once the menu is gone, unless
    // the pointer is still over it.
    connect(menu, &QMenu::aboutToHide, this, [this] {
        m_menuFor.clear();
        m_list->listView()->viewport()->update();
    });
    m_menu = menu;
    m_list->listView()->viewport()->update();
    // popup() returns at once and does not wait for a choice, so the id and the connections have
    // to be in place before it. `at` is in viewport coordinates and the menu opens at the button's
    // lower left corner.
    menu->popup(m_list->listView()->viewport()->mapToGlobal(at.bottomLeft()));
}

// Only the number of columns depends on the width, so the cards are placed again without the
// filtering and sorting of a redraw.
void KhataScreen::resizeEvent(QResizeEvent *e)
{
    PageScaffold::resizeEvent(e);
    placeCards();
}

// The stale mark is what makes redraw() read the sums and last dates for the new period; without
// it the old figures would stay under the new title.
void KhataScreen::setPeriod(Khata::Period period)
{
    _period = period;
    m_figuresStale = true;
    redraw();
}

QCoro::Task<void> KhataScreen::_pickRange()
{
    // The screen may be destroyed while the picker is open. The guarded pointer turns null then,
    // and it must be checked before any member is touched after the wait.
    QPointer<KhataScreen> self(this);
    const std::optional<Khata::Range> picked = co_await KhataLook::pickCustomRange(this, _customRange);
    if (!self)
        co_return;
    if (!picked) {
        // The drop-down goes back to the period in force.
        m_periodCombo->setCurrentIndex(int(_period));
        co_return;
    }
    // The range and the period are both set before the redraw, because _from() and _to() work out
    // the bounds from the pair.
    _customRange = picked;
    _period = Khata::Period::custom;
    m_figuresStale = true;
    redraw();
}

// Marks nothing stale: a new order only sorts the keys already in memory.
void KhataScreen::setSort(KhataSort sort)
{
    _sort = sort;
    redraw();
}

// Affects the card size, the column count and whether the last activity is shown; redraw() passes
// all of it on through placeCards() and the repaint.
void KhataScreen::setCompactView(bool compact)
{
    _compactView = compact;
    redraw();
}

// Adds an id at most once and ignores the removal of one that is not selected. The app bar is
// refreshed only when selection mode flips, that is on the first card selected or the last one
// released, while the cards are redrawn each time.
void KhataScreen::setSelected(const QString &id, bool on)
{
    const bool before = isSelectionMode();
    if (on && !_selectedIds.contains(id))
        _selectedIds << id;
    else if (!on)
        _selectedIds.removeAll(id);
    if (before != isSelectionMode())
        refreshAppBar();
    redraw();
}

void KhataScreen::toggleSelected(const QString &id) { setSelected(id, !_selectedIds.contains(id)); }

// Adds every customer that passes the present search, including those on pages not loaded yet, to
// what is already selected. With two selected and a search showing five, one of them among the
// two, six are selected afterwards.
void KhataScreen::selectAll()
{
    const bool before = isSelectionMode();
    for (const QString &id : visibleIds())
        if (!_selectedIds.contains(id))
            _selectedIds << id;
    if (before != isSelectionMode())
        refreshAppBar();
    redraw();
}

void KhataScreen::clearSelection()
{
    // Emptied first, because refreshAppBar() reads the selection mode to decide whether the
    // buttons show.
    _selectedIds.clear();
    refreshAppBar();
    redraw();
}
