/*
 * Shows the saved business invoices as painted cards and lets the user search, sort, filter, open,
 * edit and delete them. The criteria live in the provider; the paged model reads cards from the
 * database with them, and the query of the last read is kept to tell new criteria from changed
 * records. The selection is a list of ids held by the screen: the delegate reads it while
 * painting, and refreshChrome() brings the bar, the chips and the empty text in line with it.
 * Coroutines that use the screen after a wait hold a QPointer to it, because it may be gone when
 * they resume.
 */
#include "screens/business/business_invoice_list_screen.h"

#include "platform/async.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "providers/app_providers.h"
#include "providers/business_invoice_provider.h"
#include "providers/customer_provider.h"
#include "providers/invoice_provider.h"
#include "providers/item_provider.h"
#include "screens/business/business_invoice_preview_screen.h"
#include "screens/business/business_template_form_screen.h"
#include "services/billing/business_invoice_math.h"
#include "services/storage/database_helper.h"
#include "services/sync/number_clashes.h"
#include "services/sync/sync_service.h"
#include "widgets/card_list_view.h"
#include "widgets/card_painter.h"
#include "widgets/chips.h"
#include "widgets/dialogs.h"
#include "widgets/icons.h"
#include "widgets/menus.h"
#include "widgets/navigator.h"
#include "widgets/overlay.h"
#include "widgets/search_field.h"
#include "widgets/snack_bar.h"
#include "widgets/palette.h"
#include "services/sync/delete_sights.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Stands for "no filter" in both filter lists. refreshChrome() compares it with the provider's
// filter values, so the text must equal the one the provider holds for an unset filter.
const QString kAll = QStringLiteral("All");
// The sort order that counts as unchanged: with any other one, refreshChrome() shows the Reset
// button.
const QString kNewest = QStringLiteral("Date (Newest)");
using Palette::kBlue;
const QColor kDarkRed(0x99, 0x1B, 0x1B);
using Palette::kGrey;
const QColor kInk(0x11, 0x18, 0x27);

// Gives a faint version of a chip's own text colour for its background: alpha 30 of 255 is about
// 12 percent opacity.
QColor tintOf(const QColor &c, int alpha = 30)
{
    QColor t = c;
    t.setAlpha(alpha);
    return t;
}

// The card of one invoice: number badge and grand total (and the menu button), a rule, the
// customer and the date, and the three chips. Selected cards turn light red with dark red accents.
class BusinessInvoiceDelegate : public CardDelegate {
public:
    // The selection, the number text and the duplicate marks are asked of the screen at each
    // paint, so the delegate keeps no copy that could go stale.
    explicit BusinessInvoiceDelegate(BusinessInvoiceListScreen *screen) : m_screen(screen) {}

    static constexpr int kPad = 14;
    static constexpr int kTopRow = 30;

    // The sum of the vertical steps in paintCard(), 155 in all: 10 above, the top row of 30, 17
    // around the rule (8 before and 9 after), 52 for the customer, a gap of 10, 24 for the chips
    // and 12 below. A step changed there must be changed here too, or the chips run out of the
    // card.
    int cardHeight(const QModelIndex &, int) const override { return 10 + kTopRow + 17 + 52 + 10 + 24 + 12; }

    QRect zoneRect(const QRect &card, const QModelIndex &, const QString &zone) const override
    {
        // While cards are being selected there is no menu button. The empty rectangle contains no
        // point, so zoneAt() finds no zone and a press there counts as one on the card.
        if (zone != QLatin1String("more") || m_screen->selectionCount() > 0)
            return {};
        // The 6 moves the square a little into the right padding, which brings the smaller icon
        // inside it closer to the edge of the contents. With card.right() at 799 it covers x 763
        // to 790, while the contents end at 785.
        return {card.right() - kPad - 28 + 6, card.top() + 10 + 1, 28, 28};
    }

    QString zoneAt(const QRect &card, const QModelIndex &index, const QPoint &pos) const override
    {
        // Hit testing uses the rectangle that paintCard() draws the icon in, so the two cannot
        // drift apart.
        return zoneRect(card, index, QStringLiteral("more")).contains(pos) ? QStringLiteral("more") : QString();
    }

