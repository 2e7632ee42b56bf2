/*
 * Shows bills as a searchable, paged list of painted cards below two sums and a bar chart. A
 * change of search text, period or status runs reload(), which renews both the model's rows and
 * the sums; a new order renews the rows alone. The constructor's fetch and refreshSums() build the
 * same filter from the same members, so a criterion added to one belongs in the other too. The
 * static paid, due and status helpers supply the row painter. Failed reads end in showFailure(),
 * whose text stays until the next reload(). A tapped card goes through openBill() to a detail or
 * preview screen.
 */
#include "screens/invoices/history_screen.h"

#include "models/invoice_template.h"
#include "platform/app_error.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/share.h"
#include "providers/app_providers.h"
#include "providers/customer_provider.h"
#include "providers/invoice_provider.h"
#include "screens/business/business_invoice_preview_screen.h"
#include "screens/invoices/invoice_detail_screen.h"
#include "services/billing/invoice_totals.h"
#include "services/storage/database_helper.h"
#include "utils/format.h"
#include "widgets/card_list_view.h"
#include "widgets/card_painter.h"
#include "widgets/icons.h"
#include "widgets/navigator.h"
#include "widgets/search_field.h"
#include "widgets/snack_bar.h"
#include "widgets/palette.h"

#include <QActionGroup>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

using Palette::kGreen;
using Palette::kRed;
using Palette::kAmber;

// Prefers the stored business invoice and falls back to one converted from the bill when the
// remote id is missing or empty, nothing is found, or the read throws. The photo path goes into
// the converted invoice alone; a stored one is shown as it was read. The screen is created without
// a parent, for the caller to push.
QWidget *openBusinessPreview(const Invoice &invoice, std::optional<QString> photoPath)
{
    // The copy names its business invoice by remote id: the preview then shows (and its pencil
    // edits) that stored invoice rather than an unsaved look-alike.
    if (invoice.remoteId && !invoice.remoteId->isEmpty()) {
        // A failed read is logged and not passed on, so the tap still opens a preview, built from
        // the bill itself.
        try {
            if (const std::optional<InvoiceTemplate> stored =
                    DatabaseHelper::instance().getBusinessInvoiceByRemoteId(*invoice.remoteId))
                return new BusinessInvoicePreviewScreen(*stored);
        } catch (const std::exception &e) {
            Log::error(QStringLiteral("Error reading the business invoice"), e);
        }
    }
    InvoiceTemplate::Changes photo;
    photo.localCustomerPhotoPath = std::move(photoPath);
    return new BusinessInvoicePreviewScreen(InvoiceTemplate::fromRegularInvoice(invoice).copyWith(photo));
}

// Takes the colour by value, so the shared palette constants keep their own opacity. The second
// argument runs from 0 (clear) to 1 (solid).
QColor alpha(QColor c, double a)
{
    c.setAlphaF(float(a));
    return c;
}

// The day bounds of a period: today; the seven days up to today; this month; this year.
std::pair<QDateTime, QDateTime> boundsOf(HistoryScreen::HistoryPeriod period)
{
    // The clock is read once, so both bounds come from the same day even if midnight passes during
    // the call.
    const QDateTime now = Clock::now();
    const QDate today = now.date();
    QDate first = today;
    QDate last = today;
    switch (period) {
    case HistoryScreen::HistoryPeriod::week:
        // Six days back plus today makes seven: on 15 March the range starts on 9 March.
        first = now.addSecs(-6 * 24 * 3600).date();
        break;
    case HistoryScreen::HistoryPeriod::month:
        first = QDate(today.year(), today.month(), 1);
        // Month and year reach to their last calendar day, not just to today, so bills dated later
        // in the period count as well. In April, daysInMonth() gives 30 and the range is 1 to 30
        // April.
        last = QDate(today.year(), today.month(), today.daysInMonth());
        break;
    case HistoryScreen::HistoryPeriod::year:
        first = QDate(today.year(), 1, 1);
        last = QDate(today.year(), 12, 31);
        break;
    // Today keeps the first and last set above. choosePeriod(), the sole caller, deals with "all"
    // and "custom" before it gets here.
    default:
        break;
    }
    // Day ends carry no fraction of a second.
    return {QDateTime(first, QTime(0, 0)), QDateTime(last, QTime(23, 59, 59))};
}

} // namespace

// ---- Rows ----

// One bill: status avatar, name with status chip, paid with due chip, date. Compact rows are
// smaller only.
class HistoryRowDelegate : public CardDelegate {
public:
    // Set by HistoryScreen::setCompact(), which then has the view repaint; changing it alone
    // leaves the cards on screen as they were drawn.
    bool compact = false;

