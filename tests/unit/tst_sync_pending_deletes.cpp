/*
 * Runs the pass that carries out queued deletions of documents and images, with its cloud calls
 * answered by a stub instead of a network. Tests queue ids and URLs through the sync service,
 * which keeps them in preference lists per account; the pass works through those lists, calls the
 * stub, reports stages and departed documents through callbacks, and leaves listed what must wait.
 * The stub can succeed, fail or outlast the time limit, and can run a hook while a deletion is in
 * progress. The fixture installs shared preferences, account and connectivity, so it must exist
 * before a test queues anything.
 */
#include "waits.h"

#include "log_capture.h"
#include "platform/account_scope.h"
#include "platform/connectivity.h"
#include "platform/preferences.h"
#include "services/sync/collections.h"
#include "services/sync/delete_pass.h"
#include "services/sync/remote_listener.h"
#include "services/sync/sync_notices.h"
#include "services/sync/sync_service.h"
#include "test_env.h"
#include "wait_for_task.h"
#include "sync_test_names.h"
#include "test_main.h"

#include <QCoro/QCoroTimer>
#include <QtTest>

// The pending-delete pass against a scripted cloud: what it deletes, in which order, and what it
// keeps listed for the next pass.
namespace tst_sync_pending_deletes {
using namespace SyncTestNames;

using namespace std::chrono_literals;

namespace {
// Counts list writes, to tell a pass that wrote nothing from one that wrote the same list.
class CountingPreferences : public MemoryPreferences {
public:
    // Counts the call even when the new list equals the stored one, since that is the needless
    // write the tests look for.
    void setStringList(const QString &key, const QStringList &value) override
    {
        ++listWrites;
        MemoryPreferences::setStringList(key, value);
    }
    int listWrites = 0;
};

// The order matters: tests compare it with the reported stages element by element. A collection
// with nothing listed still reports its stage.
const QStringList kSixCompleted{QStringLiteral("completed_customers"), QStringLiteral("completed_items"),
                                QStringLiteral("completed_invoices"),  QStringLiteral("completed_business_invoices"),
                                QStringLiteral("completed_estimates"), QStringLiteral("completed_transactions")};

QCoro::Task<> pause(std::chrono::milliseconds ms) { co_await QCoro::sleepFor(ms); }

// How the stand-in cloud answers one deletion.
enum class Answer { Done, Fail, Hang, NotDeleted };

// Signed in as "u1" and online, with a pass whose cloud deletions are answered by a script and
// recorded. A deletion that outlives its time limit ends before the fixture does.
struct DeleteWorld : DeletePass::Cloud {
    LogCapture log;
    TestEnv env;
    CountingPreferences *prefs = nullptr;
    QStringList calls;           // document paths and image URLs, in the order asked
    QHash<QString, Answer> script; // by document id or URL; Done when absent
    std::function<void(const QString &)> during; // runs while a deletion is under way
    QStringList stages;
    QStringList gone; // "<collection>/<id>" of each document the pass saw leave the cloud
    int running = 0; // deletions under way, those past their time limit too
    SyncNotices notices;
    // Declared after the notices it is given and the lists its callbacks fill, so it is built
    // after them and destroyed before them.
    DeletePass pass{*this, notices,
                    DeletePass::Around{[](const QString &) { return QPointer<RemoteListener>(); },
                                       [this](const CollectionSpec &c, const QString &id) {
                                           gone << c.name + QLatin1Char('/') + id;
                                       },
                                       [this](const QString &stage) { stages << stage; }}};

    DeleteWorld()
    {
        // Ownership moves to Preferences below; the raw pointer is kept only to read the counter,
        // and is good as long as this instance stays installed.
        auto counting = std::make_unique<CountingPreferences>();
        prefs = counting.get();
        Preferences::setInstance(std::move(counting));
        AccountScope::setUid(QStringLiteral("u1"));
        FakeConnectivity::install({QStringLiteral("wifi")});
        // Well under the 1500 ms a hanging answer takes, so such a deletion is given up at 500 ms
        // and still has about a second to run.
        pass.setLimits(500ms, 500ms);
    }
    ~DeleteWorld() override
    {
        // A deletion the pass gave up on is still suspended and will touch this object's counter
        // when it resumes, so the members must outlive it.
        QTest::qWaitFor([this] { return running == 0; }, Waits::kLimitMs);
        SyncService::instance().resetForTesting();
    }