    void paintCard(QPainter *p, const QRect &card, const QModelIndex &index, bool hovered) const override
    {
        const BusinessInvoiceListScreen::Card &record = BusinessInvoiceListScreen::Model::recordOf(index);
        const InvoiceTemplate &inv = record.invoice;
        const bool selectionMode = m_screen->selectionCount() > 0;
        const bool selected = m_screen->isSelected(inv.id.value_or(-1));
        const QColor accent = selected ? kDarkRed : kBlue;
        if (selected) {
            CardPainter::card(p, card.adjusted(1, 1, -1, -1), 12, QColor(0xFE, 0xF2, 0xF2), Qt::transparent, false);
            p->save();
            // A 2 px pen is centred on its path, so a path 1 px inside the card keeps the whole
            // stroke within it. The card itself is drawn above with a transparent border to leave
            // the outline to this step.
            p->setPen(QPen(QColor(0xDC, 0x26, 0x26), 2));
            p->setBrush(Qt::NoBrush);
            p->drawRoundedRect(QRectF(card).adjusted(1, 1, -1, -1), 12, 12);
            p->restore();
        } else {
            CardPainter::card(p, card, 12, Qt::white, hovered ? QColor(0x93, 0xC5, 0xFD) : QColor(0xBF, 0xDB, 0xFE),
                              false);
        }
        const QRect inner = card.adjusted(kPad, 10, -kPad, -12);
        // Top row.
        int x = inner.left();
        const int rowMid = inner.top() + kTopRow / 2;
        // The selection mark takes 22 px and a gap of 8, and moves the number badge 30 px to the
        // right. It is shown on unselected cards too, so the badges stay aligned down the list.
        if (selectionMode) {
            CardPainter::icon(p, QRect(x, rowMid - 11, 22, 22),
                              selected ? QStringLiteral("check_circle") : QStringLiteral("radio_button_unchecked"),
                              selected ? accent : QColor(0x9C, 0xA3, 0xAF), 22);
            x += 30;
        }
        const QString number = m_screen->cardNumber(inv);
        // A repeated number is drawn in red even on a selected card, so the warning is not lost
        // among the dark red accents.
        const QColor numberAccent = m_screen->isDuplicateNumber(inv.invoiceNo) ? Palette::kRed : accent;
        const QSize badge = CardPainter::chipSize(number, 13, QFont::Bold);
        int right = inner.right();
        if (!selectionMode) {
            CardPainter::icon(p, zoneRect(card, index, QStringLiteral("more")), QStringLiteral("more_vert"), kGrey, 20);
            // Keeps the amount clear of the menu button: its 28 px and a gap of 4. In selection
            // mode the amount may use the full width.
            right -= 28 + 4;
        }
        const QString amount = QStringLiteral("₹") + inv.grandTotal;
        // The amount gets at most half of the row, so a long one cannot push out the number. With
        // x at 14 and right at 753 the limit is 369 px, and an amount 120 px wide takes just its
        // 120.
        const int amountWidth = std::min(CardPainter::textWidth(amount, 18, QFont::ExtraBold), (right - x) / 2);
        CardPainter::text(p, QRect(right - amountWidth, inner.top(), amountWidth, kTopRow), amount, 18, QFont::ExtraBold,
                          accent, Qt::AlignRight | Qt::AlignVCenter);
        // The badge gets what the amount leaves, less a gap of 12: in a row from 14 to 753 with an
        // amount of 120 px that is 607 px.
        const int badgeWidth = std::min(badge.width(), right - amountWidth - 12 - x);
        p->save();
        // chip() is given no width limit, so the clip cuts off a number too long for its place.
        // The clip must be undone before the rule is drawn, or it would hide most of the rest of
        // the card.
        p->setClipRect(QRect(x, inner.top(), badgeWidth, kTopRow));
        CardPainter::chip(p, QPoint(x, rowMid - badge.height() / 2), number, tintOf(numberAccent), numberAccent, 13,
                          QFont::Bold,
                          QMargins(8, 2, 8, 2), 8);
        p->restore();
        // The rule.
        const int ruleY = inner.top() + kTopRow + 8;
        p->save();
        p->setPen(QColor(0xE5, 0xE7, 0xEB));
        p->drawLine(inner.left(), ruleY, inner.right(), ruleY);
        p->restore();
        // Customer and date.
        const int midTop = ruleY + 9;
        const QRect avatar(inner.left(), midTop + 2, 48, 48);
        CardPainter::avatar(p, avatar, inv.customerName, picture(inv), QColor(0x25, 0x63, 0xEB, 26),
                            QColor(0x25, 0x63, 0xEB), 14);
        const int captionH = CardPainter::lineHeight(10, QFont::DemiBold);
        const int lineH = CardPainter::lineHeight(13, QFont::Bold);
        const QString date = inv.date;
        // The date column is as wide as the wider of its caption and its text, and the customer's
        // texts get all the width left between it and the avatar.
        const int dateWidth = std::max(CardPainter::textWidth(date, 13), CardPainter::textWidth(QStringLiteral("DATE"), 10));
        const QRect when(inner.right() - dateWidth, midTop, dateWidth, 52);
        CardPainter::text(p, QRect(when.left(), midTop + 2, when.width(), captionH), QStringLiteral("DATE"), 10,
                          QFont::DemiBold, kGrey, Qt::AlignRight | Qt::AlignVCenter);
        CardPainter::text(p, QRect(when.left(), midTop + 3 + captionH, when.width(), lineH), date, 13, QFont::Normal,
                          kInk, Qt::AlignRight | Qt::AlignVCenter);
        const int whoLeft = avatar.right() + 12;
        const QRect who(whoLeft, midTop, when.left() - 12 - whoLeft, 52);
        CardPainter::text(p, QRect(who.left(), midTop + 2, who.width(), captionH), QStringLiteral("CUSTOMER"), 10,
                          QFont::DemiBold, kGrey);
        CardPainter::text(p, QRect(who.left(), midTop + 3 + captionH, who.width(), lineH), inv.customerName, 13,
                          QFont::Bold, kInk);
        // The card's height does not depend on the mobile number; without one its line just stays
        // blank.
        if (!inv.customerMobile.isEmpty())
            CardPainter::text(p, QRect(who.left(), midTop + 4 + captionH + lineH, who.width(), lineH),
                              inv.customerMobile, 13, QFont::Normal, QColor(0x37, 0x41, 0x51));
        // Chips, spread across the card.
        const QStringList chips = BusinessInvoiceListScreen::chipTexts(record);
        // The colours go by position and must keep the order of chipTexts(): payment mode orange,
        // item count green, invoice type blue. On a selected card all three take the dark red
        // accent.
        const QColor colours[3] = {selected ? accent : QColor(0xEA, 0x58, 0x0C), selected ? accent : QColor(0x16, 0xA3, 0x4A),
                                   accent};
        const int chipTop = midTop + 52 + 10;
        // The same padding goes to chipSize() and chip(), because the middle and right chips are
        // placed by their measured widths.
        const QMargins pad(10, 3, 10, 3);
        const QSize first = CardPainter::chipSize(chips.at(0), 11, QFont::DemiBold, pad);
        const QSize second = CardPainter::chipSize(chips.at(1), 11, QFont::DemiBold, pad);
        const QSize third = CardPainter::chipSize(chips.at(2), 11, QFont::DemiBold, pad);
        CardPainter::chip(p, QPoint(inner.left(), chipTop), chips.at(0), tintOf(colours[0]), colours[0], 11,
                          QFont::DemiBold, pad, 10);
        // Centred on the card itself, not between its neighbours, so the counts line up from card
        // to card whatever the other two texts are.
        CardPainter::chip(p, QPoint(inner.center().x() - second.width() / 2, chipTop), chips.at(1), tintOf(colours[1]),
                          colours[1], 11, QFont::DemiBold, pad, 10);
        // QRect::right() is the last pixel inside, hence the 1: with inner.right() at 785 a chip
        // 100 px wide starts at 686 and ends exactly at 785.
        CardPainter::chip(p, QPoint(inner.right() - third.width() + 1, chipTop), chips.at(2), tintOf(colours[2]),
                          colours[2], 11, QFont::DemiBold, pad, 10);
        Q_UNUSED(first);
    }

private:
    // Prefers the picture stored on this device and turns to the network one when there is no
    // local path or the file gives no image. With neither it returns a null image, and the avatar
    // has only the customer's name to go by.
    QImage picture(const InvoiceTemplate &inv) const
    {
        if (inv.localCustomerPhotoPath && !inv.localCustomerPhotoPath->isEmpty()) {
            const QImage local = CardPainter::localPicture(*inv.localCustomerPhotoPath, 48);
            if (!local.isNull())
                return local;
        }
        if (inv.customerPhotoUrl && !inv.customerPhotoUrl->isEmpty())
            return CardPainter::networkPicture(*inv.customerPhotoUrl, 48, m_screen->listView()->listView()->viewport());
        return {};
    }

