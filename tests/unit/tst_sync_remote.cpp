#include "waits.h"
#include "services/sync/deletion_records.h"

#include "cloud/firestore_client.h"
#include "cloud_fixture.h"
#include "invoice_fixtures.h"
#include "platform/account_scope.h"
#include "platform/connectivity.h"
#include "platform/preferences.h"
#include "providers/auth_provider.h"
#include "providers/customer_provider.h"
#include "providers/invoice_provider.h"
#include "providers/item_provider.h"
#include "providers/transaction_provider.h"
#include "services/storage/database_helper.h"
#include "services/sync/image_storage_service.h"
#include "services/sync/remote_listener.h"
#include "services/sync/sync_copies.h"
#include "services/sync/sync_scheduler.h"
#include "services/sync/sync_steps.h"
#include "services/sync/sync_service.h"
#include "fake_steps.h"
#include "log_capture.h"
#include "test_env.h"
#include "two_devices.h"
#include "utils/device_utils.h"
#include "wait_for_task.h"
#include "sync_test_names.h"
#include "test_main.h"

#include <QBuffer>
#include <QCoro/QCoroTimer>
#include <QImage>
#include <QtTest>

namespace tst_sync_remote {
using namespace SyncTestNames;

using namespace std::chrono_literals;

namespace {
QCoro::Task<> pause(std::chrono::milliseconds ms) { co_await QCoro::sleepFor(ms); }

constexpr auto kPoll = 40ms;
const QString kOwnDevice = QStringLiteral("windows_dev-a");
const QString kOtherDevice = QStringLiteral("windows_dev-b");

// The listeners' looks at the collections of one account, counted from the devcloud's record
// of requests: a look at a collection asks for what changed, with "lastUpdatedBy" alone (a
// listing of it the first time, when the collection was never pulled); one at the profile lists
// it. The counts a pull asks for too are left out.
class LookCounter {
public:
    LookCounter(DevCloud &cloud, QString uid) : m_cloud(cloud), m_uid(std::move(uid)) {}

    int looks(const QString &entity)
    {
        // Counted as the requests come in: the record grows long while listeners run.
        const QList<DevRequest> &requests = m_cloud.requests();
        const QString account = QStringLiteral("/users/") + m_uid;
        const QString stamp = QStringLiteral("lastUpdatedBy");
        for (; m_counted < requests.size(); ++m_counted) {
            const DevRequest &r = requests.at(m_counted);
            const QString collection = r.path.section(QLatin1Char('/'), -1);
            if (r.method == "GET" && r.path.section(QLatin1Char('/'), 0, -2).endsWith(account)
                && (collection == QLatin1String("profile")
                    || r.query.allQueryItemValues(QStringLiteral("mask.fieldPaths")).contains(stamp))) {
                ++m_looks[collection];
            } else if (r.path.endsWith(account + QStringLiteral(":runQuery"))) {
                const QJsonObject q = QJsonDocument::fromJson(r.body).object().value(QLatin1String("structuredQuery")).toObject();
                const QJsonArray fields = q.value(QLatin1String("select")).toObject().value(QLatin1String("fields")).toArray();
                if (fields.size() == 1 && fields.at(0).toObject().value(QLatin1String("fieldPath")).toString() == stamp)
                    ++m_looks[q.value(QLatin1String("from")).toArray().at(0).toObject().value(QLatin1String("collectionId")).toString()];
            }
        }
        return m_looks.value(entity);
    }
    int all()
    {
        int n = 0;
        for (const QString &e : collectionNames())
            n += looks(e);
        return n;
    }
    QHash<QString, int> counts()
    {
        QHash<QString, int> c;
        for (const QString &e : collectionNames())
            c.insert(e, looks(e));
        return c;
    }
    // Waits until each collection has been looked at `more` times beyond `since` (a look has
    // been handled once the next one has started) and the queue is idle.
    bool wait(int more, const QHash<QString, int> &since = {})
    {
        for (const QString &e : collectionNames())
            if (!QTest::qWaitFor([&] { return looks(e) >= since.value(e) + more + 1; }, Waits::kLimitMs))
                return false;
        return QTest::qWaitFor([] { return !SyncService::instance().isProcessingQueue(); }, Waits::kLimitMs);
    }
    // No look for several periods, after one under way has ended.
    bool quiet(std::chrono::milliseconds period)
    {
        QTest::qWait(int(period.count()) * 3);
        const int before = all();
        QTest::qWait(int(period.count()) * 8);
        return all() == before;
    }

private:
    DevCloud &m_cloud;
    QString m_uid;
    qsizetype m_counted = 0;
    QHash<QString, int> m_looks;
};

// A devcloud with a signed-in user, online, this device being "windows_dev-a", listeners
// looking every 40 ms, and the fetch step replaced by a recorder.
struct ListenWorld {
    LogCapture log;
    TestEnv env;
    CloudFixture cloud;
    QString uid = cloud.signIn(QStringLiteral("ravi@example.com")).uid;
    LookCounter looks{cloud.cloud(), uid};
    FakeConnectivity *network = nullptr;
    FakeSteps steps;
    QStringList fetches;       // "fetch:<entity>" per listener fetch, in order
    QList<bool> applying;      // SyncService::isApplyingRemote seen by each fetch
    int failFetches = 0;       // how many of the next fetches fail
    // A fetch still in its pause when the test ends must not touch the world after it.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    ListenWorld()
    {
        AccountScope::setUid(uid);
        network = &FakeConnectivity::install({QStringLiteral("wifi")});
        Preferences::instance().setString(DeviceUtils::idKey(), QStringLiteral("dev-a"));
        RemoteListener::setPollInterval(kPoll);
        steps.onFetch = [this](QString entity, QString) { return fetch(entity); };
    }
    ~ListenWorld()
    {
        *alive = false;
        SyncService::instance().resetForTesting();
    }