    void runPass() { waitForTask(pass.run(QStringLiteral("u1"))); }

    Answer answerFor(const QString &key) { return script.value(key, Answer::Done); }

    // Counts a deletion as running while it lives.
    struct Running {
        // Held by reference, so the count drops in the fixture itself when the coroutine ends,
        // whether by return or by exception.
        int &count;
        explicit Running(int &c) : count(c) { ++count; }
        ~Running() { --count; }
    };

    // The strings are taken by value because a coroutine copies its parameters into its own frame;
    // references could dangle after the first suspension, above all when the caller has timed out.
    QCoro::Task<bool> deleteDocument(QString uid, QString collection, QString docId) override
    {
        const Running running(this->running);
        const QString path = QStringLiteral("users/%1/%2/%3").arg(uid, collection, docId);
        calls << path;
        // The script is keyed by the bare id, the last part of the path: "users/u1/estimates/a"
        // looks up "a". The answer is fixed here, before the hook runs, so a hook that changes the
        // script affects later deletions only.
        const Answer answer = answerFor(path.section(QLatin1Char('/'), -1));
        co_await pause(1ms);
        if (during)
            during(path);
        if (answer == Answer::Fail)
            throw AppError(QStringLiteral("HTTP 403: PERMISSION_DENIED"));
        // Ends in true all the same, but long after the limit: the pass has to go by its timeout,
        // not by this late success.
        if (answer == Answer::Hang)
            co_await pause(1500ms);
        co_return true;
    }

