#include "waits.h"

#include "await_task.h"
#include "fake_steps.h"
#include "models/invoice.h"
#include "platform/account_scope.h"
#include "platform/async.h"
#include "platform/connectivity.h"
#include "services/storage/database_helper.h"
#include "services/sync/sync_service.h"
#include "test_env.h"
#include "sync_test_names.h"
#include "test_main.h"

#include <QSignalSpy>
#include <QtTest>

namespace tst_sync_login {
using namespace SyncTestNames;

namespace {
QStringList &logLines()
{
    static QStringList lines;
    return lines;
}

// Keeps only the text; type and context are dropped. While installed, it takes the place of Qt's
// own handler, so messages go into the list instead of being printed.
void captureLog(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    logLines().append(msg);
}

// Reads the flags alone, not unsynced rows or queued deletes. The result follows the order of
// collectionNames(), so with every flag set it equals that list exactly under QCOMPARE.
QStringList dirtyEntities()
{
    QStringList out;
    for (const QString &e : collectionNames())
        if (SyncService::instance().localChanges().isDirty(e))
            out << e;
    return out;
}

// Sandbox with a signed-in user, a fake network and recorded sync steps.
struct SyncWorld {
    // Declared first so that it is destroyed last: the destructor body and the other members, fake
    // included, are finished before the environment goes.
    TestEnv env;
    QStringList steps;
    bool hangPush = false;
    QString markedDuring; // a step ("fetch:customers") in which the user writes a profile change
    Async::Completer<> pushAnswers; // a hung push goes on once this completes
    std::optional<FakeSteps> fake;
    explicit SyncWorld(const QString &uid = QStringLiteral("u1"), bool online = true)
    {
        AccountScope::setUid(uid);
        FakeConnectivity::install(online ? QStringList{QStringLiteral("wifi")} : QStringList{QStringLiteral("none")});
        auto &sync = SyncService::instance();
        sync.resetForTesting();
        DatabaseHelper::reset();
        fake.emplace(); // after the reset, which takes stand-ins away
        // The callbacks hold this world's address and write to its steps, so a sync must not call
        // them after the world is gone.
        fake->onPush = [this](QString entity, QString) { return push(entity); };
        fake->onFetch = [this](QString entity, QString) { return note(QStringLiteral("fetch:") + entity); };
        fake->onDeletes = [this](QString) { return note(QStringLiteral("deletes:")); };
        logLines().clear();
    }
    ~SyncWorld()
    {
        SyncService::instance().resetForTesting();
        // The limit is static on the service, so a test that shortens it would otherwise pass the
        // short limit on to the next one.
        SyncService::setPreLogoutTimeout(std::chrono::seconds(60));
        DatabaseHelper::reset();
    }
    // The step is recorded before any wait, so a hung push still shows as started. The entity is
    // taken by value because the coroutine may be suspended after the caller's string is gone.
    QCoro::Task<> push(QString entity)
    {
        steps << QStringLiteral("push:") + entity;
        if (hangPush)
            co_await pushAnswers;
    }
    // Finishes without suspending. A markedDuring left unset matches nothing, since every step
    // passed here begins with "fetch:" or "deletes:".
    QCoro::Task<> note(QString step)
    {
        steps << step;
        if (step == markedDuring)
            SyncService::instance().markDirty(kProfile);
        co_return;
    }
    void setAllFlags()
    {
        for (const QString &e : collectionNames())
            SyncService::instance().markDirty(e, true);
    }
};
} // namespace

class TstSyncLogin : public QObject {
    Q_OBJECT
private slots:
    // Installed once, before any test runs, because the pre-logout test looks for its outcomes in
    // the captured log.
    void initTestCase() { qInstallMessageHandler(captureLog); }
    void initialLoginSync_data();
    void initialLoginSync();
    void aWriteDuringTheSignInSyncKeepsItsFlag();
    void hasPendingSync_data();
    void hasPendingSync();
    void preLogoutSyncAlwaysLetsSignOutGoOn();
};

void TstSyncLogin::initialLoginSync_data()
{
    QTest::addColumn<QString>("uid");
    QTest::addColumn<bool>("online");
    QTest::addColumn<bool>("stageSent");
    QTest::addColumn<QStringList>("dirtyAfter");
    const QStringList all = collectionNames();
    // The sync ran; only its pushes clear flags, and these stand-ins pushed nothing.
    QTest::newRow("signed in, online") << QStringLiteral("u1") << true << true << all;
    // Nothing was pushed: the flags stay for the next sync.
    QTest::newRow("signed in, offline") << QStringLiteral("u1") << false << true << all;
    // With an empty uid no stage may be announced and no step run, yet the flags must survive just
    // as in the other rows.
    QTest::newRow("nobody signed in") << QString() << true << false << all;
}

void TstSyncLogin::initialLoginSync()
{
    QFETCH(QString, uid);
    QFETCH(bool, online);
    QFETCH(bool, stageSent);
    QFETCH(QStringList, dirtyAfter);
    SyncWorld w(uid, online);
    w.setAllFlags();
    // The spy has to be connected before the sync starts, or it would miss the first stage.
    QSignalSpy stages(&SyncService::instance(), &SyncService::syncStream);

    awaitTask(SyncService::instance().initialLoginSync());
    // The isEmpty() test guards first(), which must not be called on an empty list. For a row with
    // stageSent false this line would also pass on a different first stage, so the next check
    // demands that none came at all.
    QCOMPARE(!stages.isEmpty() && stages.first().first().toString() == QLatin1String("initial_sync"), stageSent);
    if (!stageSent)
        QVERIFY(stages.isEmpty() && w.steps.isEmpty());
    if (online && stageSent)
        QVERIFY(w.steps.contains(QStringLiteral("fetch:transactions")));
    QCOMPARE(dirtyEntities(), dirtyAfter);
}

void TstSyncLogin::aWriteDuringTheSignInSyncKeepsItsFlag()
{
    // A favourite toggled while the sign-in sync pulls goes up with the next sync.
    SyncWorld w;
    w.markedDuring = QStringLiteral("fetch:customers");
    awaitTask(SyncService::instance().initialLoginSync());
    // Shows that the pull went on past the customers step where the write happened, so the flag
    // was set mid-sync and not after it.
    QVERIFY(w.steps.contains(QStringLiteral("fetch:transactions")));
    QCOMPARE(dirtyEntities(), QStringList{kProfile});
}

// The setup text picks the branch in hasPendingSync(); one that matches no branch, such as the
// empty one, leaves the world untouched.
void TstSyncLogin::hasPendingSync_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("pending");
    QTest::newRow("nothing") << QString() << false;
    QTest::newRow("dirty flag") << QStringLiteral("flag") << true;
    QTest::newRow("queued business-invoice delete") << QStringLiteral("delete") << true;
    QTest::newRow("queued image delete only") << QStringLiteral("image") << false;
    QTest::newRow("unsynced invoice row") << QStringLiteral("row") << true;
    // The other tables' rows count too, without any flag set.
    QTest::newRow("unsynced customer row") << QStringLiteral("customer") << true;
    QTest::newRow("item photo never uploaded") << QStringLiteral("item") << true;
    QTest::newRow("synced customer row") << QStringLiteral("synced customer") << false;
}

