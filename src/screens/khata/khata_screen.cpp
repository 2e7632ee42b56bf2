#include "screens/khata/khata_screen.h"

#include "platform/app_error.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "providers/app_providers.h"
#include "providers/customer_provider.h"
#include "providers/profile_provider.h"
#include "providers/record_save.h"
#include "providers/transaction_provider.h"
#include "screens/khata/customer_khata_detail_screen.h"
#include "screens/khata/khata_customer_dialog.h"
#include "screens/khata/khata_look.h"
#include "services/storage/database_helper.h"
#include "utils/format.h"
#include "widgets/app_avatar.h"
#include "widgets/card_list_view.h"
#include "widgets/card_painter.h"
#include "widgets/dialogs.h"
#include "widgets/icons.h"
#include "widgets/list_parts.h"
#include "widgets/menus.h"
#include "widgets/navigator.h"
#include "widgets/overlay.h"
#include "widgets/saved_file.h"
#include "widgets/search_field.h"
#include "widgets/snack_bar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace {
using namespace KhataLook;

// The card of one khata customer: (check box), avatar, name over phone (and last activity in the
// grid), the whole balance over its label, and while the pointer is over it (or its menu is
// open) a divider and the "more" button.
class KhataCardDelegate : public CardDelegate {
public:
    explicit KhataCardDelegate(KhataScreen *screen) : m_screen(screen) {}

    int cardHeight(const QModelIndex &, int width) const override { return std::max(1, width / 8); }

    QRect zoneRect(const QRect &card, const QModelIndex &, const QString &zone) const override
    {
        const QRect inner = card.adjusted(16, 8, -8, -8);
        if (zone == QLatin1String("more"))
            return {inner.right() - 36 + 1, inner.center().y() - 18, 36, 36};
        if (zone == QLatin1String("check") && m_screen->isSelectionMode())
            return {inner.left(), inner.center().y() - 10, 20, 20};
        return {};
    }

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
            p->drawRoundedRect(QRectF(card).adjusted(0.75, 0.75, -0.75, -0.75), 16, 16);
            p->restore();
        }
        const QRect inner = card.adjusted(16, 8, -8, -8);
        int x = inner.left();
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
            p->drawRect(QRect(menuLeft, inner.center().y() - 16, 1, 32));
            p->restore();
            CardPainter::icon(p, zoneRect(card, index, QStringLiteral("more")), QStringLiteral("more_vert"), kGrey, 22);
        }
        const int amountH = CardPainter::lineHeight(16, QFont::Bold);
        const int stateH = CardPainter::lineHeight(12, QFont::DemiBold);
        const int rightWidth = std::max(CardPainter::textWidth(texts.at(3), 16, QFont::Bold),
                                        CardPainter::textWidth(texts.at(4), 12, QFont::DemiBold));
        const int rightEdge = menuLeft - 12;
        const int rightTop = inner.center().y() - (amountH + stateH) / 2;
        CardPainter::text(p, QRect(rightEdge - rightWidth, rightTop, rightWidth, amountH), texts.at(3), 16, QFont::Bold,
                          colour, Qt::AlignRight | Qt::AlignVCenter);
        CardPainter::text(p, QRect(rightEdge - rightWidth, rightTop + amountH, rightWidth, stateH), texts.at(4), 12,
                          QFont::DemiBold, colour, Qt::AlignRight | Qt::AlignVCenter);

        const int textWidth = rightEdge - rightWidth - 12 - x;
        const int nameH = CardPainter::lineHeight(15, QFont::Bold);
        const int subH = CardPainter::lineHeight(13);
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

    KhataScreen *m_screen;
};

} // namespace

// ---- Selection sheet ----