    // Vertical padding and avatar diameter in pixels, then the text sizes of the avatar letter,
    // name, status chip, paid line and due chip. The date line borrows the paid size. The braces
    // in sizes() fill these by position, so the order here and there must match.
    struct Sizes {
        int vpad, avatar, letter, name, status, paid, due;
    };
    Sizes sizes() const
    {
        return compact ? Sizes{8, 36, 16, 15, 11, 13, 12} : Sizes{14, 42, 18, 17, 12, 15, 13};
    }

    // Depends on the layout alone and ignores the index, which the view's uniform rows rely on.
    // The three text lines are summed with gaps of 4, the first two being as tall as the larger of
    // their text and chip. The avatar sets a floor: 2 * 14 + 42 = 70 pixels when comfortable, 2 *
    // 8 + 36 = 52 when compact. A line added in paintCard() must be added here too, or it runs out
    // of the card.
    int cardHeight(const QModelIndex &, int) const override
    {
        const Sizes z = sizes();
        const int lines = std::max(CardPainter::lineHeight(z.name, QFont::DemiBold),
                                   CardPainter::chipSize(QStringLiteral("A"), z.status).height())
            + 4 + std::max(CardPainter::lineHeight(z.paid), CardPainter::chipSize(QStringLiteral("A"), z.due).height())
            + 4 + CardPainter::lineHeight(z.paid);
        return 2 * z.vpad + std::max(z.avatar, lines);
    }

    // Paints from the top down, moving y by the same line heights and gaps that cardHeight() adds
    // up. On the first two lines the chip is drawn before the text, because its width decides how
    // much room the text has left.
    void paintCard(QPainter *p, const QRect &card, const QModelIndex &index, bool) const override
    {
        const Invoice &invoice = RecordListModel<Invoice>::recordOf(index);
        const Sizes z = sizes();
        const QColor color = HistoryScreen::statusColor(invoice);
        CardPainter::card(p, card, 12, Qt::white, QColor(0xE5, 0xE7, 0xEB), false);
        const QRect inner = card.adjusted(12, z.vpad, -12, -z.vpad);
        const QRect avatar(inner.left(), inner.center().y() - z.avatar / 2, z.avatar, z.avatar);
        p->save();
        p->setPen(Qt::NoPen);
        p->setBrush(alpha(color, 0.12));
        p->drawEllipse(avatar);
        p->setFont(CardPainter::font(z.letter, QFont::Bold));
        p->setPen(color);
        // A bill with no client name gets "?" in its circle; otherwise the first character is
        // shown in upper case.
        p->drawText(avatar, Qt::AlignCenter,
                    invoice.clientName.isEmpty() ? QStringLiteral("?") : invoice.clientName.left(1).toUpper());
        p->restore();

        // QRect::right() is the last pixel inside the rectangle, so adding 13 leaves a gap of 12.
        // With the card at x = 0 and the comfortable layout, the avatar covers 24 to 65 and the
        // text starts at 78. The + 1 in the width below makes up for the same rule.
        const int x = avatar.right() + 13;
        const QRect lines(x, inner.top(), inner.right() - x + 1, inner.height());
        // Draws a chip flush with the right edge and centred in a line of the given height, then
        // returns its width so the caller can shorten the text beside it.
        const auto chipAt = [&](int top, int height, const QString &text, const QColor &c, int size) {
            const QSize chip = CardPainter::chipSize(text, size);
            const QPoint at(lines.right() + 1 - chip.width(), top + (height - chip.height()) / 2);
            const QRect r = CardPainter::chip(p, at, text, alpha(c, 0.10), c, size);
            p->save();
            p->setPen(alpha(c, 0.25));
            p->setBrush(Qt::NoBrush);
            // The half-pixel inset puts the one-pixel outline on pixel centres, inside the chip,
            // so it isn't smeared over two pixels.
            p->drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
            p->restore();
            return chip.width();
        };
        int y = lines.top();
        const QString label = HistoryScreen::statusLabel(invoice);
        const int firstH = std::max(CardPainter::lineHeight(z.name, QFont::DemiBold),
                                    CardPainter::chipSize(label, z.status).height());
        const int statusW = chipAt(y, firstH, label, color, z.status);
        CardPainter::text(p, QRect(lines.left(), y, lines.width() - statusW - 8, firstH), invoice.clientName, z.name,
                          QFont::DemiBold, QColor(0x11, 0x18, 0x27));
        y += firstH + 4;
        const QString due = HistoryScreen::dueChipText(invoice);
        const int secondH = std::max(CardPainter::lineHeight(z.paid), CardPainter::chipSize(QStringLiteral("A"), z.due).height());
        // An empty text draws no chip and takes no width, so the paid amount may use the line up
        // to the 8 pixels kept free. The line height is measured with a sample letter, so it stays
        // the same with or without a chip.
        const int dueW = due.isEmpty() ? 0 : chipAt(y, secondH, due, kRed, z.due);
        CardPainter::text(p, QRect(lines.left(), y, lines.width() - dueW - 8, secondH),
                          QStringLiteral("Paid: ") + Money::screen(HistoryScreen::paidOf(invoice)), z.paid,
                          QFont::Normal, QColor(0x6B, 0x72, 0x80));
        y += secondH + 4;
        CardPainter::text(p, QRect(lines.left(), y, lines.width(), CardPainter::lineHeight(z.paid)),
                          QLocale().toString(invoice.date.date(), QStringLiteral("MMM d, yyyy")), z.paid, QFont::Normal,
                          QColor(0x6B, 0x72, 0x80));
    }
};

