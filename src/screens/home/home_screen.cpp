#include "screens/home/home_screen.h"

#include "platform/preferences.h"

#include "platform/async.h"
#include "platform/clock.h"
#include "platform/connectivity.h"
#include "platform/internet_probe.h"
#include "services/sync/sync_service.h"
#include "platform/log.h"
#include "providers/app_providers.h"
#include "providers/auth_provider.h"
#include "providers/invoice_provider.h"
#include "providers/item_provider.h"
#include "providers/profile_provider.h"
#include "screens/billing/bill_type_selection_screen.h"
#include "screens/business/business_invoice_list_screen.h"
#include "screens/business/business_template_form_screen.h"
#include "screens/home/home_screen_widgets.h"
#include "screens/billing/fast_bill_screen.h"
#include "screens/customers/customer_list_screen.h"
#include "screens/items/item_list_screen.h"
#include "screens/home/how_to_use_screen.h"
#include "screens/billing/invoice_form_screen.h"
#include "screens/estimates/estimate_form_screen.h"
#include "screens/estimates/estimate_list_screen.h"
#include "screens/home/profile_screen.h"
#include "screens/invoices/invoice_detail_screen.h"
#include "screens/invoices/invoice_screen.h"
#include "screens/invoices/template_screen.h"
#include "screens/invoices/history_screen.h"
#include "screens/invoices/reports_screen.h"
#include "screens/khata/khata_screen.h"
#include "screens/start/sign_in_screen.h"
#include "services/documents/reminder_image_service.h"
#include "widgets/calculator_fullscreen.h"
#include "widgets/chips.h"
#include "widgets/dialogs.h"
#include "screens/home/developer_info_screen.h"
#include "widgets/icons.h"
#include "widgets/navigator.h"
#include "widgets/page_scaffold.h"
#include "services/storage/database_helper.h"
#include "widgets/card_list_view.h"
#include "widgets/paged_list.h"
#include "widgets/search_field.h"
#include "widgets/snack_bar.h"
#include "widgets/spinner.h"
#include "platform/pauses.h"
#include "widgets/palette.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

namespace {

using Palette::kAmber;
const QColor kOrange(0xFF, 0x70, 0x43);
using Palette::kGrey;

HomeScreen::Routes &homeRouteSlot()
{
    static HomeScreen::Routes r = HomeScreen::defaultRoutes();
    return r;
}

// The dashboard header: the amber-to-orange gradient with rounded bottom corners.
class HeaderPanel : public QWidget {
public:
    HeaderPanel() { setObjectName(QStringLiteral("dashboardHeader")); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        const double radius = 32;
        QPainterPath path;
        path.moveTo(r.topLeft());
        path.lineTo(r.topRight());
        path.lineTo(r.right(), r.bottom() - radius);
        path.quadTo(r.bottomRight(), QPointF(r.right() - radius, r.bottom()));
        path.lineTo(r.left() + radius, r.bottom());
        path.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - radius));
        path.closeSubpath();
        QLinearGradient g(r.topLeft(), r.bottomRight());
        g.setColorAt(0, kAmber);
        g.setColorAt(1, kOrange);
        p.fillPath(path, g);
    }
};

QLabel *glyph(const QString &name, const QColor &color, int size)
{
    auto *l = new QLabel;
    l->setPixmap(Icons::icon(name, color, size).pixmap(size, size));
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    return l;
}

QWidget *amberBar()
{
    auto *bar = new QWidget;
    bar->setFixedSize(4, 22);
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("background: #F59E0B; border-radius: 2px;"));
    return bar;
}

} // namespace

bool isRegularInvoice(const Invoice &invoice)
{
    return !invoice.isBusinessCopy();
}

// ---- Routes ----

HomeScreen::Routes HomeScreen::defaultRoutes()
{
    Routes r;
    r.pickBillType = [](QWidget *context) -> QCoro::Task<std::optional<QString>> {
        Navigator *nav = Navigator::of(context);
        if (!nav)
            co_return std::nullopt;
        const QVariant answer = co_await nav->pushForResult(new BillTypeSelectionScreen);
        if (!answer.isValid() || answer.toString().isEmpty())
            co_return std::nullopt;
        co_return answer.toString();
    };
    r.invoiceForm = [](const QString &billType) { return new InvoiceFormScreen(std::nullopt, billType); };
    r.editInvoice = [](const Invoice &invoice) { return new InvoiceFormScreen(invoice, invoice.billType); };
    r.invoiceDetail = [](const Invoice &invoice) { return new InvoiceDetailScreen(invoice); };
    r.invoiceList = [] { return new InvoiceScreen; };
    r.templates = [] { return new TemplateScreen; };
    r.history = [] { return new HistoryScreen; };
    r.reports = [] { return new ReportsScreen; };
    r.fastBill = [] { return new FastBillScreen; };
    r.customerList = [] { return new CustomerListScreen; };
    r.itemList = [] { return new ItemListScreen; };
    r.businessInvoiceList = [] { return new BusinessInvoiceListScreen; };
    r.businessForm = [](const QString &invoiceType) {
        return new BusinessTemplateFormScreen(std::nullopt, invoiceType);
    };
    r.estimateForm = [] { return new EstimateFormScreen; };
    r.estimateList = [] { return new EstimateListScreen; };
    r.calculatorPage = [] { return new CalculatorFullScreen; };
    r.calculatorDialog = [](QWidget *context) -> QCoro::Task<void> {
        // Over the whole window, above the home screen's own navigator.
        if (Navigator *nav = Navigator::rootOf(context))
            co_await nav->pushForResult(new CalculatorFullScreen);
    };
    r.profile = [] { return new ProfileScreen(false); };
    r.khata = [] { return new KhataScreen; };
    r.reminderImage = [](const Invoice &invoice, const ShopProfile &profile) {
        return ReminderImageService::generateReminderImage(invoice, profile);
    };
    r.howToUse = [] { return new HowToUseScreen; };
    r.developerInfo = [] { return new DeveloperInfoScreen; };
    r.signIn = [] {
        AppProviders *providers = AppProviders::current();
        return new SignInScreen(providers ? providers->get<AuthProvider>() : nullptr);
    };
    r.closeApp = [] { QCoreApplication::quit(); };
    return r;
}

