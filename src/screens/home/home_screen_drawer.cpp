// The side drawer of the home screen.
#include "screens/home/home_screen.h"
#include "screens/home/home_screen_widgets.h"

#include "platform/async.h"
#include "platform/log.h"
#include "platform/share.h"
#include "platform/url_launcher.h"
#include "providers/app_providers.h"
#include "providers/auth_provider.h"
#include "providers/business_invoice_provider.h"
#include "providers/customer_provider.h"
#include "providers/estimate_provider.h"
#include "providers/invoice_provider.h"
#include "providers/item_provider.h"
#include "providers/profile_provider.h"
#include "providers/transaction_provider.h"
#include "services/sync/sync_service.h"
#include "widgets/palette.h"
#include "widgets/app_avatar.h"
#include "widgets/dialogs.h"
#include "widgets/icons.h"
#include "widgets/navigator.h"
#include "widgets/section_card.h"
#include "widgets/loading_veil.h"
#include "widgets/snack_bar.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace {

// The drawer's header: the home screen's amber-to-orange gradient.
class DrawerHeader : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        // The gradient is built from rect() on each paint, so it runs from corner to corner at
        // whatever size the layout gives the header.
        QPainter p(this);
        QLinearGradient g(rect().topLeft(), rect().bottomRight());
        g.setColorAt(0, QColor(0xF5, 0x9E, 0x0B));
        g.setColorAt(1, Palette::kDeepOrange);
        p.fillRect(rect(), g);
    }
};

// The application's mark, a blue "T", in place of a missing account photo.
class AppMark : public QWidget {
public:
    // The fixed size keeps the ellipse in paintEvent() a true circle, because it is drawn into the
    // whole rect().
    AppMark() { setFixedSize(64, 64); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, QColor(0x15, 0x65, 0xC0));
        g.setColorAt(1, QColor(0x42, 0xA5, 0xF5));
        // Without this the circle would get an outline in the painter's default pen. The pen comes
        // back as white further down, for the letter.
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(rect());
        QFont f = font();
        // A pixel size, not a point size, ties the letter to the 64 pixel circle whatever the
        // screen's resolution.
        f.setPixelSize(30);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("T"));
    }
};

} // namespace

