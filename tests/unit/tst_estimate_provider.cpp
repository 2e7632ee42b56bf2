#include "waits.h"

#include "models/estimate.h"
#include "platform/clock.h"
#include "providers/estimate_provider.h"
#include "recording_sync.h"
#include "services/storage/database_helper.h"
#include "services/sync/sync_service.h"
#include "test_env.h"
#include "test_main.h"

#include <QSignalSpy>
#include <QtTest>
#include <memory>

namespace tst_estimate_provider {

namespace {

const QDateTime kNow(QDate(2025, 3, 5), QTime(12, 0), Qt::LocalTime);

Estimate estimate(const QString &number, const QDateTime &date, double total = 100,
                  std::optional<QString> remoteId = std::nullopt)
{
    Estimate e;
    e.estimateNumber = number;
    e.date = date;
    e.expiryDate = date.addDays(30);
    e.clientName = QStringLiteral("Client");
    e.total = total;
    e.status = QStringLiteral("pending");
    e.remoteId = remoteId;
    EstimateItem line;
    line.description = QStringLiteral("Work");
    line.quantity = 1;
    e.items = {line};
    return e;
}

QStringList numbers(const QList<Estimate> &list)
{
    QStringList out;
    for (const Estimate &e : list)
        out.append(e.estimateNumber);
    return out;
}

} // namespace

class TstEstimateProvider : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<RecordingSync> sync;
    DatabaseHelper &db() { return DatabaseHelper::instance(); }

private slots:
    void init()
    {
        env = std::make_unique<TestEnv>();
        sync = std::make_unique<RecordingSync>();
        Clock::setFixed(kNow);
    }
    void cleanup()
    {
        sync.reset();
        DatabaseHelper::closeConnection();
        env.reset();
    }

    void loadsNewestFirstAndAnAddedEstimateMovesToItsPlaceOnReload()
    {
        db().insertEstimate(estimate(QStringLiteral("EST-1"), kNow.addDays(-2)));
        db().insertEstimate(estimate(QStringLiteral("EST-2"), kNow.addDays(-1)));
        EstimateProvider p;
        QCOMPARE(numbers(p.estimates()), (QStringList{QStringLiteral("EST-2"), QStringLiteral("EST-1")}));
        QVERIFY(!p.isLoading());

        const qint64 id = p.addEstimate(estimate(QStringLiteral("EST-3"), kNow.addDays(-3)));
        QCOMPARE(p.estimates().last().id, std::optional<qint64>(id));
        QCOMPARE(p.estimates().last().syncState, QStringLiteral("new"));
        QVERIFY(p.estimates().last().remoteId.has_value());
        QCOMPARE(db().getEstimate(id)->remoteId, p.estimates().last().remoteId);
        QCOMPARE(sync->take(), (QStringList{QStringLiteral("markDirty:estimates"), QStringLiteral("syncIfOnline")}));

        p.loadEstimates();
        QCOMPARE(numbers(p.estimates()),
                 (QStringList{QStringLiteral("EST-2"), QStringLiteral("EST-1"), QStringLiteral("EST-3")}));
    }

