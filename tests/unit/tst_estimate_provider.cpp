/*
 * Tests the estimate provider against a database and a recorder that notes the sync calls it
 * makes. Each test stores estimates directly or through the provider, then checks the stored rows,
 * the changed signal and the recorded calls. Direct database inserts stand for data that arrived
 * without the provider, so they appear in neither the signal count nor the record. Numbering is
 * tested across deletions, restarts and odd number formats, and the last test feeds sync stages to
 * see which one is announced.
 */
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

// A fixed local noon that serves both as the clock's time and as the base for the dates of the
// test estimates.
const QDateTime kNow(QDate(2025, 3, 5), QTime(12, 0), Qt::LocalTime);

// Gives a minimal estimate with one line that expires 30 days after its date. Without a remote id
// it stands for one the cloud has not seen.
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

// Keeps the order of the list, so the result can be used to check sorting.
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
    // Runs before every test and every data row, so each starts with a new environment, an empty
    // call record and the clock at kNow.
    void init()
    {
        env = std::make_unique<TestEnv>();
        sync = std::make_unique<RecordingSync>();
        Clock::setFixed(kNow);
    }
    // Undoes init in reverse: the recorder goes first, and the database connection is closed while
    // the environment still exists.
    void cleanup()
    {
        sync.reset();
        DatabaseHelper::closeConnection();
        env.reset();
    }

    // An added estimate is stored new with a cloud id and announced; the list's page puts it
    // in its place by date.
    void addStoresAndAnnounces()
    {
        db().insertEstimate(estimate(QStringLiteral("EST-1"), kNow.addDays(-2)));
        db().insertEstimate(estimate(QStringLiteral("EST-2"), kNow.addDays(-1)));
        EstimateProvider p;
        QSignalSpy changed(&p, &StateHolder::changed);
        // Added last but dated earliest, so insertion order and date order differ: the page must
        // give EST-2, EST-1, EST-3, newest date first.
        const qint64 id = p.addEstimate(estimate(QStringLiteral("EST-3"), kNow.addDays(-3)));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(db().getEstimate(id)->syncState, QStringLiteral("new"));
        QVERIFY(db().getEstimate(id)->remoteId.has_value());
        // The order counts: the table is marked dirty before a sync is asked for.
        QCOMPARE(sync->take(), (QStringList{QStringLiteral("markDirty:estimates"), QStringLiteral("syncIfOnline")}));
        QCOMPARE(numbers(db().getEstimatesPage(QString(), 20, 0)),
                 (QStringList{QStringLiteral("EST-2"), QStringLiteral("EST-1"), QStringLiteral("EST-3")}));
    }

    void numbersNeverRepeat_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<int>("deleteIndex"); // -1: none
        QTest::addColumn<QString>("next");
        QTest::newRow("none") << QStringList{} << -1 << QStringLiteral("EST-1");
        // EST-2 leaves a gap that is not filled; the highest number is 3, so the next is EST-4.
        QTest::newRow("three, the second deleted")
            << QStringList{QStringLiteral("EST-1"), QStringLiteral("EST-2"), QStringLiteral("EST-3")} << 1
            << QStringLiteral("EST-4");
        // Only EST-1 remains stored, yet the next number is EST-3, so looking at the remaining
        // rows alone would not be enough.
        QTest::newRow("the deleted (or converted) highest number stays used")
            << QStringList{QStringLiteral("EST-1"), QStringLiteral("EST-2")} << 1 << QStringLiteral("EST-3");
        // Just EST-9 and EST-10 count, and they compare as numbers: as text "EST-9" would sort
        // last and give EST-10 again. Another prefix, trailing letters or sixteen digits rule a
        // number out.
        QTest::newRow("gaps and other forms ignored")
            << QStringList{QStringLiteral("EST-9"), QStringLiteral("Q-50"), QStringLiteral("EST-x"),
                           QStringLiteral("EST-10"), QStringLiteral("EST-99x"), QStringLiteral("XEST-70"),
                           QStringLiteral("EST-1234567890123456")}
            << -1 << QStringLiteral("EST-11");
        QTest::newRow("spaces around a number") << QStringList{QStringLiteral(" EST-12 ")} << -1 << QStringLiteral("EST-13");
        // The longest form shown to count; the sixteen-digit number in the gaps row is skipped.
        QTest::newRow("fifteen digits") << QStringList{QStringLiteral("EST-100000000000000")} << -1
                                        << QStringLiteral("EST-100000000000001");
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
            // The row is found by its number, so the test does not depend on the order in which
            // getAllEstimates returns rows.
            const QList<Estimate> all = db().getAllEstimates();
            const auto it = std::find_if(all.cbegin(), all.cend(),
                                         [&](const Estimate &e) { return e.estimateNumber == stored.at(deleteIndex); });
            // Deletes through the provider; issuedNumberIsNotIssuedAgain covers a deletion that
            // bypasses it.
            p.deleteEstimate(*it->id);
        }
        QCOMPARE(p.generateEstimateNumber(), next);
        // Also after a restart.
        EstimateProvider later;
        // The same number comes back from a second provider, so generating a number does not use
        // it up; storing an estimate with it does.
        QCOMPARE(later.generateEstimateNumber(), next);
    }

    // A number issued here stays used after its estimate is converted, on the same day too.
    void issuedNumberIsNotIssuedAgain()
    {
        EstimateProvider p;
        const qint64 id = p.addEstimate(estimate(p.generateEstimateNumber(), kNow));
        QCOMPARE(db().getEstimate(id)->estimateNumber, QStringLiteral("EST-1"));
        db().deleteEstimate(id); // gone without the holder (a conversion elsewhere, a sync)
        // No estimate is stored any more, so the 2 can only come from a memory of the number
        // issued earlier.
        QCOMPARE(p.generateEstimateNumber(), QStringLiteral("EST-2"));
    }

    void numberCountsAPulledEstimate()
    {
        EstimateProvider p;
        // Inserted after the provider was created, so a highest number read only in its
        // constructor would miss it.
        db().insertEstimate(estimate(QStringLiteral("EST-5"), kNow)); // pulled from another device
        QCOMPARE(p.generateEstimateNumber(), QStringLiteral("EST-6"));
    }

    void updateMarksUpdatedAndAnnounces()
    {
        const qint64 id = db().insertEstimate(estimate(QStringLiteral("EST-1"), kNow));
        EstimateProvider p;
        QSignalSpy changed(&p, &StateHolder::changed);
        // Edits the stored copy, which carries the row id that updateEstimate needs to find the
        // row.
        Estimate edited = *db().getEstimate(id);
        edited.total = 250;
        p.updateEstimate(edited);
        QCOMPARE(db().getEstimate(id)->syncState, QStringLiteral("updated"));
        QCOMPARE(db().getEstimate(id)->total, 250.0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(sync->take(), (QStringList{QStringLiteral("markDirty:estimates"), QStringLiteral("syncIfOnline")}));
    }

    void deletesQueueTheCloudDeleteByTheStoredRemoteId()
    {
        const qint64 plain = db().insertEstimate(estimate(QStringLiteral("EST-1"), kNow));
        const qint64 pushed = db().insertEstimate(estimate(QStringLiteral("EST-2"), kNow, 1, QStringLiteral("r-2")));
        EstimateProvider p;
        // Stored after the provider was created. Only the id is passed to deleteEstimate, so the
        // remote id r-3 has to come from the database.
        const qint64 unloaded = db().insertEstimate(estimate(QStringLiteral("EST-3"), kNow, 1, QStringLiteral("r-3")));

        p.deleteEstimate(plain);
        // Without a remote id there is nothing to delete in the cloud, so no sync call is made at
        // all.
        QVERIFY(sync->take().isEmpty());
        p.deleteEstimate(pushed);
        // The cloud delete is queued before the sync is requested, so that sync can already
        // include it. Each take() is expected to return just the calls since the last one.
        QCOMPARE(sync->take(), (QStringList{QStringLiteral("queueDelete:estimates:r-2"),
                                            QStringLiteral("markDirty:estimates"), QStringLiteral("syncIfOnline")}));
        p.deleteEstimate(unloaded);
        QCOMPARE(sync->take(), (QStringList{QStringLiteral("queueDelete:estimates:r-3"),
                                            QStringLiteral("markDirty:estimates"), QStringLiteral("syncIfOnline")}));
        QVERIFY(db().getAllEstimates().isEmpty());
        // The lines must go with their estimate.
        QVERIFY(db().getEstimateItems(pushed).isEmpty());
    }

    // Only a sync that brought estimates is announced, so the list reads them again.
    void announcesOnlyItsOwnCompletionStage()
    {
        EstimateProvider p;
        QSignalSpy changed(&p, &StateHolder::changed);
        db().insertEstimate(estimate(QStringLiteral("EST-1"), kNow));
        // Near misses: no table name, another table, a different letter case, and the right table
        // at an earlier stage.
        for (const char *stage : {"completed", "completed_invoices", "completed_Estimates", "fetching_estimates"})
            emit SyncService::instance().syncStream(QString::fromLatin1(stage));
        // Lets queued deliveries run first; otherwise a count of 0 could just mean that the signal
        // had not arrived yet.
        QCoreApplication::processEvents();
        QCOMPARE(changed.count(), 0);
        emit SyncService::instance().syncStream(QStringLiteral("completed_estimates"));
        // Waits for the count, as the announcement may come only after a turn of the event loop.
        QTRY_COMPARE(changed.count(), 1);
    }
};

TAMRIVO_TEST_GUILESS_MAIN(TstEstimateProvider)
} // namespace tst_estimate_provider
#include "tst_estimate_provider.moc"