void HomeScreen::setRoutes(Routes routes)
{
    homeRouteSlot() = std::move(routes);
}

const HomeScreen::Routes &HomeScreen::routes()
{
    return homeRouteSlot();
}

HomeScreen::NewBillRoute HomeScreen::routeForBillType(const std::optional<QString> &answer)
{
    if (!answer || answer->isEmpty())
        return NewBillRoute::None;
    if (*answer == QLatin1String("Fast Bill"))
        return NewBillRoute::FastBill;
    if (*answer == QLatin1String("TAX INVOICE") || *answer == QLatin1String("BILL OF SUPPLY")
        || *answer == QLatin1String("CASH MEMO"))
        return NewBillRoute::BusinessForm;
    return NewBillRoute::InvoiceForm;
}

HomeScreen::Links HomeScreen::links()
{
    const Preferences &prefs = Preferences::instance();
    const auto setting = [&](const char *key, const char *fallback) {
        return prefs.stringOr(QLatin1String(key), QLatin1String(fallback));
    };
    return Links{
        setting("link_store_listing", "https://play.google.com/store/apps/details?id=com.tamrivo.app"),
        setting("link_website", "https://tamrivo.app"),
        setting("link_disclaimer", "https://tamrivo.app/disclaimer"),
        setting("link_privacy_policy", "https://tamrivo.app/privacy-policy"),
        setting("link_terms", "https://tamrivo.app/terms"),
        setting("support_email", "support@tamrivo.app"),
    };
}

QString HomeScreen::_shortInv(const QString &invoiceNumber)
{
    const int dash = invoiceNumber.lastIndexOf(QLatin1Char('-'));
    return dash < 0 ? invoiceNumber : invoiceNumber.mid(dash + 1);
}

// ---- Construction ----

