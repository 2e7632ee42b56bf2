/*
 * Checks when a StateHolder loads its data and when it tells its listeners. CountingHolder starts
 * a load that is not silent on construction and a silent one from reloadAfterSync, and records
 * both, while send() emits a stage on the signal of SyncService that holders react to. Stages and
 * the ends of loads arrive through the event loop, so the tests wait for the counters or for
 * changed instead of looking at once.
 */
#include "waits.h"

#include "providers/state_holder.h"
#include "services/sync/sync_service.h"
#include "test_env.h"
#include "platform/app_error.h"
#include "test_main.h"

#include <QCoro/QCoroTimer>
#include <QtTest>

namespace tst_state_holder {

namespace {
// A holder built on the base: counts its loads and whether each was silent.
class CountingHolder : public StateHolder {
public:
    explicit CountingHolder(const QString &entity, bool failLoads = false)
        : StateHolder(entity), m_failLoads(failLoads)
    {
        // The coroutine runs up to its first co_await right here, so the load is already recorded
        // when the constructor returns, while its end comes later.
        startLoad(load(false));
    }

    QList<bool> loads; // silent flag of each load that started
    // Counted before a failing load throws, so it covers failed loads as well as successful ones.
    int ended = 0;
    QStringList records{QStringLiteral("r1")};

    void clearData() override
    {
        records = QStringList();
        notifyListeners();
    }

protected:
    void reloadAfterSync() override { startLoad(load(true)); }

private:
    QCoro::Task<> load(bool silent)
    {
        loads << silent;
        // Suspending makes the load end from the event loop, so a spy attached after construction
        // still sees the first change.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        ++ended;
        if (m_failLoads)
            throw AppError(QStringLiteral("disk unreadable"));
        notifyListeners();
    }

    bool m_failLoads;
};

void send(const QString &stage) { emit SyncService::instance().syncStream(stage); }
} // namespace

class TstStateHolder : public QObject {
    Q_OBJECT
private slots:
    void reloadsSilentlyOnItsCompletionStageOnly_data();
    void reloadsSilentlyOnItsCompletionStageOnly();
    void stageArrivesAfterTheSenderGoesOn();
    void failingLoadKeepsTheSubscription();
    void clearDataAndDispose();
};

void TstStateHolder::reloadsSilentlyOnItsCompletionStageOnly_data()
{
    QTest::addColumn<QString>("entity");
    QTest::addColumn<QString>("stage");
    QTest::addColumn<bool>("reloads");

    QTest::newRow("own stage") << "invoices" << "completed_invoices" << true;
    QTest::newRow("profile") << "profile" << "completed_profile" << true;
    // The stage ends in "_invoices" too, so a holder that compared only the end of the text would
    // reload here by mistake.
    QTest::newRow("longer name with same suffix") << "invoices" << "completed_business_invoices" << false;
    QTest::newRow("prefix of own stage") << "business_invoices" << "completed_invoices" << false;
    QTest::newRow("pushing") << "invoices" << "pushing_invoices" << false;
    QTest::newRow("fetching") << "invoices" << "fetching_invoices" << false;
    QTest::newRow("whole sync completed") << "invoices" << "completed" << false;
    QTest::newRow("other letter case") << "invoices" << "Completed_Invoices" << false;
    QTest::newRow("entity name alone") << "items" << "items" << false;
}

void TstStateHolder::reloadsSilentlyOnItsCompletionStageOnly()
{
    QFETCH(QString, entity);
    QFETCH(QString, stage);
    QFETCH(bool, reloads);
    TestEnv env;
    CountingHolder holder(entity);
    QSignalSpy changed(&holder, &StateHolder::changed);
    QTRY_COMPARE(changed.count(), 1); // the initial load, not silent
    QCOMPARE(holder.loads, QList<bool>{false});

    send(stage);
    if (reloads) {
        QTRY_COMPARE(changed.count(), 2);
        QCOMPARE(holder.loads, QList<bool>({false, true}));
    } else {
        // There is no signal to wait for when nothing should happen, so the loop runs for a fixed
        // 20 ms in which an unwanted reload could show up.
        QTest::qWait(20);
        QCOMPARE(holder.loads.size(), 1);
        QCOMPARE(changed.count(), 1);
    }
}

void TstStateHolder::stageArrivesAfterTheSenderGoesOn()
{
    TestEnv env;
    CountingHolder holder(QStringLiteral("items"));
    send(QStringLiteral("completed_items"));
    QCOMPARE(holder.loads.size(), 1); // not yet: delivered from the event loop
    QTRY_COMPARE(holder.ended, 2);

    // A holder made after a stage was sent never sees it. Its own first load is waited for:
    // a test that returned while the load still ran would leave it resuming a gone holder.
    send(QStringLiteral("completed_estimates"));
    CountingHolder late(QStringLiteral("estimates"));
    QTRY_COMPARE(late.ended, 1);
    QTest::qWait(20);
    QCOMPARE(late.loads.size(), 1);
    QCOMPARE(late.ended, 1);
}

void TstStateHolder::failingLoadKeepsTheSubscription()
{
    TestEnv env;
    CountingHolder holder(QStringLiteral("transactions"), /*failLoads=*/true);
    send(QStringLiteral("completed_transactions"));
    // The stage is sent while the first load is still suspended, and its reload is the second
    // load.
    QTRY_COMPARE(holder.loads.size(), 2);
    send(QStringLiteral("completed_transactions"));
    // The count reaches 3 only if the last stage started a third load, so the exceptions of
    // earlier loads did not end the subscription.
    QTRY_COMPARE(holder.ended, 3);
}

void TstStateHolder::clearDataAndDispose()
{
    TestEnv env;
    CountingHolder holder(QStringLiteral("customers"));
    QSignalSpy changed(&holder, &StateHolder::changed);
    QTRY_COMPARE(changed.count(), 1);

    const QStringList before = holder.records;
    holder.clearData();
    holder.clearData();
    // One change from the first load and one from each clearData: clearing records that are
    // already empty notifies again.
    QCOMPARE(changed.count(), 3);
    QVERIFY(holder.records.isEmpty());
    QCOMPARE(before, QStringList{QStringLiteral("r1")}); // replaced, not emptied in place

    // Still subscribed after clearData.
    send(QStringLiteral("completed_customers"));
    QTRY_COMPARE(holder.loads.size(), 2);
    QTRY_COMPARE(changed.count(), 4);

    holder.dispose();
    QVERIFY(holder.isDisposed());
    send(QStringLiteral("completed_customers"));
    QTest::qWait(20);
    QCOMPARE(holder.loads.size(), 2);
    // clearData still calls notifyListeners here, so the unchanged count below shows that the base
    // holds the notification back after dispose.
    holder.clearData();
    QCOMPARE(changed.count(), 4); // a disposed holder tells nobody
}

TAMRIVO_TEST_GUILESS_MAIN(TstStateHolder)
} // namespace tst_state_holder
#include "tst_state_holder.moc"