    BusinessInvoiceListScreen *m_screen;
};

} // namespace

// ---- Screen ----

QStringList BusinessInvoiceListScreen::paymentModeFilters()
{
    return QStringList{kAll} + BusinessInvoiceMath::paymentModes();
}

QStringList BusinessInvoiceListScreen::invoiceTypeFilters()
{
    return {kAll, QStringLiteral("TAX INVOICE"), QStringLiteral("BILL OF SUPPLY"), QStringLiteral("CASH MEMO")};
}

// The label is also the sort value: _showSortDialog() passes the chosen text to the provider and
// ticks the label equal to sortBy(). Changing a text here therefore means changing it wherever the
// provider's sort value is read.
QStringList BusinessInvoiceListScreen::sortLabels()
{
    return {kNewest,
            QStringLiteral("Date (Oldest)"),
            QStringLiteral("Amount (High to Low)"),
            QStringLiteral("Amount (Low to High)"),
            QStringLiteral("Invoice No (Asc)"),
            QStringLiteral("Invoice No (Desc)")};
}

BusinessInvoiceListScreen::BusinessInvoiceListScreen(QWidget *parent)
    : PageScaffold(QStringLiteral("Saved Business Invoices"), parent)
{
    setObjectName(QStringLiteral("businessInvoiceList"));
    // Without a provider tree both pointers stay unset. The list then reads with a default query,
    // and search, sorting, filtering and deleting do nothing.
    if (AppProviders *tree = AppProviders::current()) {
        m_provider = tree->get<BusinessInvoiceProvider>();
        m_customers = tree->get<CustomerProvider>();
    }
    QToolButton *add = appBar()->addAction(QStringLiteral("add"), QStringLiteral("Create New"));
    connect(add, &QToolButton::clicked, this, [this] { Async::startDetached(_createNew(), QStringLiteral("Create New")); });
    QPushButton *fab = setFloatingButton(QStringLiteral("add"), QStringLiteral("Create New"), QStringLiteral("Create New"));
    connect(fab, &QPushButton::clicked, this, [this] { Async::startDetached(_createNew(), QStringLiteral("Create New")); });

    selectionBar()->setGradient(QColor(0x99, 0x1B, 0x1B), QColor(0x99, 0x1B, 0x1B));
    m_selectAll = selectionBar()->addAction(QStringLiteral("select_all"), QStringLiteral("Select All"));
    m_deleteSelected = selectionBar()->addAction(QStringLiteral("delete"), QStringLiteral("Delete Selected"));
    connect(m_selectAll, &QToolButton::clicked, this, &BusinessInvoiceListScreen::selectAllShown);
    connect(m_deleteSelected, &QToolButton::clicked, this,
            [this] { Async::startDetached(_confirmDeleteSelected(), QStringLiteral("Delete selected")); });
    connect(this, &PageScaffold::selectionCleared, this, &BusinessInvoiceListScreen::clearSelection);

    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 0);
    column->setSpacing(12);
    QWidget *panel = _buildSearchAndFilter();
    panel->setMaximumWidth(800);
    auto *panelRow = new QHBoxLayout;
    panelRow->addStretch(1);
    // With factors of 1, 100 and 1 the panel takes nearly all the width until it reaches its
    // maximum, and then the sides share the rest. In 1200 px it stops at 800 and is centred with
    // 200 on each side.
    panelRow->addWidget(panel, 100);
    panelRow->addStretch(1);
    column->addLayout(panelRow);

    m_model = new Model([](const Card &c) { return QString::number(c.invoice.id.value_or(-1)); }, 20, this);
    m_model->setFetch([this](int, const Card *after, int limit) {
        // Remembers the criteria of each read, so that onCriteriaOrRecordsChanged() can tell
        // whether the rows now in the model still belong to the current ones. The page continues
        // after the given card, or starts at the top when there is none.
        m_readQuery = currentQuery();
        return DatabaseHelper::instance().getBusinessInvoicePage(m_readQuery, after ? &after->invoice : nullptr, limit);
    });
    m_model->setReadByKeys(
        [](const QStringList &ids) { return DatabaseHelper::instance().getBusinessInvoiceCardsByKeys(ids); });
    m_list = new CardListView;
    m_list->setObjectName(QStringLiteral("businessInvoiceCards"));
    m_list->setDelegate(new BusinessInvoiceDelegate(this));
    m_list->setSpacing(12);
    m_list->setContentMargins(QMargins(0, 4, 0, 80));
    m_list->setMaxContentWidth(800);
    m_empty = new QLabel;
    m_empty->setObjectName(QStringLiteral("emptyState"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet(QStringLiteral("color: #6B7280; font-size: 15px; padding: 40px;"));
    m_list->setEmptyState(m_empty);
    m_list->setModel(m_model);
    column->addWidget(m_list, 1);
    setBodyWidget(page);

    connect(m_list, &CardListView::tapped, this, [this](const QModelIndex &index) { onTapped(index.row()); });
    // A long press is how a selection begins; once one exists, onTapped() makes plain taps add and
    // remove cards.
    connect(m_list, &CardListView::longPressed, this,
            [this](const QModelIndex &index) { addToSelection(m_model->at(index.row()).invoice.id.value_or(-1)); });
    connect(m_list, &CardListView::zoneClicked, this,
            [this](const QModelIndex &index, const QString &, const QRect &at) { openCardMenu(index.row(), at); });
    connect(m_model, &PagedListModel::loaded, this, &BusinessInvoiceListScreen::refreshChrome);
    connect(m_model, &PagedListModel::failed, this, [this](const QString &message) {
        SnackBar::showError(this, QStringLiteral("Error loading business invoices"), message);
    });
    // Changes in the holder and saves reported by the form both go through m_refreshCall, so the
    // model is not read from inside these handlers.
    if (m_provider)
        connect(m_provider, &StateHolder::changed, this, [this] { m_refreshCall.request(); });
    // A customer change only repaints the visible cards; no invoice is read again for it.
    if (m_customers)
        connect(m_customers, &StateHolder::changed, this, [this] { m_list->listView()->viewport()->update(); });
    m_model->reload();
    // Fills in the sort label and the chip states now, without waiting for the first page to load.
    refreshChrome();
}

void BusinessInvoiceListScreen::showEvent(QShowEvent *event)
{
    PageScaffold::showEvent(event);
    // The holder outlives this screen: a search left from an earlier visit must not filter
    // a list whose box is empty.
    if (m_provider && m_search && m_provider->searchQuery() != m_search->text())
        m_provider->updateSearchQuery(m_search->text());
    // A show event comes again each time the page returns to view, but only the first one starts a
    // sync.
    if (m_opened)
        return;
    m_opened = true;
    // The zero timer lets the page finish showing before the sync starts, and having the screen as
    // its context drops the call if the screen is destroyed first.
    QTimer::singleShot(0, this, [] { SyncService::instance().syncIfOnline(); });
}

QWidget *BusinessInvoiceListScreen::_buildSearchAndFilter()
{
    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("searchPanel"));
    panel->setStyleSheet(QStringLiteral("#searchPanel { background: white; border-radius: 12px; }"));
    auto *col = new QVBoxLayout(panel);
    col->setContentsMargins(12, 12, 12, 12);
    m_search = new SearchField(QStringLiteral("Search by customer, mobile, no..."));
    // Typing does not touch the model: the text goes to the provider, and its change signal then
    // asks for the list to be read again.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &t) {
        if (m_provider)
            m_provider->updateSearchQuery(t);
    });
    col->addWidget(m_search);
    auto *row = new QHBoxLayout;
    m_sortChip = new QPushButton;
    m_sortChip->setObjectName(QStringLiteral("sortChip"));
    m_sortChip->setIcon(Icons::icon(QStringLiteral("sort"), QColor(0x37, 0x41, 0x51), 18));
    m_filterChip = new QPushButton(QStringLiteral("Filter"));
    m_filterChip->setObjectName(QStringLiteral("filterChip"));
    m_filterChip->setIcon(Icons::icon(QStringLiteral("filter_list"), QColor(0x37, 0x41, 0x51), 18));
    // Chip-sized, so the chosen sort and filter read whole in a narrow window.
    for (QPushButton *chip : {m_sortChip, m_filterChip}) {
        chip->setProperty("chip", true);
        chip->setMinimumWidth(chip->fontMetrics().horizontalAdvance(QStringLiteral("Online Transfer")) + 64);
    }
    m_reset = new QToolButton;
    m_reset->setToolTip(QStringLiteral("Reset"));
    m_reset->setIcon(Icons::icon(QStringLiteral("refresh"), QColor(0xEF, 0x44, 0x44), 20));
    row->addWidget(m_sortChip, 1);
    row->addWidget(m_filterChip, 1);
    row->addWidget(m_reset);
    col->addLayout(row);
    connect(m_sortChip, &QPushButton::clicked, this, [this] { Async::startDetached(_showSortDialog(), QStringLiteral("Sort")); });
    connect(m_filterChip, &QPushButton::clicked, this,
            [this] { Async::startDetached(_showFilterDialog(), QStringLiteral("Filter")); });
    connect(m_reset, &QToolButton::clicked, this, &BusinessInvoiceListScreen::resetFilters);
    return panel;
}