HomeScreen::HomeScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("homeScreen"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#homeScreen { background: #F8FAFC; }"));
    m_providers = AppProviders::current();
    if (m_providers) {
        m_invoices = m_providers->get<InvoiceProvider>();
        m_items = m_providers->get<ItemProvider>();
        m_profile = m_providers->get<ProfileProvider>();
        m_auth = m_providers->get<AuthProvider>();
    }
    const Routes &r = routes();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_appBar = new AppBar(QStringLiteral("Tamrivo"));
    m_appBar->setBarHeight(80);
    m_appBar->setGradient(kAmber, kOrange);
    m_appBar->setTitleStyle(13, 700);
    m_appBar->setLeading(QStringLiteral("menu"), QStringLiteral("Open navigation menu"));
    connect(m_appBar, &AppBar::leadingClicked, this, [this] {
        if (isSelectionMode())
            _clearSelection();
        else
            openDrawer();
    });
    m_selectAll = m_appBar->addAction(QStringLiteral("select_all"), QStringLiteral("Select All"));
    m_selectAll->setObjectName(QStringLiteral("selectAllButton"));
    connect(m_selectAll, &QToolButton::clicked, this, &HomeScreen::_selectAll);
    m_deleteSelected = m_appBar->addAction(QStringLiteral("delete"), QStringLiteral("Delete Selected"));
    m_deleteSelected->setObjectName(QStringLiteral("deleteSelectedButton"));
    connect(m_deleteSelected, &QToolButton::clicked, this,
            [this] { Async::startDetached(_deleteSelectedWithConfirmation(), QStringLiteral("Error deleting invoices")); });
    m_calculator = m_appBar->addAction(QStringLiteral("calculate"), QStringLiteral("Calculator"));
    m_calculator->setObjectName(QStringLiteral("calculatorButton"));
    m_calculator->setEnabled(bool(r.calculatorDialog));
    connect(m_calculator, &QToolButton::clicked, this, [this] {
        if (const auto &open = routes().calculatorDialog)
            Async::startDetached(open(this), QStringLiteral("Calculator"));
    });
    outer->addWidget(m_appBar);

    auto *body = new QWidget;
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("dashboardList"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("dashboardContent"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 24);
    column->setSpacing(24);
    column->addWidget(buildHeader());
    m_centre = new QWidget;
    m_centre->setMaximumWidth(1200);
    auto *centreColumn = new QVBoxLayout(m_centre);
    centreColumn->setContentsMargins(20, 0, 20, 0);
    centreColumn->setSpacing(28);
    centreColumn->addWidget(_buildWindowsNavigation());
    centreColumn->addWidget(_buildWindowsInvoiceSection());
    auto *centreRow = new QHBoxLayout;
    centreRow->addWidget(m_centre);
    column->addLayout(centreRow);
    column->addStretch();
    m_scroll->setWidget(content);
    bodyLayout->addWidget(m_scroll);
    outer->addWidget(body, 1);

    // The next page comes when the dashboard nears its end (the desktop's pull to load).
    QScrollBar *bar = m_scroll->verticalScrollBar();
    auto nearEnd = [this, bar] {
        if (bar->maximum() > 0 && bar->maximum() - bar->value() <= CardListView::kNextPageDistance
            && m_model->hasMore())
            m_model->fetchMore();
    };
    connect(bar, &QScrollBar::valueChanged, this, nearEnd);

    m_drawer = new HomeDrawer(this);

    if (m_invoices)
        connect(m_invoices, &InvoiceProvider::changed, this, [this] { m_refreshCall.request(); });
    if (m_auth)
        connect(m_auth, &AuthProvider::changed, m_drawer, &HomeDrawer::refreshHeader);
    m_model->reload();
    refreshCounts();
    refreshSelection();
    applyWidth();
    Async::startDetached(_loadAppLockState(), QStringLiteral("Error reading app lock"));
}

HomeScreen::~HomeScreen()
{
    if (_connectivitySubscription)
        disconnect(_connectivitySubscription);
}

AuthProvider *HomeScreen::authProvider() const
{
    return m_auth;
}

void HomeScreen::addControl(const QString &label, QWidget *w, bool enabled)
{
    w->setEnabled(enabled);
    w->setAccessibleName(label);
    m_controls.insert(label, w);
}

QWidget *HomeScreen::control(const QString &label) const
{
    return m_controls.value(label);
}

QWidget *HomeScreen::buildHeader()
{
    const Routes &r = routes();
    m_header = new HeaderPanel;
    auto *layout = new QVBoxLayout(m_header);
    layout->setSpacing(8);
    m_title = new QLabel(QStringLiteral("Tamrivo"));
    m_title->setObjectName(QStringLiteral("dashboardTitle"));
    layout->addWidget(m_title);
    m_subtitle = new QLabel(QStringLiteral("Generate invoices faster"));
    m_subtitle->setObjectName(QStringLiteral("dashboardSubtitle"));
    layout->addWidget(m_subtitle);

    m_banner = new QWidget;
    m_banner->setObjectName(QStringLiteral("offlineBanner"));
    m_banner->setAttribute(Qt::WA_StyledBackground);
    m_banner->setStyleSheet(QStringLiteral("QWidget#offlineBanner { background: #EF4444; border-radius: 10px; }"));
    auto *bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(14, 8, 14, 8);
    bannerRow->addWidget(glyph(QStringLiteral("wifi_off"), Qt::white, 20));
    auto *bannerText = new QLabel(QStringLiteral("No internet connection"));
    bannerText->setStyleSheet(QStringLiteral("color: white; font-weight: 600; background: transparent;"));
    bannerRow->addWidget(bannerText);
    bannerRow->addStretch();
    m_banner->hide();
    layout->addSpacing(8);
    layout->addWidget(m_banner);
    layout->addSpacing(12);

    m_quickActions = new QWidget;
    auto *grid = new QGridLayout(m_quickActions);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(16);
    auto pushRoute = [this](const std::function<QWidget *()> &make) {
        return [this, make] {
            if (make)
                pushScreen(make());
        };
    };
    m_quickTiles = {
        _quickActionTile(QStringLiteral("add"), QStringLiteral("Create Invoice"),
                         [this] { Async::startDetached(_createNewInvoice(), QStringLiteral("Error creating invoice")); }),
        _quickActionTile(QStringLiteral("description"), QStringLiteral("Create Estimate"), pushRoute(r.estimateForm)),
        _quickActionTile(QStringLiteral("receipt_long"), QStringLiteral("Tax Invoice"), pushRoute(r.businessInvoiceList)),
        _quickActionTile(QStringLiteral("menu_book"), QStringLiteral("Khata"), pushRoute(r.khata)),
    };
    m_controls.value(QStringLiteral("Create Invoice"))->setEnabled(bool(r.pickBillType));
    m_controls.value(QStringLiteral("Create Estimate"))->setEnabled(bool(r.estimateForm));
    m_controls.value(QStringLiteral("Tax Invoice"))->setEnabled(bool(r.businessInvoiceList));
    m_controls.value(QStringLiteral("Khata"))->setEnabled(bool(r.khata));
    layout->addWidget(m_quickActions);
    return m_header;
}

QWidget *HomeScreen::_quickActionTile(const QString &icon, const QString &label, std::function<void()> action)
{
    auto *tile = new QPushButton;
    tile->setObjectName(QStringLiteral("quickAction"));
    tile->setCursor(Qt::PointingHandCursor);
    tile->setMinimumHeight(68);
    tile->setStyleSheet(QStringLiteral(
        "QPushButton#quickAction { background: white; border: none; border-radius: 16px; }"
        "QPushButton#quickAction:hover { background: #FFFBEB; }"
        "QPushButton#quickAction:disabled { background: rgba(255, 255, 255, 150); }"));
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    auto *box = glyph(icon, kAmber, 22);
    box->setFixedSize(40, 40);
    box->setAlignment(Qt::AlignCenter);
    box->setStyleSheet(QStringLiteral("background: #FEF3C7; border-radius: 10px;"));
    row->addWidget(box);
    auto *text = new QLabel(label);
    text->setObjectName(QStringLiteral("quickActionLabel"));
    text->setWordWrap(true); // four to a row in a window just wider than 800 leaves little room
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    text->setStyleSheet(QStringLiteral("color: #1F2937; font-size: 15px; font-weight: 600; background: transparent;"));
    row->addWidget(text, 1);
    QLabel *chevron = glyph(QStringLiteral("chevron_right"), kGrey, 20);
    chevron->setObjectName(QStringLiteral("quickActionChevron"));
    row->addWidget(chevron);
    connect(tile, &QPushButton::clicked, this, std::move(action));
    addControl(label, tile, true);
    return tile;
}

QWidget *HomeScreen::_buildWindowsNavigation()
{
    const Routes &r = routes();
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("quickAccess"));
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(10);
    heading->addWidget(amberBar());
    auto *title = new QLabel(QStringLiteral("Quick Access"));
    title->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: 700; letter-spacing: 0.5px; color: #1F2937;"));
    heading->addWidget(title);
    heading->addStretch();
    layout->addLayout(heading);

    auto *grid = new GridBox(3, 2.8, 20);
    grid->setObjectName(QStringLiteral("quickAccessGrid"));
    struct Tile {
        QString icon, label;
        QColor accent;
        std::function<QWidget *()> make;
    };
    const QList<Tile> tiles = {
        {QStringLiteral("receipt_long"), QStringLiteral("Invoices"), QColor(0x25, 0x63, 0xEB), r.invoiceList},
        {QStringLiteral("people"), QStringLiteral("Customer List"), QColor(0x63, 0x66, 0xF1), r.customerList},
        {QStringLiteral("inventory_2"), QStringLiteral("Item List"), QColor(0x10, 0xB9, 0x81), r.itemList},
        {QStringLiteral("description"), QStringLiteral("Estimates"), QColor(0xF5, 0x9E, 0x0B), r.estimateList},
        {QStringLiteral("calculate"), QStringLiteral("Calculator"), QColor(0x8B, 0x5C, 0xF6), r.calculatorPage},
        {QStringLiteral("history"), QStringLiteral("History"), QColor(0x3B, 0x82, 0xF6), r.history},
    };
    for (const Tile &t : tiles) {
        auto *tile = new _ModernNavTile(t.icon, t.label, t.accent);
        const auto make = t.make;
        connect(tile, &QAbstractButton::clicked, this, [this, make] {
            if (make)
                pushScreen(make());
        });
        addControl(t.label, tile, bool(t.make));
        grid->addItem(tile);
    }
    layout->addWidget(grid);
    return section;
}

