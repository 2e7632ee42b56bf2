/*
 * Checks the two questions asked of a connectivity result list, the change signal of a fake
 * source, and the kinds the system source reports. The list tests are data driven and use static
 * functions, so they need no source. The fake test installs its source as the shared instance,
 * then drives it through setResults while a spy listens.
 */
#include "platform/connectivity.h"
#include "test_env.h"
#include "test_main.h"

#include <QtTest>

namespace tst_connectivity {

class TstConnectivity : public QObject {
    Q_OBJECT
private slots:
    void onlineTests_data();
    void onlineTests();
    void fakeAnnouncesOnlyChanges();
    void systemSourceAlwaysAnswers();
};

void TstConnectivity::onlineTests_data()
{
    QTest::addColumn<QStringList>("results");
    QTest::addColumn<bool>("online");  // any kind other than "none"
    QTest::addColumn<bool>("hasNone"); // the full sync's offline test

    QTest::newRow("wifi") << QStringList{QStringLiteral("wifi")} << true << false;
    QTest::newRow("none") << QStringList{QStringLiteral("none")} << false << true;
    // The two questions are not opposites: ethernet makes this list online, while the none beside
    // it still counts for hasNone.
    QTest::newRow("ethernet and none") << QStringList{QStringLiteral("ethernet"), QStringLiteral("none")} << true
                                       << true;
    // With no entry at all, both answers are false.
    QTest::newRow("empty") << QStringList{} << false << false;
}

void TstConnectivity::onlineTests()
{
    QFETCH(QStringList, results);
    QFETCH(bool, online);
    QFETCH(bool, hasNone);
    QCOMPARE(Connectivity::isOnline(results), online);
    QCOMPARE(Connectivity::hasNone(results), hasNone);
}

void TstConnectivity::fakeAnnouncesOnlyChanges()
{
    TestEnv env;
    FakeConnectivity &net = FakeConnectivity::install({QStringLiteral("wifi")});
    QCOMPARE(&Connectivity::instance(), &net);
    QSignalSpy spy(&net, &Connectivity::connectivityChanged);

    // Equal to the installed list, so no signal may follow.
    net.setResults({QStringLiteral("wifi")});
    QCOMPARE(spy.count(), 0);
    net.setResults({QStringLiteral("ethernet")});
    net.setResults({QStringLiteral("none")});
    // Three calls, two changes: the repeated wifi adds nothing.
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toStringList(), QStringList{QStringLiteral("ethernet")});
    QCOMPARE(net.checkConnectivity(), QStringList{Connectivity::None});
}

void TstConnectivity::systemSourceAlwaysAnswers()
{
    // Whether or not a QNetworkInformation backend loads here, the answer is a non-empty list
    // of known kinds.
    SystemConnectivity system;
    const QStringList results = system.checkConnectivity();
    // Must come before the loop, which would pass on an empty list without checking anything.
    QVERIFY(!results.isEmpty());
    const QStringList known{QStringLiteral("wifi"), QStringLiteral("ethernet"), QStringLiteral("mobile"),
                            QStringLiteral("bluetooth"), QStringLiteral("vpn"), QStringLiteral("other"),
                            QStringLiteral("none")};
    for (const QString &r : results)
        QVERIFY2(known.contains(r), qPrintable(r));
}

TAMRIVO_TEST_GUILESS_MAIN(TstConnectivity)
} // namespace tst_connectivity
#include "tst_connectivity.moc"