// ---- Chart ----

_BarChart::_BarChart(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("historyChart"));
    setFixedHeight(160);
}

// The comparison has to run before the members are overwritten, since it needs the old values.
// Unchanged sums then cost no repaint.
void _BarChart::setValues(double paid, double outstanding, double max)
{
    const bool changed = shouldRepaint(paid, outstanding, max, m_paid, m_outstanding, m_max);
    m_paid = paid;
    m_outstanding = outstanding;
    m_max = max;
    if (changed)
        update();
}

// Heights are shares of max, with 24 pixels kept free above a full bar. On a 200 by 160 canvas
// with paid 300, outstanding 150 and max 300, the paid bar is 300 / 300 * 136 = 136 high and spans
// x 20 to 80; the other is 68 high and spans x 100 to 160. Both stand on the bottom edge, y = 160.
QPair<QRectF, QRectF> _BarChart::bars(double paid, double outstanding, double max, const QSizeF &size)
{
    const double w = size.width();
    const double h = size.height();
    double paidH = 0;
    double outH = 0;
    // With both sums at zero max is zero too, and the division is skipped; the bars then have no
    // height.
    if (max > 0) {
        paidH = paid / max * (h - 24);
        outH = outstanding / max * (h - 24);
    }
    return {QRectF(QPointF(0.1 * w, h - paidH), QPointF(0.4 * w, h)),
            QRectF(QPointF(0.5 * w, h - outH), QPointF(0.8 * w, h))};
}

bool _BarChart::shouldRepaint(double paid, double outstanding, double max, double oldPaid, double oldOutstanding,
                              double oldMax)
{
    // NaN never equals itself, so it always repaints.
    return !(paid == oldPaid && outstanding == oldOutstanding && max == oldMax);
}

// The bars are worked out from the current size at each paint, so a change of the chart's height
// rescales them without new values.
void _BarChart::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const auto [paidBar, outBar] = bars(m_paid, m_outstanding, m_max, size());
    p.fillRect(paidBar, kGreen);
    p.fillRect(outBar, kRed);
}

// ---- Screen ----

double HistoryScreen::paidOf(const Invoice &invoice)
{
    // A bill with no recorded payment counts as having paid nothing.
    return invoice.paidAmount.value_or(0);
}

double HistoryScreen::dueOf(const Invoice &invoice)
{
    // A recorded due amount wins, even when it is zero. Without one the due is worked out: a total
    // of 500 with 200 paid gives 300, and with 600 paid gives -100.
    return invoice.dueAmount ? *invoice.dueAmount : invoice.total - paidOf(invoice);
}

// With a total of 500 and no recorded due, paying 0 gives "Unpaid" and paying 200 gives "Due".
// Once nothing is due, the change decides between "Overpaid" and "Paid"; a bill with a zero total
// and no payment also gets that far.
QString HistoryScreen::statusLabel(const Invoice &invoice)
{
    const double paid = paidOf(invoice);
    const double due = dueOf(invoice);
    if (paid == 0 && due > 0)
        return QStringLiteral("Unpaid");
    if (paid > 0 && due > 0)
        return QStringLiteral("Due");
    return InvoiceTotals::change(invoice.total, paid) > 0 ? QStringLiteral("Overpaid") : QStringLiteral("Paid");
}

