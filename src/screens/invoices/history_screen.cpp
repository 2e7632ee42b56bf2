#include "screens/invoices/history_screen.h"

#include "models/invoice_template.h"
#include "platform/app_error.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/share.h"
#include "providers/app_providers.h"
#include "providers/customer_provider.h"
#include "services/storage/database_helper.h"
#include "providers/invoice_provider.h"
#include "screens/business/business_invoice_preview_screen.h"
#include "screens/invoices/invoice_detail_screen.h"
#include "screens/invoices/state_page.h"
#include "utils/format.h"
#include "widgets/icons.h"
#include "widgets/navigator.h"
#include "widgets/paged_list.h"
#include "widgets/search_field.h"
#include "widgets/snack_bar.h"

#include <QActionGroup>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

const QColor kGreen(0x10, 0xB9, 0x81);
const QColor kRed(0xEF, 0x44, 0x44);
const QColor kAmber(0xF5, 0x9E, 0x0B);

QWidget *openBusinessPreview(const Invoice &invoice, std::optional<QString> photoPath)
{
    // The copy names its business invoice by remote id: the preview then shows (and its pencil
    // edits) that stored invoice rather than an unsaved look-alike.
    if (invoice.remoteId && !invoice.remoteId->isEmpty()) {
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


// The holder's name of a period (custom ranges travel as dates).
QString periodKey(HistoryScreen::HistoryPeriod period)
{
    static const QStringList keys{QStringLiteral("all"), QStringLiteral("today"), QStringLiteral("week"),
                                  QStringLiteral("month"), QStringLiteral("year")};
    return keys.value(int(period), QStringLiteral("all"));
}

InvoiceProvider *holder()
{
    AppProviders *tree = AppProviders::current();
    return tree ? tree->get<InvoiceProvider>() : nullptr;
}

QString rgba(QColor c, double alpha)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(int(alpha * 255));
}

bool isBusinessType(const Invoice &invoice)
{
    return invoice.isBusinessCopy();
}

// One bill: status avatar, name with status chip, paid with due chip, date.
class HistoryRow : public QFrame {
public:
    HistoryRow(const Invoice &invoice, bool compact, std::function<void()> onTap)
        : m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("historyRow"));
        setCursor(Qt::PointingHandCursor);
        setProperty("number", invoice.invoiceNumber);
        setStyleSheet(QStringLiteral("QFrame#historyRow { background: white; border: 1px solid #E5E7EB;"
                                     " border-radius: 12px; }"));
        const QColor color = HistoryScreen::statusColor(invoice);
        const int vpad = compact ? 8 : 14;
        auto *h = new QHBoxLayout(this);
        h->setContentsMargins(12, vpad, 12, vpad);
        h->setSpacing(12);
        const int d = compact ? 36 : 42;
        const QString letter = invoice.clientName.isEmpty() ? QStringLiteral("?") : invoice.clientName.left(1).toUpper();
        auto *avatar = new QLabel(letter);
        avatar->setObjectName(QStringLiteral("avatar"));
        avatar->setFixedSize(d, d);
        avatar->setAlignment(Qt::AlignCenter);
        avatar->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: %3px; font-weight: 700;"
                                             " font-size: %4px; border: none;")
                                  .arg(rgba(color, 0.12), color.name())
                                  .arg(d / 2)
                                  .arg(compact ? 16 : 18));
        h->addWidget(avatar);
        auto *lines = new QVBoxLayout;
        lines->setSpacing(4);
        auto *first = new QHBoxLayout;
        auto *name = new QLabel(invoice.clientName);
        name->setTextFormat(Qt::PlainText);
        name->setStyleSheet(QStringLiteral("font-weight: 600; font-size: %1px; color: #111827; border: none;")
                                .arg(compact ? 15 : 17));
        first->addWidget(name, 1);
        auto *status = new QLabel(HistoryScreen::statusLabel(invoice));
        status->setObjectName(QStringLiteral("statusChip"));
        status->setStyleSheet(QStringLiteral("color: %1; background: %2; border: 1px solid %3; border-radius: 8px;"
                                             " padding: 1px 8px; font-size: %4px;")
                                  .arg(color.name(), rgba(color, 0.10), rgba(color, 0.25))
                                  .arg(compact ? 11 : 12));
        first->addWidget(status);
        lines->addLayout(first);
        auto *second = new QHBoxLayout;
        auto *paid = new QLabel(QStringLiteral("Paid: ") + Money::screen(HistoryScreen::paidOf(invoice)));
        paid->setObjectName(QStringLiteral("paidText"));
        paid->setStyleSheet(QStringLiteral("color: #6B7280; font-size: %1px; border: none;").arg(compact ? 13 : 15));
        second->addWidget(paid, 1);
        auto *due = new QLabel(QStringLiteral("Due: ") + Money::screen(HistoryScreen::dueOf(invoice)));
        due->setObjectName(QStringLiteral("dueChip"));
        due->setStyleSheet(QStringLiteral("color: %1; background: %2; border: 1px solid %3; border-radius: 8px;"
                                          " padding: 1px 8px; font-size: %4px;")
                               .arg(kRed.name(), rgba(kRed, 0.10), rgba(kRed, 0.25))
                               .arg(compact ? 12 : 13));
        second->addWidget(due);
        lines->addLayout(second);
        auto *date = new QLabel(QLocale().toString(invoice.date.date(), QStringLiteral("MMM d, yyyy")));
        date->setObjectName(QStringLiteral("dateText"));
        date->setStyleSheet(QStringLiteral("color: #6B7280; font-size: %1px; border: none;").arg(compact ? 13 : 15));
        lines->addWidget(date);
        h->addLayout(lines, 1);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

} // namespace