    void numbersNeverRepeat_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<int>("deleteIndex"); // -1: none
        QTest::addColumn<QString>("next");
        QTest::newRow("none") << QStringList{} << -1 << QStringLiteral("EST-1");
        QTest::newRow("three, the second deleted")
            << QStringList{QStringLiteral("EST-1"), QStringLiteral("EST-2"), QStringLiteral("EST-3")} << 1
            << QStringLiteral("EST-4");
        QTest::newRow("the deleted (or converted) highest number stays used")
            << QStringList{QStringLiteral("EST-1"), QStringLiteral("EST-2")} << 1 << QStringLiteral("EST-3");
        QTest::newRow("gaps and other forms ignored")
            << QStringList{QStringLiteral("EST-9"), QStringLiteral("Q-50"), QStringLiteral("EST-x"),
                           QStringLiteral("EST-10")}
            << -1 << QStringLiteral("EST-11");
    }
    void numbersNeverRepeat()
    {
        QFETCH(QStringList, stored);
        QFETCH(int, deleteIndex);
        QFETCH(QString, next);
        // Dated on earlier days too: numbering does not restart with the day.
        for (int k = 0; k < stored.size(); ++k)
            db().insertEstimate(estimate(stored.at(k), kNow.addDays(-k)));
        EstimateProvider p;
        if (deleteIndex >= 0) {
            const auto it = std::find_if(p.estimates().cbegin(), p.estimates().cend(),
                                         [&](const Estimate &e) { return e.estimateNumber == stored.at(deleteIndex); });
            p.deleteEstimate(*it->id);
        }
        QCOMPARE(p.generateEstimateNumber(), next);
        // Also after a restart.
        EstimateProvider later;
        QCOMPARE(later.generateEstimateNumber(), next);
    }

    // A number issued here stays used after its estimate is converted, on the same day too.
    void issuedNumberIsNotIssuedAgain()
    {
        EstimateProvider p;
        const qint64 id = p.addEstimate(estimate(p.generateEstimateNumber(), kNow));
        QCOMPARE(p.estimates().first().estimateNumber, QStringLiteral("EST-1"));
        db().deleteEstimate(id); // gone without the holder (a conversion elsewhere, a sync)
        p.loadEstimates();
        QCOMPARE(p.generateEstimateNumber(), QStringLiteral("EST-2"));
    }

    void numberCountsStoredEstimatesNotYetLoaded()
    {
        EstimateProvider p;
        db().insertEstimate(estimate(QStringLiteral("EST-5"), kNow)); // pulled from another device
        QCOMPARE(p.generateEstimateNumber(), QStringLiteral("EST-6"));
    }

    void updateMarksUpdatedAndReplacesTheHeldEntry()
    {
        const qint64 id = db().insertEstimate(estimate(QStringLiteral("EST-1"), kNow));
        EstimateProvider p;
        QSignalSpy changed(&p, &StateHolder::changed);
        Estimate edited = p.estimates().first();
        edited.total = 250;
        p.updateEstimate(edited);
        QCOMPARE(p.estimates().first().total, 250.0);
        QCOMPARE(p.estimates().first().syncState, QStringLiteral("updated"));
        QCOMPARE(db().getEstimate(id)->total, 250.0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(sync->take(), (QStringList{QStringLiteral("markDirty:estimates"), QStringLiteral("syncIfOnline")}));
    }

    void deletesQueueTheCloudDeleteOfLoadedAndUnloadedEstimates()
    {
        const qint64 plain = db().insertEstimate(estimate(QStringLiteral("EST-1"), kNow));
        const qint64 pushed = db().insertEstimate(estimate(QStringLiteral("EST-2"), kNow, 1, QStringLiteral("r-2")));
        EstimateProvider p;
        const qint64 unloaded = db().insertEstimate(estimate(QStringLiteral("EST-3"), kNow, 1, QStringLiteral("r-3")));

        p.deleteEstimate(plain);
        QVERIFY(sync->take().isEmpty());
        p.deleteEstimate(pushed);
        QCOMPARE(sync->take(), (QStringList{QStringLiteral("queueDelete:estimates:r-2"),
                                            QStringLiteral("markDirty:estimates"), QStringLiteral("syncIfOnline")}));
        p.deleteEstimate(unloaded);
        QCOMPARE(sync->take(), (QStringList{QStringLiteral("queueDelete:estimates:r-3"),
                                            QStringLiteral("markDirty:estimates"), QStringLiteral("syncIfOnline")}));
        QVERIFY(p.estimates().isEmpty());
        QVERIFY(db().getAllEstimates().isEmpty());
        QVERIFY(db().getEstimateItems(pushed).isEmpty());
    }

    void reloadsOnlyOnItsOwnCompletionStage()
    {
        EstimateProvider p;
        db().insertEstimate(estimate(QStringLiteral("EST-1"), kNow));
        for (const char *stage : {"completed", "completed_invoices", "completed_Estimates", "fetching_estimates"})
            emit SyncService::instance().syncStream(QString::fromLatin1(stage));
        QCoreApplication::processEvents();
        QVERIFY(p.estimates().isEmpty());
        emit SyncService::instance().syncStream(QStringLiteral("completed_estimates"));
        QTRY_COMPARE(p.estimates().size(), 1);
        QVERIFY(!p.isLoading());
    }

    void clearDataReplacesTheList()
    {
        db().insertEstimate(estimate(QStringLiteral("EST-1"), kNow));
        EstimateProvider p;
        const QList<Estimate> before = p.estimates();
        p.clearData();
        QVERIFY(p.estimates().isEmpty());
        QCOMPARE(before.size(), 1);
    }
};

TAMRIVO_TEST_GUILESS_MAIN(TstEstimateProvider)
} // namespace tst_estimate_provider
#include "tst_estimate_provider.moc"