QColor HistoryScreen::statusColor(const Invoice &invoice)
{
    const double paid = paidOf(invoice);
    const double due = dueOf(invoice);
    // The small margin keeps a rounding remainder of floating-point sums, such as 0.00005, from
    // colouring a bill as owing. Above it, amber means part has been paid and red that nothing
    // has.
    if (due > 0.0001)
        return paid > 0 && due > 0 ? kAmber : kRed;
    return kGreen;
}

QString HistoryScreen::dueChipText(const Invoice &invoice)
{
    // Asks statusColor() instead of testing the amount again, so a green bill can't carry a "Due"
    // chip. For a green bill the text comes from the change over the total.
    if (statusColor(invoice) == kGreen)
        return InvoiceTotals::overpaidText(InvoiceTotals::change(invoice.total, paidOf(invoice)));
    return QStringLiteral("Due: ") + Money::screen(dueOf(invoice));
}

// These words are what the filter hands to storage, not display text, so they must stay as the
// database helper expects them. The return after the switch covers a value outside the enum, which
// C++ lets a cast produce, and asks for no status limit.
QString HistoryScreen::statusText(StatusFilter status)
{
    switch (status) {
    case StatusFilter::all:
        return QStringLiteral("all");
    case StatusFilter::paid:
        return QStringLiteral("paid");
    case StatusFilter::due:
        return QStringLiteral("due");
    case StatusFilter::unpaid:
        return QStringLiteral("unpaid");
    }
    return QStringLiteral("all");
}

// The key passed to getInvoicePage() for each order. A value outside the enum falls back to newest
// first, the order the screen starts with.
QString HistoryScreen::sortText(HistorySort sort)
{
    switch (sort) {
    case HistorySort::dateDesc:
        return QStringLiteral("date_newest");
    case HistorySort::dateAsc:
        return QStringLiteral("date_oldest");
    case HistorySort::dueDesc:
        return QStringLiteral("due_high");
    case HistorySort::dueAsc:
        return QStringLiteral("due_low");
    }
    return QStringLiteral("date_newest");
}

// The order matters: the model must exist before buildPage() gives it to the view, and reload()
// must come last because it uses the labels, search field and chart that buildPage() creates.
HistoryScreen::HistoryScreen(QWidget *parent) : PageScaffold(QStringLiteral("History"), parent)
{
    setObjectName(QStringLiteral("historyScreen"));
    // Rows are identified by the bill's id as text, with "0" for a bill that has none. The read by
    // keys below receives the same strings.
    m_model = new RecordListModel<Invoice>([](const Invoice &inv) { return QString::number(inv.id.value_or(0)); },
                                           InvoiceProvider::pageSize, this);
    m_model->setReadByKeys([](const QStringList &ids) { return DatabaseHelper::instance().getInvoicesByKeys(ids); });
    // The screen's own search, period, status and order over every bill, business copies too.
    m_model->setFetch([this](int, const Invoice *after, int limit) {
        DatabaseHelper::InvoiceFilter filter;
        // The model is created before the search field, so a fetch made in between runs with an
        // empty search instead of following a null pointer.
        filter.searchQuery = m_search ? m_search->text() : QString();
        filter.status = statusText(_status);
        filter.from = m_from;
        filter.to = m_to;
        // The page is placed by the bill it follows, not by a position, which is why the first
        // argument goes unused.
        return DatabaseHelper::instance().getInvoicePage(filter, sortText(_sort), after, limit);
    });
    connect(m_model, &PagedListModel::failed, this, [this](const QString &message) {
        Log::line(QStringLiteral("Error loading invoices: ") + message);
        showFailure(message);
    });
    buildPage();
    // Without a provider tree the screen still reads storage but doesn't follow later changes.
    // Requests go through the queued call, so a burst of changes doesn't cause a read for each
    // one.
    if (AppProviders *tree = AppProviders::current())
        connect(tree->get<InvoiceProvider>(), &InvoiceProvider::changed, this, [this] { m_refreshCall.request(); });
    reload();
}