// ---- Chart ----

_BarChart::_BarChart(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("historyChart"));
    setFixedHeight(160);
}

void _BarChart::setValues(double paid, double outstanding, double max)
{
    const bool changed = shouldRepaint(paid, outstanding, max, m_paid, m_outstanding, m_max);
    m_paid = paid;
    m_outstanding = outstanding;
    m_max = max;
    if (changed)
        update();
}

QPair<QRectF, QRectF> _BarChart::bars(double paid, double outstanding, double max, const QSizeF &size)
{
    const double w = size.width();
    const double h = size.height();
    double paidH = 0;
    double outH = 0;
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
    return invoice.paidAmount.value_or(0);
}

double HistoryScreen::dueOf(const Invoice &invoice)
{
    return invoice.dueAmount ? *invoice.dueAmount : invoice.total - paidOf(invoice);
}

QString HistoryScreen::statusLabel(const Invoice &invoice)
{
    const double paid = paidOf(invoice);
    const double due = dueOf(invoice);
    if (paid == 0 && due > 0)
        return QStringLiteral("Unpaid");
    if (paid > 0 && due > 0)
        return QStringLiteral("Due");
    return QStringLiteral("Paid");
}

QColor HistoryScreen::statusColor(const Invoice &invoice)
{
    const double paid = paidOf(invoice);
    const double due = dueOf(invoice);
    if (due > 0.0001)
        return paid > 0 && due > 0 ? kAmber : kRed;
    return kGreen;
}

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

HistoryScreen::HistoryScreen(QWidget *parent) : PageScaffold(QStringLiteral("History"), parent)
{
    setObjectName(QStringLiteral("historyScreen"));
    buildPage();
    if (InvoiceProvider *h = holder())
        connect(h, &InvoiceProvider::changed, this, &HistoryScreen::queueRebuild);
    rebuild();
}

