/*
 * Stores records on a simulated device, pushes them to a development cloud and compares three
 * things: the local rows, the per-collection dirty flags and the documents in the cloud. A typical
 * test adds rows with sync state "new" or "updated", marks their collection dirty and awaits a
 * push or a full sync, after which the rows should be "synced" and the flag gone. TwoDevices holds
 * two devices, each with a database and flags of its own, and switches between them, so calls to
 * db() and service() concern the device in use at that moment. Other tests make the cloud refuse
 * writes, hold up the storage worker or exceed the size limits, and check what stays waiting.
 */
#include "await_task.h"
#include "services/sync/sync_notices.h"
#include "invoice_fixtures.h"
#include "log_capture.h"
#include "models/customer.h"
#include "models/estimate.h"
#include "models/invoice.h"
#include "models/invoice_template.h"
#include "models/item.h"
#include "models/shop_profile.h"
#include "models/transaction_entry.h"
#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/crash_points.h"
#include "providers/customer_provider.h"
#include "providers/estimate_provider.h"
#include "providers/record_save.h"
#include "providers/item_provider.h"
#include "services/storage/account_storage.h"
#include "services/sync/image_storage_service.h"
#include "services/storage/database_helper.h"
#include "services/storage/store_worker.h"
#include "services/sync/collections.h"
#include "services/sync/delete_pass.h"
#include "services/sync/sync_copies.h"
#include "services/sync/sync_service.h"
#include "push_records.h"
#include "two_devices.h"
#include "sync_test_names.h"
#include "test_main.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>
#include <QtTest>

#include <atomic>