KhataSelectSheet::KhataSelectSheet(QList<Customer> candidates, QWidget *parent)
    : QFrame(parent), m_candidates(std::move(candidates))
{
    setObjectName(QStringLiteral("khataSelectSheet"));
    setStyleSheet(QStringLiteral("QFrame#khataSelectSheet { background: white; border-top-left-radius: 24px;"
                                 " border-top-right-radius: 24px; }"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(20, 10, 20, 20);
    col->setSpacing(12);
    auto *handle = new QFrame;
    handle->setFixedSize(40, 4);
    handle->setStyleSheet(QStringLiteral("background: #D1D5DB; border-radius: 2px;"));
    col->addWidget(handle, 0, Qt::AlignHCenter);
    auto *head = new QHBoxLayout;
    head->addWidget(text(QStringLiteral("Select Customer"), QStringLiteral("font-size: 20px; font-weight: 700; color: #1F2937;")), 1);
    auto *close = new QToolButton;
    close->setObjectName(QStringLiteral("closeButton"));
    close->setIcon(Icons::icon(QStringLiteral("close"), QColor(0x4B, 0x55, 0x63), 22));
    close->setAutoRaise(true);
    close->setToolTip(QStringLiteral("Close"));
    connect(close, &QToolButton::clicked, this, &KhataSelectSheet::closeRequested);
    m_close = close;
    head->addWidget(close);
    col->addLayout(head);
    m_search = new SearchField(QStringLiteral("Search name or phone"));
    connect(m_search, &QLineEdit::textChanged, this, [this] { rebuild(); });
    col->addWidget(m_search);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("candidateList"));
    m_list->setStyleSheet(QStringLiteral("QWidget#candidateList { background: white; }"));
    new QVBoxLayout(m_list);
    m_list->layout()->setContentsMargins(0, 0, 0, 0);
    m_list->layout()->setSpacing(8);
    scroll->setWidget(m_list);
    col->addWidget(scroll, 1);
    m_add = new QPushButton;
    m_add->setObjectName(QStringLiteral("addSelected"));
    m_add->setMinimumHeight(48);
    m_add->setCursor(Qt::PointingHandCursor);
    m_add->setStyleSheet(QStringLiteral("QPushButton { background: #2563EB; color: white; border: none; border-radius: 12px;"
                                        " font-weight: 700; } QPushButton:disabled { background: #BFDBFE; }"));
    connect(m_add, &QPushButton::clicked, this, [this] { emit addRequested(m_chosen); });
    col->addWidget(m_add);
    rebuild();
}

QStringList KhataSelectSheet::shownIds() const { return m_checks.keys(); }
QCheckBox *KhataSelectSheet::rowCheck(const QString &id) const { return m_checks.value(id); }

void KhataSelectSheet::setChosen(const QString &id, bool on)
{
    if (on && !m_chosen.contains(id))
        m_chosen << id;
    else if (!on)
        m_chosen.removeAll(id);
    rebuild();
}

void KhataSelectSheet::rebuild()
{
    auto *col = static_cast<QVBoxLayout *>(m_list->layout());
    while (QLayoutItem *item = col->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    m_checks.clear();
    const QString query = m_search->text().toLower();
    for (const Customer &c : m_candidates) {
        if (!query.isEmpty() && !c.name.toLower().contains(query) && !c.phone.contains(query))
            continue;
        const bool on = m_chosen.contains(c.id);
        auto *row = new QFrame;
        row->setObjectName(QStringLiteral("candidateRow"));
        row->setStyleSheet(on ? QStringLiteral("QFrame#candidateRow { background: #EFF6FF; border: 1.5px solid #2563EB; border-radius: 12px; }")
                              : QStringLiteral("QFrame#candidateRow { background: white; border: 1px solid #E5E7EB; border-radius: 12px; }"));
        auto *r = new QHBoxLayout(row);
        r->setContentsMargins(12, 8, 12, 8);
        r->setSpacing(12);
        auto *circle = text(AppAvatar::initialOf(c.name),
                            QStringLiteral("font-weight: 700; color: #2563EB; font-size: 16px;"));
        circle->setFixedSize(40, 40);
        circle->setAlignment(Qt::AlignCenter);
        circle->setStyleSheet(circle->styleSheet() + QStringLiteral(" background: rgba(37,99,235,0.1); border-radius: 20px;"));
        r->addWidget(circle);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(text(c.name, QStringLiteral("font-size: 15px; color: #1F2937;%1").arg(on ? QStringLiteral(" font-weight: 700;") : QString())));
        texts->addWidget(text(c.phone.isEmpty() ? c.address : c.phone, QStringLiteral("font-size: 13px; color: #6B7280;")));
        r->addLayout(texts, 1);
        auto *check = new QCheckBox;
        check->setChecked(on);
        const QString id = c.id;
        connect(check, &QCheckBox::toggled, this, [this, id](bool v) {
            QTimer::singleShot(0, this, [this, id, v] { setChosen(id, v); });
        });
        m_checks.insert(id, check);
        r->addWidget(check);
        ListParts::toggleOnTap(row, check);
        col->addWidget(row);
        row->show();
    }
    if (m_checks.isEmpty()) {
        auto *empty = new QWidget;
        auto *e = new QVBoxLayout(empty);
        e->setAlignment(Qt::AlignCenter);
        e->addWidget(glyph(QStringLiteral("search_off"), QColor(0x9C, 0xA3, 0xAF), 48), 0, Qt::AlignHCenter);
        QLabel *none = text(QStringLiteral("No customers found"), QStringLiteral("color: #9CA3AF; font-size: 15px;"));
        none->setObjectName(QStringLiteral("noCandidates"));
        e->addWidget(none, 0, Qt::AlignHCenter);
        col->addWidget(empty);
    }
    col->addStretch();
    m_list->adjustSize();
    m_add->setText(QStringLiteral("Add Selected (%1)").arg(m_chosen.size()));
    m_add->setEnabled(!m_chosen.isEmpty());
}

// ---- Screen ----

KhataScreen::KhataScreen(QWidget *parent) : PageScaffold(QStringLiteral("Khata"), parent)
{
    setObjectName(QStringLiteral("khataScreen"));
    if (AppProviders *tree = AppProviders::current()) {
        m_transactions = tree->get<TransactionProvider>();
        m_customers = tree->get<CustomerProvider>();
        m_profile = tree->get<ProfileProvider>();
    }
    buildPage();
    if (m_transactions)
        connect(m_transactions, &StateHolder::changed, this, [this] {
            m_figuresStale = true;
            redraw();
        });
    if (m_customers)
        connect(m_customers, &StateHolder::changed, this, [this] {
            m_customersChecked = false;
            redraw();
        });
    redraw();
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

QStringList KhataScreen::periodLabels(const std::optional<Khata::Range> &range)
{
    return {QStringLiteral("All Time"), QStringLiteral("Today"), QStringLiteral("This Week"), QStringLiteral("This Month"),
            QStringLiteral("This Year"), Khata::customRangeLabel(range, QStringLiteral("MMMd"), QStringLiteral("–"))};
}

std::optional<QDateTime> KhataScreen::_from() const { return Khata::periodFrom(_period, Clock::now(), _customRange); }
std::optional<QDateTime> KhataScreen::_to() const { return Khata::periodTo(_period, Clock::now(), _customRange); }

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

std::optional<QDateTime> KhataScreen::lastActivityOf(const QString &customerId) const
{
    if (auto it = m_figures.constFind(customerId); it != m_figures.constEnd())
        return Dates::parseIso(it->lastDate);
    return std::nullopt;
}

int KhataScreen::rowOf(const QString &name) const
{
    for (int k = 0; k < m_model->rowCount(); ++k) {
        if (m_model->at(k).name == name)
            return k;
    }
    return -1;
}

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
    connect(m_list, &CardListView::reloadRequested, this, [this] {
        m_khataCustomers.reset();
        m_figuresStale = true;
        redraw();
    });
    connect(m_list, &CardListView::tapped, this, [this](const QModelIndex &index) { onTapped(index.row()); });
    connect(m_list, &CardListView::longPressed, this,
            [this](const QModelIndex &index) { setSelected(m_model->at(index.row()).id, true); });
    connect(m_list, &CardListView::zoneClicked, this, [this](const QModelIndex &index, const QString &zone, const QRect &at) {
        if (zone == QLatin1String("check"))
            toggleSelected(m_model->at(index.row()).id);
        else
            openCardMenu(index.row(), at);
    });
}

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

QWidget *KhataScreen::buildFilterPanel()
{
    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("filterPanel"));
    panel->setStyleSheet(QStringLiteral("QFrame#filterPanel { background: white; border: 1px solid #E5E7EB; border-radius: 16px; }"));
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    m_search = new SearchField(QStringLiteral("Search by name or phone..."));
    connect(m_search, &QLineEdit::textChanged, this, &KhataScreen::redraw);
    row->addWidget(m_search, 1);
    m_periodCombo = new QComboBox;
    m_periodCombo->setObjectName(QStringLiteral("periodCombo"));
    m_periodCombo->setToolTip(QStringLiteral("Period"));
    m_periodCombo->setMinimumWidth(170);
    m_periodCombo->addItems(periodLabels(_customRange));
    connect(m_periodCombo, &QComboBox::activated, this, [this](int index) {
        if (index == int(Khata::Period::custom))
            Async::startDetached(_pickRange(), QStringLiteral("Error picking range"));
        else
            setPeriod(Khata::Period(index));
    });
    row->addWidget(m_periodCombo);

    auto menuButton = [&](const QString &icon, const QString &tip) {
        auto *b = new QToolButton;
        b->setToolTip(tip);
        b->setIcon(Icons::icon(icon, QColor(0x37, 0x41, 0x51), 22));
        b->setFixedSize(40, 40);
        b->setAutoRaise(true);
        b->setCursor(Qt::PointingHandCursor);
        row->addWidget(b);
        return b;
    };
    m_sortButton = menuButton(QStringLiteral("sort"), QStringLiteral("Sort"));
    m_sortMenu = new QMenu(this);
    const QStringList labels = sortLabels();
    for (int i = 0; i < labels.size(); ++i) {
        QAction *a = m_sortMenu->addAction(labels[i]);
        a->setCheckable(true);
        a->setData(i);
        connect(a, &QAction::triggered, this, [this, i] { setSort(KhataSort(i)); });
    }
    connect(m_sortButton, &QToolButton::clicked, this,
            [this] { m_sortMenu->popup(m_sortButton->mapToGlobal(QPoint(0, m_sortButton->height()))); });
    m_layoutButton = menuButton(QStringLiteral("grid_view"), QStringLiteral("View Layout"));
    m_layoutMenu = new QMenu(this);
    for (const auto &[label, value] : {std::pair{QStringLiteral("List View"), QStringLiteral("compact")},
                                       std::pair{QStringLiteral("Grid View"), QStringLiteral("comfortable")}}) {
        QAction *a = m_layoutMenu->addAction(label);
        a->setCheckable(true);
        a->setData(value);
        const bool compact = value == QLatin1String("compact");
        connect(a, &QAction::triggered, this, [this, compact] { setCompactView(compact); });
    }
    connect(m_layoutButton, &QToolButton::clicked, this,
            [this] { m_layoutMenu->popup(m_layoutButton->mapToGlobal(QPoint(0, m_layoutButton->height()))); });
    return panel;
}

QWidget *KhataScreen::buildSummary()
{
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    for (const auto &[title, icon] : {std::pair{QStringLiteral("Total Given"), QStringLiteral("arrow_upward")},
                                      std::pair{QStringLiteral("Total Received"), QStringLiteral("arrow_downward")},
                                      std::pair{QStringLiteral("Net Balance"), QStringLiteral("account_balance_wallet")}}) {
        auto *card = new QFrame;
        card->setObjectName(QStringLiteral("summaryCard"));
        auto *r = new QHBoxLayout(card);
        r->setContentsMargins(16, 14, 16, 14);
        r->setSpacing(14);
        auto *iconLabel = new QLabel;
        iconLabel->setFixedSize(48, 48);
        iconLabel->setAlignment(Qt::AlignCenter);
        iconLabel->setObjectName(icon);
        r->addWidget(iconLabel);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel *heading = text(title, QStringLiteral("color: #6B7280; font-size: 13px; font-weight: 600;"));
        m_labels.insert(title + QStringLiteral(" title"), heading);
        texts->addWidget(heading);
        QLabel *amount = text(QString(), QString());
        m_labels.insert(title, amount);
        texts->addWidget(amount);
        QLabel *caption = text(title == QLatin1String("Total Given")      ? QStringLiteral("Debit amount")
                               : title == QLatin1String("Total Received") ? QStringLiteral("Credit amount")
                                                                          : QString(),
                               QStringLiteral("color: #9CA3AF; font-size: 12px;"));
        m_labels.insert(title + QStringLiteral(" caption"), caption);
        texts->addWidget(caption);
        r->addLayout(texts, 1);
        row->addWidget(card, 1);
        const QColor c = title == QLatin1String("Total Given") ? kRed : title == QLatin1String("Total Received") ? kGreen : kRed;
        card->setStyleSheet(QStringLiteral("QFrame#summaryCard { background: %1; border: 1px solid %2; border-radius: 16px; }")
                                .arg(rgba(c, 0.06), rgba(c, 0.2)));
        iconLabel->setPixmap(Icons::icon(icon, c, 24).pixmap(24, 24));
        iconLabel->setStyleSheet(QStringLiteral("background: %1; border-radius: 24px;").arg(rgba(c, 0.12)));
        amount->setStyleSheet(QStringLiteral("color: %1; font-size: 22px; font-weight: 700; background: transparent; border: none;").arg(hex(c)));
        if (title == QLatin1String("Net Balance"))
            m_netIcon = iconLabel;
    }
    return box;
}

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
        TransactionProvider::PeriodFigures figures = from || to ? m_transactions->periodFigures(from, to) : whole;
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
    const QDateTime local = when.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    return ((((qint64(d.year()) * 100 + d.month()) * 100 + d.day()) * 100 + t.hour()) * 100 + t.minute()) * 100000
        + t.second() * 1000 + t.msec();
}