// paintCard() takes these by position: payment mode, item count, type. The count comes from the
// card itself, since its invoice is read without lines: a count of 3 gives "3 Items".
QStringList BusinessInvoiceListScreen::chipTexts(const Card &card)
{
    return {card.invoice.paymentMode.value_or(QStringLiteral("N/A")),
            QString::number(card.lineCount) + QStringLiteral(" Items"), card.invoice.invoiceType};
}

QString BusinessInvoiceListScreen::cardNumber(const InvoiceTemplate &invoice) const
{
    return QStringLiteral("#")
        + (isDuplicateNumber(invoice.invoiceNo) ? NumberClashes::marked(invoice.invoiceNo) : invoice.invoiceNo);
}

// The numbers more than one tax invoice carries come from NumberClashes' one cache, read
// again only after storage wrote.
bool BusinessInvoiceListScreen::isDuplicateNumber(const QString &number) const
{
    return NumberClashes::repeated(QStringLiteral("business_invoices"), number);
}

// Brings everything around the cards in line with the selection, the criteria and the loaded rows.
// Each method that changes m_selected must call it afterwards, and the model's loaded signal does
// so after a read.
void BusinessInvoiceListScreen::refreshChrome()
{
    setSelectionCount(int(m_selected.size()));
    selectionBar()->setTitle(QStringLiteral("%1 Selected").arg(m_selected.size()));
    if (floatingButton())
        floatingButton()->setVisible(m_selected.isEmpty());
    // The selection is not part of the model's data, so a change in it repaints no card by itself;
    // the viewport has to be told.
    m_list->listView()->viewport()->update();
    if (!m_provider) {
        m_empty->setText(QStringLiteral("No saved invoices found."));
        return;
    }
    // Only the payment mode and the type colour the filter chip. A sort other than the newest
    // first brings up Reset as well but leaves the chip plain.
    const bool filtered = m_provider->paymentModeFilter() != kAll || m_provider->invoiceTypeFilter() != kAll;
    m_sortChip->setText(m_provider->sortBy());
    m_filterChip->setStyleSheet(filtered ? QStringLiteral("QPushButton { background: #DBEAFE; color: #1D4ED8; "
                                                          "font-weight: 700; }")
                                         : QString());
    m_reset->setVisible(filtered || m_provider->sortBy() != kNewest);
    // Only a selection needs the keys of every invoice shown.
    const bool allShownSelected = !m_selected.isEmpty() && allSelected(shownIds());
    m_selectAll->setIcon(Icons::icon(allShownSelected ? QStringLiteral("deselect") : QStringLiteral("select_all"),
                                     Qt::white, 22));
    // An empty list has two causes, nothing saved or nothing that matches, and the database is
    // asked which only when a finished load gave no rows.
    if (m_model->hasLoaded() && m_model->rowCount() == 0) {
        // Starts as true so that a failed look-up says nothing matches, and does not claim that no
        // invoice is saved.
        bool any = true;
        try {
            any = DatabaseHelper::instance().hasBusinessInvoices();
        } catch (const std::exception &e) {
            Log::error(QStringLiteral("Error loading business invoices"), e);
        }
        m_empty->setText(any ? QStringLiteral("No matching invoices found.") : QStringLiteral("No saved invoices found."));
    }
}