// The drawer is a child of the home screen and lies over it, hidden until open() is called. The
// constructor builds a panel with three parts from top to bottom: the account header, the
// scrolling entries and the foot with the version. Being a child also ties its lifetime to the
// home screen, which the coroutines below rely on.
HomeDrawer::HomeDrawer(HomeScreen *home) : QWidget(home), m_home(home)
{
    setObjectName(QStringLiteral("homeDrawer"));
    hide();
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("drawerPanel"));
    m_panel->setAttribute(Qt::WA_StyledBackground);
    // The rule names the panel by its object name. A bare "background" rule would be inherited by
    // the widgets inside the panel as well.
    m_panel->setStyleSheet(QStringLiteral("QWidget#drawerPanel { background: #F3F4F6; }"));
    // Lets eventFilter() below see the panel's mouse presses before the panel does.
    m_panel->installEventFilter(this);
    auto *column = new QVBoxLayout(m_panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new DrawerHeader;
    header->setObjectName(QStringLiteral("drawerHeader"));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 28, 16, 20);
    headerRow->setSpacing(14);
    // An empty holder of fixed size. refreshHeader() throws away the avatar in it and puts in a
    // new one, and the fixed size keeps the texts beside it from moving meanwhile.
    m_avatarHost = new QWidget;
    m_avatarHost->setFixedSize(72, 72);
    // A layout made with a widget as its parent installs itself on that widget, so no variable is
    // kept; it is reached through layout() from here on.
    new QVBoxLayout(m_avatarHost);
    m_avatarHost->layout()->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(m_avatarHost);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_name = new QLabel;
    m_name->setObjectName(QStringLiteral("drawerName"));
    m_name->setStyleSheet(QStringLiteral("color: white; font-size: 20px; font-weight: 700; background: transparent;"));
    m_email = new QLabel;
    m_email->setObjectName(QStringLiteral("drawerEmail"));
    m_email->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 179); font-size: 14px; background: transparent;"));
    // The stretches above and below centre the two lines against the avatar, also when the email
    // is hidden and the name stands alone.
    texts->addStretch();
    texts->addWidget(m_name);
    texts->addWidget(m_email);
    texts->addStretch();
    headerRow->addLayout(texts, 1);
    column->addWidget(header);
    column->addWidget(makeDivider());

    auto *scroll = new QScrollArea;
    // The list takes the width of the viewport, so the entries fill the panel and no sideways
    // scrolling is needed.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *listHost = new QWidget;
    listHost->setObjectName(QStringLiteral("drawerList"));
    listHost->setAttribute(Qt::WA_StyledBackground);
    listHost->setStyleSheet(QStringLiteral("QWidget#drawerList { background: #F3F4F6; }"));
    auto *list = new QVBoxLayout(listHost);
    list->setContentsMargins(8, 8, 8, 8);
    list->setSpacing(0);

    const HomeScreen::Routes &r = HomeScreen::routes();
    addPush(list, QStringLiteral("person"), QStringLiteral("Profile"), r.profile);
    addPush(list, QStringLiteral("people_outline"), QStringLiteral("Customers List"), r.customerList);
    addPush(list, QStringLiteral("inventory_2"), QStringLiteral("Items List"), r.itemList);
    addPush(list, QStringLiteral("description"), QStringLiteral("Estimates"), r.estimateList);
    addPush(list, QStringLiteral("receipt_long"), QStringLiteral("Tax Invoice"), r.businessInvoiceList);
    addPush(list, QStringLiteral("insert_chart_outlined"), QStringLiteral("Reports"), r.reports);
    addPush(list, QStringLiteral("receipt"), QStringLiteral("Invoices"), r.invoiceList);
    addPush(list, QStringLiteral("calculate"), QStringLiteral("Calculator"), r.calculatorPage);
    addPush(list, QStringLiteral("menu_book"), QStringLiteral("Khata"), r.khata);
    addPush(list, QStringLiteral("article"), QStringLiteral("Template"), r.templates);
    addPush(list, QStringLiteral("help_outline"), QStringLiteral("How to Use"), r.howToUse);
    addPush(list, QStringLiteral("notifications"), QStringLiteral("Notices"), r.notices);
    // syncNow() is a coroutine, so the click handler starts it and does not wait for the end. The
    // drawer stays open during a sync and is closed by syncNow() itself.
    addEntry(list, QStringLiteral("sync"), QStringLiteral("Sync Now"), true,
             [this] { Async::startDetached(syncNow(), QStringLiteral("Sync failed")); });
    addEntry(list, QStringLiteral("share"), QStringLiteral("Share App"), true, [this] { shareApp(); });
    // Disclaimer and Terms & Conditions pass true and close the drawer before the page opens;
    // Privacy Policy passes false and leaves it open.
    addEntry(list, QStringLiteral("warning"), QStringLiteral("Disclaimer"), true,
             [this] { openPage(HomeScreen::links().disclaimer, true); });
    addEntry(list, QStringLiteral("privacy_tip"), QStringLiteral("Privacy Policy"), true,
             [this] { openPage(HomeScreen::links().privacyPolicy, false); });
    addEntry(list, QStringLiteral("gavel"), QStringLiteral("Terms & Conditions"), true,
             [this] { openPage(HomeScreen::links().terms, true); });
    addEntry(list, QStringLiteral("star"), QStringLiteral("Rate Us"), true, [this] { rateUs(); });
    addPush(list, QStringLiteral("code"), QStringLiteral("Developer Info"), r.developerInfo);
    addEntry(list, QStringLiteral("email"), QStringLiteral("Contact Us"), true, [this] { contactUs(); });

    // "App Lock": icon, text (with the warning under it) and the switch.
    auto *lockRow = new QWidget;
    lockRow->setObjectName(QStringLiteral("appLockRow"));
    auto *lock = new QHBoxLayout(lockRow);
    lock->setContentsMargins(16, 8, 12, 8);
    lock->setSpacing(16);
    auto *lockIcon = new QLabel;
    lockIcon->setPixmap(Icons::icon(QStringLiteral("lock_outline"), QColor(0x4B, 0x55, 0x63), 22).pixmap(22, 22));
    lock->addWidget(lockIcon);
    auto *lockTexts = new QVBoxLayout;
    lockTexts->setSpacing(0);
    auto *lockText = new QLabel(QStringLiteral("App Lock"));
    lockText->setStyleSheet(QStringLiteral("color: #1F2937; font-size: 15px;"));
    m_lockSubtitle = new QLabel(QStringLiteral("Device security not available"));
    m_lockSubtitle->setObjectName(QStringLiteral("appLockSubtitle"));
    m_lockSubtitle->setStyleSheet(QStringLiteral("color: #EF4444; font-size: 12px;"));
    lockTexts->addWidget(lockText);
    lockTexts->addWidget(m_lockSubtitle);
    lock->addLayout(lockTexts, 1);
    auto *toggle = new ToggleSwitch;
    toggle->setObjectName(QStringLiteral("appLockSwitch"));
    toggle->setAccessibleName(QStringLiteral("App Lock"));
    m_lockSwitch = toggle;
    // The clicked signal is used because refreshLock() calls setChecked(), which emits toggled but
    // not clicked. With toggled, a correction made by the program could start another
    // authentication. The wanted state is the opposite of what the home screen holds, not what the
    // switch shows.
    connect(toggle, &QAbstractButton::clicked, this, [this] {
        Async::startDetached(setAppLock(!m_home->isAppLockEnabled()), QStringLiteral("App lock"));
    });
    lock->addWidget(toggle);
    list->addWidget(lockRow);
    // This row is not made by addEntry(), so its switch is entered in the lookup by hand, under
    // the text of the row.
    m_entries.insert(QStringLiteral("App Lock"), toggle);

    addEntry(list, QStringLiteral("logout"), QStringLiteral("Logout"), true,
             [this] { Async::startDetached(logout(), QStringLiteral("Logout failed")); });
    // Takes up spare height, so a list shorter than the viewport stays packed at the top.
    list->addStretch();
    scroll->setWidget(listHost);
    // The stretch factor gives the list the height left over by the header and the foot, which
    // therefore stay in view while the list scrolls.
    column->addWidget(scroll, 1);

    column->addWidget(makeDivider());
    auto *foot = new QWidget;
    auto *footColumn = new QVBoxLayout(foot);
    footColumn->setContentsMargins(16, 10, 16, 14);
    footColumn->setSpacing(2);
    auto *notice = new QLabel(QStringLiteral("Your data stays on this device and syncs to your account."));
    notice->setWordWrap(true);
    notice->setStyleSheet(QStringLiteral("color: #9CA3AF; font-size: 11px;"));
    footColumn->addWidget(notice);
    m_version = new QLabel;
    m_version->setObjectName(QStringLiteral("drawerVersion"));
    m_version->setStyleSheet(QStringLiteral("color: #6B7280; font-size: 12px;"));
    footColumn->addWidget(m_version);
    column->addWidget(foot);

    // These two calls come last because they fill labels and a switch created above. They also
    // read the home screen's account and lock state, so the home screen must be able to answer for
    // both when it creates the drawer.
    refreshHeader();
    refreshLock();
}