QPushButton *HomeScreen::_filterButton(const QString &label, InvoiceListFilter value)
{
    auto *b = new QPushButton(label);
    b->setObjectName(QStringLiteral("filterButton"));
    b->setCursor(Qt::PointingHandCursor);
    // The selected button fades to white with amber bold text.
    auto *fade = new QVariantAnimation(b);
    fade->setObjectName(QStringLiteral("filterFade"));
    fade->setDuration(200);
    fade->setEasingCurve(QEasingCurve::InOutCubic);
    connect(fade, &QVariantAnimation::valueChanged, b, [b](const QVariant &v) {
        const double t = v.toDouble();
        const QColor text = QColor::fromRgbF(float(kGrey.redF() + (kAmber.redF() - kGrey.redF()) * t),
                                             float(kGrey.greenF() + (kAmber.greenF() - kGrey.greenF()) * t),
                                             float(kGrey.blueF() + (kAmber.blueF() - kGrey.blueF()) * t));
        b->setProperty("shade", t);
        b->setStyleSheet(QStringLiteral("QPushButton#filterButton { background: rgba(255, 255, 255, %1); color: %2;"
                                        " border: none; border-radius: 8px; padding: 8px 16px; font-weight: %3; }")
                             .arg(qRound(255 * t))
                             .arg(text.name())
                             .arg(b->property("selected").toBool() ? 700 : 500));
    });
    connect(b, &QPushButton::clicked, this, [this, value] { setFilter(value); });
    addControl(label, b, true);
    return b;
}