namespace tst_sync_push {
using namespace SyncTestNames;

using namespace std::chrono_literals;
using namespace PushRecords;

// Records going up: each once, with its device's stamp, in batches under the request limit;
// refused writes keep them waiting.
class TstSyncPush : public QObject {
    Q_OBJECT
private slots:
    void init();
    void recordGoesUpOnceWithItsDeviceStamp_data();
    void recordGoesUpOnceWithItsDeviceStamp();
    void rowSavedWithoutItsFlagStillGoesUp_data();
    void rowSavedWithoutItsFlagStillGoesUp();
    void deleteCutOffByACrashStillReachesTheCloud();
    void eachDeviceStampsItsOwnWrites();
    void entityWithNothingToPush_data();
    void entityWithNothingToPush();
    void anotherDeviceGetsWhatThisOnePushed();
    void theCloudsAnswerIsCommittedOffTheWindow();
    void refusedWriteKeepsRecordsWaiting_data();
    void refusedWriteKeepsRecordsWaiting();
    void nothingGoesUpWithoutSignedInUser();
    void billsGoUpInBatchesWithOneRefusedWrite();
    void bigBacklogGoesUpUnderTheRequestLimit();
};

// QtTest calls this before each test function and each data row, so a clock setting made by one
// cannot carry over into the next.
void TstSyncPush::init() { Clock::reset(); }

void TstSyncPush::recordGoesUpOnceWithItsDeviceStamp_data()
{
    QTest::addColumn<QString>("entity");
    for (const char *e : {"invoices", "estimates", "transactions", "business_invoices"})
        QTest::newRow(e) << QString::fromLatin1(e);
}

// Follows one waiting record through a push: it gets a remote id, its document appears under that
// id with this device's stamp, and its row becomes synced. A second push must then leave the
// document as it is.
void TstSyncPush::recordGoesUpOnceWithItsDeviceStamp()
{
    QFETCH(QString, entity);
    TwoDevices devices;
    const qint64 waiting = addRecord(entity, QStringLiteral("new"));
    // This record is marked synced but has no remote id. It is there to show that the push chooses
    // records by their state and not by a missing id.
    const qint64 done = addRecord(entity, QStringLiteral("synced"));
    QVERIFY(!rowOf(entity, waiting).remoteId.has_value());
    service().markDirty(entity);

    // stagesOf runs the given call and returns the sync stages reported meanwhile. The first must
    // be the start of this entity's push, since no other collection has anything waiting.
    const QStringList stages = stagesOf([] { awaitTask(service().pushAllDirtyNow()); });
    QCOMPARE(stages.first(), QStringLiteral("pushing_") + entity);

    const Row row = rowOf(entity, waiting);
    // The row had no remote id when it was added, so the push itself must have made this one and
    // saved it in the row.
    QVERIFY(isUuid(row.remoteId));
    QCOMPARE(row.syncState, QStringLiteral("synced"));
    QVERIFY(!service().localChanges().isDirty(entity));
    const auto doc = devices.cloudDocument(entity + QLatin1Char('/') + *row.remoteId);
    QVERIFY(doc.has_value());
    QCOMPARE(doc->value(QStringLiteral("lastUpdatedBy")).toString(), TwoDevices::deviceId(TwoDevices::A));
    QVERIFY(doc->value(QStringLiteral("updatedAt")).toDateTime().isValid());
    // The document also carries the number the row has in this device's database, although the
    // document itself is named by the remote id.
    QCOMPARE(doc->value(QStringLiteral("id")).toLongLong(), waiting);

    // Only the waiting record was written.
    const Row other = rowOf(entity, done);
    QCOMPARE(other.syncState, QStringLiteral("synced"));
    // Had the synced record been pushed too, it would have been given a remote id like the other
    // one.
    QVERIFY(!other.remoteId.has_value());

    // Pushed again unchanged: the synced record is not written again.
    service().markDirty(entity);
    // The flag was set again, so the collection is due for another look, yet no row in it is
    // waiting. Equal values of updatedAt before and after show that the document was not
    // rewritten.
    awaitTask(service().pushAllDirtyNow());
    QCOMPARE(rowOf(entity, waiting).remoteId, row.remoteId);
    QCOMPARE(devices.cloudDocument(entity + QLatin1Char('/') + *row.remoteId)->value(QStringLiteral("updatedAt")),
             doc->value(QStringLiteral("updatedAt")));
}

void TstSyncPush::rowSavedWithoutItsFlagStillGoesUp_data()
{
    QTest::addColumn<QString>("entity");
    for (const char *e : {"customers", "items", "invoices", "business_invoices", "estimates", "transactions"})
        QTest::newRow(e) << QString::fromLatin1(e);
}

// The dirty flag and the row's own sync state are separate marks. Here only the row says that
// something is waiting, as when the program ends between saving a row and setting the flag, and
// the push must still find it.
void TstSyncPush::rowSavedWithoutItsFlagStillGoesUp()
{
    QFETCH(QString, entity);
    TwoDevices devices;
    QString document;
    qint64 id = 0;
    // Customers and items are stored in the cloud under their own ids, so their document path is
    // known beforehand. The other kinds get a remote id during the push, so "document" stays empty
    // until then.
    if (entity == QLatin1String("customers")) {
        storeCustomer(newCustomer(QStringLiteral("c-1"), QStringLiteral("new")));
        document = QStringLiteral("customers/c-1");
    } else if (entity == QLatin1String("items")) {
        storeItem(newItem(QStringLiteral("i-1"), QStringLiteral("new")));
        document = QStringLiteral("items/i-1");
    } else {
        id = addRecord(entity, QStringLiteral("new"));
    }
    // Makes sure that the helpers above set no flag. If one did, the push would have an ordinary
    // reason to run and the test would show nothing.
    for (const QString &e : collectionNames())
        QVERIFY(!service().localChanges().isDirty(e));

    const QStringList stages = stagesOf([] { awaitTask(service().pushAllDirtyNow()); });
    // Exactly one collection may be visited: the one with the waiting row. The others have neither
    // a flag nor a row to push.
    QCOMPARE(stages.filter(QStringLiteral("pushing_")), QStringList{QStringLiteral("pushing_") + entity});
    if (document.isEmpty()) {
        const Row row = rowOf(entity, id);
        QCOMPARE(row.syncState, QStringLiteral("synced"));
        document = entity + QLatin1Char('/') + *row.remoteId;
    } else if (entity == QLatin1String("customers")) {
        QCOMPARE(storedCustomer(QStringLiteral("c-1")).syncState, QStringLiteral("synced"));
    } else {
        QCOMPARE(storedItem(QStringLiteral("i-1")).syncState, QStringLiteral("synced"));
    }
    QVERIFY(devices.cloudDocument(document).has_value());

    // Nothing waits any more: the next push visits no entity.
    const QStringList again = stagesOf([] { awaitTask(service().pushAllDirtyNow()); });
    QVERIFY(again.filter(QStringLiteral("pushing_")).isEmpty());
}

void TstSyncPush::deleteCutOffByACrashStillReachesTheCloud()
{
    TwoDevices devices;
    // Both estimates are synced first, so each has a document in the cloud. One is then deleted
    // for good, and the other is the subject of a delete that gets undone.
    const qint64 kept = addEstimate(QStringLiteral("new"));
    const qint64 gone = addEstimate(QStringLiteral("new"));
    QCOMPARE(awaitTask(service().syncNow()), SyncOutcome::Completed);
    // The remote ids are read now because the row of the deleted estimate will no longer be there
    // to ask.
    const QString keptDoc = QStringLiteral("estimates/") + *rowOf(kEstimates, kept).remoteId;
    const QString goneId = *rowOf(kEstimates, gone).remoteId;
    QVERIFY(devices.cloudDocument(QStringLiteral("estimates/") + goneId).has_value());

    // The files as a kill right after the delete's commit leaves them.
    db().transaction([&] {
        // The row's removal and the note that its document must go share one transaction, so a
        // crash leaves both or neither. Without the note nothing local would still name the
        // document, and it would stay in the cloud.
        db().deleteEstimate(gone);
        db().recordCloudDelete(kEstimates, goneId);
    });
    EstimateProvider estimates;
    // The provider's delete runs inside a save that then fails. The save has to undo the row's
    // removal and its recorded cloud delete together, or the next sync would remove the document
    // of an estimate that still exists.
    QVERIFY_THROWS_EXCEPTION(AppError, RecordSave::run([&] {
        estimates.deleteEstimate(kept);
        throw AppError(QStringLiteral("the bill it became was refused"));
    }));
    // Only the committed delete is on the list, so the failed save left no entry for the kept
    // estimate.
    QCOMPARE(db().recordedCloudDeletes(), (QList<QPair<QString, QString>>{{kEstimates, goneId}}));

    // This sync carries out the recorded delete. The checks that follow also make sure that the
    // estimate does not come back down to this device and that the list is emptied afterwards.
    QCOMPARE(awaitTask(service().syncNow()), SyncOutcome::Completed);
    QVERIFY(!devices.cloudDocument(QStringLiteral("estimates/") + goneId).has_value());
    QVERIFY(!db().getEstimate(gone).has_value());
    QVERIFY(db().getEstimate(kept).has_value());
    QVERIFY(devices.cloudDocument(keptDoc).has_value());
    QVERIFY(db().recordedCloudDeletes().isEmpty());
}

void TstSyncPush::eachDeviceStampsItsOwnWrites()
{
    TwoDevices devices;
    // A fixed remote id makes both devices write the same document, so the second stamp replaces
    // the first and the two can be told apart.
    const QString remote = QStringLiteral("6c1f4a2e-9b7d-4e3a-8f5c-2d1e0a9b8c7d");
    addInvoice(QStringLiteral("001"), QStringLiteral("new"), remote);
    service().markDirty(kBills);
    awaitTask(service().pushAllDirtyNow());
    QCOMPARE(devices.cloudDocument(QStringLiteral("invoices/") + remote)->value(QStringLiteral("lastUpdatedBy")).toString(),
             QStringLiteral("windows_device-a"));

    // This flag is left standing on device A on purpose. It must not be visible after the switch
    // to B.
    service().markDirty(kItems);

    devices.use(TwoDevices::B);
    // B has its own database and its own flags.
    QVERIFY(db().getAllInvoices().isEmpty());
    QVERIFY(!service().localChanges().isDirty(kItems));
    // On B the same bill is added as "updated", a record already known to the cloud with a change
    // waiting. The push must stamp it with B's id in place of A's.
    addInvoice(QStringLiteral("001"), QStringLiteral("updated"), remote);
    service().markDirty(kBills);
    awaitTask(service().pushAllDirtyNow());
    QCOMPARE(devices.cloudDocument(QStringLiteral("invoices/") + remote)->value(QStringLiteral("lastUpdatedBy")).toString(),
             QStringLiteral("windows_device-b"));
}

// flagCleared is false only for the profile: with no profile stored, its flag stays set, while
// customers and items lose theirs whether the table is empty or fully synced.
void TstSyncPush::entityWithNothingToPush_data()
{
    QTest::addColumn<QString>("entity");
    QTest::addColumn<bool>("anyRecord");
    QTest::addColumn<bool>("flagCleared");
    QTest::newRow("no customers") << kCustomers << false << true;
    QTest::newRow("customers all synced") << kCustomers << true << true;
    QTest::newRow("no items") << kItems << false << true;
    QTest::newRow("items all synced") << kItems << true << true;
    QTest::newRow("no profile") << kProfile << false << false;
}

void TstSyncPush::entityWithNothingToPush()
{
    QFETCH(QString, entity);
    QFETCH(bool, anyRecord);
    QFETCH(bool, flagCleared);
    TwoDevices devices;
    LogCapture log;
    if (anyRecord && entity == QLatin1String("customers")) {
        Customer c = newCustomer(QStringLiteral("c-1"), QStringLiteral("synced"));
        // The customer already has a local photo as well as its URL, so the picture gives no
        // reason to push either.
        c.localPhotoPath = imageFile(kCustomers, QStringLiteral("c1"));
        c.photoUrl = urlFor(kCustomers, QStringLiteral("c1"));
        storeCustomer(c);
    } else if (anyRecord) {
        storeItem(newItem(QStringLiteral("i-1"), QStringLiteral("synced")));
    }
    service().markDirty(entity);
    // The routine alone: the pending-delete pass after it sends completion stages of its own.
    const QString uid = devices.uid();
    const QStringList stages = stagesOf([&] { awaitTask(service().pusher().push(collection(entity), uid)); });
    QCOMPARE(service().localChanges().isDirty(entity), !flagCleared);
    // The completion stage depends on whether the collection holds any record at all, not on
    // whether something was sent. An empty table ends without it.
    QCOMPARE(stages.contains(QStringLiteral("completed_") + entity), anyRecord);
    QVERIFY(!log.has(QStringLiteral("Pushing ")));
    QVERIFY(!devices.cloudDocument(entity == QLatin1String("profile") ? QStringLiteral("profile/shop")
                                                                      : entity + QStringLiteral("/c-1"))
                 .has_value());
}

// The cloud's answer to a push is committed in the storage worker, never on the window's
// thread: while a busy disk holds the worker's write (its transaction open), the window goes on
// and the bill is still unsynced here; once the disk lets go the push ends, the bill synced and
// the cloud's copy of it kept.
void TstSyncPush::theCloudsAnswerIsCommittedOffTheWindow()
{
    TwoDevices devices;
    const qint64 id = addInvoice(QStringLiteral("I-1"), QStringLiteral("new"));
    service().markDirty(kBills);
    // Both flags are shared between the worker's thread and this one, so they have to be atomic.
    // "holding" tells this thread that the worker's transaction is open, and "release" lets the
    // worker end it.
    std::atomic_bool holding{false};
    std::atomic_bool release{false};
    QFuture<void> disk;
    // The handler runs when the push has its answer for the invoices. The check on "disk" makes it
    // act only the first time, since a valid future means the write has already been queued.
    CrashPoints::setHandler([&](const QString &point) {
        if (point != QStringLiteral("answered invoices") || disk.isValid())
            return;
        // A write of the worker's own that waits on the disk, as a pull's slice can.
        disk = StoreWorker::run([&] {
            db().transaction([&] {
                holding = true;
                while (!release.load())
                    QThread::yieldCurrentThread();
            });
        });
    });
    // A failed check returns from the test at once. Without this guard the worker would go on
    // looping for ever, and the handler would stay installed with references to variables that no
    // longer exist.
    const auto unhook = qScopeGuard([&] {
        CrashPoints::setHandler(nullptr);
        release = true;
    });
    QCoro::Task<SyncOutcome> sync = service().syncNow();
    // The waiting macro keeps the event loop running, which the sync needs to make progress on
    // this thread. A plain loop on "holding" would block the very push that has to set it.
    QTRY_VERIFY_WITH_TIMEOUT(holding.load(), 30000);
    // The sync must still be under way here, or the reading of the unsynced row below would say
    // nothing about a held write.
    QVERIFY(!sync.isReady());
    // The window reads on beside the held write.
    QCOMPARE(db().getInvoice(id)->syncState, QStringLiteral("new"));
    // Has to come before the sync is awaited: the sync needs the worker, and the worker is waiting
    // for this flag.
    release = true;
    QCOMPARE(awaitTask(std::move(sync)), SyncOutcome::Completed);
    // The queued write refers to local variables of this test, so it must have ended before they
    // go out of scope.
    disk.waitForFinished();
    const Invoice synced = *db().getInvoice(id);
    QCOMPARE(synced.syncState, QStringLiteral("synced"));
    QVERIFY(SyncCopies::get(kBills, *synced.remoteId).has_value());
}

void TstSyncPush::anotherDeviceGetsWhatThisOnePushed()
{
    TwoDevices devices;
    // The bytes include values that are not valid text, so a conversion to a string anywhere on
    // the way would show up in the comparison.
    const QByteArray photoBytes = QByteArrayLiteral("\xff\xd8 photo bytes");
    Customer c = newCustomer(QStringLiteral("c-1"), QStringLiteral("new"));
    c.localPhotoPath = imageFile(kCustomers, QStringLiteral("cust_1"), photoBytes);
    storeCustomer(c);
    const qint64 id = addBusinessInvoice(QStringLiteral("new"));
    service().markDirty(kCustomers);
    service().markDirty(kTaxInvoices);
    QCOMPARE(awaitTask(service().syncNow()), SyncOutcome::Completed);
    const std::optional<QString> photoUrl = storedCustomer(QStringLiteral("c-1")).photoUrl;
    QVERIFY(photoUrl.has_value());
    // Downloading by the stored URL shows that the picture itself was uploaded and not just its
    // address saved.
    QCOMPARE(awaitTask(ImageStorageService::instance().downloadImage(*photoUrl)), std::optional(photoBytes));
    // Row numbers belong to one database, so device B has to look the invoice up by its remote id.
    const QString remoteId = *db().getBusinessInvoice(id)->remoteId;

    devices.use(TwoDevices::B);
    QCOMPARE(awaitTask(service().syncNow()), SyncOutcome::Completed);
    const Customer onB = storedCustomer(QStringLiteral("c-1"));
    QCOMPARE(onB.photoUrl, photoUrl);
    // The path must be one of B's own, and the bytes behind it are compared as well, since a path
    // copied from A would not prove a download.
    QVERIFY(onB.localPhotoPath.has_value());
    QFile pulled(*onB.localPhotoPath);
    QVERIFY(pulled.open(QIODevice::ReadOnly));
    QCOMPARE(pulled.readAll(), photoBytes);
    QCOMPARE(db().getBusinessInvoiceByRemoteId(remoteId)->terms, QStringLiteral("No returns"));

    devices.use(TwoDevices::A);
    InvoiceTemplate t = *db().getBusinessInvoice(id);
    // Two ways of clearing are sent: a text made empty and an optional value taken away. On B the
    // first must come back empty and the second without a value, not with the old one.
    t.terms = QStringLiteral("");
    t.stateCode.reset();
    // The state has to be set by hand because the row is written straight to the database. A row
    // left as "synced" would not be picked up by the push.
    t.syncState = QStringLiteral("updated");
    db().updateBusinessInvoice(t);
    service().markDirty(kTaxInvoices);
    QCOMPARE(awaitTask(service().syncNow()), SyncOutcome::Completed);

    devices.use(TwoDevices::B);
    QCOMPARE(awaitTask(service().syncNow()), SyncOutcome::Completed);
    const InvoiceTemplate cleared = *db().getBusinessInvoiceByRemoteId(remoteId);
    QCOMPARE(cleared.terms, QString());
    QVERIFY(!cleared.stateCode.has_value());
    QCOMPARE(cleared.syncState, QStringLiteral("synced"));
}

// passFails tells how a refusal shows. For bills and business invoices pushAllDirtyNow throws,
// while for customers, items and the profile it returns normally and leaves only the log line
// given in the last column.
void TstSyncPush::refusedWriteKeepsRecordsWaiting_data()
{
    QTest::addColumn<QString>("entity");
    QTest::addColumn<bool>("passFails");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("invoices") << kBills << true << QString();
    QTest::newRow("business invoices") << kTaxInvoices << true << QString();
    QTest::newRow("customers") << kCustomers << false << QStringLiteral("Sync: Error pushing customer c-1: ");
    QTest::newRow("items") << kItems << false << QStringLiteral("Sync: Error pushing item i-1: ");
    QTest::newRow("profile") << kProfile << false << QStringLiteral("Sync: Error pushing profile: ");
}

void TstSyncPush::refusedWriteKeepsRecordsWaiting()
{
    QFETCH(QString, entity);
    QFETCH(bool, passFails);
    QFETCH(QString, logLine);
    TwoDevices devices;
    LogCapture log;
    // Set only for the kinds that addRecord creates. Customers, items and the profile leave it
    // empty and return before the second push at the end.
    std::optional<qint64> id;
    if (entity == QLatin1String("customers")) {
        storeCustomer(newCustomer(QStringLiteral("c-1"), QStringLiteral("new")));
        storeCustomer(newCustomer(QStringLiteral("c-2"), QStringLiteral("new")));
    } else if (entity == QLatin1String("items")) {
        storeItem(newItem(QStringLiteral("i-1"), QStringLiteral("new")));
    } else if (entity == QLatin1String("profile")) {
        storeProfile(shopProfile());
    } else {
        id = addRecord(entity, QStringLiteral("new"));
    }
    service().markDirty(entity);
    service().markDirty(kEntries);
    devices.cloud().setFirestoreWritesDenied(true);

    bool failed = false;
    QStringList stages;
    // If the push throws, nothing is assigned to "stages" and the list stays empty. The stage
    // checks below are therefore made only for the kinds whose push does not throw.
    try {
        stages = stagesOf([] { awaitTask(service().pushAllDirtyNow()); });
    } catch (const std::exception &) {
        failed = true;
    }
    QCOMPARE(failed, passFails);
    // The flag has to outlast the refusal in both cases, or the records would have no flag calling
    // for the next push.
    QVERIFY(service().localChanges().isDirty(entity));
    if (!logLine.isEmpty())
        QVERIFY2(log.has(logLine), qPrintable(log.lines().join(QLatin1Char('\n'))));
    // A failing push costs only its collection: the later ones still go (none has a record
    // waiting here, so its flag goes).
    if (passFails)
        QVERIFY(!service().localChanges().isDirty(kEntries));
    // The customer and item pushes still report their entity; the profile does not.
    if (entity == QLatin1String("customers") || entity == QLatin1String("items"))
        QVERIFY(completedByPush(stages, entity));
    if (entity == QLatin1String("profile"))
        QVERIFY(!stages.contains(QStringLiteral("completed_profile")));
    if (entity == QLatin1String("customers")) {
        QVERIFY(log.has(QStringLiteral("Sync: Error pushing customer c-2: "))); // the next one was tried
        // The log line tells that the write was refused. This tells that the row was not marked as
        // synced in spite of it.
        QCOMPARE(storedCustomer(QStringLiteral("c-1")).syncState, QStringLiteral("new"));
    }
    if (!id)
        return;
    const Row row = rowOf(entity, *id);
    QCOMPARE(row.syncState, QStringLiteral("new"));
    // The remote id is stored even though the write was refused. The retry below must use the same
    // one, because a fresh id on each attempt could leave two documents for one bill.
    QVERIFY(isUuid(row.remoteId));

    devices.cloud().setFirestoreWritesDenied(false);
    awaitTask(service().pushAllDirtyNow());
    QCOMPARE(rowOf(entity, *id).remoteId, row.remoteId);
    QCOMPARE(rowOf(entity, *id).syncState, QStringLiteral("synced"));
    QVERIFY(devices.cloudDocument(entity + QLatin1Char('/') + *row.remoteId).has_value());
}

void TstSyncPush::nothingGoesUpWithoutSignedInUser()
{
    // This test builds the environment and the cloud without TwoDevices, since it needs a state in
    // which no user is signed in.
    TestEnv env;
    CloudFixture cloud;
    Uploads uploads;
    standInUploads(&uploads);
    const qint64 invoice = addInvoice(QStringLiteral("001"), QStringLiteral("new"));
    Customer c = newCustomer(QStringLiteral("c-1"), QStringLiteral("new"));
    // The customer and the profile both have a picture that was never uploaded. A push that
    // handled pictures before looking for a user would show up in the recorded upload calls.
    c.localPhotoPath = imageFile(kCustomers, QStringLiteral("c1"));
    storeCustomer(c);
    ShopProfile p = shopProfile();
    p.localLogoPath = imageFile(kProfile, QStringLiteral("logo"));
    storeProfile(p);
    const QString profileText = *AccountStorage::getProfileJson();
    for (const QString &e : collectionNames())
        service().markDirty(e);

    const QStringList stages = stagesOf([] { awaitTask(service().pushAllDirtyNow()); });
    for (const QString &e : collectionNames()) {
        // pushAllDirtyNow may stop before it reaches a collection, so each push is also called
        // directly with an empty user id. It must leave the flag standing.
        awaitTask(service().pusher().push(collection(e), QString()));
        QVERIFY(service().localChanges().isDirty(e));
    }
    QVERIFY(stages.isEmpty());
    QVERIFY(uploads.calls.isEmpty());
    QVERIFY(cloud.cloud().requests().isEmpty());
    QCOMPARE(rowOf(kBills, invoice).syncState, QStringLiteral("new"));
    QVERIFY(!rowOf(kBills, invoice).remoteId.has_value());
    // The whole customer and the whole profile text are compared, so a changed state, URL or any
    // other field would be noticed.
    QCOMPARE(storedCustomer(QStringLiteral("c-1")), c);
    QCOMPARE(*AccountStorage::getProfileJson(), profileText);
    DatabaseHelper::reset();
}

void TstSyncPush::billsGoUpInBatchesWithOneRefusedWrite()
{
    TwoDevices devices;
    // One more than two full batches of 500, so the push has to send a third request with a single
    // bill.
    const int bills = 1001;
    QList<qint64> ids;
    db().transaction([&] {
        for (int k = 1; k <= bills; ++k)
            ids.append(addInvoice(QString::number(k), QStringLiteral("new"),
                                  QStringLiteral("bill-%1").arg(k, 4, 10, QLatin1Char('0'))));
    });
    // The list counts from 0 and the bill numbers from 1, so position 700 holds bill 701. It lies
    // inside the second batch, with accepted bills on both sides.
    const qint64 refusedId = ids.at(700);
    const QString refusedDoc = QStringLiteral("invoices/bill-0701");
    devices.cloud().setFirestoreWriteRule([&](const QString &path) { return path.endsWith(refusedDoc); });
    service().markDirty(kBills);

    // Reads the number of writes from the body of each batch request. The requests are not cleared
    // between pushes, so the later list starts with the sizes of the earlier ones.
    const auto batchRequests = [&] {
        QList<int> sizes;
        for (const DevRequest &r : devices.cloud().requests()) {
            if (r.path.endsWith(QLatin1String(":batchWrite")))
                sizes << int(QJsonDocument::fromJson(r.body).object().value(QStringLiteral("writes")).toArray().size());
        }
        return sizes;
    };
    LogCapture log;
    // One refused bill is enough to make the push throw, but only after all three batches were
    // sent, as the sizes below show.
    QVERIFY_THROWS_EXCEPTION(AppError, awaitTask(service().pushAllDirtyNow()));
    QCOMPARE(batchRequests(), (QList<int>{500, 500, 1}));
    QVERIFY2(log.has(QStringLiteral("Sync: Error pushing invoice bill-0701: ")), qPrintable(log.lines().join(QLatin1Char('\n'))));
    QVERIFY(service().localChanges().isDirty(kBills));
    const auto unsynced = db().rawQuery(QStringLiteral("SELECT id FROM invoices WHERE syncState <> 'synced'"));
    // The writes of a batch succeed or fail one by one. The other 1000 bills must be marked
    // synced, including the 499 that shared a request with the refused one.
    QCOMPARE(unsynced.size(), 1);
    QCOMPARE(unsynced.first().value(QStringLiteral("id")).toLongLong(), refusedId);
    QVERIFY(!devices.cloudDocument(refusedDoc));
    // These are the places where a mistake would show: the first bill, both sides of the border
    // between batches (500 and 501), both neighbours of the refused bill, and the last one.
    for (int k : {1, 500, 501, 700, 702, 1001})
        QVERIFY2(devices.cloudDocument(QStringLiteral("invoices/bill-%1").arg(k, 4, 10, QLatin1Char('0'))), qPrintable(QString::number(k)));

    devices.cloud().setFirestoreWriteRule(nullptr);
    awaitTask(service().pushAllDirtyNow());
    // The fourth request holds one write: only the refused bill was still waiting, so the rest are
    // not sent again.
    QCOMPARE(batchRequests(), (QList<int>{500, 500, 1, 1}));
    QCOMPARE(rowOf(kBills, refusedId).syncState, QStringLiteral("synced"));
    QVERIFY(devices.cloudDocument(refusedDoc));
    QVERIFY(!service().localChanges().isDirty(kBills));
}

void TstSyncPush::bigBacklogGoesUpUnderTheRequestLimit()
{
    TwoDevices devices;
    // 110 bills with 100,000 characters of notes each come to at least 11,000,000 bytes, more than
    // the 9,437,184 allowed below for one request. The number of bills is far under 500, so only
    // their size can force a split.
    const QString notes(100 * 1000, QLatin1Char('n'));
    db().transaction([&] {
        for (int k = 1; k <= 110; ++k) {
            Invoice v = InvoiceFixtures::invoice(QString::number(k), 2);
            // Clearing the fixture's id lets the database number the row itself, so the bills do
            // not clash with one another.
            v.id.reset();
            v.notes = notes;
            v.syncState = QStringLiteral("new");
            v.remoteId = QStringLiteral("bill-%1").arg(k, 3, 10, QLatin1Char('0'));
            db().insertInvoice(v);
        }
        Invoice big = InvoiceFixtures::invoice(QStringLiteral("BIG"), 2);
        big.id.reset();
        // 1100 * 1024 is 1,126,400 bytes, more than the 1,048,576 that Firestore accepts for one
        // document. No way of splitting requests can help this bill, so it has to be left out.
        big.notes = QString(1100 * 1024, QLatin1Char('b'));
        big.syncState = QStringLiteral("new");
        big.remoteId = QStringLiteral("bill-big");
        db().insertInvoice(big);
    });
    const qint64 entry = addTransaction(QStringLiteral("new"));
    service().markDirty(kBills);
    service().markDirty(kEntries);

    // A bill that is too large is not a failure of the sync: the outcome is still Completed, and
    // the notice checked below tells the user about it.
    QCOMPARE(awaitTask(service().syncNow()), SyncOutcome::Completed);
    int requests = 0;
    for (const DevRequest &r : devices.cloud().requests()) {
        // Transactions go up in batch requests too, so the body is searched for invoice paths to
        // count only the requests that carry bills.
        if (r.path.endsWith(QLatin1String(":batchWrite")) && r.body.contains("/invoices/")) {
            ++requests;
            QVERIFY(r.body.size() <= 9 * 1024 * 1024);
        }
    }
    QVERIFY2(requests >= 2, qPrintable(QString::number(requests)));
    const QString prefix = QStringLiteral("users/") + devices.uid();
    // Counts the documents really stored: the 110 ordinary bills, without the large one.
    QCOMPARE(awaitTask(FirestoreClient::listDocuments(prefix + QStringLiteral("/invoices"))).size(), 110);
    QVERIFY(!devices.cloudDocument(QStringLiteral("invoices/bill-big")));
    // 1,126,400 bytes of notes and the bill's other fields: 1.07 MB, told rounded up.
    QCOMPARE(service().syncNotices().skippedRecords(),
             QStringList{QStringLiteral("Bill BIG is too large for the cloud (1.1 MB; at most 1 MB): it stays on this device")});
    // The entry is in another collection, and the bill that was left out must not hold it back.
    QCOMPARE(rowOf(kEntries, entry).syncState, QStringLiteral("synced"));
    // The large bill is the one row that stays unsynced, since marking it synced would claim a
    // copy in the cloud that does not exist.
    QCOMPARE(db().rawQuery(QStringLiteral("SELECT id FROM invoices WHERE syncState <> 'synced'")).size(), 1);
}

// Provides the entry point that runs the slots above. As the class is declared in this .cpp file,
// its moc output has to be included after it.
TAMRIVO_TEST_GUILESS_MAIN(TstSyncPush)
} // namespace tst_sync_push
#include "tst_sync_push.moc"