// Builds the widgets from top to bottom. The failure label is created before the view receives the
// model, so a fetch that fails from then on has a place to report to.
void HistoryScreen::buildPage()
{
    QToolButton *share = appBar()->addAction(QStringLiteral("share"), QStringLiteral("Share"));
    share->setObjectName(QStringLiteral("shareSummary"));
    connect(share, &QToolButton::clicked, this, [this] { _shareSummary(); });

    auto *outer = new QWidget;
    outer->setObjectName(QStringLiteral("historyBody"));
    outer->setAttribute(Qt::WA_StyledBackground);
    // The name selector keeps the grey on this widget; a bare QWidget rule would also colour the
    // children.
    outer->setStyleSheet(QStringLiteral("QWidget#historyBody { background: #F3F4F6; }"));
    auto *centre = new QHBoxLayout(outer);
    centre->setContentsMargins(0, 0, 0, 0);
    m_column = new QWidget;
    centre->addWidget(m_column, 1);
    auto *v = new QVBoxLayout(m_column);
    v->setContentsMargins(16, 16, 16, 0);
    v->setSpacing(12);

    // Search, sort and layout.
    auto *top = new QHBoxLayout;
    m_search = new SearchField(QStringLiteral("Search by Name, Mobile No."));
    m_search->setObjectName(QStringLiteral("historySearch"));
    // Reloads rows and sums on each edit of the text, with no delay in between.
    connect(m_search, &QLineEdit::textChanged, this, [this] { reload(); });
    top->addWidget(m_search, 1);
    m_sortButton = new QToolButton;
    m_sortButton->setObjectName(QStringLiteral("sortButton"));
    m_sortButton->setToolTip(QStringLiteral("Sort"));
    m_sortButton->setIcon(Icons::icon(QStringLiteral("sort"), QColor(0x37, 0x41, 0x51), 22));
    m_sortButton->setAutoRaise(true);
    m_sortMenu = new QMenu(this);
    auto *sortGroup = new QActionGroup(m_sortMenu);
    const QList<QPair<QString, HistorySort>> sorts{
        {QStringLiteral("Default (Date: recent first)"), HistorySort::dateDesc},
        {QStringLiteral("Date: old → new"), HistorySort::dateAsc},
        {QStringLiteral("Due: high → low"), HistorySort::dueDesc},
        {QStringLiteral("Due: low → high"), HistorySort::dueAsc}};
    for (const auto &[label, sort] : sorts) {
        QAction *a = m_sortMenu->addAction(label);
        a->setCheckable(true);
        a->setChecked(sort == _sort);
        a->setData(int(sort));
        sortGroup->addAction(a);
        // The init-capture copies the order into the handler: the loop variable is gone by the
        // time the entry is clicked, and C++17 doesn't allow a structured binding to be captured
        // by name.
        connect(a, &QAction::triggered, this, [this, s = sort] { chooseSort(s); });
    }
    // Given an action, QMenu::popup() places the menu so that this entry lies at the point, so it
    // opens with the current order right below the button.
    connect(m_sortButton, &QToolButton::clicked, this, [this] {
        QAction *current = nullptr;
        for (QAction *a : m_sortMenu->actions())
            if (a->data().toInt() == int(_sort))
                current = a;
        m_sortMenu->popup(m_sortButton->mapToGlobal(QPoint(0, m_sortButton->height())), current);
    });
    top->addWidget(m_sortButton);
    m_layoutButton = new QToolButton;
    m_layoutButton->setObjectName(QStringLiteral("layoutButton"));
    m_layoutButton->setToolTip(QStringLiteral("Layout"));
    m_layoutButton->setAutoRaise(true);
    m_layoutMenu = new QMenu(this);
    auto *layoutGroup = new QActionGroup(m_layoutMenu);
    QAction *compact = m_layoutMenu->addAction(QStringLiteral("Compact layout"));
    compact->setData(QStringLiteral("compact"));
    QAction *comfortable = m_layoutMenu->addAction(QStringLiteral("Comfortable layout"));
    comfortable->setData(QStringLiteral("comfortable"));
    // The group is exclusive by default, so ticking one layout clears the other.
    for (QAction *a : {compact, comfortable}) {
        a->setCheckable(true);
        layoutGroup->addAction(a);
    }
    comfortable->setChecked(true);
    connect(compact, &QAction::triggered, this, [this] { setCompact(true); });
    connect(comfortable, &QAction::triggered, this, [this] { setCompact(false); });
    connect(m_layoutButton, &QToolButton::clicked, this,
            [this] { m_layoutMenu->popup(m_layoutButton->mapToGlobal(QPoint(0, m_layoutButton->height()))); });
    top->addWidget(m_layoutButton);
    v->addLayout(top);

    // Period and status.
    auto *drops = new QHBoxLayout;
    drops->setSpacing(12);
    auto boxed = [](const QString &label, QComboBox *combo) {
        auto *w = new QWidget;
        auto *l = new QVBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(4);
        auto *cap = new QLabel(label);
        cap->setStyleSheet(QStringLiteral("color: #4B5563; font-size: 12px; font-weight: 600;"));
        l->addWidget(cap);
        combo->setMinimumHeight(40);
        combo->setStyleSheet(QStringLiteral("QComboBox { background: white; border: 1px solid #D1D5DB;"
                                            " border-radius: 8px; padding: 6px 10px; }"));
        l->addWidget(combo);
        return w;
    };
    m_periodBox = new QComboBox;
    m_periodBox->setObjectName(QStringLiteral("periodBox"));
    // The entries must follow the order of HistoryPeriod, as the index is cast straight to the
    // enum: "This Month" is entry 3 and so is HistoryPeriod::month.
    for (const char *label : {"All", "Today", "This Week", "This Month", "This Year", "Custom"})
        m_periodBox->addItem(QString::fromUtf8(label));
    // The activated signal comes from the user's choice alone, so setCurrentIndex() in
    // refreshPeriodBox() doesn't lead back here. It also fires when the current entry is picked
    // again, which lets the user reopen the range dialog from "Custom".
    connect(m_periodBox, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { choosePeriod(HistoryPeriod(index)); });
    drops->addWidget(boxed(QStringLiteral("Period"), m_periodBox), 1);
    m_statusBox = new QComboBox;
    m_statusBox->setObjectName(QStringLiteral("statusBox"));
    // Same rule as for the periods: the order of these entries is the order of StatusFilter.
    for (const char *label : {"All", "Paid", "Due", "Unpaid"})
        m_statusBox->addItem(QString::fromLatin1(label));
    connect(m_statusBox, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { chooseStatus(StatusFilter(index)); });
    drops->addWidget(boxed(QStringLiteral("Status"), m_statusBox), 1);
    v->addLayout(drops);

    // Summary card.
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("summaryCard"));
    card->setStyleSheet(QStringLiteral("QFrame#summaryCard { background: white; border-radius: 12px; }"));
    auto *cv = new QVBoxLayout(card);
    cv->setContentsMargins(16, 14, 16, 14);
    auto *sums = new QHBoxLayout;
    m_paidLabel = new QLabel;
    m_paidLabel->setObjectName(QStringLiteral("sumPaid"));
    m_paidLabel->setStyleSheet(QStringLiteral("color: #10B981; font-weight: 700; font-size: 15px;"));
    m_outstandingLabel = new QLabel;
    m_outstandingLabel->setObjectName(QStringLiteral("sumOutstanding"));
    m_outstandingLabel->setStyleSheet(QStringLiteral("color: #EF4444; font-weight: 700; font-size: 15px;"));
    sums->addWidget(m_paidLabel);
    sums->addStretch();
    sums->addWidget(m_outstandingLabel);
    cv->addLayout(sums);
    m_chart = new _BarChart;
    cv->addWidget(m_chart);
    v->addWidget(card);

    m_failure = new QLabel;
    m_failure->setObjectName(QStringLiteral("historyFailure"));
    m_failure->setWordWrap(true);
    m_failure->setStyleSheet(QStringLiteral("color: #EF4444; font-size: 14px;"));
    m_failure->hide();
    v->addWidget(m_failure);

    m_view = new CardListView;
    m_view->setObjectName(QStringLiteral("historyRows"));
    m_delegate = new HistoryRowDelegate;
    m_view->setDelegate(m_delegate);
    m_view->setModel(m_model);
    m_view->setContentMargins(QMargins(0, 0, 0, 16));
    // Every row of a layout is as tall as the others.
    m_view->setUniformRows(true);
    auto *empty = new QWidget;
    auto *ev = new QVBoxLayout(empty);
    auto *icon = new QLabel;
    icon->setPixmap(Icons::icon(QStringLiteral("history"), QColor(0xD1, 0xD5, 0xDB), 80).pixmap(80, 80));
    icon->setAlignment(Qt::AlignCenter);
    ev->addWidget(icon);
    auto *text = new QLabel(QStringLiteral("No history found"));
    text->setObjectName(QStringLiteral("noHistory"));
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet(QStringLiteral("color: #6B7280; font-size: 16px;"));
    ev->addWidget(text);
    ev->addStretch();
    m_view->setEmptyState(empty);
    connect(m_view, &CardListView::tapped, this, [this](const QModelIndex &index) {
        // An index past the bills now in the model is ignored, so at() is not called with a row
        // that doesn't exist.
        if (index.row() < m_model->rowCount())
            openBill(m_model->at(index.row()));
    });
    // The desktop's pull to refresh: the first page and the sums again.
    m_reload = m_view->addReload(this);
    connect(m_view, &CardListView::reloadRequested, this, &HistoryScreen::reload);
    v->addWidget(m_view, 1);
    setBodyWidget(outer);
    // Comes last because it uses the layout menu, the delegate and the view. It also gives the
    // layout button its first icon.
    setCompact(false);
}