QWidget *HomeScreen::_buildWindowsInvoiceSection()
{
    const Routes &r = routes();
    auto *section = new QFrame;
    section->setObjectName(QStringLiteral("invoiceSection"));
    section->setStyleSheet(QStringLiteral(
        "QFrame#invoiceSection { background: #F1F5F9; border: 1px solid rgba(37, 99, 235, 25); border-radius: 20px; }"));
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);

    auto *top = new QGridLayout;
    top->setObjectName(QStringLiteral("invoiceSectionTop"));
    top->setHorizontalSpacing(12);
    top->setVerticalSpacing(10);
    auto *titleBox = new QWidget;
    auto *titleRow = new QHBoxLayout(titleBox);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(10);
    titleRow->addWidget(amberBar());
    auto *title = new QLabel(QStringLiteral("Invoice Management"));
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700; color: #1F2937; border: none;"));
    titleRow->addWidget(title);
    auto *seeAll = new QPushButton(QStringLiteral("See All"));
    seeAll->setObjectName(QStringLiteral("seeAllButton"));
    seeAll->setProperty("variant", QStringLiteral("text"));
    seeAll->setIcon(Icons::icon(QStringLiteral("arrow_forward"), QColor(0x25, 0x63, 0xEB), 16));
    seeAll->setLayoutDirection(Qt::RightToLeft);
    seeAll->setCursor(Qt::PointingHandCursor);
    connect(seeAll, &QPushButton::clicked, this, [this] {
        if (const auto &make = routes().invoiceList)
            pushScreen(make());
    });
    addControl(QStringLiteral("See All"), seeAll, bool(r.invoiceList));
    titleRow->addWidget(seeAll);
    titleRow->addStretch();
    auto *chips = new QWidget;
    chips->setObjectName(QStringLiteral("countChips"));
    auto *chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(8);
    m_todayChip = new StatChip(kAmber, QStringLiteral("Today"), QStringLiteral("0"));
    m_todayChip->setObjectName(QStringLiteral("todayChip"));
    m_totalChip = new StatChip(kGrey, QStringLiteral("Total"), QStringLiteral("0"));
    m_totalChip->setObjectName(QStringLiteral("totalChip"));
    chipRow->addWidget(m_todayChip);
    chipRow->addWidget(m_totalChip);
    top->addWidget(titleBox, 0, 0);
    top->addWidget(chips, 0, 1, Qt::AlignRight);
    layout->addLayout(top);

    auto *filters = new QWidget;
    filters->setObjectName(QStringLiteral("filterBox"));
    filters->setAttribute(Qt::WA_StyledBackground);
    filters->setStyleSheet(QStringLiteral("QWidget#filterBox { background: #E2E8F0; border-radius: 10px; }"));
    auto *filterRow = new QHBoxLayout(filters);
    filterRow->setContentsMargins(4, 4, 4, 4);
    filterRow->setSpacing(4);
    m_allButton = _filterButton(QStringLiteral("All Invoices"), InvoiceListFilter::all);
    m_todayButton = _filterButton(QStringLiteral("Today"), InvoiceListFilter::today);
    filterRow->addWidget(m_allButton);
    filterRow->addWidget(m_todayButton);
    m_search = new SearchField(QStringLiteral("Search by Name, Mobile No., Invoice #"));
    // Every keystroke reads the first page and the counts for the whole text.
    connect(m_search, &SearchField::textChanged, this, [this] {
        m_model->reload();
        refreshCounts();
        refreshSelection();
    });
    auto *second = new QGridLayout;
    second->setObjectName(QStringLiteral("invoiceSectionFilters"));
    second->setHorizontalSpacing(12);
    second->setVerticalSpacing(10);
    second->addWidget(filters, 0, 0);
    second->addWidget(m_search, 0, 1);
    layout->addLayout(second);

    // Home's own search and filter over the regular bills, newest first.
    m_model = new RecordListModel<Invoice>([](const Invoice &inv) { return QString::number(inv.id.value_or(0)); },
                                           InvoiceProvider::pageSize, this);
    m_model->setReadByKeys([](const QStringList &ids) { return DatabaseHelper::instance().getInvoicesByKeys(ids); });
    m_model->setFetch([this](int, const Invoice *after, int limit) {
        DatabaseHelper::InvoiceFilter filter;
        filter.searchQuery = m_search->text();
        filter.regularOnly = true;
        if (_filter == InvoiceListFilter::today) {
            const QDate today = Clock::now().date();
            filter.from = QDateTime(today, QTime(0, 0));
            filter.to = QDateTime(today, QTime(23, 59, 59, 999));
        }
        return DatabaseHelper::instance().getInvoicePage(filter, QStringLiteral("date_newest"), after, limit);
    });
    connect(m_model, &PagedListModel::failed, this,
            [](const QString &message) { Log::line(QStringLiteral("Error loading invoices: ") + message); });
    m_view = new CardListView;
    m_view->setObjectName(QStringLiteral("invoiceGrid"));
    m_delegate = new HomeCardDelegate;
    // Receipt printing from a card is not offered: the entry screens choose the printer.
    m_delegate->disabledActions.insert(QStringLiteral("Bluetooth Print"));
    if (!r.editInvoice)
        m_delegate->disabledActions.insert(QStringLiteral("Edit"));
    if (!r.reminderImage)
        m_delegate->disabledActions.insert(QStringLiteral("Reminder IMG"));
    m_view->setDelegate(m_delegate);
    m_view->setModel(m_model);
    // The dashboard scrolls as a whole; the grid is as tall as its cards.
    m_view->setFitContent(true);
    m_view->setContentMargins(QMargins(0, 0, 0, 0));
    m_view->setSpacing(16);
    m_view->setGrid(3, 1.3);
    connect(m_view, &CardListView::tapped, this, [this](const QModelIndex &index) { _onCardTapped(index.row()); });
    connect(m_view, &CardListView::longPressed, this, [this](const QModelIndex &index) {
        if (index.row() < m_model->rowCount())
            _toggleSelect(m_model->at(index.row()));
    });
    connect(m_view, &CardListView::zoneClicked, this,
            [this](const QModelIndex &index, const QString &zone, const QRect &) { _onCardZone(index.row(), zone); });
    m_view->listView()->viewport()->installEventFilter(this);
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { m_empty->setVisible(m_model->rowCount() == 0); });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] { m_empty->setVisible(false); });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] { m_empty->setVisible(m_model->rowCount() == 0); });
    layout->addWidget(m_view);
    m_empty = new QLabel;
    m_empty->setObjectName(QStringLiteral("noInvoices"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setTextFormat(Qt::RichText);
    m_empty->setText(QStringLiteral("<div style='font-family: \"%1\"; font-size: 80px; color: rgba(107,114,128,90);'>"
                                    "receipt_long</div><div style='color: #6B7280; font-size: 16px;'>No invoices found</div>")
                         .arg(Icons::family()));
    m_empty->setMinimumHeight(200);
    layout->addWidget(m_empty);
    styleFilterButtons();
    return section;
}

// ---- Width ----

void HomeScreen::applyWidth()
{
    const int available = m_scroll->viewport()->width() > 0 ? m_scroll->viewport()->width() : width();
    m_wide = available > kWideAbove;
    const int big = m_wide ? 57 : 36, sub = m_wide ? 24 : 16;
    m_title->setStyleSheet(QStringLiteral("color: white; font-size: %1px; font-weight: 700; background: transparent;").arg(big));
    m_subtitle->setStyleSheet(
        QStringLiteral("color: rgba(255, 255, 255, 179); font-size: %1px; background: transparent;").arg(sub));
    if (m_wide)
        m_header->layout()->setContentsMargins(60, 40, 60, 40);
    else
        m_header->layout()->setContentsMargins(15, 5, 15, 5);

    auto *grid = static_cast<QGridLayout *>(m_quickActions->layout());
    // Four to a row below about 1100 pixels: the labels take the chevron's room and wrap.
    const int rowTile = (available - 2 * 60 - 3 * grid->horizontalSpacing()) / 4;
    const bool compact = m_wide && rowTile < 230;
    for (int i = 0; i < m_quickTiles.size(); ++i) {
        grid->removeWidget(m_quickTiles[i]);
        if (m_wide)
            grid->addWidget(m_quickTiles[i], 0, i);
        else
            grid->addWidget(m_quickTiles[i], i, 0);
        m_quickTiles[i]->layout()->setContentsMargins(compact ? 10 : 14, 10, compact ? 10 : 14, 10);
        static_cast<QBoxLayout *>(m_quickTiles[i]->layout())->setSpacing(compact ? 8 : 12);
        m_quickTiles[i]->findChild<QLabel *>(QStringLiteral("quickActionChevron"))->setVisible(!compact);
    }
    // Narrow windows stack the section's rows and give cards fewer columns, so their
    // texts keep room.
    const int sectionWidth = std::min(available, 1200) - 40 - 40;
    QWidget *chips = m_centre->findChild<QWidget *>(QStringLiteral("countChips"));
    auto *top = m_centre->findChild<QGridLayout *>(QStringLiteral("invoiceSectionTop"));
    auto *second = m_centre->findChild<QGridLayout *>(QStringLiteral("invoiceSectionFilters"));
    const bool stack = sectionWidth < 640;
    top->removeWidget(chips);
    top->addWidget(chips, stack ? 1 : 0, stack ? 0 : 1, stack ? Qt::AlignLeft : Qt::AlignRight);
    second->removeWidget(m_search);
    second->addWidget(m_search, stack ? 1 : 0, stack ? 0 : 1);
    int columns = 3;
    while (columns > 1 && (sectionWidth - (columns - 1) * 16) / columns < 280)
        --columns;
    const double cardWidth = double(sectionWidth - (columns - 1) * 16) / columns;
    m_view->setGrid(columns, columns == 3 ? 1.3 : std::max(1.3, cardWidth / 240.0));
    // Tiles keep three to a row while they have room for their texts; fewer keep a tile's height.
    auto *navGrid = m_centre->findChild<GridBox *>(QStringLiteral("quickAccessGrid"));
    const int navWidth = std::min(available, 1200) - 40;
    const int navColumns = navWidth >= 3 * 230 + 40 ? 3 : (navWidth >= 2 * 230 + 20 ? 2 : 1);
    navGrid->setColumns(navColumns);
    const double navCell = double(navWidth - (navColumns - 1) * 20) / navColumns;
    navGrid->setAspect(navColumns == 3 ? 2.8 : std::max(1.0, navCell / 100.0));
}

void HomeScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyWidth();
    if (m_drawer)
        m_drawer->setGeometry(rect());
}

