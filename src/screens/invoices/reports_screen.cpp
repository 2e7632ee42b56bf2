/*
 * Builds the reports page once, then fills it again whenever bills or items change or a range chip
 * is clicked. Each such trigger goes through queueLoad() to load(), which reads the stock totals
 * from the database helper and the sales figures from the invoice provider, then hands a Report to
 * showReport(). The value labels are kept in m_figures under their visible names, so buildPage()
 * must run before a load and both must use the same names. An exception during a load switches the
 * page to its failure line; the next load that succeeds switches it back to the content.
 */
#include "screens/invoices/reports_screen.h"

#include "platform/app_error.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "providers/app_providers.h"
#include "providers/invoice_provider.h"
#include "providers/item_provider.h"
#include "screens/home/home_screen.h"
#include "screens/invoices/state_page.h"
#include "services/storage/database_helper.h"
#include "utils/format.h"
#include "widgets/chips.h"
#include "widgets/icons.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"
#include "widgets/palette.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

using Palette::kPrimary;

// The label has no parent yet; the layout it is added to gives it one, and with that an owner.
QLabel *reportIcon(const QString &name, const QColor &color, int size)
{
    auto *l = new QLabel;
    l->setPixmap(Icons::icon(name, color, size).pixmap(size, size));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

QLabel *sectionHeader(const QString &text)
{
    auto *l = new QLabel(text);
    l->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700; color: #111827;"));
    return l;
}

// The style is tied to the object name because QLabel is itself a QFrame: a plain "QFrame" rule
// would draw the border and rounded corners around every label inside the card as well. Give each
// card its own name.
QFrame *cardFrame(const QString &name)
{
    auto *f = new QFrame;
    f->setObjectName(name);
    f->setStyleSheet(QStringLiteral("QFrame#%1 { background: white; border-radius: 12px; border: 1px solid #E5E7EB; }")
                         .arg(name));
    return f;
}

} // namespace

// With this as the context of the connections and the timer, Qt drops them when the screen is
// destroyed, so no lambda or slot runs on a dead screen. The page must be built before any of them
// can fire, since load() writes into its labels.
ReportsScreen::ReportsScreen(QWidget *parent) : PageScaffold(QStringLiteral("Reports"), parent)
{
    setObjectName(QStringLiteral("reportsScreen"));
    buildPage();
    AppProviders *tree = AppProviders::current();
    if (tree) {
        connect(tree->get<InvoiceProvider>(), &InvoiceProvider::changed, this, &ReportsScreen::queueLoad);
        connect(tree->get<ItemProvider>(), &ItemProvider::changed, this, &ReportsScreen::queueLoad);
    }
    // The next page of bills after the first frame; the inventory figures need no item pages.
    QTimer::singleShot(0, this, [this] {
        if (AppProviders *t = AppProviders::current())
            t->get<InvoiceProvider>()->loadInvoices();
        // Asked for even when there are no providers: load() then reports the failure, where
        // otherwise the spinner would stay.
        queueLoad();
    });
}

// Gives the first moment that counts for a range, or nullopt when there is no lower bound. With
// now at 15 May, 14:30, today gives 15 May 00:00, week gives 8 May 14:30, month gives 1 May 00:00
// and year gives 1 January 00:00. It takes now as an argument, so the result depends on nothing
// but the inputs.
std::optional<QDateTime> ReportsScreen::_getDateRangeStart(ReportRange range, const QDateTime &now)
{
    const QDate today = now.date();
    switch (range) {
    case ReportRange::today:
        return QDateTime(today, QTime(0, 0));
    case ReportRange::week:
        // A rolling span of seven times 24 hours that keeps the time of day, unlike the other
        // ranges, which begin at midnight of a calendar day.
        return now.addSecs(-7 * 24 * 3600);
    case ReportRange::month:
        return QDateTime(QDate(today.year(), today.month(), 1), QTime(0, 0));
    case ReportRange::year:
        return QDateTime(QDate(today.year(), 1, 1), QTime(0, 0));
    case ReportRange::all:
        break;
    }
    return std::nullopt;
}

