#pragma once

#include "screen_bench.h"

#include "models/shop_profile.h"
#include "platform/clock.h"
#include "platform/secret_store.h"
#include "providers/app_providers.h"
#include "providers/auth_provider.h"
#include "providers/profile_provider.h"
#include "recording_sync.h"
#include "services/storage/database_helper.h"
#include "test_env.h"
#include "utils/app_theme.h"
#include "widgets/navigator.h"
#include "widgets/root_window.h"

#include <QWidget>
#include <QWindow>
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <optional>

namespace ScreenBench {

// A sandbox with a fresh database, the clock held at `now` and the shop's profile complete;
// each bench fills the database after.
struct Sandbox {
    TestEnv env;
    Sandbox(const QDateTime &now, const ShopProfile &shop)
    {
        applyAppTheme(AppTheme::lightTheme());
        SecretStore::useInMemory();
        DatabaseHelper::reset();
        Clock::setFixed(now);
        ProfileProvider().saveProfile(shop);
    }
};

struct WindowOptions {
    // A signed-in user's provider, for screens that read it (Home and the bill lists).
    bool auth = true;
    // The screen at the bottom of the window (none when null).
    QWidget *root = nullptr;
    // Built once the providers are there, and pushed before the window is first shown.
    std::function<QWidget *()> first = {};
};

// The holders and a window as the application has them, at a desktop size, shown and exposed.
struct Window {
    RecordingSync sync;
    ProfileProvider profile;
    std::optional<AuthProvider> auth;
    std::unique_ptr<AppProviders> providers;
    std::unique_ptr<RootWindow> window;

    explicit Window(const WindowOptions &o = {})
    {
        if (o.auth)
            auth.emplace();
        providers = std::make_unique<AppProviders>();
        providers->provide(&profile);
        if (auth)
            providers->provide(&*auth);
        window = std::make_unique<RootWindow>(o.root);
        if (o.first)
            window->navigator()->push(o.first());
        window->resize(1280, 800);
        window->show();
        waitUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); });
    }
    // The screens go before the holders they watch.
    ~Window()
    {
        window.reset();
        providers.reset();
    }
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;

    // Draws what changed, as the next frame would.
    void draw() { benchmark::DoNotOptimize(window->grab()); }
};

} // namespace ScreenBench