// ---- Entry and connectivity ----

void HomeScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    applyWidth();
    if (m_firstFrameDone)
        return;
    m_firstFrameDone = true;
    QTimer::singleShot(0, this, [this] { Async::startDetached(_afterFirstFrame(), QStringLiteral("Home")); });
}

QCoro::Task<void> HomeScreen::_loadAppLockState()
{
    QPointer<HomeScreen> self(this);
    const bool enabled = co_await _appLockService.isAppLockEnabled();
    if (!self)
        co_return;
    const bool canAuth = co_await _appLockService.canCheckBiometrics();
    if (!self)
        co_return;
    _isAppLockEnabled = enabled;
    _canUseDeviceAuth = canAuth;
    m_drawer->refreshLock();
}

void HomeScreen::setAppLockEnabledShown(bool on)
{
    _isAppLockEnabled = on;
    m_drawer->refreshLock();
}

QCoro::Task<void> HomeScreen::_afterFirstFrame()
{
    QPointer<HomeScreen> self(this);
    if (m_items)
        m_items->loadItems();
    if (m_profile) {
        try {
            m_profile->loadProfile();
        } catch (const std::exception &e) {
            Log::error(QStringLiteral("Error loading profile"), e);
        }
    }
    if (routes().promotion) {
        QTimer::singleShot(Pauses::ms(3000), this, [this] {
            if (const auto &show = routes().promotion)
                Async::startDetached(show(this), QStringLiteral("Promotion"));
        });
    }
    // Listening starts before the first answer, so a change during the first probe is not
    // lost; the newest check always decides.
    _connectivitySubscription =
        connect(&Connectivity::instance(), &Connectivity::connectivityChanged, this, [this](const QStringList &results) {
            Async::startDetached(checkConnectivity(results, true), QStringLiteral("Connectivity check"));
        });
    // A sync that reaches the cloud again clears the banner; a write kept offline says so.
    connect(&SyncService::instance(), &SyncService::cloudAnswered, this, [this] {
        Async::startDetached(checkConnectivity(Connectivity::instance().checkConnectivity(), true),
                             QStringLiteral("Connectivity check"));
    });
    // The cloud stopped answering during the session: the banner shows until it answers again.
    connect(&SyncService::instance(), &SyncService::cloudUnreachable, this, [this] {
        ++m_probeGeneration; // a probe still out does not clear it
        _isOnline = false;
        _connectivityChecked = true;
        m_banner->setVisible(true);
    });
    connect(&SyncService::instance(), &SyncService::savedOffline, this, [this] {
        SnackBar::show(this, QStringLiteral("No internet connection; changes are saved on this device"));
    });
    // What a sync found that the user should know (repeated numbers, records it passed over).
    connect(&SyncService::instance(), &SyncService::notices, this, [this](const QStringList &lines) {
        SnackBar::show(this, lines.join(QLatin1Char('\n')), SnackBar::Kind::Warning, 8000);
    });
    co_await checkConnectivity(Connectivity::instance().checkConnectivity(), false);
}

