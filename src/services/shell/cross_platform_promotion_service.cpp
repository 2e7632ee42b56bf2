/*
 * Decides whether a promotion may be shown, supplies its texts and opens the store address, with
 * its history kept in Preferences. shouldShowPromotion() only reads, so the caller must report a
 * showing or a dismissal through the record methods, or the limits never take effect. The texts
 * and the launch share the address held by the single instance.
 */
#include "services/shell/cross_platform_promotion_service.h"

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/url_launcher.h"

#include <QUrl>

CrossPlatformPromotionService &CrossPlatformPromotionService::instance()
{
    static CrossPlatformPromotionService service;
    return service;
}

QCoro::Task<bool> CrossPlatformPromotionService::shouldShowPromotion()
{
    const Preferences &prefs = Preferences::instance();
    if (prefs.boolOr(kDismissedKey, false))
        co_return false;
    if (prefs.intOr(kCountKey, 0) >= 3)
        co_return false;
    const qint64 now = Clock::now().toMSecsSinceEpoch();
    // A missing time counts as 0, the epoch, so the first check sees thousands of days and passes.
    // A showing 29.5 days ago is held back; one exactly 30 days ago is not.
    const double days = double(now - prefs.intOr(kLastShownKey, 0)) / 86'400'000.0;
    co_return days >= 30;
}

QCoro::Task<void> CrossPlatformPromotionService::recordPromotionShown()
{
    Preferences &prefs = Preferences::instance();
    prefs.setInt(kLastShownKey, Clock::now().toMSecsSinceEpoch());
    prefs.setInt(kCountKey, prefs.intOr(kCountKey, 0) + 1);
    co_return;
}

QCoro::Task<void> CrossPlatformPromotionService::recordPromotionDismissed()
{
    Preferences::instance().setBool(kDismissedKey, true);
    co_return;
}

PromotionData CrossPlatformPromotionService::getPromotionData() const
{
    PromotionData d;
    d.title = QStringLiteral("📱 Tamrivo for Android");
    d.subtitle = QStringLiteral("Take your business anywhere! Mobile-optimized with barcode scanning.");
    d.features = {QStringLiteral("✓ Barcode scanner"), QStringLiteral("✓ Camera invoice capture"),
                  QStringLiteral("✓ Bluetooth printing"), QStringLiteral("✓ Cloud sync across devices")};
    d.url = m_url;
    return d;
}

QCoro::Task<bool> CrossPlatformPromotionService::launchAppStore()
{
    const QString address = m_url;
    try {
        // A false return and an exception both end in the false below; only the log entry differs.
        if (UrlLauncher::instance().openUrl(QUrl(address)))
            co_return true;
        Log::line(QStringLiteral("Could not launch URL: ") + address);
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Failed to launch app store"), e);
    }
    co_return false;
}

QCoro::Task<bool> CrossPlatformPromotionService::directLaunch() { co_return co_await instance().launchAppStore(); }