// Reads ready-made totals, so no item has to be loaded for it. A key absent from the map gives an
// invalid QVariant and therefore 0.
ReportsScreen::Inventory ReportsScreen::inventory()
{
    const QVariantMap totals = DatabaseHelper::instance().getInventoryTotals();
    Inventory inv;
    inv.tracked = totals.value(QStringLiteral("tracked")).toInt();
    // Read as a double and then cut to a whole number, so a count delivered as 3.0 becomes 3.
    inv.low = int(totals.value(QStringLiteral("low")).toDouble());
    inv.value = totals.value(QStringLiteral("value")).toDouble();
    return inv;
}

// Lays out all sections with their labels and keeps pointers to the parts that change later. It
// fills in no real figures; the page stays on the spinner until the first load ends.
void ReportsScreen::buildPage()
{
    const StatePage page = StatePage::make(QStringLiteral("reports"));
    m_column = page.column;
    m_column->setMaximumWidth(1000);
    m_stack = page.stack;
    m_failure = page.failure;
    auto *v = new QVBoxLayout(page.content);
    v->setContentsMargins(16, 16, 16, 24);
    v->setSpacing(12);

    m_chips = new ChipGroup;
    m_chips->setObjectName(QStringLiteral("rangeChips"));
    // The position of a label is its chip id and is cast straight to ReportRange, so this order
    // must match the enum: "Month" is at 2 and ReportRange::month is 2. A new range has to go in
    // at the same place in both.
    const QStringList labels{QStringLiteral("Today"), QStringLiteral("Week"), QStringLiteral("Month"),
                             QStringLiteral("Year"), QStringLiteral("All")};
    for (int i = 0; i < labels.size(); ++i) {
        QPushButton *chip = m_chips->addChip(labels.at(i), i);
        // The chosen chip loads again too.
        connect(chip, &QPushButton::clicked, this, [this, i] { chooseRange(ReportRange(i)); });
    }
    m_chips->setSelected(int(_selectedRange));
    v->addWidget(m_chips);
    v->addSpacing(12);

    // Inventory.
    v->addWidget(sectionHeader(QStringLiteral("Inventory Overview")));
    QFrame *inv = cardFrame(QStringLiteral("inventoryCard"));
    auto *iv = new QVBoxLayout(inv);
    iv->setContentsMargins(16, 16, 16, 16);
    auto *stats = new QHBoxLayout;
    // Adds one column of icon, value and caption. The caption doubles as the key in m_figures;
    // load() looks the label up by that text and uses the result unchecked, so renaming a caption
    // here alone would leave it with a null pointer.
    auto stat = [this, stats](const QString &icon, const QString &label, QLabel **iconOut) {
        auto *box = new QVBoxLayout;
        QLabel *i = reportIcon(icon, kPrimary, 24);
        // Filled only for an icon that changes later: Low Stock passes m_lowIcon so that load()
        // can recolour it, the other two pass nullptr.
        if (iconOut)
            *iconOut = i;
        box->addWidget(i);
        auto *value = new QLabel(QStringLiteral("0"));
        value->setAlignment(Qt::AlignCenter);
        value->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 18px; color: #111827; border: none;"));
        m_figures.insert(label, value);
        box->addWidget(value);
        auto *name = new QLabel(label);
        name->setAlignment(Qt::AlignCenter);
        name->setStyleSheet(QStringLiteral("font-size: 12px; color: #6B7280; border: none;"));
        box->addWidget(name);
        // Equal stretch gives the three columns the same share of the width; the rules between
        // them are added without stretch and stay 1 pixel wide.
        stats->addLayout(box, 1);
    };
    auto rule = [stats] {
        auto *r = new QFrame;
        r->setFixedWidth(1);
        r->setStyleSheet(QStringLiteral("background: #E5E7EB; border: none;"));
        stats->addWidget(r);
    };
    stat(QStringLiteral("inventory_2"), QStringLiteral("Total Items"), nullptr);
    rule();
    stat(QStringLiteral("warning"), QStringLiteral("Low Stock"), &m_lowIcon);
    rule();
    stat(QStringLiteral("currency_rupee"), QStringLiteral("Value"), nullptr);
    iv->addLayout(stats);
    auto *full = new QPushButton(QStringLiteral("View Full Inventory"));
    full->setObjectName(QStringLiteral("viewFullInventory"));
    full->setIcon(Icons::icon(QStringLiteral("arrow_forward"), kPrimary, 18));
    // Puts the icon after the text, where a forward arrow belongs; a button shows its icon first
    // in a left-to-right layout.
    full->setLayoutDirection(Qt::RightToLeft);
    full->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid #2563EB; color: #2563EB; border-radius: 8px;"
                                       " padding: 8px; background: white; }"));
    connect(full, &QPushButton::clicked, this, [this] {
        // The item list is reached through the route table rather than by its class. Without a
        // navigator above this screen or with the route unset, the click does nothing.
        const auto &make = HomeScreen::routes().itemList;
        if (Navigator *nav = Navigator::of(this); nav && make)
            nav->push(make());
    });
    iv->addWidget(full);
    v->addWidget(inv);
    v->addSpacing(12);

    // Sales.
    v->addWidget(sectionHeader(QStringLiteral("Sales Overview")));
    auto *sales = new QHBoxLayout;
    sales->setSpacing(16);
    auto summary = [this, sales](const QString &icon, const QString &label) {
        // Spaces are taken out because the name ends up in a style sheet selector, where a space
        // would separate two selectors: "Total Sales" becomes "summaryTotalSales".
        QFrame *c = cardFrame(QStringLiteral("summary") + QString(label).remove(QLatin1Char(' ')));
        auto *cv = new QVBoxLayout(c);
        cv->setContentsMargins(16, 16, 16, 16);
        auto *i = reportIcon(icon, kPrimary, 22);
        i->setFixedSize(40, 40);
        i->setStyleSheet(QStringLiteral("background: #EFF6FF; border-radius: 8px; border: none;"));
        cv->addWidget(i, 0, Qt::AlignLeft);
        auto *value = new QLabel;
        value->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 20px; color: #111827; border: none;"));
        // Shares the table with the stock figures, so captions must be unique across all the
        // cards; a second insert under the same text would replace the first label.
        m_figures.insert(label, value);
        cv->addWidget(value);
        auto *name = new QLabel(label);
        name->setStyleSheet(QStringLiteral("font-size: 12px; color: #6B7280; border: none;"));
        cv->addWidget(name);
        sales->addWidget(c, 1);
    };
    summary(QStringLiteral("currency_rupee"), QStringLiteral("Total Sales"));
    summary(QStringLiteral("receipt_long"), QStringLiteral("Invoices"));
    v->addLayout(sales);
    v->addSpacing(12);

    // Outstanding.
    v->addWidget(sectionHeader(QStringLiteral("Outstanding")));
    QFrame *out = cardFrame(QStringLiteral("outstandingCard"));
    auto *oh2 = new QHBoxLayout(out);
    oh2->setContentsMargins(16, 16, 16, 16);
    auto *pending = reportIcon(QStringLiteral("pending_actions"), QColor(0xEF, 0x44, 0x44), 24);
    pending->setFixedSize(48, 48);
    // A radius of 24 is half of the fixed 48 pixels, which makes the background a circle.
    pending->setStyleSheet(QStringLiteral("background: #FEE2E2; border-radius: 24px; border: none;"));
    oh2->addWidget(pending);
    auto *ov = new QVBoxLayout;
    auto *t1 = new QLabel(QStringLiteral("Total Outstanding"));
    t1->setStyleSheet(QStringLiteral("color: #4B5563; border: none;"));
    ov->addWidget(t1);
    auto *amount = new QLabel;
    amount->setStyleSheet(QStringLiteral("font-weight: 800; font-size: 24px; color: #111827; border: none;"));
    m_figures.insert(QStringLiteral("Total Outstanding"), amount);
    ov->addWidget(amount);
    auto *t3 = new QLabel(QStringLiteral("All Time Unpaid Invoices"));
    t3->setStyleSheet(QStringLiteral("color: #6B7280; font-size: 12px; border: none;"));
    ov->addWidget(t3);
    oh2->addLayout(ov, 1);
    oh2->addWidget(reportIcon(QStringLiteral("arrow_forward_ios"), QColor(0x9C, 0xA3, 0xAF), 16));
    v->addWidget(out);
    v->addSpacing(12);

    // Recent activity.
    m_recentSection = new QWidget;
    auto *rv = new QVBoxLayout(m_recentSection);
    rv->setContentsMargins(0, 0, 0, 0);
    rv->setSpacing(12);
    rv->addWidget(sectionHeader(QStringLiteral("Recent Activity")));
    QFrame *recent = cardFrame(QStringLiteral("recentCard"));
    m_recentRows = new QVBoxLayout(recent);
    m_recentRows->setContentsMargins(16, 8, 16, 8);
    m_recentRows->setSpacing(0);
    rv->addWidget(recent);
    v->addWidget(m_recentSection);
    // Stays hidden until showReport() has at least one row for it.
    m_recentSection->hide();
    v->addStretch();
    setBodyWidget(page.outer);
}