QCoro::Task<void> HomeScreen::checkConnectivity(QStringList results, bool announce)
{
    const int generation = ++m_probeGeneration;
    QPointer<HomeScreen> self(this);
    bool online = false;
    if (Connectivity::isOnline(results))
        online = co_await InternetProbe::instance().hasInternet();
    if (!self || generation != m_probeGeneration)
        co_return; // a newer check has the say
    if (announce && _connectivityChecked && online != _isOnline) {
        if (online)
            SnackBar::show(this, QStringLiteral("Back online"), SnackBar::Kind::Success, 4000);
        else
            SnackBar::show(this, QStringLiteral("Internet connection lost"), SnackBar::Kind::Error, 4000);
    }
    _isOnline = online;
    _connectivityChecked = true;
    m_banner->setVisible(!_isOnline);
}

// ---- Invoice section ----

void HomeScreen::setFilter(InvoiceListFilter filter)
{
    _filter = filter;
    styleFilterButtons();
    m_model->reload();
    // "Today" is counted again: the day may have turned since.
    refreshCounts();
    refreshSelection();
}

void HomeScreen::styleFilterButtons()
{
    for (QPushButton *b : {m_allButton, m_todayButton}) {
        const bool selected = (b == m_allButton) == (_filter == InvoiceListFilter::all);
        const bool first = !b->property("selected").isValid();
        b->setProperty("selected", selected);
        auto *fade = b->findChild<QVariantAnimation *>(QStringLiteral("filterFade"));
        fade->stop();
        fade->setStartValue(first ? (selected ? 1.0 : 0.0) : b->property("shade").toDouble());
        fade->setEndValue(selected ? 1.0 : 0.0);
        if (first)
            fade->setDuration(0); // the first look is drawn at once
        fade->start();
        fade->setDuration(200);
    }
}

void HomeScreen::refreshCounts()
{
    // Stored bills under the search (business copies too), whatever the filter: all of them
    // and today's, each in one count.
    DatabaseHelper::InvoiceFilter filter;
    filter.searchQuery = m_search->text();
    int total = 0;
    int today = 0;
    try {
        total = DatabaseHelper::instance().countInvoices(filter);
        const QDate day = Clock::now().date();
        filter.from = QDateTime(day, QTime(0, 0));
        filter.to = QDateTime(day, QTime(23, 59, 59, 999));
        today = DatabaseHelper::instance().countInvoices(filter);
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error counting invoices"), e);
    }
    m_todayChip->setValue(QString::number(today));
    m_totalChip->setValue(QString::number(total));
}

int HomeScreen::rowOf(qint64 invoiceId) const
{
    return m_model->rowOf(QString::number(invoiceId));
}

// ---- Selection ----

