#include "screens/start/my_app.h"

#include "providers/app_providers.h"
#include "providers/auth_provider.h"
#include "providers/notice_store.h"
#include "providers/profile_provider.h"
#include "screens/start/splash_gate.h"
#include "screens/start/update_dialog.h"
#include "services/shell/version_check_service.h"
#include "services/sync/sync_service.h"
#include "utils/app_theme.h"
#include "widgets/contact_chooser.h"
#include "widgets/navigator.h"
#include "platform/contact_picker.h"
#include "platform/pam_auth.h"
#include "widgets/dialogs.h"
#include "screens/home/cross_platform_promotion_screen.h"
#include "screens/home/home_screen.h"
#include "screens/home/profile_screen.h"
#include "screens/start/sign_in_screen.h"

MyApp::Screens &MyApp::screens()
{
    static Screens s;
    return s;
}

MyApp::MyApp(ProfileProvider *profileProvider, AuthProvider *authProvider, QWidget *parent)
    : RootWindow(nullptr, parent),
      m_profileProvider(profileProvider),
      m_authProvider(authProvider),
      m_providers(new AppProviders(this))
{
    m_providers->provide(profileProvider);
    m_providers->provide(authProvider);
    // Notices are kept from the first sync on, whichever screen is open when it ends.
    m_providers->get<NoticeStore>();
    applyAppTheme(AppTheme::lightTheme());
    setWindowTitle(QStringLiteral("Tamrivo"));

    const Screens &s = screens();
    SplashGate::Routing routing;
    routing.isSignedIn = [auth = QPointer<AuthProvider>(authProvider)] { return auth && auth->isSignedIn(); };
    routing.hasProfile = [profile = QPointer<ProfileProvider>(profileProvider)] {
        return profile && profile->profile().has_value();
    };
    routing.notifiers = {authProvider, profileProvider};
    routing.makeProfileSetup = s.profileSetup ? s.profileSetup : [] { return new ProfileScreen(true); };
    routing.makeHome = s.home ? s.home : [] { return new HomeScreen; };
    ProfileScreen::setHomeRoute(routing.makeHome);
    // The app lock asks for the login password in this window; PAM checks it.
    PamLocalAuth::setPasswordPrompt([window = QPointer<MyApp>(this)](QString reason, QString problem)
                                        -> QCoro::Task<std::optional<QString>> {
        if (!window)
            co_return std::nullopt;
        const QString message = reason + QStringLiteral("\nEnter the password you sign in to this computer with.");
        co_return co_await Dialogs::askPassword(window, QStringLiteral("Unlock Tamrivo"), message, problem);
    });
    // The mobile edition is offered over the running app's home screen when it is due.
    HomeScreen::Routes homeRoutes = HomeScreen::routes();
    if (!homeRoutes.promotion) {
        homeRoutes.promotion = [](QWidget *context) {
            CrossPlatformPromotionService::instance().setStoreListingUrl(HomeScreen::links().storeListing);
            return CrossPlatformPromotionDialog::show(context);
        };
        HomeScreen::setRoutes(homeRoutes);
    }
    // On the desktop a contact comes from a vCard file the user picks.
    ContactPicker::setInstance(std::make_unique<DesktopContactPicker>());
    routing.makeSignIn = s.signIn ? s.signIn : [auth = QPointer<AuthProvider>(authProvider)] {
        return new SignInScreen(auth);
    };
    // After a sign-in the screen routes on its own: the account's profile decides.
    SignInScreen::Routes signInRoutes;
    signInRoutes.loadProfile = [profile = QPointer<ProfileProvider>(profileProvider)]() -> QCoro::Task<bool> {
        co_return profile && profile->loadProfile().has_value();
    };
    signInRoutes.profileSetup = routing.makeProfileSetup;
    signInRoutes.home = routing.makeHome;
    SignInScreen::setRoutes(std::move(signInRoutes));
    // Once per run: a newer version of the app is announced over this window.
    routing.versionCheck = s.versionCheck ? s.versionCheck : [window = QPointer<MyApp>(this)](QWidget *) -> QCoro::Task<void> {
        UpdateDialog::install(window);
        co_await VersionCheckService::check(VersionCheckService::runningPlatform());
    };
    routing.dailySync = [] { SyncService::instance().dailySyncIfNeeded(); };
    // The cloud ended the session while the app ran: whatever screen is open, the records of
    // the account leave the screens and the sign-in screen says why.
    connect(authProvider, &AuthProvider::sessionEnded, this, [this, makeSignIn = routing.makeSignIn] {
        if (makeSignIn)
            navigator()->replaceAll(makeSignIn());
        m_providers->clearRecordHolders();
    });
    m_gate = new SplashGate(std::move(routing));
    navigator()->push(m_gate);
}

MyApp::~MyApp()
{
    // Without this window there is nowhere to ask for the password.
    PamLocalAuth::setPasswordPrompt(nullptr);
    // Screens go before the holders they read.
    delete navigator();
    delete m_providers;
}
