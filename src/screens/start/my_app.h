#pragma once

#include "widgets/root_window.h"

#include <QCoro/QCoroTask>
#include <functional>

class AppProviders;
class AuthProvider;
class ProfileProvider;
class SplashGate;

// The root view: the state-holder tree above every screen, the theme, the title
// "Tamrivo" and the splash gate as home. Start-up settles the locale before it.
class MyApp : public RootWindow {
    Q_OBJECT
public:
    // Both holders are made and loaded by start-up and outlive the view.
    MyApp(ProfileProvider *profileProvider, AuthProvider *authProvider, QWidget *parent = nullptr);
    ~MyApp() override;

    ProfileProvider *profileProvider() const { return m_profileProvider; }
    AuthProvider *authProvider() const { return m_authProvider; }
    AppProviders *providers() const { return m_providers; }
    SplashGate *gate() const { return m_gate; }

    // The screens the gate routes to. Screens register themselves here at start-up;
    // until then a plain page stands in.
    struct Screens {
        std::function<QWidget *()> signIn;
        std::function<QWidget *()> profileSetup;
        std::function<QWidget *()> home;
        std::function<QCoro::Task<void>(QWidget *)> versionCheck;
    };
    static Screens &screens();

private:
    ProfileProvider *m_profileProvider;
    AuthProvider *m_authProvider;
    AppProviders *m_providers;
    SplashGate *m_gate;
};