void HistoryScreen::buildPage()
{
    QToolButton *share = appBar()->addAction(QStringLiteral("share"), QStringLiteral("Share"));
    share->setObjectName(QStringLiteral("shareSummary"));
    connect(share, &QToolButton::clicked, this, [this] { _shareSummary(); });

    const StatePage page = StatePage::make(QStringLiteral("history"));
    m_column = page.column;
    m_stack = page.stack;
    m_failure = page.failure;
    m_scrollArea = page.scroll;
    m_scrollArea->setObjectName(QStringLiteral("historyScroll"));
    auto *v = new QVBoxLayout(page.content);
    v->setContentsMargins(16, 16, 16, 16);
    v->setSpacing(12);

    // Search, sort and layout.
    auto *top = new QHBoxLayout;
    m_search = new SearchField(QStringLiteral("Search by Name, Mobile No."));
    m_search->setObjectName(QStringLiteral("historySearch"));
    connect(m_search, &QLineEdit::textChanged, this, [](const QString &text) {
        if (InvoiceProvider *h = holder())
            h->updateSearchQuery(text);
    });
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
        connect(a, &QAction::triggered, this, [this, s = sort] { chooseSort(s); });
    }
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
    for (const char *label : {"All", "Today", "This Week", "This Month", "This Year", "Custom"})
        m_periodBox->addItem(QString::fromUtf8(label));
    connect(m_periodBox, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { choosePeriod(HistoryPeriod(index)); });
    drops->addWidget(boxed(QStringLiteral("Period"), m_periodBox), 1);
    m_statusBox = new QComboBox;
    m_statusBox->setObjectName(QStringLiteral("statusBox"));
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

    m_rowsHost = new QWidget;
    auto *rows = new QVBoxLayout(m_rowsHost);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);
    v->addWidget(m_rowsHost);
    m_empty = new QLabel;
    m_empty->setObjectName(QStringLiteral("noHistory"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setTextFormat(Qt::RichText);
    m_empty->setText(QStringLiteral("No history found"));
    m_empty->setStyleSheet(QStringLiteral("color: #6B7280; font-size: 16px; padding: 24px;"));
    v->addWidget(m_empty);
    v->addStretch();
    connect(m_scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this, &HistoryScreen::onScroll);
    setBodyWidget(page.outer);
    setCompact(false);
}

void HistoryScreen::resizeEvent(QResizeEvent *event)
{
    PageScaffold::resizeEvent(event);
    m_column->setMaximumWidth(event->size().width() > 800 ? 1000 : QWIDGETSIZE_MAX);
}

QList<QWidget *> HistoryScreen::rows() const
{
    QList<QWidget *> out;
    QLayout *l = m_rowsHost->layout();
    for (int i = 0; i < l->count(); ++i)
        if (QWidget *w = l->itemAt(i)->widget())
            out << w;
    return out;
}

void HistoryScreen::queueRebuild()
{
    m_rebuildCall.request();
}

void HistoryScreen::rebuild()
{
    InvoiceProvider *h = holder();
    if (h && h->isLoading()) {
        m_bodyState = QStringLiteral("loading");
        m_stack->setCurrentIndex(0);
        return;
    }
    const QList<Invoice> bills = h ? h->invoices() : QList<Invoice>();
    // The sums cover every bill of the chosen view, not only the pages loaded.
    try {
        const InvoiceProvider::PaidAndDue sums = h ? h->sumPaidAndOutstanding() : InvoiceProvider::PaidAndDue{};
        m_sumPaid = sums.paid;
        m_sumOutstanding = sums.outstanding;
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error summing the history"), e);
        m_bodyState = QStringLiteral("failed");
        m_failure->setText(QStringLiteral("Could not load the history: ") + AppError::textOf(e));
        m_stack->setCurrentIndex(1);
        return;
    }
    m_paidLabel->setText(QStringLiteral("Paid: ") + Money::screen(m_sumPaid));
    m_outstandingLabel->setText(QStringLiteral("Outstanding: ") + Money::screen(m_sumOutstanding));
    m_chart->setValues(m_sumPaid, m_sumOutstanding, m_sumPaid > m_sumOutstanding ? m_sumPaid : m_sumOutstanding);

    QScrollBar *bar = m_scrollArea->verticalScrollBar();
    const int keep = bar->value();
    QLayout *l = m_rowsHost->layout();
    while (QLayoutItem *item = l->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (const Invoice &inv : bills)
        l->addWidget(new HistoryRow(inv, _compact, [this, inv] { openBill(inv); }));
    m_empty->setVisible(bills.isEmpty());
    m_bodyState = bills.isEmpty() ? QStringLiteral("empty") : QStringLiteral("rows");
    m_stack->setCurrentIndex(2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    bar->setValue(keep);
    QTimer::singleShot(0, this, &HistoryScreen::onScroll);
}

void HistoryScreen::onScroll()
{
    QScrollBar *bar = m_scrollArea->verticalScrollBar();
    InvoiceProvider *h = holder();
    if (!h || !h->hasMore() || h->isLoading() || h->isLoadingMore() || m_stack->currentIndex() != 2)
        return;
    if (PagedList::shouldLoadMore(bar->value(), bar->maximum()))
        h->loadInvoices();
}

void HistoryScreen::setCompact(bool compact)
{
    _compact = compact;
    for (QAction *a : m_layoutMenu->actions())
        a->setChecked(a->data().toString() == (compact ? QLatin1String("compact") : QLatin1String("comfortable")));
    m_layoutButton->setIcon(Icons::icon(compact ? QStringLiteral("view_agenda") : QStringLiteral("view_comfy"),
                                        QColor(0x37, 0x41, 0x51), 22));
    queueRebuild();
}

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
    InvoiceProvider::Filters f;
    f.period = periodKey(period);
    if (InvoiceProvider *h = holder())
        h->updateFilters(f);
}

void HistoryScreen::showEvent(QShowEvent *event)
{
    PageScaffold::showEvent(event);
    // The holder is shared with the invoice list and Home: back here, History's own status,
    // period and search apply again.
    InvoiceProvider *h = holder();
    if (!h || h->isLoading() || h->isLoadingMore())
        return;
    const bool periodLost = (_period == HistoryPeriod::all) == h->from().has_value();
    const QString search = m_search ? m_search->text() : h->searchQuery();
    if (h->status() != statusText(_status) || periodLost || h->searchQuery() != search) {
        InvoiceProvider::Filters f;
        f.status = statusText(_status);
        f.search = search;
        if (_period == HistoryPeriod::custom && _customRange) {
            f.from = QDateTime(_customRange->start, QTime(0, 0));
            f.to = QDateTime(_customRange->end, QTime(23, 59, 59, 999));
        } else if (_period != HistoryPeriod::custom) {
            f.period = periodKey(_period);
        }
        h->updateFilters(f);
    }
}

void HistoryScreen::chooseStatus(StatusFilter status)
{
    _status = status;
    m_statusBox->setCurrentIndex(int(status));
    InvoiceProvider::Filters f;
    f.status = statusText(status);
    if (InvoiceProvider *h = holder())
        h->updateFilters(f);
}

void HistoryScreen::chooseSort(HistorySort sort)
{
    _sort = sort;
    for (QAction *a : m_sortMenu->actions())
        a->setChecked(a->data().toInt() == int(sort));
    InvoiceProvider::Filters f;
    f.sortBy = sortText(sort);
    if (InvoiceProvider *h = holder())
        h->updateFilters(f);
}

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
    if (!self || !picked)
        co_return;
    _customRange = picked;
    _period = HistoryPeriod::custom;
    refreshPeriodBox();
    // The range takes in its whole last day.
    InvoiceProvider::Filters f;
    f.from = QDateTime(picked->start, QTime(0, 0));
    f.to = QDateTime(picked->end, QTime(23, 59, 59, 999));
    if (InvoiceProvider *h = holder())
        h->updateFilters(f);
}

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

void HistoryScreen::openBill(const Invoice &invoice)
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    if (!isBusinessType(invoice)) {
        nav->push(new InvoiceDetailScreen(invoice));
        return;
    }
    std::optional<QString> photo;
    if (AppProviders *tree = AppProviders::current()) {
        for (const Customer &c : tree->get<CustomerProvider>()->customers()) {
            if (c.phone == invoice.clientPhone || c.name == invoice.clientName) {
                photo = c.localPhotoPath;
                break;
            }
        }
    }
    nav->push(openBusinessPreview(invoice, photo));
}
