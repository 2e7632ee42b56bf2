#pragma once

#include "platform/url_launcher.h"

#include <QList>
#include <QUrl>
#include <memory>

// Records the addresses opened; answers as told.
class RecordingLauncher : public UrlLauncher {
public:
    QList<QUrl> opened;
    bool accept = true;
    bool canOpen = true;
    bool openUrl(const QUrl &url) override
    {
        opened << url;
        return accept;
    }
    bool canOpenUrl(const QUrl &) override { return canOpen; }

    // Installs a new one as the process-wide launcher (reset with UrlLauncher::setInstance(nullptr)).
    static RecordingLauncher &install()
    {
        auto launcher = std::make_unique<RecordingLauncher>();
        RecordingLauncher &ref = *launcher;
        UrlLauncher::setInstance(std::move(launcher));
        return ref;
    }
};