qint64 wallClockKey(const QString &stored)
{
    // The stored form is read digit by digit; any other text is parsed.
    static constexpr int kDigits[] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18, 20, 21, 22};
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
    return parsed ? wallClockKey(*parsed) : std::numeric_limits<qint64>::min();
}
} // namespace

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
        if (written.isEmpty() || written != m_customersRead) {
            m_khataCustomers.reset();
            m_figuresStale = true;
        }
        m_customersRead = written;
    }
    m_customersChecked = true;
    bool keysStale = false;
    if (!m_khataCustomers) {
        m_khataCustomers.emplace();
        m_khataNames.clear();
        try {
            *m_khataCustomers = DatabaseHelper::instance().getKhataCustomerKeys();
        } catch (const std::exception &e) {
            Log::error(QStringLiteral("Error loading khata customers"), e);
        }
        for (const DatabaseHelper::KhataCustomerKey &c : std::as_const(*m_khataCustomers))
            m_khataNames.append(c.name.toLower());
        keysStale = true;
    }
    // The figures follow the entries and the period; a keystroke, an order or a selection
    // only filters and sorts what they give.
    if (m_figuresStale) {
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
        if (!query.isEmpty() && !m_khataNames.at(k).contains(query) && !c.phone.contains(query))
            continue;
        Keyed key{k, {}, {}, 0};
        if (byDate)
            key.date = m_dateKeys.at(k);
        else if (byName)
            key.name = m_khataNames.at(k);
        else
            key.balance = balanceOf(c.id);
        keyed.push_back(std::move(key));
    }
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
    m_labels.value(QStringLiteral("Total Given title"))
        ->setText(periodName.isEmpty() ? QStringLiteral("Total Given") : periodName + QStringLiteral(": given"));
    m_labels.value(QStringLiteral("Total Received title"))
        ->setText(periodName.isEmpty() ? QStringLiteral("Total Received") : periodName + QStringLiteral(": received"));
    m_labels.value(QStringLiteral("Total Given"))->setText(Money::screen(m_totals.given));
    m_labels.value(QStringLiteral("Total Received"))->setText(Money::screen(m_totals.got));
    const double net = m_wholeTotals.balance();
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
    if (m_layoutIconCompact != int(_compactView)) {
        m_layoutIconCompact = int(_compactView);
        m_layoutButton->setIcon(Icons::icon(_compactView ? QStringLiteral("view_list") : QStringLiteral("grid_view"),
                                            QColor(0x37, 0x41, 0x51), 22));
    }
    m_periodCombo->setItemText(int(Khata::Period::custom), periodLabels(_customRange).value(int(Khata::Period::custom)));
    m_periodCombo->setCurrentIndex(int(_period));

    m_model->refresh();
    placeCards();
    emit redrawn();
}