    QCoro::Task<bool> deleteImage(QString url) override
    {
        const Running running(this->running);
        calls << url;
        const Answer answer = answerFor(url);
        co_await pause(1ms);
        if (during)
            during(url);
        if (answer == Answer::Hang)
            co_await pause(1500ms);
        // An image that could not be deleted is reported by false, not by an exception as for a
        // document.
        co_return answer != Answer::NotDeleted;
    }

};

// Names the account in the key itself instead of asking for the current one, so u1's lists can
// still be read after a test has signed out.
QStringList list(const QString &base) { return Preferences::instance().stringListOr(base + QStringLiteral("_u1")); }

} // namespace

class TstSyncPendingDeletes : public QObject {
    Q_OBJECT
private slots:
    void passWithNothingListedWritesNothing_data();
    void passWithNothingListedWritesNothing();
    void passDeletesEveryListInOrder();
    void documentDeletesKeepWhatFailed_data();
    void documentDeletesKeepWhatFailed();
    void imageDeletesKeepWhatMayStillGo_data();
    void imageDeletesKeepWhatMayStillGo();
    void writeBackKeepsWhatCameMeanwhile_data();
    void writeBackKeepsWhatCameMeanwhile();
};

// ---- Pending-delete pass ------------------------------------------------------------------------

void TstSyncPendingDeletes::passWithNothingListedWritesNothing_data()
{
    QTest::addColumn<bool>("storedEmpty");
    QTest::newRow("absent lists") << false;
    QTest::newRow("empty lists") << true;
}

void TstSyncPendingDeletes::passWithNothingListedWritesNothing()
{
    QFETCH(bool, storedEmpty);
    DeleteWorld w;
    if (storedEmpty) {
        for (const QString &e : deletableCollectionNames())
            Preferences::instance().setStringList(LocalChanges::pendingDeleteKey(e), {});
        Preferences::instance().setStringList(LocalChanges::storageDeleteKey(), {});
    }
    // Taken after the setup above, whose storing of empty lists counts as writes too.
    const int writesBefore = w.prefs->listWrites;

    w.runPass();
    QCOMPARE(w.prefs->listWrites, writesBefore);
    QVERIFY(w.calls.isEmpty());
    QCOMPARE(w.stages, kSixCompleted);
}

void TstSyncPendingDeletes::passDeletesEveryListInOrder()
{
    DeleteWorld w;
    SyncService &sync = SyncService::instance();
    // Queued as transactions, customers, invoices, each with an id like "t1", "c1" or "i1". The
    // calls expected below come in another order, which shows that the pass follows its own order
    // of collections and not that of queueing.
    for (const QString &e : {kEntries, kCustomers, kBills})
        sync.queueDelete(e, e.left(1) + QStringLiteral("1"));
    sync.queueStorageDelete(QStringLiteral("img-a"));
    sync.queueStorageDelete(QStringLiteral("img-b"));

    w.runPass();
    QCOMPARE(w.calls, QStringList({QStringLiteral("users/u1/customers/c1"), QStringLiteral("users/u1/invoices/i1"),
                                   QStringLiteral("users/u1/transactions/t1"), QStringLiteral("img-a"),
                                   QStringLiteral("img-b")}));
    // One storage stage for each of the two images, and all of them before the first completed
    // stage.
    QCOMPARE(w.stages, QStringList({QStringLiteral("deleting_storage"), QStringLiteral("deleting_storage")})
                           + kSixCompleted);
    for (const QString &e : deletableCollectionNames())
        QVERIFY2(sync.localChanges().pendingDeletes(e).isEmpty(), qPrintable(e));
    QVERIFY(sync.localChanges().pendingStorageDeletes().isEmpty());
}

void TstSyncPendingDeletes::documentDeletesKeepWhatFailed_data()
{
    QTest::addColumn<QStringList>("failing");
    QTest::addColumn<QStringList>("hanging");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QString>("logLine");

    QTest::newRow("both deleted") << QStringList() << QStringList() << QStringList() << QString();
    QTest::newRow("first fails") << QStringList{QStringLiteral("a")} << QStringList() << QStringList{QStringLiteral("a")}
                                 << QStringLiteral("Sync: Failed to delete a from users/u1/estimates: HTTP 403: PERMISSION_DENIED");
    QTest::newRow("first outlives its limit")
        << QStringList() << QStringList{QStringLiteral("a")} << QStringList{QStringLiteral("a")}
        << QStringLiteral("Sync: Failed to delete a from users/u1/estimates: Timed out");
    // Only the start of b's line is given: it is enough to show that b was tried and logged after
    // a had failed.
    QTest::newRow("both fail") << QStringList{QStringLiteral("a"), QStringLiteral("b")} << QStringList()
                               << QStringList{QStringLiteral("a"), QStringLiteral("b")}
                               << QStringLiteral("Sync: Failed to delete b from users/u1/estimates: ");
}

// With a hanging, the pass gives it up after 500 ms, logs "Timed out" and goes on to b. The list
// then holds a alone, and only "estimates/b" is reported as gone.
void TstSyncPendingDeletes::documentDeletesKeepWhatFailed()
{
    QFETCH(QStringList, failing);
    QFETCH(QStringList, hanging);
    QFETCH(QStringList, left);
    QFETCH(QString, logLine);
    DeleteWorld w;
    for (const QString &id : failing)
        w.script.insert(id, Answer::Fail);
    for (const QString &id : hanging)
        w.script.insert(id, Answer::Hang);
    SyncService &sync = SyncService::instance();
    sync.queueDelete(kEstimates, QStringLiteral("a"));
    sync.queueDelete(kEstimates, QStringLiteral("b"));

    w.runPass();
    // Every id is tried, whatever happened to the one before.
    QCOMPARE(w.calls, QStringList({QStringLiteral("users/u1/estimates/a"), QStringLiteral("users/u1/estimates/b")}));
    QCOMPARE(sync.localChanges().pendingDeletes(kEstimates), left);
    // Only what went is told as gone from the cloud.
    QStringList gone;
    for (const QString &id : {QStringLiteral("a"), QStringLiteral("b")})
        if (!left.contains(id))
            gone << QStringLiteral("estimates/") + id;
    QCOMPARE(w.gone, gone);
    if (!logLine.isEmpty())
        QVERIFY2(LogCapture::has(logLine), qPrintable(LogCapture::lines().join(QLatin1Char('\n'))));
    QCOMPARE(w.stages.mid(w.stages.size() - 6), kSixCompleted);
}

void TstSyncPendingDeletes::imageDeletesKeepWhatMayStillGo_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("kept");
    // The image service answers true for a file deleted now and for one already gone.
    QTest::newRow("deleted or not found") << int(Answer::Done) << false;
    QTest::newRow("other failure") << int(Answer::NotDeleted) << true;
    QTest::newRow("outlives its limit") << int(Answer::Hang) << true;
}