    QCoro::Task<> fetch(QString entity)
    {
        fetches << QStringLiteral("fetch:") + entity;
        applying << SyncService::instance().isApplyingRemote();
        const std::shared_ptr<bool> worldAlive = alive;
        co_await pause(1ms);
        if (!*worldAlive)
            co_return;
        if (failFetches > 0) {
            --failFetches;
            throw AppError(QStringLiteral("HTTP 503: UNAVAILABLE"));
        }
    }

    QString docPath(const QString &entity, const QString &id) const
    {
        return QStringLiteral("users/") + uid + QLatin1Char('/') + entity + QLatin1Char('/') + id;
    }

    // Writes as the device `by` does (no stamp when empty); the profile carries no updatedAt.
    void write(const QString &entity, const QString &id, const QString &by)
    {
        QVariantMap fields{{QStringLiteral("name"), QStringLiteral("written at %1").arg(fetches.size())},
                           {QStringLiteral("n"), QDateTime::currentMSecsSinceEpoch()}};
        if (!by.isEmpty())
            fields.insert(QStringLiteral("lastUpdatedBy"), by);
        FirestoreTransforms stamp;
        if (entity != QLatin1String("profile"))
            stamp.serverTimestamps << QStringLiteral("updatedAt");
        waitForTask(FirestoreClient::mergeDocument(docPath(entity, id), fields, stamp));
    }
    void remove(const QString &entity, const QString &id)
    {
        waitForTask(FirestoreClient::deleteDocument(docPath(entity, id)));
    }
    // Deletes as another device of this version does: with a record of the deletion.
    void removeRecorded(const QString &entity, const QString &id)
    {
        const std::optional<FirestoreDocument> doc = waitForTask(FirestoreClient::fetchDocument(docPath(entity, id)));
        QVERIFY(doc);
        FirestoreWrite record;
        record.docPath = QStringLiteral("users/") + uid + QStringLiteral("/deletions/") + DeletionRecords::recordId(entity, id);
        record.fields = {{QStringLiteral("collection"), entity},
                         {QStringLiteral("documentId"), id},
                         {QStringLiteral("deletedBy"), kOtherDevice}};
        record.transforms.serverTimestamps = {QStringLiteral("updatedAt"), QStringLiteral("deletedAt")};
        QVERIFY(waitForTask(FirestoreClient::deleteRecorded(docPath(entity, id), doc->updateTimeText, record)));
    }