// Works the same for the chip already chosen, so a click on it serves as a manual refresh.
void ReportsScreen::chooseRange(ReportRange range)
{
    _selectedRange = range;
    m_chips->setSelected(int(range));
    queueLoad();
}

// The shared way into load() for the chips, the provider signals and the start-up timer;
// m_loadCall is bound to load() in the class. The page is not set back to the spinner, so the
// previous figures stay up until new ones are written.
void ReportsScreen::queueLoad()
{
    m_loadCall.request();
}

// Runs the whole read inside one try block, so a failure in the database, a provider or
// showReport() ends on the failure page with its reason.
void ReportsScreen::load()
{
    AppProviders *tree = AppProviders::current();
    try {
        // Comes before the provider check because the stock totals come from the database helper
        // and need no provider.
        const Inventory inv = inventory();
        m_figures.value(QStringLiteral("Total Items"))->setText(QString::number(inv.tracked));
        m_figures.value(QStringLiteral("Low Stock"))->setText(QString::number(inv.low));
        m_figures.value(QStringLiteral("Value"))->setText(Money::screen(inv.value));
        // Green when nothing is low, orange from the first low item on.
        const QColor warn = inv.low == 0 ? QColor(0x10, 0xB9, 0x81) : QColor(0xFF, 0x70, 0x43);
        m_lowIcon->setPixmap(Icons::icon(QStringLiteral("warning"), warn, 24).pixmap(24, 24));
        // A pixmap cannot be asked for its colour, so the name of the colour is kept beside it as
        // a property.
        m_lowIcon->setProperty("color", warn.name());
        if (!tree)
            throw AppError(QStringLiteral("The bills are not available"));
        InvoiceProvider *bills = tree->get<InvoiceProvider>();
        Report r;
        // For the All range the start is nullopt, which asks for a total without a lower bound.
        r.totalSales = bills->getTotalSales(_getDateRangeStart(_selectedRange, Clock::now()));
        r.invoiceCount = bills->getInvoiceCount(_getDateRangeStart(_selectedRange, Clock::now()));
        // Takes no range start, so this figure does not follow the chips; its card says "All Time"
        // for that reason.
        r.totalOutstanding = bills->getTotalOutstanding();
        r.recentInvoices = bills->getRecentInvoices();
        showReport(r);
    } catch (const std::exception &e) {
        // Told on the page instead of an endless spinner.
        Log::error(QStringLiteral("Error loading reports"), e);
        m_state = QStringLiteral("failed");
        m_failure->setText(QStringLiteral("Could not load the reports: ") + AppError::textOf(e));
        m_stack->setCurrentIndex(1);
    }
}