// Makes one row as a flat button, appends it to the list and records it in m_entries. A disabled
// row is kept and greyed out, so the order of the menu does not depend on what is available.
QAbstractButton *HomeDrawer::addEntry(QVBoxLayout *list, const QString &icon, const QString &text, bool enabled,
                                      std::function<void()> action)
{
    // "&" would mark a shortcut letter on a button.
    auto *b = new QPushButton(Icons::icon(icon, QColor(0x4B, 0x55, 0x63), 22), QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")));
    b->setObjectName(QStringLiteral("drawerEntry"));
    b->setAccessibleName(text);
    b->setIconSize(QSize(22, 22));
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral(
        "QPushButton#drawerEntry { text-align: left; padding: 11px 16px; border: none; border-radius: 10px;"
        " background: transparent; color: #1F2937; font-size: 15px; }"
        "QPushButton#drawerEntry:hover { background: #E5E7EB; }"
        "QPushButton#drawerEntry:disabled { color: #9CA3AF; }"));
    b->setEnabled(enabled);
    // With the drawer as the context object, the connection ends when the drawer is destroyed. The
    // action is moved from and must not be used after this line.
    connect(b, &QPushButton::clicked, this, std::move(action));
    list->addWidget(b);
    // The key is the text as given, without the doubled "&". "Terms & Conditions" is handed to the
    // button as "Terms && Conditions" but is looked up here with a single "&".
    m_entries.insert(text, b);
    return b;
}