// Reads the whole invoice anew and tells the user itself when that fails, so callers need only
// test the result. When the invoice has gone, the list is refreshed too, since its card is out of
// date.
std::optional<InvoiceTemplate> BusinessInvoiceListScreen::storedInvoice(qint64 id)
{
    std::optional<InvoiceTemplate> stored;
    try {
        stored = DatabaseHelper::instance().getBusinessInvoice(id);
    } catch (const std::exception &e) {
        SnackBar::showError(this, QStringLiteral("Error opening invoice"), AppError::textOf(e));
        return std::nullopt;
    }
    if (!stored) {
        SnackBar::show(this, QStringLiteral("This invoice no longer exists"), SnackBar::Kind::Error);
        m_model->refresh();
    }
    return stored;
}

void BusinessInvoiceListScreen::onTapped(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    const qint64 id = m_model->at(row).invoice.id.value_or(-1);
    // While anything is selected a tap changes the selection and opens nothing.
    if (!m_selected.isEmpty()) {
        toggleSelect(id);
        return;
    }
    // A card holds no lines: the preview gets the whole stored invoice.
    if (const std::optional<InvoiceTemplate> inv = storedInvoice(id))
        _showPreview(*inv);
}

void BusinessInvoiceListScreen::openCardMenu(int row, const QRect &at)
{
    if (row < 0 || row >= m_model->rowCount() || !m_selected.isEmpty())
        return;
    // A copy, because the model may read its rows again while the menu is open, and the row number
    // could then mean another invoice.
    const InvoiceTemplate inv = m_model->at(row).invoice;
    auto *menu = new KitMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_menu = menu;
    for (const QString &entry : {QStringLiteral("Preview"), QStringLiteral("Edit"), QStringLiteral("Delete")}) {
        QAction *a = menu->addAction(entry);
        if (entry == QLatin1String("Delete"))
            KitMenu::markDestructive(a);
        // The captures are by value, as the action fires after this method has returned. Delete
        // needs just the card's number and ids, so it works from the copy; Preview and Edit first
        // fetch the stored invoice with its lines.
        connect(a, &QAction::triggered, this, [this, inv, entry] {
            if (entry == QLatin1String("Delete")) {
                Async::startDetached(_confirmDelete(inv), QStringLiteral("Delete"));
                return;
            }
            const std::optional<InvoiceTemplate> stored = storedInvoice(inv.id.value_or(-1));
            if (stored && entry == QLatin1String("Preview"))
                _showPreview(*stored);
            else if (stored)
                Async::startDetached(_edit(*stored), QStringLiteral("Edit"));
        });
    }
    // The zone's rectangle is in viewport coordinates, so it is mapped from there; its lower left
    // corner puts the menu under the button.
    menu->popup(m_list->listView()->viewport()->mapToGlobal(at.bottomLeft()));
}

