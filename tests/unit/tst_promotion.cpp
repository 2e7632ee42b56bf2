/*
 * Checks when the promotion is due, how its showings are counted, and that its store link goes out
 * through the launcher. Each test gets a fresh TestEnv and a clock held at one moment. The service
 * and the preferences are singletons, so a test sets up its case by writing the service's own keys
 * and then asks the service. The service's tasks run through waitForTask, which gives their result
 * before the next step.
 */
#include "waits.h"

#include "recording_launcher.h"
#include "test_env.h"
#include "wait_for_task.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "services/shell/cross_platform_promotion_service.h"
#include "test_main.h"

#include <QTest>

namespace tst_promotion {

class TstPromotion : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    // With the clock held here, the distance to a stored showing is known to the millisecond, so a
    // case can sit right on the 30-day limit.
    const QDateTime now = QDateTime(QDate(2026, 12, 14), QTime(10, 0));

    static CrossPlatformPromotionService &service() { return CrossPlatformPromotionService::instance(); }
    static Preferences &prefs() { return Preferences::instance(); }

private slots:
    void init()
    {
        env = std::make_unique<TestEnv>();
        Clock::setFixed(now);
    }

    void cleanup()
    {
        Clock::reset();
        UrlLauncher::setInstance(nullptr);
        env.reset();
    }

    void whenItIsDue_data()
    {
        QTest::addColumn<int>("count");      // -1: never recorded
        QTest::addColumn<double>("daysAgo"); // since the last showing
        QTest::addColumn<bool>("dismissed");
        QTest::addColumn<bool>("due");
        QTest::newRow("first run") << -1 << 0.0 << false << true;
        QTest::newRow("count 2, 29.9 days") << 2 << 29.9 << false << false;
        // The limit is inclusive: with the same count of 2, exactly 30 days is due and 29.9 is
        // not.
        QTest::newRow("count 2, 30 days") << 2 << 30.0 << false << true;
        QTest::newRow("count 3, a year") << 3 << 365.0 << false << false;
        // Count 0 and 100 days would be due by themselves, so the flag alone decides this row.
        QTest::newRow("dismissed") << 0 << 100.0 << true << false;
    }

    void whenItIsDue()
    {
        QFETCH(int, count);
        QFETCH(double, daysAgo);
        QFETCH(bool, dismissed);
        QFETCH(bool, due);
        if (count >= 0) {
            prefs().setInt(CrossPlatformPromotionService::kCountKey, count);
            // 29.9 days is 2,583,360,000 ms, more than a signed 32-bit int holds, hence the
            // qint64.
            prefs().setInt(CrossPlatformPromotionService::kLastShownKey,
                           now.toMSecsSinceEpoch() - qint64(daysAgo * 86'400'000.0));
        }
        if (dismissed)
            prefs().setBool(CrossPlatformPromotionService::kDismissedKey, true);
        QCOMPARE(waitForTask(service().shouldShowPromotion()), due);
    }

    void showingsAreCountedUntilThree()
    {
        QVERIFY(waitForTask(service().shouldShowPromotion()));
        waitForTask(service().recordPromotionShown());
        QCOMPARE(prefs().getInt(CrossPlatformPromotionService::kCountKey), std::optional<qint64>(1));
        QCOMPARE(prefs().getInt(CrossPlatformPromotionService::kLastShownKey), std::optional<qint64>(now.toMSecsSinceEpoch()));
        QVERIFY(!waitForTask(service().shouldShowPromotion())); // not again for 30 days
        Clock::setFixed(now.addDays(30));
        QVERIFY(waitForTask(service().shouldShowPromotion()));
        waitForTask(service().recordPromotionShown());
        waitForTask(service().recordPromotionShown()); // "Maybe Later" counts the same showing again
        // The count is 3 by now and the last showing 370 days back, so the count holds the
        // promotion back, not the interval.
        Clock::setFixed(now.addDays(400));
        QVERIFY(!waitForTask(service().shouldShowPromotion()));
        // A stored count that is not a number counts as none.
        prefs().setString(CrossPlatformPromotionService::kCountKey, QStringLiteral("many"));
        QVERIFY(waitForTask(service().shouldShowPromotion()));
    }

    void storeListingOpensOutside()
    {
        RecordingLauncher &launcher = RecordingLauncher::install();
        service().setStoreListingUrl(QStringLiteral("https://example.com/store/tamrivo"));
        QCOMPARE(service().getPromotionData().url, QStringLiteral("https://example.com/store/tamrivo"));
        QCOMPARE(service().getPromotionData().features.size(), 4);
        QVERIFY(waitForTask(CrossPlatformPromotionService::directLaunch()));
        // The refused launch is still recorded: the task gives false, yet the list reaches 2.
        launcher.accept = false;
        QVERIFY(!waitForTask(service().launchAppStore()));
        QCOMPARE(launcher.opened.size(), 2);
        QCOMPARE(launcher.opened.first(), QUrl(QStringLiteral("https://example.com/store/tamrivo")));
    }
};

TAMRIVO_TEST_MAIN(TstPromotion)
} // namespace tst_promotion
#include "tst_promotion.moc"
