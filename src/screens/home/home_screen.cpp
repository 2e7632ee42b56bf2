/*
 * Builds the dashboard page and runs what happens on it: opening other screens, the drawer, the
 * back key and the watch on the cloud connection. Screens are made through a shared, replaceable
 * set of route functions and handed to the Navigator, so the page does not construct them itself
 * when a tile or button is used. The constructor sets up the widgets and the first load of data;
 * the first show then starts the slower work, such as the profile, the connectivity signals and
 * the timer. Connectivity checks are coroutines that can overlap, so a generation number decides
 * which result reaches the banner. Code that goes on after a wait tests a QPointer before it
 * touches the screen again.
 */
#include "screens/home/home_screen.h"
#include "widgets/search_field.h"

#include "platform/preferences.h"

#include "cloud/cloud_config.h"
#include "cloud/firebase_auth.h"
#include "platform/account_scope.h"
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
#include "screens/home/notices_screen.h"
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
#include "widgets/navigator.h"
#include "widgets/paged_list.h"
#include "widgets/card_list_view.h"
#include "widgets/snack_bar.h"
#include "platform/pauses.h"
#include "widgets/palette.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// Hands out a reference to one value shared by the whole process, so the setter can change it
// before a screen starts its timer.
std::chrono::milliseconds &reachabilityInterval()
{
    static std::chrono::milliseconds interval{15000};
    return interval;
}
} // namespace

// The banner uses this shorter text; the longer "kept" wording below is for the message shown
// after a write was saved offline.
const QString HomeScreen::kNoInternetText = QStringLiteral("No internet connection");
const QString HomeScreen::kCloudUnreachableText = QStringLiteral("Can't reach the cloud: changes are kept on this device");
const QString HomeScreen::kNoInternetKeptText = QStringLiteral("No internet connection; changes are saved on this device");
const QString HomeScreen::kSignInBusyText =
    QStringLiteral("The sign-in service is busy: changes are kept on this device and go up by themselves");
const QString HomeScreen::kSyncUnfinishedText = QStringLiteral("the sync did not finish; changes are kept on this device");

namespace {

using Palette::kAmber;

// Filled with the default routes on first use. Readers get a reference to this one object, so a
// later setRoutes() shows through references taken earlier.
HomeScreen::Routes &homeRouteSlot()
{
    static HomeScreen::Routes r = HomeScreen::defaultRoutes();
    return r;
}

} // namespace

bool isRegularInvoice(const Invoice &invoice)
{
    return !invoice.isBusinessCopy();
}

// ---- Routes ----

HomeScreen::Routes HomeScreen::defaultRoutes()
{
    // The makers return a new screen without a parent, so whoever calls one has to take it over.
    // No promotion is assigned here, and callers test a route before they use it where it may be
    // empty.
    Routes r;
    r.pickBillType = [](QWidget *context) -> QCoro::Task<std::optional<QString>> {
        Navigator *nav = Navigator::of(context);
        if (!nav)
            co_return std::nullopt;
        const QVariant answer = co_await nav->pushForResult(new BillTypeSelectionScreen);
        // A page that gives no valid answer and one that answers with empty text are treated
        // alike: nothing was picked, and no form opens.
        if (!answer.isValid() || answer.toString().isEmpty())
            co_return std::nullopt;
        co_return answer.toString();
    };
    // The empty first argument means a new invoice. The edit route below passes the invoice itself
    // and takes the bill type from it, so the two cannot disagree.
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
    r.notices = [] { return new NoticesScreen; };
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
    // The providers are looked up when the screen is opened, not when the routes are built,
    // because the route set may be made before any providers exist.
    r.signIn = [] {
        AppProviders *providers = AppProviders::current();
        return new SignInScreen(providers ? providers->get<AuthProvider>() : nullptr);
    };
    r.closeApp = [] { QCoreApplication::quit(); };
    return r;
}

// Replaces the whole set. To change a single route, start from defaultRoutes(), alter that member
// and pass the result, or the other routes are lost.
void HomeScreen::setRoutes(Routes routes)
{
    homeRouteSlot() = std::move(routes);
}

const HomeScreen::Routes &HomeScreen::routes()
{
    return homeRouteSlot();
}

// The comparison is exact, including case. "Fast Bill" gives FastBill and "CASH MEMO" gives
// BusinessForm, while other non-empty text, even "cash memo", falls through to InvoiceForm. None
// is the only result for which the answer may be missing, so the other cases can read it.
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
    // The values are matched to the fields of Links by position and are all strings, so a changed
    // order would still compile. Keep it in step with the struct.
    return Links{
        setting("link_store_listing", "https://play.google.com/store/apps/details?id=com.tamrivo.app"),
        setting("link_website", "https://tamrivo.app"),
        setting("link_disclaimer", "https://tamrivo.app/disclaimer"),
        setting("link_privacy_policy", "https://tamrivo.app/privacy-policy"),
        setting("link_terms", "https://tamrivo.app/terms"),
        setting("support_email", "support@tamrivo.app"),
    };
}

