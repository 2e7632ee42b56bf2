#pragma once

#include "recording_sync.h"
#include "test_env.h"

#include "models/shop_profile.h"
#include "providers/app_providers.h"
#include "providers/profile_provider.h"
#include "services/storage/database_helper.h"
#include "widgets/root_window.h"

#include <QLabel>
#include <QObject>
#include <QSize>

#include <memory>
#include <optional>

// A test of a screen as the home screen opens it: pushed over a home page in a root window, with
// the state-holder tree of the running app over a fresh account folder and database.
class ScreenOverHome : public QObject {
protected:
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<RecordingSync> sync;
    std::unique_ptr<ProfileProvider> profile;
    std::unique_ptr<AppProviders> tree;
    std::unique_ptr<RootWindow> window;

    // A fresh account, with the shop's profile saved when one is given, and the window shown.
    void openHome(QSize size, const std::optional<ShopProfile> &shop = std::nullopt)
    {
        env = std::make_unique<TestEnv>();
        DatabaseHelper::reset();
        sync = std::make_unique<RecordingSync>();
        profile = std::make_unique<ProfileProvider>();
        if (shop)
            profile->saveProfile(*shop);
        tree = std::make_unique<AppProviders>();
        tree->provide(profile.get());
        window = std::make_unique<RootWindow>(new QLabel(QStringLiteral("home")));
        window->resize(size);
        window->show();
    }

    void closeHome()
    {
        window.reset();
        tree.reset();
        profile.reset();
        sync.reset();
        env.reset();
    }
};