void HistoryScreen::resizeEvent(QResizeEvent *event)
{
    PageScaffold::resizeEvent(event);
    // Windows wider than 800 pixels limit the column to 1000; QWIDGETSIZE_MAX lifts the limit
    // again when the window shrinks.
    m_column->setMaximumWidth(event->size().width() > 800 ? 1000 : QWIDGETSIZE_MAX);
    // A short window keeps room for the rows: below 720 pixels the chart gives up its height
    // first, down to 40 pixels at 600.
    m_chart->setFixedHeight(std::clamp(event->size().height() - 560, 40, 160));
}

// A failure takes precedence over the list, even if rows loaded earlier are still shown below the
// message.
QString HistoryScreen::bodyState() const
{
    if (m_failed)
        return QStringLiteral("failed");
    return m_view->showsEmptyState() ? QStringLiteral("empty") : QStringLiteral("rows");
}

// The old failure is cleared before the two reads, so a message raised by either of them stays
// visible.
void HistoryScreen::reload()
{
    m_failed = false;
    m_failure->hide();
    m_model->reload();
    refreshSums();
}

void HistoryScreen::showFailure(const QString &message)
{
    m_failed = true;
    m_failure->setText(QStringLiteral("Could not load the history: ") + message);
    m_failure->show();
}