// Keeps what follows the last dash: "INV-2024-0042" becomes "0042". A number without a dash is
// returned whole, and one that ends in a dash gives an empty string.
QString HomeScreen::_shortInv(const QString &invoiceNumber)
{
    const int dash = invoiceNumber.lastIndexOf(QLatin1Char('-'));
    return dash < 0 ? invoiceNumber : invoiceNumber.mid(dash + 1);
}

// ---- Construction ----

HomeScreen::HomeScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("homeScreen"));
    // Lets the page itself hold the keyboard focus, so keyPressEvent() can receive Escape and Back
    // when no child has it.
    setFocusPolicy(Qt::StrongFocus);
    // A QWidget subclass does not paint a style sheet background without this attribute. The
    // selector names the object so that the colour does not spread to the children.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#homeScreen { background: #F8FAFC; }"));
    m_providers = AppProviders::current();
    // Without providers the page is still built. The code that uses these pointers tests them
    // first, so keep that test in new code.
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
    m_appBar->setGradient(kAmber, Palette::kDeepOrange);
    m_appBar->setTitleStyle(13, 700);
    m_appBar->setLeading(QStringLiteral("menu"), QStringLiteral("Open navigation menu"));
    // The leading button has two jobs: while invoices are selected it ends the selection,
    // otherwise it opens the drawer.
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
    setUpNotices();
    m_calculator = m_appBar->addAction(QStringLiteral("calculate"), QStringLiteral("Calculator"));
    m_calculator->setObjectName(QStringLiteral("calculatorButton"));
    // Enabled or not is settled once, from the routes in force at construction. The click looks
    // the route up again, so it follows a set that was replaced since.
    m_calculator->setEnabled(bool(r.calculatorDialog));
    connect(m_calculator, &QToolButton::clicked, this, [this] {
        if (const auto &open = routes().calculatorDialog)
            Async::startDetached(open(this), QStringLiteral("Calculator"));
    });
    outer->addWidget(m_appBar);

    // The page's frame is made in place first and each part put into it as it is made: a widget
    // moved under a new parent has the looks of all it holds worked out again, so a tree built
    // apart and moved in pays that once for every level it is moved.
    auto *body = new QWidget(this);
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(body, 1);

    m_scroll = new QScrollArea(body);
    m_scroll->setObjectName(QStringLiteral("dashboardList"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    bodyLayout->addWidget(m_scroll);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("dashboardContent"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 24);
    column->setSpacing(24);
    m_scroll->setWidget(content);
    column->addWidget(buildHeader());
    m_centre = new QWidget(content);
    // The limit of 1200 and the side margins of 20 are repeated as numbers in applyWidth(), which
    // works out columns from them. Change them together.
    m_centre->setMaximumWidth(1200);
    auto *centreColumn = new QVBoxLayout(m_centre);
    centreColumn->setContentsMargins(20, 0, 20, 0);
    centreColumn->setSpacing(28);
    auto *centreRow = new QHBoxLayout;
    centreRow->addWidget(m_centre);
    column->addLayout(centreRow);
    column->addStretch();
    centreColumn->addWidget(_buildWindowsNavigation());
    centreColumn->addWidget(_buildWindowsInvoiceSection());

    // The next page comes when the dashboard nears its end (the desktop's pull to load).
    QScrollBar *bar = m_scroll->verticalScrollBar();
    auto nearEnd = [this, bar] {
        // A page that fits without scrolling has a maximum of 0 and would count as near its end at
        // once, hence the first test. The model is asked last whether there is more to fetch.
        if (bar->maximum() > 0 && bar->maximum() - bar->value() <= CardListView::kNextPageDistance
            && m_model->hasMore())
            m_model->fetchMore();
    };
    connect(bar, &QScrollBar::valueChanged, this, nearEnd);

    if (m_invoices)
        connect(m_invoices, &InvoiceProvider::changed, this, [this] { m_refreshCall.request(); });
    m_model->reload();
    refreshCounts();
    refreshSelection();
    // Comes after the builders because it reaches into the header, the tiles, the search field and
    // the grids they set up.
    applyWidth();
    Async::startDetached(_loadAppLockState(), QStringLiteral("Error reading app lock"));
}

HomeScreen::~HomeScreen()
{
    // The subscription is made only after the first show, so a screen that was never shown has an
    // empty connection here.
    if (_connectivitySubscription)
        disconnect(_connectivitySubscription);
}

AuthProvider *HomeScreen::authProvider() const
{
    return m_auth;
}

// One label serves both as the key for control() and as the name read out by assistive tools, so
// changing it affects both.
void HomeScreen::addControl(const QString &label, QWidget *w, bool enabled)
{
    w->setEnabled(enabled);
    w->setAccessibleName(label);
    m_controls.insert(label, w);
}

// Gives null for a label that was never registered.
QWidget *HomeScreen::control(const QString &label) const
{
    return m_controls.value(label);
}

// ---- Width ----

void HomeScreen::applyWidth()
{
    // The viewport leaves out the scroll bar and is the width the content really gets. Until it
    // has a size, the page's own width stands in.
    const int available = m_scroll->viewport()->width() > 0 ? m_scroll->viewport()->width() : width();
    // The titles' looks are worked out again only when the page turns wide or narrow, not at
    // every show and resize.
    const bool wide = available > kWideAbove;
    // The extra flag forces the styling on the first call, when the titles have no style yet even
    // if the width class equals the starting value of m_wide.
    if (!m_titlesStyled || wide != m_wide) {
        m_titlesStyled = true;
        m_wide = wide;
        const int big = m_wide ? 57 : 36, sub = m_wide ? 24 : 16;
        m_title->setStyleSheet(
            QStringLiteral("color: white; font-size: %1px; font-weight: 700; background: transparent;").arg(big));
        m_subtitle->setStyleSheet(
            QStringLiteral("color: rgba(255, 255, 255, 179); font-size: %1px; background: transparent;").arg(sub));
    }
    if (m_wide)
        m_header->layout()->setContentsMargins(60, 40, 60, 40);
    else
        m_header->layout()->setContentsMargins(15, 5, 15, 5);

    // The casts here and in the loop are unchecked: the quick actions must keep a grid layout and
    // each tile a box layout.
    auto *grid = static_cast<QGridLayout *>(m_quickActions->layout());
    // Four to a row below about 1100 pixels: the labels take the chevron's room and wrap.
    const int rowTile = (available - 2 * 60 - 3 * grid->horizontalSpacing()) / 4;
    // The 120 is the wide header's two side margins and the 3 stands for the gaps between four
    // tiles. With gaps of 20, a width of 1100 gives (1100 - 120 - 60) / 4 = 230, which is just not
    // compact; 1096 gives 229, which is.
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
    // These parts are found by object name, so a name changed where the section is built has to be
    // changed here too.
    QWidget *chips = m_centre->findChild<QWidget *>(QStringLiteral("countChips"));
    auto *top = m_centre->findChild<QGridLayout *>(QStringLiteral("invoiceSectionTop"));
    auto *second = m_centre->findChild<QGridLayout *>(QStringLiteral("invoiceSectionFilters"));
    const bool stack = sectionWidth < 640;
    top->removeWidget(chips);
    top->addWidget(chips, stack ? 1 : 0, stack ? 0 : 1, stack ? Qt::AlignLeft : Qt::AlignRight);
    second->removeWidget(m_search);
    second->addWidget(m_search, stack ? 1 : 0, stack ? 0 : 1);
    // Starts at three and drops a column while a card would be under 280. A width of 800 leaves
    // 720: three columns give 229, two give 352, so two are used.
    int columns = 3;
    while (columns > 1 && (sectionWidth - (columns - 1) * 16) / columns < 280)
        --columns;
    const double cardWidth = double(sectionWidth - (columns - 1) * 16) / columns;
    // Below three columns the aspect aims at a height of about 240: a card 352 wide gets 352 /
    // 240, about 1.47. The floor of 1.3 keeps narrower cards from going below that ratio.
    m_view->setGrid(columns, columns == 3 ? 1.3 : std::max(1.3, cardWidth / 240.0));
    // Tiles keep three to a row while they have room for their texts; fewer keep a tile's height.
    auto *navGrid = m_centre->findChild<GridBox *>(QStringLiteral("quickAccessGrid"));
    const int navWidth = std::min(available, 1200) - 40;
    // Each tile needs 230 and each gap is 20, so three columns start at 730 and two at 480. A page
    // 600 wide leaves 560 and gets two.
    const int navColumns = navWidth >= 3 * 230 + 40 ? 3 : (navWidth >= 2 * 230 + 20 ? 2 : 1);
    navGrid->setColumns(navColumns);
    const double navCell = double(navWidth - (navColumns - 1) * 20) / navColumns;
    // With fewer than three columns the aspect is the cell width over 100, so tiles stay about 100
    // high: two columns in 560 make cells of 270 and an aspect of 2.7.
    navGrid->setAspect(navColumns == 3 ? 2.8 : std::max(1.0, navCell / 100.0));
}

void HomeScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyWidth();
    // The drawer lies over the page outside its layout, so its size has to be carried along by
    // hand.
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
    // Set before the work is queued, so hiding and showing the page again does not connect the
    // signals or start the timer twice. The zero timer lets the show event finish first, and is
    // dropped if the page is destroyed.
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
    // Both answers are in before either is stored, so the drawer does not show one new value
    // beside one old one. The drawer may not exist yet, as it is made on first use.
    _isAppLockEnabled = enabled;
    _canUseDeviceAuth = canAuth;
    if (m_drawer)
        m_drawer->refreshLock();
}