    void startListeners() { waitForTask(SyncService::instance().startRemoteListeners(uid)); }
    // This device's pending-delete pass against the cloud.
    void deletesPass() { waitForTask(SyncService::instance().ownSteps().deletes(uid)); }
};

// One look of the listener, asked for now; false if it did not end in time.
bool lookNow(RemoteListener &listener)
{
    bool ended = false;
    const QMetaObject::Connection c = QObject::connect(&listener, &RemoteListener::looked, [&ended] { ended = true; });
    listener.start();
    const bool inTime = QTest::qWaitFor([&ended] { return ended; }, Waits::kLimitMs);
    QObject::disconnect(c);
    return inTime;
}

// The requests devcloud served from the index on, each as "count <collection>", "changed
// <collection>" (a query with a filter), "query <collection>" (one without: every document) or
// "list <collection>"; others left out.
QStringList asked(DevCloud &cloud, qsizetype from)
{
    QStringList kinds;
    const QList<DevRequest> &requests = cloud.requests();
    for (qsizetype i = from; i < requests.size(); ++i) {
        const DevRequest &r = requests.at(i);
        const QJsonObject body = QJsonDocument::fromJson(r.body).object();
        const auto collection = [](const QJsonObject &query) {
            return query.value(QLatin1String("from")).toArray().at(0).toObject().value(QLatin1String("collectionId")).toString();
        };
        if (r.path.endsWith(QStringLiteral(":runAggregationQuery"))) {
            kinds << QStringLiteral("count ")
                    + collection(body.value(QLatin1String("structuredAggregationQuery")).toObject().value(QLatin1String("structuredQuery")).toObject());
        } else if (r.path.endsWith(QStringLiteral(":runQuery"))) {
            const QJsonObject q = body.value(QLatin1String("structuredQuery")).toObject();
            kinds << (q.contains(QLatin1String("where")) ? QStringLiteral("changed ") : QStringLiteral("query ")) + collection(q);
        } else if (r.method == "GET" && r.path.contains(QStringLiteral("/documents/users/"))
                   && r.path.section(QLatin1Char('/'), -1) != QStringLiteral("shop")) {
            kinds << QStringLiteral("list ") + r.path.section(QLatin1Char('/'), -1);
        }
    }
    return kinds;
}
} // namespace

class TstSyncRemote : public QObject {
    Q_OBJECT
private slots:
    void passAgainstTheCloud();

    void firstLookFetchesWhatOthersWrote();
    void firstLookGoesOnFromTheLastPull_data();
    void firstLookGoesOnFromTheLastPull();
    void laterChangesQueueAFetch_data();
    void laterChangesQueueAFetch();
    void oneLookJudgesRemovalsByTheCount_data();
    void oneLookJudgesRemovalsByTheCount();
    void listenerFetchAppliesRemoteAndOutlivesFailure();
    void noLooksOfflineSignedOutOrStopped();
    void restartReplacesTheListeners();

    void deleteOnOneDeviceReachesTheOther_data();
    void deleteOnOneDeviceReachesTheOther();
    void editOnOneDeviceArrivesWithoutASync();
    void noListenerAfterSignOut();

};

void TstSyncRemote::passAgainstTheCloud()
{
    ListenWorld w;
    SyncService &sync = SyncService::instance();
    const auto upload = [](const QString &name) {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        image.save(&buffer, "JPG");
        return waitForTask(ImageStorageService::instance().uploadImage(name, QStringLiteral("items"), bytes)).value();
    };
    const auto pass = [&] { w.deletesPass(); };
    w.write(kBills, QStringLiteral("there"), kOwnDevice);
    sync.queueDelete(kBills, QStringLiteral("there"));
    sync.queueDelete(kBills, QStringLiteral("never-pushed"));
    const QString deleted = upload(QStringLiteral("a"));
    const QString missing = upload(QStringLiteral("b"));
    QVERIFY(waitForTask(ImageStorageService::instance().deleteImageReportingResult(missing)));
    sync.queueStorageDelete(deleted);
    sync.queueStorageDelete(missing);

    // Deleting a document or file that is not there counts as done.
    pass();
    QVERIFY(sync.localChanges().pendingDeletes(kBills).isEmpty());
    QVERIFY(!waitForTask(FirestoreClient::getDocument(w.docPath(kBills, QStringLiteral("there")))));
    QVERIFY(sync.localChanges().pendingStorageDeletes().isEmpty());
    QVERIFY(!waitForTask(ImageStorageService::instance().downloadImage(deleted)));

    // A file the storage refuses to delete waits for the next pass.
    const QString refused = upload(QStringLiteral("c"));
    sync.queueStorageDelete(refused);
    w.cloud.cloud().setStorageDeletesDenied(true);
    pass();
    QCOMPARE(sync.localChanges().pendingStorageDeletes(), QStringList{refused});
    w.cloud.cloud().setStorageDeletesDenied(false);
    pass();
    QVERIFY(sync.localChanges().pendingStorageDeletes().isEmpty());
    QVERIFY(!waitForTask(ImageStorageService::instance().downloadImage(refused)));
}

// ---- Real-time listeners ------------------------------------------------------------------------

void TstSyncRemote::firstLookFetchesWhatOthersWrote()
{
    ListenWorld w;
    w.write(kCustomers, QStringLiteral("c1"), QString()); // no stamp: another device's
    w.write(kItems, QStringLiteral("i1"), kOwnDevice);
    w.write(kBills, QStringLiteral("own"), kOwnDevice);
    w.write(kBills, QStringLiteral("other"), kOtherDevice);
    w.write(kProfile, QStringLiteral("shop"), kOwnDevice);

    w.startListeners();
    QVERIFY(LogCapture::has(QStringLiteral("Started remote listeners for ") + w.uid));
    QVERIFY(w.looks.wait(1));
    QStringList fetched = w.fetches;
    fetched.sort();
    QCOMPARE(fetched, QStringList({QStringLiteral("fetch:customers"), QStringLiteral("fetch:invoices")}));
    QVERIFY(LogCapture::has(QStringLiteral("Sync: Remote change from another device detected for invoices, enqueuing fetch...")));
    QCOMPARE(w.applying, QList<bool>({true, true}));
    QVERIFY(!SyncService::instance().isApplyingRemote());
}

void TstSyncRemote::firstLookGoesOnFromTheLastPull_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("fetched");