// Puts a finished report on screen and makes the content page current. The recent rows are thrown
// away and built anew each time, while the figure labels are reused.
void ReportsScreen::showReport(const Report &report)
{
    m_report = report;
    m_figures.value(QStringLiteral("Total Sales"))->setText(Money::screen(report.totalSales));
    m_figures.value(QStringLiteral("Invoices"))->setText(QString::number(report.invoiceCount));
    m_figures.value(QStringLiteral("Total Outstanding"))->setText(Money::screen(report.totalOutstanding));

    // takeAt() only detaches the item from the layout; the widget remains a child of the card. It
    // is hidden at once and deleted later by the event loop, and until then the "gone" mark lets
    // recentNames() tell it from a fresh row.
    while (QLayoutItem *item = m_recentRows->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->setProperty("gone", true);
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    QList<Invoice> recent = report.recentInvoices;
    // Newest first. The sort is stable, so bills with the same date keep the order in which they
    // were delivered.
    std::stable_sort(recent.begin(), recent.end(), [](const Invoice &a, const Invoice &b) { return a.date > b.date; });
    // A shorter list is kept as it is: three bills give three rows, eight give five.
    recent = recent.mid(0, 5);
    for (int i = 0; i < recent.size(); ++i) {
        const Invoice &inv = recent.at(i);
        // Lines go between rows only, so five rows have four lines and a single row has none.
        if (i > 0) {
            auto *line = new QFrame;
            line->setFixedHeight(1);
            line->setStyleSheet(QStringLiteral("background: #E5E7EB; border: none;"));
            m_recentRows->addWidget(line);
        }
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("recentRow"));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 10, 0, 10);
        auto *icon = reportIcon(QStringLiteral("receipt"), kPrimary, 20);
        icon->setFixedSize(40, 40);
        icon->setStyleSheet(QStringLiteral("background: #EFF6FF; border-radius: 20px; border: none;"));
        h->addWidget(icon);
        auto *texts = new QVBoxLayout;
        auto *name = new QLabel(inv.clientName.isEmpty() ? QStringLiteral("Unknown Client") : inv.clientName);
        name->setObjectName(QStringLiteral("recentName"));
        // A label guesses the format of its text by default; a client name that looks like markup
        // would be rendered instead of shown as typed.
        name->setTextFormat(Qt::PlainText);
        name->setStyleSheet(QStringLiteral("font-weight: 700; color: #111827; border: none;"));
        texts->addWidget(name);
        auto *when = new QLabel(QLocale().toString(inv.date, QStringLiteral("dd MMM, hh:mm AP")));
        when->setStyleSheet(QStringLiteral("color: #6B7280; font-size: 12px; border: none;"));
        texts->addWidget(when);
        h->addLayout(texts, 1);
        auto *total = new QLabel(Money::screen(inv.total));
        total->setStyleSheet(QStringLiteral("font-weight: 700; color: #2563EB; border: none;"));
        h->addWidget(total);
        m_recentRows->addWidget(row);
    }
    // With no bills the heading goes too, so no empty card is left behind.
    m_recentSection->setVisible(!recent.isEmpty());
    m_state = QStringLiteral("ready");
    m_stack->setCurrentIndex(2);
}

// Lists the names in the rows now on display. It asks for visibility relative to this screen, so
// the answer is right even while the screen itself is not shown, and is empty while the spinner or
// the failure line is up.
QStringList ReportsScreen::recentNames() const
{
    QStringList out;
    if (!m_recentSection->isVisibleTo(const_cast<ReportsScreen *>(this)))
        return out;
    for (QLabel *l : m_recentSection->findChildren<QLabel *>(QStringLiteral("recentName")))
        if (!l->parentWidget()->property("gone").toBool())
            out << l->text();
    return out;
}