// An entry that opens another screen. The route is a factory that makes the screen when clicked;
// an empty one gives a disabled entry. The lambda keeps its own copy, so the reference passed in
// need not outlive this call.
QAbstractButton *HomeDrawer::addPush(QVBoxLayout *list, const QString &icon, const QString &text,
                                     const std::function<QWidget *()> &make)
{
    return addEntry(list, icon, text, bool(make), [this, make] {
        // Closing comes before the push because close() moves the focus to the home screen. The
        // other way round it would pull the focus away from the screen just opened.
        close();
        if (make)
            m_home->pushScreen(make);
    });
}

// Copies the current account into the header and works without an account holder, which is treated
// like an account with no name, email or photo. The texts are a snapshot, so the method has to run
// again after the account changes.
void HomeDrawer::refreshHeader()
{
    AuthProvider *auth = m_home->authProvider();
    const QString name = auth ? auth->userName() : QString();
    const QString email = auth ? auth->userEmail() : QString();
    const QString shownName = name.isEmpty() ? QStringLiteral("Tamrivo") : name;
    m_name->setText(shownName);
    m_email->setText(email);
    // A hidden label takes no room in the layout, so the name does not sit above an empty line.
    m_email->setVisible(!email.isEmpty());
    // Removes the avatar of the previous call, or nothing on the first. Just the direct children
    // are collected, because deleting the avatar also deletes the widgets inside it; a recursive
    // list would delete those a second time. The layout is not a widget and survives.
    qDeleteAll(m_avatarHost->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    auto *avatar = new AppAvatar(shownName, 36, 14);
    avatar->setObjectName(QStringLiteral("drawerAvatar"));
    avatar->setBackgroundColor(Qt::white);
    const QString photo = auth ? auth->userPhotoUrl() : QString();
    // An empty address means that there is no photo and is passed on as no value, not as an
    // address to load.
    avatar->setPhotoUrl(photo.isEmpty() ? std::nullopt : std::optional<QString>(photo));
    avatar->setChild(new AppMark);
    m_avatarHost->layout()->addWidget(avatar);
    m_version->setText(QStringLiteral("Version ") + QCoreApplication::applicationVersion().trimmed());
    // If the application carries no version, or nothing but spaces, the text set just above would
    // end after "Version ". The version compiled in as TAMRIVO_VERSION replaces it.
    if (QCoreApplication::applicationVersion().trimmed().isEmpty())
        m_version->setText(QStringLiteral("Version ") + QStringLiteral(TAMRIVO_VERSION));
}

// Brings the switch and its warning in line with the home screen, which holds the real state. This
// also turns back a switch that a click has moved when the change did not go through.
void HomeDrawer::refreshLock()
{
    m_lockSwitch->setChecked(m_home->isAppLockEnabled());
    m_lockSubtitle->setVisible(!m_home->canUseDeviceAuth());
}

// ---- Opening and closing ----

void HomeDrawer::open()
{
    // The size is taken anew at each opening, since the home screen may have been resized while
    // the drawer was hidden. The parent's rect() starts at 0, 0, which is also the drawer's
    // position inside it.
    if (QWidget *p = parentWidget())
        setGeometry(p->rect());
    m_open = true;
    show();
    // Showing a widget does not change its place among its siblings, so it has to be lifted above
    // the rest of the home screen.
    raise();
    m_panel->setFocus();
}

// Hides the drawer and keeps it for the next open(). QWidget::close() is not virtual, so a call
// through a QWidget pointer would run Qt's method and not this one.
void HomeDrawer::close()
{
    m_open = false;
    hide();
    if (m_home)
        m_home->setFocus();
}

void HomeDrawer::resizeEvent(QResizeEvent *)
{
    // On a window narrower than kWidth the panel covers the full width, and no strip of barrier is
    // left beside it to tap.
    m_panel->setGeometry(0, 0, std::min(kWidth, width()), height());
}

void HomeDrawer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Black at 138 of 255, about 54 percent, dims the home screen. The panel is a child with its
    // own background and is painted over this.
    p.fillRect(rect(), QColor(0, 0, 0, 138));
}

// The event position and the panel's geometry are both in the drawer's coordinates, so they can be
// compared directly.
void HomeDrawer::mousePressEvent(QMouseEvent *event)
{
    // A tap on the barrier beside the panel closes the drawer.
    if (!m_panel->geometry().contains(event->position().toPoint()))
        close();
}