void KhataScreen::placeCards()
{
    // The fewest equal columns whose width stays within the maximum, 20 apart.
    const int maxWidth = _compactView ? 1200 : 450;
    const int gap = 20;
    const int width = std::max(1, this->width() - 48);
    const int columns = std::max(1, int(std::ceil(double(width + gap) / double(maxWidth + gap))));
    // setGrid lays the cards out again; what they show may have changed too.
    m_list->setGrid(columns, _compactView ? 8.0 : 2.5);
    m_list->listView()->viewport()->update();
}

void KhataScreen::onTapped(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    const Customer c = m_model->at(row);
    if (isSelectionMode())
        toggleSelected(c.id);
    else
        openLedger(c);
}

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
    connect(menu, &QMenu::aboutToHide, this, [this] {
        m_menuFor.clear();
        m_list->listView()->viewport()->update();
    });
    m_menu = menu;
    m_list->listView()->viewport()->update();
    menu->popup(m_list->listView()->viewport()->mapToGlobal(at.bottomLeft()));
}

void KhataScreen::resizeEvent(QResizeEvent *e)
{
    PageScaffold::resizeEvent(e);
    placeCards();
}

void KhataScreen::setPeriod(Khata::Period period)
{
    _period = period;
    m_figuresStale = true;
    redraw();
}

