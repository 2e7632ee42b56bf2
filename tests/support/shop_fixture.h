#pragma once

// The ground the GUI tests of the shop's screens (customers, items, bill entry, invoices,
// estimates, templates) stand on: a sandbox, the sync recorder, a complete shop profile in
// the holder tree and a root window over a "home" label (header only: the support library
// does not link the screens). Each test keeps its own order of setting up around the steps.

#include "home_fixture.h"
#include "providers/app_providers.h"
#include "providers/profile_provider.h"
#include "recording_sync.h"
#include "services/storage/database_helper.h"
#include "test_env.h"
#include "widgets/root_window.h"

#include <QLabel>
#include <QSize>
#include <QStringList>
#include <initializer_list>
#include <memory>

// A list of texts written as plain literals.
inline QStringList strings(std::initializer_list<const char *> texts)
{
    QStringList out;
    for (const char *t : texts)
        out << QString::fromUtf8(t);
    return out;
}

class ShopFixture {
protected:
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<RecordingSync> sync;
    std::unique_ptr<ProfileProvider> profile;
    std::unique_ptr<AppProviders> tree;
    std::unique_ptr<RootWindow> window;

    // A fresh sandbox and an empty database.
    void openStore()
    {
        env = std::make_unique<TestEnv>();
        DatabaseHelper::reset();
    }

    // The sync recorder, then the shop's complete profile stored and provided in a fresh
    // holder tree.
    void openAccount()
    {
        sync = std::make_unique<RecordingSync>();
        profile = std::make_unique<ProfileProvider>();
        profile->saveProfile(HomeFixture::completeProfile());
        tree = std::make_unique<AppProviders>();
        tree->provide(profile.get());
    }

    // The root window over a "home" label, resized (unless `size` is empty) and shown.
    void openWindow(QSize size = QSize(1280, 800))
    {
        window = std::make_unique<RootWindow>(new QLabel(QStringLiteral("home")));
        if (!size.isEmpty())
            window->resize(size);
        window->show();
    }

    // The window, the holders, the profile and the sync recorder go, in that order.
    void closeShop()
    {
        window.reset();
        tree.reset();
        profile.reset();
        sync.reset();
    }
};
