#include "platform/url_launcher.h"

#include <QDesktopServices>

namespace {
std::unique_ptr<UrlLauncher> &launcherSlot()
{
    static std::unique_ptr<UrlLauncher> s;
    return s;
}
} // namespace

UrlLauncher &UrlLauncher::instance()
{
    auto &s = launcherSlot();
    if (!s)
        s = std::make_unique<DesktopUrlLauncher>();
    return *s;
}

void UrlLauncher::setInstance(std::unique_ptr<UrlLauncher> launcher)
{
    launcherSlot() = std::move(launcher);
}

bool DesktopUrlLauncher::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}