    // The other device's bill from before the pull is held already.
    QTest::newRow("nothing since the pull") << "" << false;
    QTest::newRow("other device edits") << "edit by other" << true;
    QTest::newRow("other device removes") << "remove by other" << true;
    QTest::newRow("this device's pass removes") << "remove by own" << false;
}

void TstSyncRemote::firstLookGoesOnFromTheLastPull()
{
    QFETCH(QString, action);
    QFETCH(bool, fetched);
    ListenWorld w;
    SyncService &sync = SyncService::instance();
    const QString bills = kBills;
    w.write(bills, QStringLiteral("d1"), kOwnDevice);
    w.write(bills, QStringLiteral("d2"), kOtherDevice);
    // Where a pull of the bills left off, as the pull marks it.
    const FirestoreClient::DocumentCount counted =
        waitForTask(FirestoreClient::countDocuments(QStringLiteral("users/") + w.uid, bills));
    SyncCopies::setPullMark(bills, SyncCopies::PullMark{counted.readTime, counted.count});

    if (action == QLatin1String("edit by other"))
        w.write(bills, QStringLiteral("d2"), kOtherDevice);
    else if (action == QLatin1String("remove by other"))
        w.remove(bills, QStringLiteral("d1"));
    else if (action == QLatin1String("remove by own")) {
        sync.queueDelete(bills, QStringLiteral("d2"));
        w.deletesPass();
        QVERIFY(sync.localChanges().pendingDeletes(bills).isEmpty());
    }
    w.startListeners();
    QVERIFY(w.looks.wait(1));
    QCOMPARE(w.fetches, fetched ? QStringList{QStringLiteral("fetch:invoices")} : QStringList());
}

void TstSyncRemote::laterChangesQueueAFetch_data()
{
    QTest::addColumn<QString>("entity");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("fetched");

    QTest::newRow("other device edits") << "invoices" << "edit by other" << true;
    QTest::newRow("this device edits") << "invoices" << "edit by own" << false;
    QTest::newRow("other device adds") << "estimates" << "add by other" << true;
    QTest::newRow("this device adds") << "items" << "add by own" << false;
    QTest::newRow("unstamped document added") << "customers" << "add unstamped" << true;
    QTest::newRow("other device removes") << "transactions" << "remove by other" << true;
    QTest::newRow("this device's pass removes") << "business_invoices" << "remove by own" << false;
    QTest::newRow("other device edits the profile") << "profile" << "edit by other" << true;
    QTest::newRow("this device edits the profile") << "profile" << "edit by own" << false;
}

void TstSyncRemote::laterChangesQueueAFetch()
{
    QFETCH(QString, entity);
    QFETCH(QString, action);
    QFETCH(bool, fetched);
    ListenWorld w;
    const QString id = entity == QLatin1String("profile") ? QStringLiteral("shop") : QStringLiteral("d1");
    w.write(entity, id, kOwnDevice);
    w.startListeners();
    QVERIFY(w.looks.wait(1));
    QVERIFY(w.fetches.isEmpty());

    const QHash<QString, int> before = w.looks.counts();
    if (action == QLatin1String("edit by other"))
        w.write(entity, id, kOtherDevice);
    else if (action == QLatin1String("edit by own"))
        w.write(entity, id, kOwnDevice);
    else if (action == QLatin1String("add by other"))
        w.write(entity, QStringLiteral("d2"), kOtherDevice);
    else if (action == QLatin1String("add by own"))
        w.write(entity, QStringLiteral("d2"), kOwnDevice);
    else if (action == QLatin1String("add unstamped"))
        w.write(entity, QStringLiteral("d2"), QString());
    else if (action == QLatin1String("remove by other"))
        w.remove(entity, id);
    else if (action == QLatin1String("remove by own")) {
        SyncService::instance().queueDelete(entity, id);
        w.deletesPass();
        QVERIFY(SyncService::instance().localChanges().pendingDeletes(entity).isEmpty());
    }

    // Every change, removals too, shows in the next look (one may be under way): no
    // whole-collection listing is needed for it.
    QVERIFY(w.looks.wait(2, before));
    QCOMPARE(w.fetches, fetched ? QStringList{QStringLiteral("fetch:") + entity} : QStringList());
}