// Changes only what the page and drawer show; nothing is saved here, so the caller must have
// stored the setting itself.
void HomeScreen::setAppLockEnabledShown(bool on)
{
    _isAppLockEnabled = on;
    if (m_drawer)
        m_drawer->refreshLock();
}

QCoro::Task<void> HomeScreen::_afterFirstFrame()
{
    QPointer<HomeScreen> self(this);
    if (m_items)
        m_items->loadItems();
    if (m_profile) {
        // A profile that fails to load is logged and passed over, so the connectivity watch below
        // is still set up.
        try {
            m_profile->loadProfile();
        } catch (const std::exception &e) {
            Log::error(QStringLiteral("Error loading profile"), e);
        }
    }
    if (routes().promotion) {
        QTimer::singleShot(Pauses::ms(3000), this, [this] {
            // The route is looked up again after the pause, because the set may have been replaced
            // in the meantime.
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
        // Counts as a known state, so the next check that finds the cloud again sees a change and
        // announces "Back online".
        _connectivityChecked = true;
        showReach(Connectivity::isOnline(Connectivity::instance().checkConnectivity()) ? Reach::CloudUnreachable
                                                                                      : Reach::NoNetwork);
    });
    connect(&SyncService::instance(), &SyncService::savedOffline, this, [this] {
        SnackBar::show(this, keptOnDeviceText());
    });
    // What a sync found that the user should know stays on show until it is opened or closed.
    if (m_notices)
        connect(m_notices, &NoticeStore::arrived, this, &HomeScreen::tellNotices);
    // Idle or not, a signed-in screen notices the cloud going away and coming back.
    m_reachTimer = new QTimer(this);
    m_reachTimer->setInterval(reachabilityInterval());
    connect(m_reachTimer, &QTimer::timeout, this, &HomeScreen::checkReachNow);
    m_reachTimer->start();
    // The opening check is not announced: the user sees the banner if there is trouble, but no
    // message about a change that did not happen.
    co_await checkConnectivity(Connectivity::instance().checkConnectivity(), false);
}

// The timer reads this once, when it is made after the first show. A later call affects screens
// shown for the first time after it, not a timer already running.
void HomeScreen::setReachabilityInterval(std::chrono::milliseconds interval)
{
    reachabilityInterval() = interval;
}

// Returns the label's text even while the banner is hidden. Since showReach() also writes the
// no-internet text for Online, this does not tell whether the page is offline.
QString HomeScreen::offlineBannerText() const
{
    return m_bannerText->text();
}

void HomeScreen::checkReachNow()
{
    // Only the cloud of a signed-in account is looked at; a check under way is enough.
    if (AccountScope::uid().isEmpty() || m_checksRunning > 0)
        return;
    Async::startDetached(checkConnectivity(Connectivity::instance().checkConnectivity(), true),
                         QStringLiteral("Connectivity check"));
}

// Asks in steps and stops at the first failure: the device's network, then the internet, then the
// cloud. Signed out, the cloud step is skipped and a working internet is enough for Online. The
// list is taken by value so that the coroutine owns it across its waits.
QCoro::Task<HomeScreen::Reach> HomeScreen::reachOf(QStringList results)
{
    if (!Connectivity::isOnline(results))
        co_return Reach::NoNetwork;
    const bool internet = co_await InternetProbe::instance().hasInternet();
    if (!internet) {
        // Against the local stand-in the probe asks the cloud itself.
        const QUrl cloudProbe = CloudConfig::current().reachabilityProbeUrl();
        const bool probeIsCloud = cloudProbe.isValid() && InternetProbe::probeUrl() == cloudProbe;
        co_return probeIsCloud ? Reach::CloudUnreachable : Reach::NoNetwork;
    }
    if (AccountScope::uid().isEmpty())
        co_return Reach::Online;
    const bool answers = co_await FirebaseAuth::instance().cloudAnswers();
    co_return answers ? Reach::Online : Reach::CloudUnreachable;
}

// The order matters: a missing network explains more than a busy sign-in service, and that more
// than an unreachable cloud. The network is asked afresh, while m_reach is the last result shown.
// If none of them applies, only the unfinished sync is reported.
QString HomeScreen::keptOnDeviceText() const
{
    if (!Connectivity::isOnline(Connectivity::instance().checkConnectivity()))
        return kNoInternetKeptText;
    // The token service asked to wait: the sync goes on by itself once the wait is over.
    if (FirebaseAuth::instance().refreshWaitUntilMs() > Clock::nowMs())
        return kSignInBusyText;
    if (m_reach == Reach::CloudUnreachable)
        return kCloudUnreachableText;
    return kSyncUnfinishedText;
}

void HomeScreen::showReach(Reach reach)
{
    m_reach = reach;
    m_bannerText->setText(reach == Reach::CloudUnreachable ? kCloudUnreachableText : kNoInternetText);
    m_banner->setVisible(reach != Reach::Online);
}

QCoro::Task<void> HomeScreen::checkConnectivity(QStringList results, bool announce)
{
    // Each check takes the next number. If check 2 starts while check 1 still waits, check 1 comes
    // back with 1 against a current 2 and changes nothing, whichever finishes first.
    const int generation = ++m_probeGeneration;
    QPointer<HomeScreen> self(this);
    ++m_checksRunning;
    const Reach reach = co_await reachOf(results);
    if (!self)
        co_return;
    // Counted down before the generation test. If an overtaken check left without this, the count
    // would stay above zero and checkReachNow() would not start a check again.
    --m_checksRunning;
    if (generation != m_probeGeneration)
        co_return; // a newer check has the say
    const bool online = reach == Reach::Online;
    // Only a move between online and offline is announced. Going from an unreachable cloud to no
    // network is offline both times, so just the banner's text changes.
    if (announce && _connectivityChecked && online != _isOnline) {
        if (online)
            SnackBar::show(this, QStringLiteral("Back online"), SnackBar::Kind::Success, 4000);
        else if (reach == Reach::CloudUnreachable)
            SnackBar::show(this, kCloudUnreachableText, SnackBar::Kind::Error, 4000);
        else
            SnackBar::show(this, QStringLiteral("Internet connection lost"), SnackBar::Kind::Error, 4000);
    }
    _isOnline = online;
    _connectivityChecked = true;
    showReach(reach);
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
            pushScreen(now.fastBill);
        break;
    case NewBillRoute::BusinessForm:
        // The maker refers to the answer held by this coroutine, so it must be run before the
        // coroutine ends. The answer has a value here because an empty one was sorted out as None.
        if (now.businessForm)
            pushScreen([&] { return now.businessForm(*answer); });
        break;
    case NewBillRoute::InvoiceForm:
        if (now.invoiceForm)
            pushScreen([&] { return now.invoiceForm(*answer); });
        break;
    }
}