QCoro::Task<void> KhataScreen::_pickRange()
{
    QPointer<KhataScreen> self(this);
    const std::optional<Khata::Range> picked = co_await KhataLook::pickCustomRange(this, _customRange);
    if (!self)
        co_return;
    if (!picked) {
        // The drop-down goes back to the period in force.
        m_periodCombo->setCurrentIndex(int(_period));
        co_return;
    }
    _customRange = picked;
    _period = Khata::Period::custom;
    m_figuresStale = true;
    redraw();
}

void KhataScreen::setSort(KhataSort sort)
{
    _sort = sort;
    redraw();
}

void KhataScreen::setCompactView(bool compact)
{
    _compactView = compact;
    redraw();
}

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
    _selectedIds.clear();
    refreshAppBar();
    redraw();
}

void KhataScreen::openLedger(const Customer &customer)
{
    if (Navigator *nav = Navigator::of(this))
        nav->push(new CustomerKhataDetailScreen(customer));
}

QCoro::Task<void> KhataScreen::_reminder(Customer customer)
{
    QPointer<KhataScreen> self(this);
    try {
        if (!m_transactions)
            throw AppError(QStringLiteral("The khata is not available"));
        // A reminder asks for all the customer owes, not the chosen period's part.
        const double balance = m_transactions->wholeBalance(customer.id);
        const QString path = co_await KhataLook::reminderImage(m_profile.data(), customer, balance);
        if (self && SavedFile::open(this, path))
            SnackBar::show(this, QStringLiteral("Opening image..."), SnackBar::Kind::Neutral, 4000);
    } catch (const std::exception &e) {
        if (self)
            SnackBar::show(this, QStringLiteral("Error: ") + AppError::textOf(e), SnackBar::Kind::Error);
    }
}