void TstSyncRemote::oneLookJudgesRemovalsByTheCount_data()
{
    QTest::addColumn<QString>("steps"); // separated by ";"
    QTest::addColumn<bool>("fetched");

    QTest::newRow("nothing changes") << "" << false;
    QTest::newRow("other device removes") << "other removes d1" << true;
    // The count stays where it was: only this device's bill shows as new.
    QTest::newRow("this device adds, other removes") << "own adds d3;other removes d1" << true;
    QTest::newRow("other device adds and removes") << "other adds d3;other removes d1" << true;
    QTest::newRow("this device's pass removes") << "own removes d1" << false;
    QTest::newRow("this device removes while the cloud counts") << "own removes d1 while counted" << false;
    QTest::newRow("this device adds and removes") << "own adds d3;own removes d1" << false;
    QTest::newRow("both devices remove one") << "own removes d1;other removes d2" << true;
    QTest::newRow("document without updatedAt added") << "unstamped adds d3" << true;
    QTest::newRow("other device deletes, leaving its record") << "other deletes d1" << true;
    // The count alone balances: the record tells the deletion.
    QTest::newRow("delete beside a document without updatedAt") << "unstamped adds d3;other deletes d1" << true;
    // This device's delete finds d1 gone and is no removal of its own.
    QTest::newRow("retried delete over another's delete") << "other deletes d1;own removes d1;other deletes d2" << true;
}

void TstSyncRemote::oneLookJudgesRemovalsByTheCount()
{
    QFETCH(QString, steps);
    QFETCH(bool, fetched);
    ListenWorld w;
    SyncService &sync = SyncService::instance();
    DevCloud &cloud = w.cloud.cloud();
    const QString bills = kBills;
    w.write(bills, QStringLiteral("d1"), kOwnDevice);
    w.write(bills, QStringLiteral("d2"), kOtherDevice);
    RemoteListener::setPollInterval(1h); // each look asked for by the test
    w.startListeners();
    RemoteListener *listener = nullptr;
    for (const QPointer<RemoteListener> &l : sync.scheduler().listeners())
        if (l->entity() == bills)
            listener = l;
    QVERIFY(listener);
    QVERIFY(lookNow(*listener)); // the first one may still be under way: this one follows it
    // The first look fetched the other device's bill.
    QTRY_COMPARE(w.fetches, QStringList{QStringLiteral("fetch:invoices")});
    QTRY_VERIFY(!sync.isProcessingQueue());
    w.fetches.clear();

    const auto ownPass = [&](const QString &id) {
        sync.queueDelete(bills, id);
        w.deletesPass();
        QVERIFY(sync.localChanges().pendingDeletes(bills).isEmpty());
    };
    for (const QString &step : steps.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString id = step.section(QLatin1Char(' '), 2, 2);
        if (step.startsWith(QLatin1String("own adds")))
            w.write(bills, id, kOwnDevice);
        else if (step.startsWith(QLatin1String("other adds")))
            w.write(bills, id, kOtherDevice);
        else if (step.startsWith(QLatin1String("unstamped adds")))
            waitForTask(FirestoreClient::mergeDocument(w.docPath(bills, id), {{QStringLiteral("name"), id}}));
        else if (step.startsWith(QLatin1String("other removes")))
            w.remove(bills, id);
        else if (step.startsWith(QLatin1String("other deletes")))
            w.removeRecorded(bills, id);
        else if (step.endsWith(QLatin1String("while counted"))) {
            // The count is answered after the deletion: the look cannot tell whether it holds it.
            cloud.setHold([](const DevRequest &r) { return r.path.endsWith(QStringLiteral(":runAggregationQuery")); });
            bool ended = false;
            const QMetaObject::Connection c =
                QObject::connect(listener, &RemoteListener::looked, [&ended] { ended = true; });
            listener->start();
            QTRY_COMPARE(cloud.heldCount(), 1);
            ownPass(id);
            cloud.setHold({});
            cloud.releaseHeld();
            QTRY_VERIFY(ended);
            QObject::disconnect(c);
        } else {
            ownPass(id);
        }
    }

    // One look, a count, the changed documents and the deletion records: no listing of the bills.
    const qsizetype from = cloud.requests().size();
    QVERIFY(lookNow(*listener));
    QCOMPARE(asked(cloud, from), QStringList({QStringLiteral("count invoices"), QStringLiteral("changed invoices"),
                                              QStringLiteral("changed deletions")}));
    QTRY_VERIFY(!sync.isProcessingQueue());
    QCOMPARE(w.fetches, fetched ? QStringList{QStringLiteral("fetch:invoices")} : QStringList());
}