// A press that a label or gap inside the panel does not accept climbs from parent to parent and
// ends here at the panel. Returning true stops it; other events take the normal way.
bool HomeDrawer::eventFilter(QObject *watched, QEvent *event)
{
    // The panel swallows its own clicks so they do not reach the barrier.
    if (watched == m_panel && event->type() == QEvent::MouseButtonPress)
        return true;
    return QWidget::eventFilter(watched, event);
}

// ---- Entries ----

QCoro::Task<void> HomeDrawer::syncNow()
{
    // The home screen can be destroyed while the sync is awaited, and the drawer, its child, goes
    // with it. After the wait, "home" must be tested before any member is touched, m_open
    // included.
    QPointer<HomeScreen> home(m_home);
    AuthProvider *auth = m_home->authProvider();
    if (!auth || !auth->isSignedIn()) {
        if (m_open)
            close();
        SnackBar::show(m_home, QStringLiteral("Sign in to sync your data"));
        co_return;
    }
    // Said until the sync ends, however long the cloud takes.
    const QString running = QStringLiteral("Syncing...");
    // The message stays up until it is taken down, so the text is kept in a variable: withdraw()
    // below names the message by the same string.
    SnackBar::show(m_home, running, SnackBar::Kind::Neutral, SnackBar::kUntilDismissed);
    QString message;
    bool failed = false;
    try {
        const SyncOutcome outcome = co_await SyncService::instance().syncNow();
        // The invoices are loaded again whatever the outcome, as this comes before the outcome is
        // examined. An exception thrown here is reported as a failed sync too.
        if (home && home->providers() && home->providers()->has<InvoiceProvider>())
            home->providers()->get<InvoiceProvider>()->loadInvoices();
        // A sync that did not run or did not finish is not reported as complete.
        switch (outcome) {
        case SyncOutcome::Completed: message = QStringLiteral("Sync complete"); break;
        case SyncOutcome::AlreadyRunning: message = QStringLiteral("Sync already in progress"); break;
        case SyncOutcome::Offline:
        case SyncOutcome::Failed:
            failed = true;
            // The fixed text merely fills the variable when the home screen is gone; the method
            // then returns below without showing it.
            message = home ? home->keptOnDeviceText() : HomeScreen::kSyncUnfinishedText;
            break;
        }
    } catch (const std::exception &e) {
        failed = true;
        message = AppError::textOf(e);
    }
    if (!home)
        co_return;
    SnackBar::withdraw(home, running);
    if (failed)
        SnackBar::showError(home, QStringLiteral("Sync failed"), message);
    else
        SnackBar::show(home, message);
    // The user may have closed the drawer during the wait. Closing it again would move the focus
    // to the home screen from wherever it is by now.
    if (m_open)
        close();
}

QString HomeDrawer::shareText()
{
    const HomeScreen::Links &l = HomeScreen::links();
    return QStringList{QStringLiteral("Check out this amazing Invoice Generator app! \U0001F4F1"), QString(),
                       QStringLiteral("Tamrivo - Create professional invoices in seconds!"), QString(),
                       QStringLiteral("Android: ") + l.storeListing, QStringLiteral("Windows: ") + l.website}
        .join(QLatin1Char('\n'));
}

// The text returned by the share call is what the user sees as confirmation. The drawer stays
// open.
void HomeDrawer::shareApp()
{
    try {
        SnackBar::show(m_home, Share::instance().shareText(shareText(), QStringLiteral("Tamrivo")));
    } catch (const std::exception &e) {
        SnackBar::show(m_home, QStringLiteral("Error: ") + AppError::textOf(e), SnackBar::Kind::Error);
    }
}

// Opening can fail in two ways: the launcher returns false, or it throws. The first gives a fixed
// message, the second the text of the exception.
void HomeDrawer::openPage(const QString &address, bool closeFirst)
{
    if (closeFirst)
        close();
    try {
        if (!UrlLauncher::instance().openUrl(QUrl(address)))
            SnackBar::show(m_home, QStringLiteral("Could not open browser."), SnackBar::Kind::Error);
    } catch (const std::exception &e) {
        SnackBar::show(m_home, QStringLiteral("Error: ") + AppError::textOf(e), SnackBar::Kind::Error);
    }
}