QCoro::Task<void> KhataScreen::_deleteOne(Customer customer)
{
    QPointer<KhataScreen> self(this);
    const QString prompt = KhataLook::deletePrompt(QStringLiteral("Delete %1? This cannot be undone.").arg(customer.name),
                                                   {customer.id}, customer.name);
    const bool yes = co_await Dialogs::confirm(this, QStringLiteral("Delete Customer"), prompt, QStringLiteral("Delete"),
                                               QStringLiteral("Cancel"), true);
    if (!yes || !self || !m_customers)
        co_return;
    try {
        m_customers->deleteCustomer(customer.id);
    } catch (const std::exception &e) {
        SnackBar::showError(this, QStringLiteral("Error deleting customer"), AppError::textOf(e));
        co_return;
    }
    _selectedIds.removeAll(customer.id);
    // The deleted customer's entries leave the summary at once.
    m_figuresStale = true;
    redraw();
    if (self)
        SnackBar::show(this, QStringLiteral("Deleted ") + customer.name);
}

QCoro::Task<void> KhataScreen::_deleteSelected()
{
    QPointer<KhataScreen> self(this);
    // Only what the search shows is deleted: a hidden customer is never removed unseen.
    QStringList ids;
    const QStringList visible = visibleIds();
    for (const QString &id : _selectedIds)
        if (visible.contains(id))
            ids << id;
    if (ids.isEmpty()) {
        SnackBar::show(this, QStringLiteral("No selected customer is shown"));
        co_return;
    }
    const QString prompt =
        KhataLook::deletePrompt(QStringLiteral("Delete %1 selected customers? This cannot be undone.").arg(ids.size()), ids);
    const bool yes = co_await Dialogs::confirm(this, QStringLiteral("Delete Selected"), prompt, QStringLiteral("Delete"),
                                               QStringLiteral("Cancel"), true);
    if (!yes || !self || !m_customers)
        co_return;
    const RecordSave::DeleteOutcome<QString> outcome = m_customers->deleteCustomers(ids);
    if (!self)
        co_return;
    // What failed stays selected.
    _selectedIds = outcome.failed;
    refreshAppBar();
    m_figuresStale = true;
    redraw();
    if (outcome.failed.isEmpty())
        SnackBar::show(this, QStringLiteral("Deleted selected customers"), SnackBar::Kind::Neutral, 4000);
    else
        SnackBar::show(this, outcome.failureText(QStringLiteral("customers")), SnackBar::Kind::Error);
}