// Takes a maker instead of a finished widget, so that without a navigator no screen is created and
// none is left without an owner.
void HomeScreen::pushScreen(const std::function<QWidget *()> &make)
{
    if (Navigator *nav = Navigator::of(this))
        nav->pushBuilt(make);
}

// ---- Drawer and back ----

bool HomeScreen::isDrawerOpen() const
{
    return m_drawer && m_drawer->isOpen();
}

// Made on the first request, so a page whose drawer is not opened does not pay for it. Code that
// only wants to know about the drawer should test m_drawer, as isDrawerOpen() does, since calling
// this creates it.
HomeDrawer *HomeScreen::drawer()
{
    if (!m_drawer) {
        m_drawer = new HomeDrawer(this);
        if (m_auth)
            connect(m_auth, &AuthProvider::changed, m_drawer, &HomeDrawer::refreshHeader);
    }
    return m_drawer;
}

void HomeScreen::openDrawer()
{
    // The size is set at each opening, because a drawer made just now has not been through
    // resizeEvent().
    drawer()->setGeometry(rect());
    m_drawer->open();
}

void HomeScreen::closeDrawer()
{
    if (m_drawer)
        m_drawer->close();
}

// Undoes one thing per press, the topmost first: the open drawer, then the selection, then the
// scroll position. Only with none of these left does it ask about leaving the app.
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
        // The animation deletes itself when it stops; the page as its parent covers the case where
        // the page goes first.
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
        // Accepted at once, while the back action may still be waiting for the dialog, so the key
        // is not passed on to a parent widget as well.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