// Removing the last id empties the selection, and refreshChrome() then ends selection mode and
// shows the floating button again.
void BusinessInvoiceListScreen::toggleSelect(qint64 id)
{
    if (m_selected.contains(id))
        m_selected.removeAll(id);
    else
        m_selected << id;
    refreshChrome();
}

// Unlike toggleSelect(), this leaves an already selected card selected, so a repeated long press
// changes nothing.
void BusinessInvoiceListScreen::addToSelection(qint64 id)
{
    if (!m_selected.contains(id))
        m_selected << id;
    refreshChrome();
}

void BusinessInvoiceListScreen::clearSelection()
{
    m_selected.clear();
    refreshChrome();
}

DatabaseHelper::BusinessInvoiceQuery BusinessInvoiceListScreen::currentQuery() const
{
    return m_provider ? m_provider->query() : DatabaseHelper::BusinessInvoiceQuery();
}

// Gives the ids of every invoice that meets the criteria, including those on pages not loaded yet.
// A failed read is logged and gives an empty list, which allSelected() does not take as "all
// selected".
QList<qint64> BusinessInvoiceListScreen::shownIds() const
{
    try {
        return DatabaseHelper::instance().getBusinessInvoiceIds(currentQuery());
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error loading business invoices"), e);
        return {};
    }
}