// The second image has no script entry and so succeeds: whatever becomes of the first, the second
// must be tried and leave the list.
void TstSyncPendingDeletes::imageDeletesKeepWhatMayStillGo()
{
    QFETCH(int, answer);
    QFETCH(bool, kept);
    DeleteWorld w;
    // The query part carries a token. The stub must be asked for the full URL, while the log line
    // expected below stops before the question mark.
    const QString url = QStringLiteral("http://127.0.0.1:1/v0/b/bucket/o/users%2Fu1%2Fitems%2Fx.jpg?alt=media&token=s3cr3t");
    const QString other = QStringLiteral("http://127.0.0.1:1/v0/b/bucket/o/users%2Fu1%2Fitems%2Fy.jpg");
    w.script.insert(url, Answer(answer));
    SyncService &sync = SyncService::instance();
    sync.queueStorageDelete(url);
    sync.queueStorageDelete(other);

    w.runPass();
    QCOMPARE(w.calls, QStringList({url, other}));
    QCOMPARE(sync.localChanges().pendingStorageDeletes(), kept ? QStringList{url} : QStringList());
    QCOMPARE(w.stages.count(QStringLiteral("deleting_storage")), 2);
    if (Answer(answer) == Answer::Hang)
        QVERIFY(LogCapture::has(QStringLiteral("Sync: Error deleting image from storage: "
                                      "http://127.0.0.1:1/v0/b/bucket/o/users%2Fu1%2Fitems%2Fx.jpg - Timed out")));
    // The download token is a secret of its own: never logged.
    QVERIFY(!LogCapture::lines().join(QLatin1Char('\n')).contains(QLatin1String("s3cr3t")));
}

void TstSyncPendingDeletes::writeBackKeepsWhatCameMeanwhile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("document") << QStringLiteral("document");
    QTest::newRow("image") << QStringLiteral("image");
    QTest::newRow("account left meanwhile") << QStringLiteral("sign-out");
}

// Something changes while the pass is waiting on the cloud. In the document case the list grows
// from "a" to "a", "late" during the deletion; the pass must take out only "a", so "late" stays
// for the next pass. Writing back a remainder worked out from the list as first read would lose
// it.
void TstSyncPendingDeletes::writeBackKeepsWhatCameMeanwhile()
{
    QFETCH(QString, kind);
    DeleteWorld w;
    SyncService &sync = SyncService::instance();
    sync.queueDelete(kItems, QStringLiteral("a"));
    sync.queueStorageDelete(QStringLiteral("img-a"));
    // Acts while the first deletion of its kind is under way.
    w.during = [&](const QString &deleting) {
        // Documents go before images, so the hook is first called for the item. In the image case
        // that call returns early and leaves the hook set, to act when img-a comes.
        const bool image = deleting == QLatin1String("img-a");
        if (kind == QLatin1String("document"))
            sync.queueDelete(kItems, QStringLiteral("late"));
        else if (kind == QLatin1String("image") && image)
            sync.queueStorageDelete(QStringLiteral("img-late"));
        else if (kind == QLatin1String("sign-out"))
            AccountScope::setUid(QString());
        else
            return;
        // Acts once only. Clearing the hook destroys the running lambda's captures, so nothing
        // that uses them may follow.
        w.during = nullptr;
    };

    w.runPass();
    // The pass writes back to the lists of the account it started for.
    QCOMPARE(list(QStringLiteral("pending_delete_items_v1")),
             kind == QLatin1String("document") ? QStringList{QStringLiteral("late")} : QStringList());
    // After the sign-out, which happens during the item's deletion, u1's image list must still end
    // up empty: the pass finishes the work of its own account.
    QCOMPARE(list(QStringLiteral("pending_delete_storage_v1")),
             kind == QLatin1String("image") ? QStringList{QStringLiteral("img-late")} : QStringList());
}

TAMRIVO_TEST_GUILESS_MAIN(TstSyncPendingDeletes)
} // namespace tst_sync_pending_deletes
#include "tst_sync_pending_deletes.moc"
