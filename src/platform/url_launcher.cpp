/*
 * Opens URLs through QDesktopServices and tells beforehand whether a scheme has a handler. Callers
 * reach the launcher through instance(), which builds the desktop one when the slot is empty. The
 * handler check differs by platform: the registry on Windows, xdg-mime on other Unix systems, and
 * plain acceptance elsewhere, macOS included.
 */
#include "platform/url_launcher.h"

#include "platform/private_files.h"

#include <QDesktopServices>
#include <QProcess>
#include <QSettings>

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
    return PrivateFiles::withUsualMask([&url] { return QDesktopServices::openUrl(url); });
}

bool DesktopUrlLauncher::canOpenUrl(const QUrl &url)
{
    // Past this check the scheme is not empty, so the lookups below have a name to ask for.
    if (!UrlLauncher::canOpenUrl(url))
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("file"))
        return true;
#if defined(Q_OS_WIN)
    const QSettings command(QStringLiteral("HKEY_CLASSES_ROOT\\%1\\shell\\open\\command").arg(scheme),
                            QSettings::NativeFormat);
    // "Default" is how QSettings names a registry key's unnamed value; a missing key reads as
    // empty, meaning no handler.
    return !command.value(QStringLiteral("Default")).toString().isEmpty();
#elif defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                            QStringLiteral("x-scheme-handler/") + scheme});
    // Without the query tool the launch itself decides.
    if (!query.waitForFinished(3000) || query.exitStatus() != QProcess::NormalExit)
        return true;
    // For tel: the query asks about x-scheme-handler/tel; blank output means no default app is
    // set.
    return !query.readAllStandardOutput().trimmed().isEmpty();
#else
    return true;
#endif
}