void TstSyncRemote::listenerFetchAppliesRemoteAndOutlivesFailure()
{
    ListenWorld w;
    w.failFetches = 1;
    w.write(kEstimates, QStringLiteral("e1"), kOtherDevice);
    w.startListeners();
    QTRY_COMPARE(w.fetches.size(), 1);
    QTRY_VERIFY(LogCapture::has(QStringLiteral("Sync: Operation in queue failed: HTTP 503: UNAVAILABLE")));
    QVERIFY(!SyncService::instance().isApplyingRemote());

    // The listener stays: the next change is fetched again.
    w.write(kEstimates, QStringLiteral("e1"), kOtherDevice);
    QTRY_COMPARE(w.fetches.size(), 2);
    QCOMPARE(w.applying, QList<bool>({true, true}));
    QTRY_VERIFY(!SyncService::instance().isProcessingQueue());
    QVERIFY(!SyncService::instance().isApplyingRemote());
}

void TstSyncRemote::noLooksOfflineSignedOutOrStopped()
{
    ListenWorld w;
    w.startListeners();
    QVERIFY(w.looks.wait(1));

    const auto expectQuiet = [&] { return w.looks.quiet(kPoll); };
    w.network->setResults({Connectivity::None});
    QVERIFY(expectQuiet());
    w.network->setResults({QStringLiteral("ethernet")});
    QVERIFY(w.looks.wait(1, w.looks.counts()));

    AccountScope::setUid(QString());
    QVERIFY(expectQuiet());
    AccountScope::setUid(w.uid);
    QVERIFY(w.looks.wait(1, w.looks.counts()));

    SyncService::instance().stopRemoteListeners();
    QVERIFY(LogCapture::has(QStringLiteral("Sync: Stopped listeners and cleared queue.")));
    QVERIFY(expectQuiet());
    // Nothing comes of changes made after the stop.
    w.write(kItems, QStringLiteral("i9"), kOtherDevice);
    QVERIFY(expectQuiet());
    QVERIFY(w.fetches.isEmpty());
}

void TstSyncRemote::restartReplacesTheListeners()
{
    ListenWorld w;
    SyncService &sync = SyncService::instance();
    w.startListeners();
    const QList<QPointer<RemoteListener>> first = sync.scheduler().listeners();
    QCOMPARE(first.size(), 7);

    w.startListeners();
    QCOMPARE(sync.scheduler().listeners().size(), 7);
    for (const QPointer<RemoteListener> &old : first) {
        QTRY_VERIFY(old.isNull());
    }
    QStringList entities;
    for (const QPointer<RemoteListener> &l : sync.scheduler().listeners())
        entities << l->entity();
    QCOMPARE(entities, collectionNames());

    // The new ones look and report as the old ones did.
    w.write(kCustomers, QStringLiteral("c1"), kOtherDevice);
    QTRY_COMPARE(w.fetches, QStringList{QStringLiteral("fetch:customers")});
}

// ---- Two devices ----------------------------------------------------------------------------------

namespace {
bool waitIdle()
{
    return QTest::qWaitFor([] {
        return !SyncService::instance().isSyncing() && !SyncService::instance().isProcessingQueue();
    }, Waits::kLimitMs);
}

// The ids of the account's documents in the collection.
QStringList cloudIdsOf(TwoDevices &d, const QString &entity)
{
    QStringList ids;
    for (const FirestoreDocument &doc :
         waitForTask(FirestoreClient::listDocuments(QStringLiteral("users/") + d.uid() + QLatin1Char('/') + entity)))
        ids << doc.id;
    return ids;
}

QString photoFile(const QString &dir)
{
    QDir().mkpath(dir);
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString path = QDir(dir).filePath(QStringLiteral("photo.jpg"));
    image.save(path, "JPG");
    return path;
}

// Device B's listener on one collection while the test switches between the devices: one
// process runs one device at a time, so the listener belongs to the test and keeps what it
// reports until B runs again, then hands it to B's sync service as B's own listener would.
struct HeldListener {
    QList<QList<RemoteChange>> reported;
    int looks = 0;
    RemoteListener listener;