void TstSyncLogin::hasPendingSync()
{
    QFETCH(QString, setup);
    QFETCH(bool, pending);
    SyncWorld w;
    auto &sync = SyncService::instance();
    if (setup == QLatin1String("flag"))
        sync.markDirty(kEstimates, true);
    else if (setup == QLatin1String("delete"))
        sync.queueDelete(kTaxInvoices, QStringLiteral("doc-1"));
    else if (setup == QLatin1String("image"))
        sync.queueStorageDelete(QStringLiteral("http://127.0.0.1/img.jpg"));
    // Left set, the flag alone would make the answer true and the row would prove nothing about
    // the delete queue.
    if (setup == QLatin1String("delete")) // queueDelete also marks the entity dirty
        sync.markDirty(kTaxInvoices, false);
    if (setup == QLatin1String("row")) {
        Invoice invoice;
        invoice.invoiceNumber = QStringLiteral("001");
        invoice.date = QDateTime::currentDateTime();
        invoice.dueDate = invoice.date;
        // QStringLiteral("") is empty but not null, unlike a default-constructed QString, so these
        // fields reach insertInvoice as empty text.
        for (QString *text : {&invoice.clientName, &invoice.clientEmail, &invoice.clientPhone, &invoice.clientAddress,
                              &invoice.companyName, &invoice.companyEmail, &invoice.companyPhone,
                              &invoice.companyAddress, &invoice.notes, &invoice.status})
            *text = QStringLiteral("");
        invoice.syncState = QStringLiteral("new");
        DatabaseHelper::instance().insertInvoice(invoice);
    }
    // Catches both "customer" and "synced customer"; the prefix then decides the state, so the two
    // rows differ only in syncState.
    if (setup.endsWith(QLatin1String("customer"))) {
        const QString now = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
        DatabaseHelper::instance().insertCustomer(
            {{QStringLiteral("id"), QStringLiteral("c1")}, {QStringLiteral("type"), QStringLiteral("Customer")},
             {QStringLiteral("name"), QStringLiteral("Asha")}, {QStringLiteral("phone"), QStringLiteral("")},
             {QStringLiteral("address"), QStringLiteral("")}, {QStringLiteral("createdAt"), now},
             {QStringLiteral("syncState"), setup.startsWith(QLatin1String("synced")) ? QStringLiteral("synced")
                                                                                   : QStringLiteral("new")}});
    }
    // The row itself is marked synced, so only its local image path can make it count as pending.
    if (setup == QLatin1String("item"))
        DatabaseHelper::instance().insertItem(
            {{QStringLiteral("id"), QStringLiteral("i1")}, {QStringLiteral("description"), QStringLiteral("Pen")},
             {QStringLiteral("price"), 10.0}, {QStringLiteral("syncState"), QStringLiteral("synced")},
             {QStringLiteral("localImagePath"), QStringLiteral("/tmp/pen.jpg")}});
    QCOMPARE(awaitTask(sync.hasPendingSync()), pending);
}