QCoro::Task<void> KhataScreen::_openAddCustomerAction()
{
    QPointer<KhataScreen> self(this);
    auto *sheet = new QFrame;
    sheet->setObjectName(QStringLiteral("addToKhataSheet"));
    sheet->setStyleSheet(QStringLiteral("QFrame#addToKhataSheet { background: white; border-top-left-radius: 24px;"
                                        " border-top-right-radius: 24px; }"));
    auto *col = new QVBoxLayout(sheet);
    col->setContentsMargins(24, 20, 24, 28);
    col->setSpacing(16);
    auto *head = new QHBoxLayout;
    head->addWidget(glyph(QStringLiteral("group_add"), kBlue, 26));
    head->addWidget(text(QStringLiteral("Add to Khata"), QStringLiteral("font-size: 20px; font-weight: 700; color: #1F2937;")), 1);
    col->addLayout(head);
    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(16);
    auto *overlay = new Overlay(this, sheet, Overlay::Placement::Bottom);
    overlay->setMaxContentWidth(560);
    int index = 0;
    for (const auto &[icon, title, sub] : {std::tuple{QStringLiteral("list"), QStringLiteral("Select from list"), QStringLiteral("Pick existing customer")},
                                           std::tuple{QStringLiteral("person_add"), QStringLiteral("Add new"), QStringLiteral("Create a new customer")}}) {
        auto *tile = new QPushButton;
        tile->setObjectName(index == 0 ? QStringLiteral("selectFromList") : QStringLiteral("addNew"));
        tile->setMinimumHeight(120);
        tile->setCursor(Qt::PointingHandCursor);
        tile->setStyleSheet(QStringLiteral("QPushButton { background: #F8FAFF; border: 1px solid #DBEAFE; border-radius: 16px; }"
                                           "QPushButton:hover { background: #EFF6FF; border-color: #93C5FD; }"));
        auto *t = new QVBoxLayout(tile);
        t->setAlignment(Qt::AlignCenter);
        t->addWidget(glyph(icon, kBlue, 32), 0, Qt::AlignHCenter);
        t->addWidget(text(title, QStringLiteral("font-size: 15px; font-weight: 700; color: #1F2937;")), 0, Qt::AlignHCenter);
        t->addWidget(text(sub, QStringLiteral("font-size: 12px; color: #6B7280;")), 0, Qt::AlignHCenter);
        const int choice = index++;
        connect(tile, &QPushButton::clicked, overlay, [overlay, choice] { overlay->finish(choice); });
        tiles->addWidget(tile, 1);
    }
    col->addLayout(tiles);
    const QVariant choice = co_await Overlay::run(overlay);
    if (!self || !choice.isValid())
        co_return;
    if (choice.toInt() == 0)
        co_await _selectCustomerDialog();
    else
        co_await _openCustomerDialog(std::nullopt);
}