void HistoryScreen::refreshSums()
{
    // One aggregate read over every bill of the chosen view, not only the pages loaded.
    DatabaseHelper::InvoiceFilter filter;
    filter.searchQuery = m_search->text();
    filter.status = statusText(_status);
    filter.from = m_from;
    filter.to = m_to;
    try {
        const DatabaseHelper::PaidAndDue sums = DatabaseHelper::instance().sumPaidAndDue(filter);
        m_sumPaid = sums.paid;
        m_sumOutstanding = sums.due;
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error summing the history"), e);
        showFailure(AppError::textOf(e));
        // Leaves before the labels and chart are touched, so they keep the figures of the last
        // successful read beside the failure message.
        return;
    }
    m_paidLabel->setText(QStringLiteral("Paid: ") + Money::screen(m_sumPaid));
    m_outstandingLabel->setText(QStringLiteral("Outstanding: ") + Money::screen(m_sumOutstanding));
    // The larger sum becomes the scale, so its bar is the full one: 300 paid and 150 outstanding
    // give a scale of 300.
    m_chart->setValues(m_sumPaid, m_sumOutstanding, m_sumPaid > m_sumOutstanding ? m_sumPaid : m_sumOutstanding);
}

// Brings the menu ticks, button icon, row sizes and spacing into line with the chosen layout. The
// delegate has to be switched before the repaint, as the cards take their sizes from it.
void HistoryScreen::setCompact(bool compact)
{
    _compact = compact;
    // Needed for calls that don't come from the menu. setChecked() doesn't emit triggered, so the
    // handlers that call this method aren't started again.
    for (QAction *a : m_layoutMenu->actions())
        a->setChecked(a->data().toString() == (compact ? QLatin1String("compact") : QLatin1String("comfortable")));
    m_layoutButton->setIcon(Icons::icon(compact ? QStringLiteral("view_agenda") : QStringLiteral("view_comfy"),
                                        QColor(0x37, 0x41, 0x51), 22));
    m_delegate->compact = compact;
    m_view->setSpacing(compact ? 8 : 12);
    m_view->repaintCards();
}

// Sets the date bounds for a fixed period and reloads. "Custom" changes nothing yet: the period
// and bounds are set in _pickCustomRange() once a range is confirmed, so cancelling leaves the
// present view as it is.
void HistoryScreen::choosePeriod(HistoryPeriod period)
{
    if (period == HistoryPeriod::custom) {
        // The drop-down shows the current period until a range is picked.
        refreshPeriodBox();
        Async::startDetached(_pickCustomRange(), QStringLiteral("Error picking a date range"));
        return;
    }
    _period = period;
    refreshPeriodBox();
    if (period == HistoryPeriod::all) {
        // Empty bounds mean no date limit; both are cleared so that no half of an earlier period
        // remains.
        m_from.reset();
        m_to.reset();
    } else {
        std::tie(m_from, m_to) = boundsOf(period);
    }
    reload();
}

void HistoryScreen::chooseStatus(StatusFilter status)
{
    _status = status;
    m_statusBox->setCurrentIndex(int(status));
    reload();
}