bool BusinessInvoiceListScreen::allSelected(const QList<qint64> &ids) const
{
    // The empty check is needed because all_of() is true for an empty range, which would show the
    // deselect icon and clear the selection when nothing is listed.
    return !ids.isEmpty() && std::all_of(ids.begin(), ids.end(), [&](qint64 id) { return m_selected.contains(id); });
}

void BusinessInvoiceListScreen::onCriteriaOrRecordsChanged()
{
    // New criteria start the list again from its first page; a write or a sync reads the
    // loaded span again, each row keeping its place. Either read redraws the chrome when it ends.
    const DatabaseHelper::BusinessInvoiceQuery q = currentQuery();
    // The query is compared field by field, so a criterion added to it must be added here too;
    // otherwise a change in it would only refresh the old span.
    if (q.search != m_readQuery.search || q.paymentMode != m_readQuery.paymentMode
        || q.invoiceType != m_readQuery.invoiceType || q.sortBy != m_readQuery.sortBy) {
        m_model->reload();
    } else {
        m_model->refresh();
    }
}

void BusinessInvoiceListScreen::selectAllShown()
{
    if (!m_provider)
        return;
    const QList<qint64> shown = shownIds();
    // Works as a switch: with 3 invoices shown and 2 selected the first press adds the third, and
    // the next one clears everything, including ids selected earlier that the present criteria
    // hide.
    if (allSelected(shown)) {
        m_selected.clear();
    } else {
        for (qint64 id : shown) {
            // Keeps each id in the list once, which the count in the title and the bulk delete
            // rely on.
            if (!m_selected.contains(id))
                m_selected << id;
        }
    }
    refreshChrome();
}

QCoro::Task<void> BusinessInvoiceListScreen::_createNew()
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        co_return;
    QPointer<BusinessInvoiceListScreen> self(this);
    const QVariant saved = co_await nav->pushForResult(new BusinessTemplateFormScreen);
    // A page closed without a result gives an invalid QVariant, which reads as false, so leaving
    // the form without saving reads nothing again.
    if (self && saved.toBool())
        m_refreshCall.request();
}

// The invoice is taken by value so that the coroutine owns it: the caller's object may be gone
// once the coroutine is suspended.
QCoro::Task<void> BusinessInvoiceListScreen::_edit(InvoiceTemplate invoice)
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        co_return;
    QPointer<BusinessInvoiceListScreen> self(this);
    const QVariant saved = co_await nav->pushForResult(new BusinessTemplateFormScreen(invoice));
    if (self && saved.toBool())
        m_refreshCall.request();
}

void BusinessInvoiceListScreen::_showPreview(const InvoiceTemplate &invoice)
{
    if (Navigator *nav = Navigator::of(this))
        nav->push(new BusinessInvoicePreviewScreen(invoice));
}

namespace {
// The bills' holder, which keeps the invoices' history copies.
InvoiceProvider *historyHolder()
{
    AppProviders *tree = AppProviders::current();
    return tree ? tree->get<InvoiceProvider>() : nullptr;
}
// The items' holder, which takes back the stock a deleted invoice took.
ItemProvider *stockHolder()
{
    AppProviders *tree = AppProviders::current();
    return tree ? tree->get<ItemProvider>() : nullptr;
}
} // namespace

QCoro::Task<void> BusinessInvoiceListScreen::_confirmDelete(InvoiceTemplate invoice)
{
    // The screen may close while the question is open. The hold declared next is a local of the
    // coroutine, so it lasts through the wait and the delete that follows.
    QPointer<BusinessInvoiceListScreen> self(this);
    // What the prompt shows is what the user deletes: a pull while it stands is told after.
    const DeleteSights::Hold shown(QStringLiteral("business_invoices"), invoice.remoteId);
    const bool yes = co_await Dialogs::confirm(this, QStringLiteral("Confirm Delete"),
                                               QStringLiteral("Are you sure you want to delete invoice %1?").arg(invoice.invoiceNo),
                                               QStringLiteral("Delete"), QStringLiteral("Cancel"), true);
    // After the wait nothing is taken for granted: the screen and the holder must still exist, and
    // an invoice without an id has no record to delete.
    if (!self || !yes || !m_provider || !invoice.id)
        co_return;
    // Logged by the holder; the list shows what it holds, and the user is told.
    SnackBar::attempt(this, QStringLiteral("Error deleting invoice"),
                      [&] { m_provider->deleteInvoice(*invoice.id, historyHolder(), stockHolder()); });
}

