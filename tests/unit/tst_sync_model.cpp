#include "services/sync/sync_service.h"
#include "await_task.h"
#include "sync_model.h"
#include "two_counters.h"
#include "two_devices.h"
#include "test_main.h"

#include <QtTest>

// Random work on two counters and a third device long offline against a plain serial model of
// the shop (SyncModel). Each trial draws operations on every kind of record, with syncs between
// them that are killed at a named point, lose their answer or have their pull cut; after every
// counter has synced to rest, what they and the cloud hold is checked against what the model
// counted, money in paise, and every notice the model expects must have been given.
// TAMRIVO_SYNC_MODEL_TRIALS=N runs N seeds (from TAMRIVO_SYNC_MODEL_FIRST, 1 when unset)
// instead of the suite's 40; TAMRIVO_SYNC_MODEL_SEED=s runs that seed alone. A failing seed is
// shrunk to the shortest sequence of operations that still fails, which the failure prints.
namespace tst_sync_model {
using namespace TwoCounters;
using namespace SyncModel;

namespace {
// One trial: the operations from a fresh pair of counters sharing two stocked items; what broke.
QString trial(const QList<Op> &ops)
{
    TwoDevices devices;
    setOnline(false);
    const QStringList items{newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening),
                            newStockedItem(QStringLiteral("Brass Plate 10 inch"), kOpening)};
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B, TwoDevices::C});
    Ledger ledger;
    // What each device's user was told.
    QList<QStringList> told(3);
    QObject listening;
    QObject::connect(&SyncService::instance(), &SyncService::notices, &listening,
                     [&told, &devices](const QStringList &lines) { told[devices.current()] += lines; });
    for (qsizetype i = 0; i < ops.size(); ++i)
        run(ops.at(i), int(i), devices, items, ledger);
    int index = int(ops.size());
    // The last two syncs bring nothing new: after each, nothing of the device waits to go up.
    QString waiting;
    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B, TwoDevices::A, TwoDevices::B}) {
        syncWhole(d, index++, devices, ledger);
        if (index > ops.size() + 2 && waiting.isEmpty() && awaitTask(SyncService::instance().hasPendingSync()))
            waiting = QStringLiteral("after a whole sync at rest, %1 has changes waiting: %2")
                          .arg(QLatin1Char("ABC"[d]))
                          .arg(LocalChanges::withUnsyncedRows().join(QStringLiteral(", ")));
    }
    const QString broken = brokenAfterRest(devices, items, ledger, told);
    return broken.isEmpty() ? waiting : broken;
}

// The shortest sequence found that still fails: chunks, then single operations, left out while
// the trial keeps failing.
QList<Op> shrink(QList<Op> ops)
{
    for (qsizetype chunk = ops.size() / 2; chunk >= 1; chunk /= 2) {
        for (qsizetype start = 0; start + chunk <= ops.size();) {
            QList<Op> fewer = ops;
            fewer.remove(start, chunk);
            if (!trial(fewer).isEmpty())
                ops = fewer;
            else
                start += chunk;
        }
    }
    return ops;
}

QList<quint32> seeds()
{
    if (qEnvironmentVariableIsSet("TAMRIVO_SYNC_MODEL_SEED"))
        return {quint32(qEnvironmentVariableIntValue("TAMRIVO_SYNC_MODEL_SEED"))};
    const int trials =
        qEnvironmentVariableIsSet("TAMRIVO_SYNC_MODEL_TRIALS") ? qEnvironmentVariableIntValue("TAMRIVO_SYNC_MODEL_TRIALS") : 40;
    const int first =
        qEnvironmentVariableIsSet("TAMRIVO_SYNC_MODEL_FIRST") ? qEnvironmentVariableIntValue("TAMRIVO_SYNC_MODEL_FIRST") : 1;
    QList<quint32> out;
    for (int s = first; s < first + trials; ++s)
        out << quint32(s);
    // Seeds that once failed in long runs by hand: 235, a tax invoice paid on B after A's first
    // write of it went in unseen (A's resend wrote its paid 0 over B's payment; drawn so before
    // the draw took the offline device and conversions); 190, a tax invoice's history copy pulled
    // ahead of it by a pull cut between the two; 1130, a field replaced after the offline device
    // wrote the record last, told to that device instead of the one whose change it was.
    if (!qEnvironmentVariableIsSet("TAMRIVO_SYNC_MODEL_TRIALS"))
        out << 235 << 190 << 1130;
    return out;
}
} // namespace

class TstSyncModel : public QObject {
    Q_OBJECT
private slots:
    void randomWorkEndsAsTheSerialModelCounts_data();
    void randomWorkEndsAsTheSerialModelCounts();
};

// One row a seed, so a slow machine or a sanitizer build meets the test runner's time limit per
// seed rather than for the whole run.
void TstSyncModel::randomWorkEndsAsTheSerialModelCounts_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed : seeds())
        QTest::addRow("seed %u", seed) << seed;
}

void TstSyncModel::randomWorkEndsAsTheSerialModelCounts()
{
    QFETCH(quint32, seed);
    const QList<Op> ops = draw(seed);
    const QString broken = trial(ops);
    if (broken.isEmpty())
        return;
    const QList<Op> shortest = shrink(ops);
    QStringList steps;
    for (const Op &op : shortest)
        steps << describe(op);
    const QString failure = QStringLiteral("seed %1: %2\n  shortest failing sequence (%3 of %4 operations), then: %5\n    %6")
                                .arg(seed)
                                .arg(broken)
                                .arg(shortest.size())
                                .arg(ops.size())
                                .arg(trial(shortest), steps.join(QStringLiteral("\n    ")));
    QFAIL(qPrintable(failure));
}

TAMRIVO_TEST_GUILESS_MAIN(TstSyncModel)
} // namespace tst_sync_model
#include "tst_sync_model.moc"