void HistoryScreen::chooseSort(HistorySort sort)
{
    _sort = sort;
    for (QAction *a : m_sortMenu->actions())
        a->setChecked(a->data().toInt() == int(sort));
    // The order doesn't affect the sums, so they aren't read again.
    m_model->reload();
}

// Opens the range dialog and applies its result. It starts from the last picked range, or else
// from the past seven days up to today: on 15 March, 8 to 15 March.
QCoro::Task<void> HistoryScreen::_pickCustomRange()
{
    QPointer<HistoryScreen> self(this);
    std::optional<DateRange> initial = _customRange;
    if (!initial) {
        const QDateTime now = Clock::now();
        initial = DateRange{now.addSecs(-7 * 24 * 3600).date(), now.date()};
    }
    const std::optional<DateRange> picked =
        co_await Dialogs::pickDateRange(this, initial, QDate(2000, 1, 1), QDate(2100, 1, 1));
    // The screen may be destroyed while the dialog is open, so the guarded pointer is tested
    // before any member is used. No picked range means the dialog was left without a choice.
    if (!self || !picked)
        co_return;
    _customRange = picked;
    _period = HistoryPeriod::custom;
    refreshPeriodBox();
    // The range takes in its whole last day.
    m_from = QDateTime(picked->start, QTime(0, 0));
    m_to = QDateTime(picked->end, QTime(23, 59, 59, 999));
    reload();
}

// Keeps the box in step with _period. The last picked range remains the label of the custom entry,
// such as "Mar 3–Mar 9", even while another period is active, and month names follow the default
// locale.
void HistoryScreen::refreshPeriodBox()
{
    QString custom = QStringLiteral("Custom");
    if (_customRange) {
        custom = QLocale().toString(_customRange->start, QStringLiteral("MMM d")) + QStringLiteral("–")
            + QLocale().toString(_customRange->end, QStringLiteral("MMM d"));
    }
    m_periodBox->setItemText(int(HistoryPeriod::custom), custom);
    m_periodBox->setCurrentIndex(int(_period));
}

// Names the active period for display. A custom period leaves the switch and is written as its two
// dates, with the year if asked for, or as plain "Custom" while no range is set.
QString HistoryScreen::periodLabel(bool withYear) const
{
    switch (_period) {
    case HistoryPeriod::all:
        return QStringLiteral("All");
    case HistoryPeriod::today:
        return QStringLiteral("Today");
    case HistoryPeriod::week:
        return QStringLiteral("This Week");
    case HistoryPeriod::month:
        return QStringLiteral("This Month");
    case HistoryPeriod::year:
        return QStringLiteral("This Year");
    case HistoryPeriod::custom:
        break;
    }
    if (!_customRange)
        return QStringLiteral("Custom");
    const QString pattern = withYear ? QStringLiteral("MMM d, yyyy") : QStringLiteral("MMM d");
    return QLocale().toString(_customRange->start, pattern) + QStringLiteral("–")
        + QLocale().toString(_customRange->end, pattern);
}

// Uses the sums kept from the last successful read and doesn't query storage again. The text is
// returned even if sharing fails; the failure is logged and shown in a snack bar.
QString HistoryScreen::_shareSummary()
{
    const QString text = QStringLiteral("History Summary (") + periodLabel(true) + QStringLiteral(")\nPaid: ")
        + Money::screen(m_sumPaid) + QStringLiteral("\nOutstanding: ") + Money::screen(m_sumOutstanding);
    // The share facility answers where the text went (on the desktop, the clipboard).
    try {
        SnackBar::show(this, Share::instance().shareText(text));
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error sharing the history summary"), e);
        SnackBar::showError(this, QStringLiteral("Error sharing summary"), AppError::textOf(e));
    }
    return text;
}

// Does nothing when the screen isn't inside a navigator. Ordinary bills open the detail screen,
// while business copies open the business preview along with a photo of the customer, if one is
// found.
void HistoryScreen::openBill(const Invoice &invoice)
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    if (!invoice.isBusinessCopy()) {
        nav->push(new InvoiceDetailScreen(invoice));
        return;
    }
    std::optional<QString> photo;
    if (AppProviders *tree = AppProviders::current()) {
        for (const Customer &c : tree->get<CustomerProvider>()->customers()) {
            // Either the phone or the name is enough, and the first match in the list ends the
            // search, even if that customer has no photo.
            if (c.phone == invoice.clientPhone || c.name == invoice.clientName) {
                photo = c.localPhotoPath;
                break;
            }
        }
    }
    nav->push(openBusinessPreview(invoice, photo));
}