void HomeScreen::refreshSelection()
{
    const bool selecting = isSelectionMode();
    if (selecting)
        m_appBar->setLeading(QStringLiteral("close"), QStringLiteral("Clear Selection"));
    else
        m_appBar->setLeading(QStringLiteral("menu"), QStringLiteral("Open navigation menu"));
    m_selectAll->setVisible(selecting);
    m_deleteSelected->setVisible(selecting);
    const bool all = _selectedInvoiceIds.size() == visibleInvoices().size();
    m_selectAll->setIcon(Icons::icon(all ? QStringLiteral("deselect") : QStringLiteral("select_all"), Qt::white, 24));
    m_appBar->setTitle(selecting ? QStringLiteral("%1 Selected").arg(_selectedInvoiceIds.size())
                                 : QStringLiteral("Tamrivo"));
    m_delegate->selectionMode = selecting;
    m_delegate->selected = QSet<qint64>(_selectedInvoiceIds.cbegin(), _selectedInvoiceIds.cend());
    m_view->repaintCards();
}

void HomeScreen::_toggleSelect(const Invoice &invoice)
{
    if (!invoice.id)
        return;
    if (_selectedInvoiceIds.contains(*invoice.id))
        _selectedInvoiceIds.removeAll(*invoice.id);
    else
        _selectedInvoiceIds.append(*invoice.id);
    refreshSelection();
}

void HomeScreen::_selectAll()
{
    const bool all = _selectedInvoiceIds.size() == visibleInvoices().size();
    _selectedInvoiceIds.clear();
    if (!all) {
        for (const Invoice &inv : visibleInvoices()) {
            if (inv.id)
                _selectedInvoiceIds.append(*inv.id);
        }
    }
    refreshSelection();
}

void HomeScreen::_clearSelection()
{
    _selectedInvoiceIds.clear();
    refreshSelection();
}

QCoro::Task<void> HomeScreen::_deleteSelectedWithConfirmation()
{
    QPointer<HomeScreen> self(this);
    const int n = int(_selectedInvoiceIds.size());
    const bool yes = co_await Dialogs::confirm(this, QStringLiteral("Delete Invoices"),
                                               QStringLiteral("Delete %1 selected invoice(s)?").arg(n),
                                               QStringLiteral("Delete"), QStringLiteral("Cancel"), true);
    if (!self || !yes)
        co_return;
    co_await _deleteSelected();
}

QCoro::Task<void> HomeScreen::_deleteSelected()
{
    if (!m_invoices)
        co_return;
    // Selected ids that the grid no longer shows go too; the holder looks them up itself.
    const QList<qint64> ids = _selectedInvoiceIds;
    const RecordSave::DeleteOutcome<qint64> outcome = m_invoices->deleteInvoices(ids, m_items);
    if (!outcome.failed.isEmpty()) {
        // What failed stays selected.
        _selectedInvoiceIds = outcome.failed;
        refreshSelection();
        m_model->refresh();
        refreshCounts();
        SnackBar::show(this, outcome.failureText(QStringLiteral("invoice(s)")), SnackBar::Kind::Error);
        co_return;
    }
    _clearSelection();
    m_model->refresh();
    refreshCounts();
}

// ---- Creating ----

QCoro::Task<void> HomeScreen::_createNewInvoice()
{
    const Routes &r = routes();
    if (!r.pickBillType)
        co_return;
    QPointer<HomeScreen> self(this);
    const std::optional<QString> answer = co_await r.pickBillType(this);
    if (!self)
        co_return;
    const Routes &now = routes();
    switch (routeForBillType(answer)) {
    case NewBillRoute::None:
        break;
    case NewBillRoute::FastBill:
        if (now.fastBill)
            pushScreen(now.fastBill());
        break;
    case NewBillRoute::BusinessForm:
        if (now.businessForm)
            pushScreen(now.businessForm(*answer));
        break;
    case NewBillRoute::InvoiceForm:
        if (now.invoiceForm)
            pushScreen(now.invoiceForm(*answer));
        break;
    }
}

void HomeScreen::pushScreen(QWidget *screen)
{
    if (!screen)
        return;
    if (Navigator *nav = Navigator::of(this))
        nav->push(screen);
    else
        delete screen;
}

// ---- Drawer and back ----

bool HomeScreen::isDrawerOpen() const
{
    return m_drawer && m_drawer->isOpen();
}

void HomeScreen::openDrawer()
{
    m_drawer->setGeometry(rect());
    m_drawer->open();
}

void HomeScreen::closeDrawer()
{
    m_drawer->close();
}

QCoro::Task<void> HomeScreen::handleBack()
{
    if (isDrawerOpen()) {
        closeDrawer();
        co_return;
    }
    if (isSelectionMode()) {
        _clearSelection();
        co_return;
    }
    QScrollBar *bar = m_scroll->verticalScrollBar();
    if (bar->value() > 0) {
        auto *anim = new QPropertyAnimation(bar, "value", this);
        anim->setDuration(400);
        anim->setEasingCurve(QEasingCurve::OutCubic);
        anim->setEndValue(0);
        anim->start(QAbstractAnimation::DeleteWhenStopped);
        co_return;
    }
    const bool exit = co_await Dialogs::confirm(this, QStringLiteral("Exit App"),
                                                QStringLiteral("Do you want to exit the app?"), QStringLiteral("Yes"),
                                                QStringLiteral("No"));
    if (exit && routes().closeApp)
        routes().closeApp();
}

void HomeScreen::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        Async::startDetached(handleBack(), QStringLiteral("Back"));
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