// Asks whether the store address can be opened before trying, so that a device without a handler
// gets a message about the store.
void HomeDrawer::rateUs()
{
    try {
        const QUrl url(HomeScreen::links().storeListing);
        if (UrlLauncher::instance().canOpenUrl(url))
            UrlLauncher::instance().openUrl(url);
        else
            SnackBar::show(m_home, QStringLiteral("Could not open Play Store."), SnackBar::Kind::Error);
    } catch (const std::exception &e) {
        SnackBar::show(m_home, QStringLiteral("Error: ") + AppError::textOf(e), SnackBar::Kind::Error);
    }
}

// Tries a mail application first and falls back to handing out the address as text. Both a refusal
// and an exception leave "opened" false, so they lead to the same fallback.
void HomeDrawer::contactUs()
{
    // The address goes in first and setQuery() then appends the subject, so the encoded link ends
    // in "?subject=Tamrivo%20Support".
    QUrl url(QStringLiteral("mailto:") + HomeScreen::links().supportEmail);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), QStringLiteral("Tamrivo Support"));
    url.setQuery(query);
    bool opened = false;
    try {
        UrlLauncher &launcher = UrlLauncher::instance();
        opened = launcher.canOpenUrl(url) && launcher.openUrl(url);
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error opening mail"), e);
    }
    if (opened)
        return;
    // No mail application here: the address goes to the clipboard, and the user is told.
    const QString address = HomeScreen::links().supportEmail;
    SnackBar::attempt(m_home, QStringLiteral("Error"), [&] {
        Share::instance().shareText(address);
        SnackBar::show(m_home, QStringLiteral("No mail app found: %1 is copied to the clipboard.").arg(address));
    });
}

// Changes the lock in a fixed order: check that the device can authenticate, ask the user to do
// so, store the setting, then show it. Turning the lock off skips the first check but still asks
// for authentication. The refused paths end in refreshLock(), which puts the switch back.
QCoro::Task<void> HomeDrawer::setAppLock(bool enabled)
{
    QPointer<HomeScreen> home(m_home);
    if (enabled && !m_home->canUseDeviceAuth()) {
        SnackBar::show(m_home, QStringLiteral("Device security (PIN/Fingerprint) not set up or unavailable."));
        refreshLock();
        co_return;
    }
    const bool ok = co_await m_home->appLockService().authenticate();
    // Tested after each wait, because the drawer is gone along with the home screen.
    if (!home)
        co_return;
    if (ok) {
        // Stored before it is shown, so a failure while storing does not leave the home screen
        // claiming the new state.
        co_await m_home->appLockService().setAppLockEnabled(enabled);
        if (!home)
            co_return;
        m_home->setAppLockEnabledShown(enabled);
    }
    refreshLock();
}

// Asks first, then clears the record holders, signs out and replaces the screens with the sign-in
// screen. A failure on the way leaves the home screen in place with an error message.
QCoro::Task<void> HomeDrawer::logout()
{
    QPointer<HomeScreen> home(m_home);
    const bool yes = co_await Dialogs::confirm(m_home, QStringLiteral("Logout"),
                                               QStringLiteral("Are you sure you want to logout?"),
                                               QStringLiteral("Logout"), QStringLiteral("Cancel"));
    if (!home || !yes)
        co_return;
    QString failure;
    try {
        if (AppProviders *providers = m_home->providers())
            providers->clearRecordHolders();
        AuthProvider *auth = m_home->authProvider();
        // Thrown inside the try block, so a missing account holder is reported in the same way as
        // a sign-out that fails.
        if (!auth)
            throw AppError(QStringLiteral("no account holder"));
        {
            // The pre-logout sync may take up to its time limits: show that it is working.
            LoadingVeil veil(home, QStringLiteral("Syncing before sign-out…"));
            // The braces end the veil's life as soon as the sign-out returns or throws, before the
            // home screen is replaced or an error is shown.
            co_await auth->signOut();
        }
        if (!home)
            co_return;
        const auto &make = HomeScreen::routes().signIn;
        Navigator *nav = Navigator::of(home);
        if (nav && make)
            nav->replaceAll(make()); // no way back to the home screen
        co_return;
    } catch (...) {
        // The text has to be taken while the exception is being handled. It is shown after the
        // block, once the home screen is known to exist.
        failure = Log::currentExceptionText();
    }
    if (home)
        SnackBar::showError(home, QStringLiteral("Logout failed"), failure);
}