QCoro::Task<void> KhataScreen::_selectCustomerDialog()
{
    QPointer<KhataScreen> self(this);
    QList<Customer> candidates;
    for (const Customer &c : storedCustomers())
        if (!c.inKhata)
            candidates << c;
    auto *sheet = new KhataSelectSheet(candidates);
    auto *overlay = new Overlay(this, sheet, Overlay::Placement::Bottom);
    overlay->setMaxContentWidth(640);
    if (QWidget *win = window())
        sheet->setSheetHeight(int(win->height() * 0.7));
    connect(sheet, &KhataSelectSheet::closeRequested, overlay, [overlay] { overlay->finish(); });
    // The sheet closes only once its customers are in the khata; a refused write leaves it open
    // with the choice made, says why, and puts none of them in.
    QPointer<CustomerProvider> customers = m_customers;
    connect(sheet, &KhataSelectSheet::addRequested, overlay, [self, overlay, customers](const QStringList &ids) {
        try {
            if (!customers)
                throw AppError(QStringLiteral("The customer list is not available"));
            RecordSave::run([&] {
                for (const QString &id : ids)
                    customers->addToKhata(id);
            });
        } catch (const std::exception &e) {
            Log::error(QStringLiteral("Error adding customers to the khata"), e);
            SnackBar::showError(overlay, QStringLiteral("Error adding to khata"), AppError::textOf(e));
            return;
        }
        if (self)
            self->setSort(KhataSort::dateDesc);
        overlay->finish(ids);
    });
    co_await Overlay::run(overlay);
}

QCoro::Task<void> KhataScreen::_openCustomerDialog(std::optional<Customer> editing)
{
    QPointer<KhataScreen> self(this);
    QPointer<CustomerProvider> customers = m_customers;
    auto submit = [self, customers, editing](KhataCustomerDialog::Values v) -> QCoro::Task<void> {
        if (!customers)
            throw AppError(QStringLiteral("No customer store"));
        if (!editing) {
            CustomerProvider::NewCustomer n;
            n.name = v.name;
            n.phone = v.phone;
            n.address = v.address;
            n.type = v.type;
            n.inKhata = true;
            n.fathersName = v.fathersName;
            n.className = v.className;
            n.rollNo = v.rollNo;
            n.section = v.section;
            n.registrationNo = v.registrationNo;
            n.localPhotoPath = v.photoPath && !v.photoPath->isEmpty() ? v.photoPath : std::nullopt;
            customers->addCustomer(n);
            if (self)
                self->setSort(KhataSort::dateDesc);
        } else {
            Customer edited = editing->copyWith(v.changes());
            // None keeps the stored photo, the empty text removes it, a path replaces it.
            edited.localPhotoPath = v.photoPath;
            if (!customers->updateCustomer(edited))
                throw AppError(QStringLiteral("This customer no longer exists"));
        }
        co_return;
    };
    co_await KhataCustomerDialog::open(this, KhataCustomerDialog::Form::list, editing, submit);
}