QCoro::Task<void> BusinessInvoiceListScreen::_confirmDeleteSelected()
{
    QPointer<BusinessInvoiceListScreen> self(this);
    const int n = int(m_selected.size());
    const bool yes = co_await Dialogs::confirm(this, QStringLiteral("Confirm Delete"),
                                               QStringLiteral("Are you sure you want to delete %1 selected invoices?").arg(n),
                                               QStringLiteral("Delete"), QStringLiteral("Cancel"), true);
    if (!self || !yes || !m_provider)
        co_return;
    // The ids are copied and the selection is emptied before the delete, so that the refreshes it
    // sets off do not find ids of removed invoices still selected.
    const QList<qint64> ids = m_selected;
    m_selected.clear();
    refreshChrome();
    const RecordSave::DeleteOutcome<qint64> outcome = m_provider->deleteInvoicesBulk(ids, historyHolder(), stockHolder());
    // Checked once more after the delete, because the screen is used as the place for the message.
    if (!self)
        co_return;
    if (outcome.failed.isEmpty())
        SnackBar::show(this, QStringLiteral("%1 invoices deleted successfully!").arg(ids.size()), SnackBar::Kind::Error);
    else
        SnackBar::show(this, outcome.failureText(QStringLiteral("invoices")), SnackBar::Kind::Error);
}

QCoro::Task<void> BusinessInvoiceListScreen::_showSortDialog()
{
    if (!m_provider)
        co_return;
    QList<SheetAction> actions;
    // The entry equal to the current sort carries the tick. The sheet answers with a position in
    // this list, so the list is kept until the choice has been read.
    for (const QString &label : sortLabels())
        actions << SheetAction{label, label == m_provider->sortBy() ? QStringLiteral("check") : QString(), false};
    QPointer<BusinessInvoiceListScreen> self(this);
    const std::optional<int> chosen = co_await Dialogs::bottomSheet(this, QStringLiteral("Sort By"), actions);
    // A sheet closed without a choice gives no value, and the position is checked against the list
    // before its label is used.
    if (self && chosen && *chosen >= 0 && *chosen < actions.size() && m_provider)
        m_provider->updateSortBy(actions[*chosen].label);
}

QCoro::Task<void> BusinessInvoiceListScreen::_showFilterDialog()
{
    if (!m_provider)
        co_return;
    QBoxLayout *body = nullptr;
    QFrame *card = Dialogs::makeDialogCard(QStringLiteral("Filters"), &body);
    // Adds one titled chip group to the card; the last argument tells which of the provider's two
    // filters it drives. The lambda refers to body, so it may only be used while the dialog is
    // being built.
    auto section = [&](const QString &title, const QStringList &values, const QString &current, bool payment) {
        auto *label = new QLabel(title);
        label->setStyleSheet(QStringLiteral("font-weight: 700;"));
        body->addWidget(label);
        auto *group = new ChipGroup;
        group->setObjectName(payment ? QStringLiteral("paymentModeChips") : QStringLiteral("invoiceTypeChips"));
        for (const QString &v : values)
            group->addChip(v, v);
        // The current value is set before the signal is connected, so showing it does not write it
        // back to the provider.
        group->setSelected(current);
        QPointer<BusinessInvoiceProvider> provider = m_provider;
        // A chip takes effect as soon as it is pressed, and each group passes on only its own
        // filter: the type is the first argument and the payment mode the second. The guarded
        // pointer covers a holder that goes away while the sheet is open.
        connect(group, &ChipGroup::selectionChanged, group, [provider, payment](const QVariant &v) {
            if (!provider)
                return;
            if (payment)
                provider->updateFilters(std::nullopt, v.toString());
            else
                provider->updateFilters(v.toString(), std::nullopt);
        });
        body->addWidget(group);
    };
    section(QStringLiteral("Payment Mode"), paymentModeFilters(), m_provider->paymentModeFilter(), true);
    section(QStringLiteral("Invoice Type"), invoiceTypeFilters(), m_provider->invoiceTypeFilter(), false);
    auto *buttons = new QHBoxLayout;
    auto *clear = new QPushButton(QStringLiteral("Clear All"));
    auto *apply = new QPushButton(QStringLiteral("Apply"));
    buttons->addWidget(clear);
    buttons->addStretch();
    buttons->addWidget(apply);
    body->addLayout(buttons);
    auto *overlay = new Overlay(this, card, Overlay::Placement::Bottom);
    QPointer<BusinessInvoiceProvider> provider = m_provider;
    // Clearing goes straight to the provider and then closes the sheet, so the chips need not be
    // set back.
    connect(clear, &QPushButton::clicked, overlay, [overlay, provider] {
        if (provider)
            provider->clearFilters();
        overlay->finish();
    });
    // The chips have already changed the provider by now, so Apply has only to close the sheet.
    connect(apply, &QPushButton::clicked, overlay, [overlay] { overlay->finish(); });
    co_await Overlay::run(overlay);
}

void BusinessInvoiceListScreen::resetFilters()
{
    if (!m_provider)
        return;
    m_provider->clearFilters();
    m_search->clear();
    // Clearing the box sends the empty text through textChanged only if there was text in it. This
    // call resets the provider's search even when the box was empty already.
    m_provider->updateSearchQuery(QString());
}