// The three stages share one world and build on each other: the first needs it without pending
// work, and the last hangs pushes for good until completed.
void TstSyncLogin::preLogoutSyncAlwaysLetsSignOutGoOn()
{
    SyncWorld w;
    auto &sync = SyncService::instance();

    // Nothing pending: no cloud work.
    QVERIFY(awaitTask(sync.ensureSyncBeforeLogout()));
    QVERIFY(w.steps.isEmpty());

    // Pending: push, then fetch.
    sync.markDirty(kCustomers, true);
    QVERIFY(awaitTask(sync.ensureSyncBeforeLogout()));
    QVERIFY(w.steps.contains(QStringLiteral("push:customers")));
    QVERIFY(w.steps.contains(QStringLiteral("fetch:customers")));

    // A push that outlives its limit: logged, no fetch, sign-out goes on.
    w.steps.clear();
    w.hangPush = true;
    SyncService::setPreLogoutTimeout(std::chrono::milliseconds(200));
    sync.markDirty(kCustomers, true);
    // A second dirty entity gives the stuck pass something left to push. That "push:items" never
    // appears, neither now nor after the late answer, shows that the pass stopped.
    sync.markDirty(kItems, true);
    QVERIFY(awaitTask(sync.ensureSyncBeforeLogout()));
    QCOMPARE(w.steps, QStringList{QStringLiteral("push:customers")});
    QVERIFY(!logLines().filter(QStringLiteral("Sync: Error during pre-logout sync: Timed out")).isEmpty());

    // When the hung push answers at last, the cut-off pass ends there: nothing more is pushed
    // or fetched, and its coroutine is done.
    w.pushAnswers.complete();
    // The resumed pass may need the event loop to reach its end, so this polls for the log line.
    // Comparing the steps before it appears could pass merely because the pass had not yet moved
    // on.
    QTRY_VERIFY(!logLines().filter(QStringLiteral("Sync: A pass cut off by its time limit stops here")).isEmpty());
    QCOMPARE(w.steps, QStringList{QStringLiteral("push:customers")});
}

TAMRIVO_TEST_GUILESS_MAIN(TstSyncLogin)
} // namespace tst_sync_login
#include "tst_sync_login.moc"