    HeldListener(const QString &uid, const QString &entity)
        : listener(uid, entity, TwoDevices::deviceId(TwoDevices::B),
                   [this](const RemoteListener &, const QList<RemoteChange> &changes) { reported << changes; })
    {
        QObject::connect(&listener, &RemoteListener::looked, [this] { ++looks; });
        RemoteListener::setPollInterval(kPoll); // each switch of device set it back
        listener.start();
    }
    // The first look has ended: later reports are of changes made after it.
    bool looked()
    {
        return QTest::qWaitFor([&] { return looks > 0; }, Waits::kLimitMs);
    }
    // One look now; from then on it looks only when asked.
    bool lookNow()
    {
        const int before = looks;
        RemoteListener::setPollInterval(1h);
        listener.start();
        return QTest::qWaitFor([&] { return looks > before; }, Waits::kLimitMs);
    }
    // Whether a change was reported that only the collection's count showed.
    bool countAlone() const
    {
        for (const QList<RemoteChange> &snapshot : reported)
            for (const RemoteChange &c : snapshot)
                if (c.id.isEmpty())
                    return true;
        return false;
    }
    // id empty: a change the count showed.
    bool sawChange(RemoteChange::Kind kind, const QString &id)
    {
        return QTest::qWaitFor([&] {
            for (const QList<RemoteChange> &snapshot : std::as_const(reported))
                for (const RemoteChange &c : snapshot)
                    if (c.kind == kind && c.id == id)
                        return true;
            return false;
        }, Waits::kLimitMs);
    }
};
} // namespace

void TstSyncRemote::deleteOnOneDeviceReachesTheOther_data()
{
    QTest::addColumn<QString>("record");
    QTest::newRow("item with its photo") << "item";
    QTest::newRow("customer with her khata entries") << "customer";
    // Made and deleted between two looks of B: in neither of B's counts.
    QTest::newRow("bill made and deleted between two looks") << "bill";
}

// A deletes a record on its counter and syncs; B, running meanwhile, holds neither it nor what
// went with it after one look of its listeners, without a listing of the collections: the
// deletion records name what went, the count alone shows nothing.
void TstSyncRemote::deleteOnOneDeviceReachesTheOther()
{
    QFETCH(QString, record);
    TwoDevices d;
    SyncService &sync = SyncService::instance();
    DatabaseHelper &db = DatabaseHelper::instance();
    const QStringList watched = record == QLatin1String("item")       ? QStringList{kItems}
                                : record == QLatin1String("customer") ? QStringList{kCustomers,
                                                                                    kEntries}
                                                                      : QStringList{kBills};
    QString id;
    QString photo;
    if (record == QLatin1String("item")) {
        ItemProvider items;
        id = items.addItem({.description = QStringLiteral("Pen"), .price = 10,
                            .localImagePath = photoFile(d.root(TwoDevices::A))})
                 .id;
        QVERIFY(waitIdle());
        const std::optional<QVariantMap> pushed = d.cloudDocument(QStringLiteral("items/") + id);
        QVERIFY(pushed);
        photo = pushed->value(QStringLiteral("imageUrl")).toString();
        QVERIFY(waitForTask(ImageStorageService::instance().downloadImage(photo)));
    } else if (record == QLatin1String("customer")) {
        CustomerProvider customers;
        id = customers.addCustomer({.name = QStringLiteral("Meena Kumari"), .phone = QStringLiteral("9000000002"),
                                    .inKhata = true})
                 .id;
        TransactionProvider entries;
        for (const double amount : {750.0, 400.0}) {
            TransactionEntry e;
            e.customerId = id;
            e.customerName = QStringLiteral("Meena Kumari");
            e.date = QDateTime(QDate(2025, 3, 1), QTime(10, 0));
            e.amount = amount;
            e.type = QStringLiteral("credit");
            entries.add(e);
        }
        QVERIFY(waitIdle());
    }
    const auto heldHere = [&] {
        if (record == QLatin1String("item"))
            return db.getItem(id).has_value();
        if (record == QLatin1String("customer"))
            return db.getCustomer(id).has_value() || !db.getTransactions().isEmpty();
        return !db.getAllInvoices().isEmpty();
    };

    d.use(TwoDevices::B);
    QCOMPARE(waitForTask(sync.syncNow()), SyncOutcome::Completed);
    QCOMPARE(heldHere(), record != QLatin1String("bill"));
    if (record == QLatin1String("customer"))
        QCOMPARE(db.getTransactions().size(), 2);
    std::vector<std::unique_ptr<HeldListener>> onB;
    for (const QString &entity : watched) {
        onB.push_back(std::make_unique<HeldListener>(d.uid(), entity));
        QVERIFY(onB.back()->looked());
        QVERIFY(onB.back()->lookNow());
        onB.back()->reported.clear();
    }

    // A deletes it (the bill: saves it first); its syncs delete the documents (and the photo).
    d.use(TwoDevices::A);
    if (record == QLatin1String("item")) {
        ItemProvider items;
        items.deleteItem(id);
    } else if (record == QLatin1String("customer")) {
        CustomerProvider customers;
        customers.deleteCustomer(id);
    } else {
        ItemProvider items;
        InvoiceProvider bills;
        Invoice bill = InvoiceFixtures::invoice(QStringLiteral("001"), 1);
        bill.id.reset();
        bill.remoteId.reset();
        const Invoice saved = bills.saveBill(bill, &items);
        id = *saved.remoteId;
        QVERIFY(waitIdle());
        QVERIFY(d.cloudDocument(QStringLiteral("invoices/") + id));
        bills.deleteInvoice(*saved.id, &items);
    }
    QVERIFY(waitIdle());
    for (const QString &entity : watched)
        QCOMPARE(cloudIdsOf(d, entity), QStringList());
    if (!photo.isEmpty())
        QVERIFY(!waitForTask(ImageStorageService::instance().downloadImage(photo)));
    QVERIFY(sync.localChanges().pendingDeletes(watched.first()).isEmpty());
    QVERIFY(sync.localChanges().pendingStorageDeletes().isEmpty());

    // One look of each of B's listeners: the deletion records name what went.
    for (const std::unique_ptr<HeldListener> &listener : onB) {
        QVERIFY(listener->lookNow());
        QVERIFY(!listener->reported.isEmpty());
        QVERIFY(!listener->countAlone());
    }
    QVERIFY(onB.front()->sawChange(RemoteChange::Kind::Removed, id));

    // B's fetches remove B's rows, without a sync on B and without a listing.
    d.use(TwoDevices::B);
    QCOMPARE(heldHere(), record != QLatin1String("bill"));
    const qsizetype from = d.cloud().requests().size();
    for (const std::unique_ptr<HeldListener> &listener : onB)
        for (const QList<RemoteChange> &snapshot : std::as_const(listener->reported))
            sync.scheduler().snapshot(listener->listener, snapshot);
    QVERIFY(waitIdle());
    QVERIFY(!heldHere());
    for (const QString &entity : watched)
        QVERIFY2(!asked(d.cloud(), from).contains(QStringLiteral("list ") + entity),
                 qPrintable(asked(d.cloud(), from).join(QLatin1Char(','))));
}

