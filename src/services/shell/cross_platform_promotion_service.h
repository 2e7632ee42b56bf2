#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

// What the promotion of the mobile edition shows; built fresh on each request.
struct PromotionData {
    QString title;
    QString subtitle;
    QStringList features;
    QString url; // the store listing of the mobile edition
};

// When the desktop app advertises its Android edition: at most three recorded showings,
// 30 days apart, never again after "Don't Show Again". Device-wide preferences.
class CrossPlatformPromotionService {
public:
    static inline const QString kDismissedKey = QStringLiteral("cross_promotion_dismissed");
    static inline const QString kCountKey = QStringLiteral("cross_promotion_count");
    static inline const QString kLastShownKey = QStringLiteral("last_cross_promotion_shown");

    static CrossPlatformPromotionService &instance();

    QCoro::Task<bool> shouldShowPromotion();
    QCoro::Task<void> recordPromotionShown();
    QCoro::Task<void> recordPromotionDismissed();
    PromotionData getPromotionData() const;
    // Opens the store listing outside the app; false (and a log line) when it did not open.
    QCoro::Task<bool> launchAppStore();
    static QCoro::Task<bool> directLaunch();

    // The store listing address, a setting of this build.
    void setStoreListingUrl(const QString &url) { m_url = url; }

private:
    CrossPlatformPromotionService() = default;
    QString m_url = QStringLiteral("https://play.google.com/store/apps/details?id=com.tamrivo.app");
};