void TstSyncRemote::editOnOneDeviceArrivesWithoutASync()
{
    TwoDevices d;
    SyncService &sync = SyncService::instance();
    Item pen;
    {
        ItemProvider items;
        pen = items.addItem({.description = QStringLiteral("Pen"), .price = 10});
        QVERIFY(waitIdle());
    }

    // B starts (or signs in) after A's push: its listeners bring the item in.
    d.use(TwoDevices::B);
    RemoteListener::setPollInterval(kPoll);
    waitForTask(sync.startRemoteListeners(d.uid()));
    QVERIFY(QTest::qWaitFor([&] { return DatabaseHelper::instance().getItem(pen.id).has_value(); }, Waits::kLimitMs));
    HeldListener onB(d.uid(), kItems);
    QVERIFY(onB.looked());
    onB.reported.clear();

    // While B runs, A edits the item and syncs; B's listener reports it, B fetches it.
    d.use(TwoDevices::A);
    {
        ItemProvider items;
        Item edited = pen;
        edited.description = QStringLiteral("Blue pen");
        items.updateItem(edited);
        QVERIFY(waitIdle());
    }
    QVERIFY(onB.sawChange(RemoteChange::Kind::Modified, pen.id));
    d.use(TwoDevices::B);
    for (const QList<RemoteChange> &snapshot : std::as_const(onB.reported))
        sync.scheduler().snapshot(onB.listener, snapshot);
    QVERIFY(waitIdle());
    QCOMPARE(DatabaseHelper::instance().getItem(pen.id)->value(QStringLiteral("description")).toString(),
             QStringLiteral("Blue pen"));
}

void TstSyncRemote::noListenerAfterSignOut()
{
    TwoDevices d;
    SyncService &sync = SyncService::instance();
    LookCounter looks(d.cloud(), d.uid());
    RemoteListener::setPollInterval(kPoll);
    waitForTask(sync.startRemoteListeners(d.uid()));
    QVERIFY(looks.wait(1));

    AuthProvider auth;
    waitForTask(auth.signOut());
    QVERIFY(sync.scheduler().listeners().isEmpty());
    QVERIFY(AccountScope::uid().isEmpty());
    QVERIFY(looks.quiet(kPoll));
}

TAMRIVO_TEST_GUILESS_MAIN(TstSyncRemote)
} // namespace tst_sync_remote
#include "tst_sync_remote.moc"
