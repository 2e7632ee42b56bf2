#include "await_task.h"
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
#include "providers/customer_provider.h"
#include "providers/estimate_provider.h"
#include "providers/record_save.h"
#include "providers/item_provider.h"
#include "services/storage/account_storage.h"
#include "services/sync/image_storage_service.h"
#include "services/storage/database_helper.h"
#include "services/sync/delete_pass.h"
#include "services/sync/sync_service.h"
#include "two_devices.h"
#include "test_main.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

namespace tst_sync_push {

using namespace std::chrono_literals;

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
    void picturedRecordGoesUpWithItsImage_data();
    void picturedRecordGoesUpWithItsImage();
    void picturedRecordChangedDuringUploadWaits();
    void savedAgainDuringUploadWaits_data();
    void savedAgainDuringUploadWaits();
    void entityWithNothingToPush_data();
    void entityWithNothingToPush();
    void profileGoesUpWithItsImages_data();
    void profileGoesUpWithItsImages();
    void businessInvoiceReusesUploadedImages_data();
    void businessInvoiceReusesUploadedImages();
    void clearedBusinessInvoiceFieldsReachTheCloud();
    void anotherDeviceGetsWhatThisOnePushed();
    void refusedWriteKeepsRecordsWaiting_data();
    void refusedWriteKeepsRecordsWaiting();
    void nothingGoesUpWithoutSignedInUser();
    void billsGoUpInBatchesWithOneRefusedWrite();
    void bigBacklogGoesUpUnderTheRequestLimit();

private:
    // Records the uploads asked for and answers each with a URL, or nothing when told to fail.
    struct Uploads {
        QStringList calls; // "<folder>/<name>:<byte count>"
        bool fail = false;
        std::function<void()> during; // runs while an upload is in flight
    };
    static void standInUploads(Uploads *uploads);
};

namespace {

const qint64 kNowMs = 1'741'000'000'000; // the fixed clock
const QString kNow = QString::number(kNowMs);

SyncService &service() { return SyncService::instance(); }

// The pending-delete pass's cloud, but for image files, which never go.
struct ImagesStay : DeletePass::Cloud {
    QCoro::Task<bool> deleteDocument(QString uid, QString collection, QString docId) override
    {
        return service().deletePass().ownCloud().deleteDocument(uid, collection, docId);
    }
    QCoro::Task<bool> deleteImage(QString) override { return stays(); }
    static QCoro::Task<bool> stays() { co_return false; }
};
DatabaseHelper &db() { return DatabaseHelper::instance(); }

QStringList stagesOf(const std::function<void()> &run)
{
    QStringList stages;
    auto conn = QObject::connect(&service(), &SyncService::syncStream, [&](const QString &s) { stages << s; });
    // run() may throw: the connection must not outlive the list it fills.
    const auto disconnect = qScopeGuard([&conn] { QObject::disconnect(conn); });
    run();
    return stages;
}

// The routine's own completion stage: sent before the pending-delete pass, which ends with
// completion stages of its own.
bool completedByPush(const QStringList &stages, const QString &entity)
{
    const qsizetype at = stages.indexOf(QStringLiteral("completed_") + entity);
    return at >= 0 && at < stages.indexOf(QStringLiteral("processing_deletes"));
}

// An image file in the device's documents folder.
QString imageFile(const QString &folder, const QString &name, const QByteArray &bytes = QByteArrayLiteral("JPEGDATA"))
{
    const QString dir = AppPaths::documents() + QLatin1Char('/') + folder;
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".jpg");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

QString urlFor(const QString &folder, const QString &name)
{
    return QStringLiteral("https://files.test/") + folder + QLatin1Char('/') + name + QStringLiteral(".jpg");
}

bool isUuid(const std::optional<QString> &v)
{
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    return v && re.match(*v).hasMatch();
}

// ---- Records in the local store ------------------------------------------------------------

qint64 addInvoice(const QString &number, const QString &state, std::optional<QString> remoteId = std::nullopt)
{
    Invoice v = InvoiceFixtures::invoice(number, 2);
    v.syncState = state;
    v.remoteId = std::move(remoteId);
    return db().insertInvoice(v);
}

qint64 addEstimate(const QString &state)
{
    Estimate e;
    e.estimateNumber = QStringLiteral("EST-1");
    e.date = QDateTime(QDate(2025, 2, 1), QTime(10, 0));
    e.expiryDate = e.date.addDays(30);
    e.clientName = QStringLiteral("Meera");
    e.status = QStringLiteral("Draft");
    EstimateItem line;
    line.description = QStringLiteral("Notebook");
    line.quantity = 2;
    line.unitPrice = 50;
    line.total = 100;
    e.items = {line};
    e.total = 100;
    e.syncState = state;
    return db().insertEstimate(e);
}

qint64 addTransaction(const QString &state)
{
    TransactionEntry t;
    t.customerId = QStringLiteral("cust-1");
    t.customerName = QStringLiteral("Kiran");
    t.date = QDateTime(QDate(2025, 3, 1), QTime(9, 0));
    t.amount = 250;
    t.type = QStringLiteral("debit");
    t.syncState = state;
    return db().insertTransaction(t);
}

InvoiceTemplate businessInvoice(const QString &state)
{
    InvoiceTemplate t;
    t.businessName = QStringLiteral("Ravi Stores");
    t.invoiceType = QStringLiteral("TAX INVOICE");
    t.invoiceNo = QStringLiteral("TI-1");
    t.date = QStringLiteral("05/03/2025");
    t.time = QStringLiteral("14:20");
    t.customerName = QStringLiteral("Asha Traders");
    t.grandTotal = QStringLiteral("1180");
    t.terms = QStringLiteral("No returns");
    t.stateCode = QStringLiteral("27");
    invoice_template::InvoiceItem line;
    line.sno = QStringLiteral("1");
    line.description = QStringLiteral("Cement");
    line.quantity = QStringLiteral("1");
    line.rate = QStringLiteral("1000");
    line.total = QStringLiteral("1180");
    t.items = {line};
    t.syncState = state;
    return t;
}

qint64 addBusinessInvoice(const QString &state) { return db().insertBusinessInvoice(businessInvoice(state)); }

Customer newCustomer(const QString &id, const QString &state)
{
    Customer c;
    c.id = id;
    c.name = QStringLiteral("Kiran ") + id;
    c.phone = QStringLiteral("9000000002");
    c.createdAt = QDateTime(QDate(2025, 1, 1), QTime(8, 0));
    c.syncState = state;
    return c;
}

void storeCustomer(const Customer &c) { db().insertCustomer(CustomerProvider::_customerToMap(c)); }
Customer storedCustomer(const QString &id) { return CustomerProvider::_customerFromMap(*db().getCustomer(id)); }

Item newItem(const QString &id, const QString &state)
{
    Item i;
    i.id = id;
    i.description = QStringLiteral("Rice ") + id;
    i.price = 120;
    i.syncState = state;
    return i;
}

void storeItem(const Item &i) { db().insertItem(ItemProvider::_itemToMap(i)); }
Item storedItem(const QString &id) { return ItemProvider::_itemFromMap(*db().getItem(id)); }

void storeProfile(const ShopProfile &p)
{
    AccountStorage::setProfileJson(
        QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(p.toMap())).toJson(QJsonDocument::Compact)));
}

ShopProfile storedProfile()
{
    return ShopProfile::fromMap(QJsonDocument::fromJson(AccountStorage::getProfileJson()->toUtf8()).object().toVariantMap());
}

ShopProfile shopProfile()
{
    ShopProfile p;
    p.name = QStringLiteral("Ravi Stores");
    p.address = QStringLiteral("FC Road");
    p.phone = QStringLiteral("9123456780");
    p.proprietor = QStringLiteral("Ravi");
    return p;
}

// The local id, remote id and sync state of one record of the entity.
struct Row {
    std::optional<QString> remoteId;
    QString syncState;
};

Row rowOf(const QString &entity, qint64 id)
{
    if (entity == QLatin1String("invoices")) {
        const Invoice v = *db().getInvoice(id);
        return {v.remoteId, v.syncState};
    }
    if (entity == QLatin1String("estimates")) {
        const Estimate e = *db().getEstimate(id);
        return {e.remoteId, e.syncState};
    }
    if (entity == QLatin1String("transactions")) {
        const TransactionEntry t = *db().getTransaction(id);
        return {t.remoteId, t.syncState};
    }
    const InvoiceTemplate t = *db().getBusinessInvoice(id);
    return {t.remoteId, t.syncState};
}

qint64 addRecord(const QString &entity, const QString &state)
{
    if (entity == QLatin1String("invoices"))
        return addInvoice(QStringLiteral("I-") + state, state);
    if (entity == QLatin1String("estimates"))
        return addEstimate(state);
    if (entity == QLatin1String("transactions"))
        return addTransaction(state);
    return addBusinessInvoice(state);
}

} // namespace

void TstSyncPush::init() { Clock::reset(); }

void TstSyncPush::standInUploads(Uploads *uploads)
{
    service()._uploader = [uploads](QString name, QString folder, QByteArray bytes) -> QCoro::Task<std::optional<QString>> {
        uploads->calls << QStringLiteral("%1/%2:%3").arg(folder, name).arg(bytes.size());
        if (uploads->during)
            uploads->during();
        co_await QCoro::sleepFor(1ms);
        if (uploads->fail)
            co_return std::nullopt;
        co_return urlFor(folder, name);
    };
    // The stand-in files live nowhere, so the pass at the end of a push cannot delete them:
    // queued image deletes stay listed, for the test to see what the push queued.
    static ImagesStay imagesStay;
    service().deletePass().setCloud(&imagesStay);
}

void TstSyncPush::recordGoesUpOnceWithItsDeviceStamp_data()
{
    QTest::addColumn<QString>("entity");
    for (const char *e : {"invoices", "estimates", "transactions", "business_invoices"})
        QTest::newRow(e) << QString::fromLatin1(e);
}

// A waiting record gets a remote id, its document is written once under it with this device's
// stamp, and the row ends synced; a synced record is not written.
void TstSyncPush::recordGoesUpOnceWithItsDeviceStamp()
{
    QFETCH(QString, entity);
    TwoDevices devices;
    const qint64 waiting = addRecord(entity, QStringLiteral("new"));
    const qint64 done = addRecord(entity, QStringLiteral("synced"));
    QVERIFY(!rowOf(entity, waiting).remoteId.has_value());
    service().markDirty(entity);

    const QStringList stages = stagesOf([] { awaitTask(service().pushAllDirtyNow()); });
    QCOMPARE(stages.first(), QStringLiteral("pushing_") + entity);

    const Row row = rowOf(entity, waiting);
    QVERIFY(isUuid(row.remoteId));
    QCOMPARE(row.syncState, QStringLiteral("synced"));
    QVERIFY(!service().isDirty(entity));
    const auto doc = devices.cloudDocument(entity + QLatin1Char('/') + *row.remoteId);
    QVERIFY(doc.has_value());
    QCOMPARE(doc->value(QStringLiteral("lastUpdatedBy")).toString(), TwoDevices::deviceId(TwoDevices::A));
    QVERIFY(doc->value(QStringLiteral("updatedAt")).toDateTime().isValid());
    QCOMPARE(doc->value(QStringLiteral("id")).toLongLong(), waiting);

    // Only the waiting record was written.
    const Row other = rowOf(entity, done);
    QCOMPARE(other.syncState, QStringLiteral("synced"));
    QVERIFY(!other.remoteId.has_value());

    // Pushed again unchanged: the synced record is not written again.
    service().markDirty(entity);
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

// A crash between a save's commit and its dirty flag leaves a waiting row and no flag: the
// push still finds it by its sync state. Entities with nothing waiting are not visited.
void TstSyncPush::rowSavedWithoutItsFlagStillGoesUp()
{
    QFETCH(QString, entity);
    TwoDevices devices;
    QString document;
    qint64 id = 0;
    if (entity == QLatin1String("customers")) {
        storeCustomer(newCustomer(QStringLiteral("c-1"), QStringLiteral("new")));
        document = QStringLiteral("customers/c-1");
    } else if (entity == QLatin1String("items")) {
        storeItem(newItem(QStringLiteral("i-1"), QStringLiteral("new")));
        document = QStringLiteral("items/i-1");
    } else {
        id = addRecord(entity, QStringLiteral("new"));
    }
    for (const QString &e : SyncService::entities())
        QVERIFY(!service().isDirty(e));

    const QStringList stages = stagesOf([] { awaitTask(service().pushAllDirtyNow()); });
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

// A delete whose commit a crash cut off from the sync bookkeeping (its cloud delete noted in the
// database only) still removes the cloud document, and the pull does not bring the record back.
// A delete undone with the save it belonged to notes nothing: the record stays in both places.
void TstSyncPush::deleteCutOffByACrashStillReachesTheCloud()
{
    TwoDevices devices;
    const qint64 kept = addEstimate(QStringLiteral("new"));
    const qint64 gone = addEstimate(QStringLiteral("new"));
    QCOMPARE(awaitTask(service().syncNow()), SyncOutcome::Completed);
    const QString keptDoc = QStringLiteral("estimates/") + *rowOf(QStringLiteral("estimates"), kept).remoteId;
    const QString goneId = *rowOf(QStringLiteral("estimates"), gone).remoteId;
    QVERIFY(devices.cloudDocument(QStringLiteral("estimates/") + goneId).has_value());

    // The files as a kill right after the delete's commit leaves them.
    db().transaction([&] {
        db().deleteEstimate(gone);
        db().recordCloudDelete(QStringLiteral("estimates"), goneId);
    });
    EstimateProvider estimates;
    QVERIFY_THROWS_EXCEPTION(AppError, RecordSave::run([&] {
        estimates.deleteEstimate(kept);
        throw AppError(QStringLiteral("the bill it became was refused"));
    }));
    QCOMPARE(db().recordedCloudDeletes(), (QList<QPair<QString, QString>>{{QStringLiteral("estimates"), goneId}}));

    QCOMPARE(awaitTask(service().syncNow()), SyncOutcome::Completed);
    QVERIFY(!devices.cloudDocument(QStringLiteral("estimates/") + goneId).has_value());
    QVERIFY(!db().getEstimate(gone).has_value());
    QVERIFY(db().getEstimate(kept).has_value());
    QVERIFY(devices.cloudDocument(keptDoc).has_value());
    QVERIFY(db().recordedCloudDeletes().isEmpty());
}

// Each device writes its own id as lastUpdatedBy; the same document written from B carries B.
void TstSyncPush::eachDeviceStampsItsOwnWrites()
{
    TwoDevices devices;
    const QString remote = QStringLiteral("6c1f4a2e-9b7d-4e3a-8f5c-2d1e0a9b8c7d");
    addInvoice(QStringLiteral("001"), QStringLiteral("new"), remote);
    service().markDirty(QStringLiteral("invoices"));
    awaitTask(service().pushAllDirtyNow());
    QCOMPARE(devices.cloudDocument(QStringLiteral("invoices/") + remote)->value(QStringLiteral("lastUpdatedBy")).toString(),
             QStringLiteral("windows_device-a"));

    service().markDirty(QStringLiteral("items"));

    devices.use(TwoDevices::B);
    // B has its own database and its own flags.
    QVERIFY(db().getAllInvoices().isEmpty());
    QVERIFY(!service().isDirty(QStringLiteral("items")));
    addInvoice(QStringLiteral("001"), QStringLiteral("updated"), remote);
    service().markDirty(QStringLiteral("invoices"));
    awaitTask(service().pushAllDirtyNow());
    QCOMPARE(devices.cloudDocument(QStringLiteral("invoices/") + remote)->value(QStringLiteral("lastUpdatedBy")).toString(),
             QStringLiteral("windows_device-b"));
}

void TstSyncPush::picturedRecordGoesUpWithItsImage_data()
{
    QTest::addColumn<QString>("entity");
    QTest::addColumn<QString>("image"); // "file", "missing file", "upload fails", "not downloaded", "none"
    QTest::addColumn<QString>("pictureInCloud"); // "uploaded", "kept" (the earlier URL), "none", "untouched"
    QTest::addColumn<bool>("flagCleared");
    for (const char *e : {"customers", "items"}) {
        const QString entity = QString::fromLatin1(e);
        QTest::addRow("%s, new image", e) << entity << QStringLiteral("file") << QStringLiteral("uploaded") << true;
        // The rest goes up and is synced; the picture waits, its flag set, the cloud's fields untouched.
        QTest::addRow("%s, image file gone", e) << entity << QStringLiteral("missing file") << QStringLiteral("untouched") << false;
        QTest::addRow("%s, upload fails", e) << entity << QStringLiteral("upload fails") << QStringLiteral("untouched") << false;
        // A URL without a local file: the download failed here; the picture is not removed.
        QTest::addRow("%s, picture not downloaded", e) << entity << QStringLiteral("not downloaded") << QStringLiteral("kept") << true;
        QTest::addRow("%s, no image", e) << entity << QStringLiteral("none") << QStringLiteral("none") << true;
    }
}

// The image step, the document and the row's state for customers and items.
void TstSyncPush::picturedRecordGoesUpWithItsImage()
{
    QFETCH(QString, entity);
    QFETCH(QString, image);
    QFETCH(QString, pictureInCloud);
    QFETCH(bool, flagCleared);
    TwoDevices devices;
    Clock::setFixed(QDateTime::fromMSecsSinceEpoch(kNowMs));
    Uploads uploads;
    uploads.fail = image == QLatin1String("upload fails");
    standInUploads(&uploads);
    LogCapture log;

    const bool customers = entity == QLatin1String("customers");
    const QString id = QStringLiteral("a1b2c3d4-0000-4000-8000-000000000001");
    const QString oldUrl = urlFor(entity, QStringLiteral("old"));
    std::optional<QString> path;
    std::optional<QString> url;
    if (image == QLatin1String("file") || image == QLatin1String("upload fails"))
        path = imageFile(entity, QStringLiteral("picked"));
    else if (image == QLatin1String("missing file"))
        path = AppPaths::documents() + QStringLiteral("/gone.jpg");
    else if (image == QLatin1String("not downloaded"))
        url = oldUrl;
    if (customers) {
        Customer c = newCustomer(id, QStringLiteral("new"));
        c.localPhotoPath = path;
        c.photoUrl = url;
        storeCustomer(c);
        storeCustomer(newCustomer(QStringLiteral("b-synced"), QStringLiteral("synced")));
    } else {
        Item i = newItem(id, QStringLiteral("new"));
        i.localImagePath = path;
        i.imageUrl = url;
        storeItem(i);
        storeItem(newItem(QStringLiteral("b-synced"), QStringLiteral("synced")));
    }
    service().markDirty(entity);

    const QStringList stages = stagesOf([] { awaitTask(service().pushAllDirtyNow()); });
    QVERIFY(completedByPush(stages, entity));
    QCOMPARE(service().isDirty(entity), !flagCleared);
    QVERIFY(log.has(QStringLiteral("Pushing 1 %1 to Firestore...").arg(entity)));

    const QString expectedUrl = urlFor(entity, id + QLatin1Char('_') + kNow);
    if (image == QLatin1String("file") || image == QLatin1String("upload fails"))
        QCOMPARE(uploads.calls, QStringList{QStringLiteral("%1/%2_%3:8").arg(entity, id, kNow)});
    else
        QVERIFY(uploads.calls.isEmpty());
    QVERIFY(service().pendingStorageDeletes().isEmpty());

    const auto doc = devices.cloudDocument(entity + QLatin1Char('/') + id);
    QVERIFY(doc.has_value());
    const QString urlKey = customers ? QStringLiteral("photoUrl") : QStringLiteral("imageUrl");
    const QString cloudUrl = pictureInCloud == QLatin1String("uploaded") ? expectedUrl
        : pictureInCloud == QLatin1String("kept")                         ? oldUrl
                                                                          : QString();
    QCOMPARE(doc->contains(urlKey), pictureInCloud != QLatin1String("untouched"));
    QCOMPARE(doc->contains(QStringLiteral("hasImage")), pictureInCloud != QLatin1String("untouched"));
    QCOMPARE(doc->value(QStringLiteral("hasImage")).toBool(), !cloudUrl.isEmpty());
    QCOMPARE(doc->value(urlKey).toString(), cloudUrl);
    QCOMPARE(doc->value(QStringLiteral("lastUpdatedBy")).toString(), TwoDevices::deviceId(TwoDevices::A));
    QVERIFY(!devices.cloudDocument(entity + QStringLiteral("/b-synced")).has_value());

    const std::optional<QString> storedUrl = customers ? storedCustomer(id).photoUrl : storedItem(id).imageUrl;
    const QString storedState = customers ? storedCustomer(id).syncState : storedItem(id).syncState;
    QCOMPARE(storedUrl.value_or(QString()), cloudUrl);
    QCOMPARE(storedState, QStringLiteral("synced"));
    if (pictureInCloud == QLatin1String("untouched"))
        QVERIFY(log.has(QStringLiteral("%1 image upload failed for %2").arg(customers ? QStringLiteral("Customer") : QStringLiteral("Item"), id)));
}

// A customer edited while its photo uploads keeps the edit and waits for the next push.
void TstSyncPush::picturedRecordChangedDuringUploadWaits()
{
    TwoDevices devices;
    Uploads uploads;
    Customer c = newCustomer(QStringLiteral("c-1"), QStringLiteral("new"));
    c.localPhotoPath = imageFile(QStringLiteral("customers"), QStringLiteral("c1"));
    storeCustomer(c);
    uploads.during = [] {
        Customer edited = storedCustomer(QStringLiteral("c-1"));
        edited.name = QStringLiteral("Kiran Rao");
        edited.syncState = QStringLiteral("updated");
        storeCustomer(edited);
        service().markDirty(QStringLiteral("customers"));
    };
    standInUploads(&uploads);
    service().markDirty(QStringLiteral("customers"));
    awaitTask(service().pushAllDirtyNow());

    const Customer after = storedCustomer(QStringLiteral("c-1"));
    QCOMPARE(after.name, QStringLiteral("Kiran Rao"));
    QCOMPARE(after.syncState, QStringLiteral("updated"));
    QVERIFY(!after.photoUrl.has_value());
    QVERIFY(service().isDirty(QStringLiteral("customers")));
    QVERIFY(!devices.cloudDocument(QStringLiteral("customers/c-1")).has_value());
    QCOMPARE(service().pendingStorageDeletes().size(), 1); // the orphaned upload

    // The next push takes the edited customer up.
    uploads.during = nullptr;
    awaitTask(service().pushAllDirtyNow());
    QCOMPARE(devices.cloudDocument(QStringLiteral("customers/c-1"))->value(QStringLiteral("name")).toString(),
             QStringLiteral("Kiran Rao"));
    QCOMPARE(storedCustomer(QStringLiteral("c-1")).syncState, QStringLiteral("synced"));
    QVERIFY(!service().isDirty(QStringLiteral("customers")));
}

void TstSyncPush::savedAgainDuringUploadWaits_data()
{
    QTest::addColumn<QString>("entity");
    QTest::newRow("profile") << QStringLiteral("profile");
    QTest::newRow("business invoice") << QStringLiteral("business_invoices");
}

// The profile or a business invoice saved again while its image uploads: the newer version is
// kept as saved, nothing older is written, and it goes up with the next push.
void TstSyncPush::savedAgainDuringUploadWaits()
{
    QFETCH(QString, entity);
    TwoDevices devices;
    Uploads uploads;
    const bool profile = entity == QLatin1String("profile");
    const QString logo = imageFile(QStringLiteral("profile"), QStringLiteral("logo_1"));
    qint64 id = 0;
    if (profile) {
        ShopProfile p = shopProfile();
        p.localLogoPath = logo;
        storeProfile(p);
        uploads.during = [] {
            ShopProfile edited = storedProfile();
            edited.name = QStringLiteral("Ravi Stores & Sons");
            storeProfile(edited);
        };
    } else {
        InvoiceTemplate t = businessInvoice(QStringLiteral("new"));
        t.localLogoPath = logo;
        id = db().insertBusinessInvoice(t);
        uploads.during = [id] {
            InvoiceTemplate edited = *db().getBusinessInvoice(id);
            edited.terms = QStringLiteral("Returns within 7 days");
            edited.syncState = QStringLiteral("updated");
            db().updateBusinessInvoice(edited);
        };
    }
    standInUploads(&uploads);
    awaitTask(service()._pushEntity(entity, devices.uid()));

    QCOMPARE(uploads.calls.size(), 1);
    QCOMPARE(service().pendingStorageDeletes().size(), 1); // the upload nothing refers to
    if (profile) {
        QCOMPARE(storedProfile().name, QStringLiteral("Ravi Stores & Sons"));
        QVERIFY(!storedProfile().logoUrl.has_value());
        QVERIFY(!devices.cloudDocument(QStringLiteral("profile/shop")).has_value());
    } else {
        const InvoiceTemplate kept = *db().getBusinessInvoice(id);
        QCOMPARE(kept.terms, QStringLiteral("Returns within 7 days"));
        QCOMPARE(kept.syncState, QStringLiteral("updated"));
        QVERIFY(!kept.logoUrl.has_value());
    }

    uploads.during = nullptr;
    awaitTask(service()._pushEntity(entity, devices.uid()));
    if (profile) {
        QCOMPARE(devices.cloudDocument(QStringLiteral("profile/shop"))->value(QStringLiteral("name")).toString(),
                 QStringLiteral("Ravi Stores & Sons"));
    } else {
        const InvoiceTemplate pushed = *db().getBusinessInvoice(id);
        QCOMPARE(pushed.syncState, QStringLiteral("synced"));
        QCOMPARE(devices.cloudDocument(QStringLiteral("business_invoices/") + *pushed.remoteId)
                     ->value(QStringLiteral("terms"))
                     .toString(),
                 QStringLiteral("Returns within 7 days"));
    }
}

void TstSyncPush::entityWithNothingToPush_data()
{
    QTest::addColumn<QString>("entity");
    QTest::addColumn<bool>("anyRecord");
    QTest::addColumn<bool>("flagCleared");
    QTest::newRow("no customers") << QStringLiteral("customers") << false << true;
    QTest::newRow("customers all synced") << QStringLiteral("customers") << true << true;
    QTest::newRow("no items") << QStringLiteral("items") << false << true;
    QTest::newRow("items all synced") << QStringLiteral("items") << true << true;
    QTest::newRow("no profile") << QStringLiteral("profile") << false << false;
}

// With no records at all (the last one deleted) nothing is written and the flag is cleared
// without a stage; with every record synced the stage is sent too. No profile file: the
// flag stays.
void TstSyncPush::entityWithNothingToPush()
{
    QFETCH(QString, entity);
    QFETCH(bool, anyRecord);
    QFETCH(bool, flagCleared);
    TwoDevices devices;
    LogCapture log;
    if (anyRecord && entity == QLatin1String("customers")) {
        Customer c = newCustomer(QStringLiteral("c-1"), QStringLiteral("synced"));
        c.localPhotoPath = imageFile(QStringLiteral("customers"), QStringLiteral("c1"));
        c.photoUrl = urlFor(QStringLiteral("customers"), QStringLiteral("c1"));
        storeCustomer(c);
    } else if (anyRecord) {
        storeItem(newItem(QStringLiteral("i-1"), QStringLiteral("synced")));
    }
    service().markDirty(entity);
    // The routine alone: the pending-delete pass after it sends completion stages of its own.
    const QString uid = devices.uid();
    const QStringList stages = stagesOf([&] { awaitTask(service()._pushEntity(entity, uid)); });
    QCOMPARE(service().isDirty(entity), !flagCleared);
    QCOMPARE(stages.contains(QStringLiteral("completed_") + entity), anyRecord);
    QVERIFY(!log.has(QStringLiteral("Pushing ")));
    QVERIFY(!devices.cloudDocument(entity == QLatin1String("profile") ? QStringLiteral("profile/shop")
                                                                      : entity + QStringLiteral("/c-1"))
                 .has_value());
}

void TstSyncPush::profileGoesUpWithItsImages_data()
{
    QTest::addColumn<QString>("upload"); // "works", "fails", "times out"
    QTest::newRow("upload works") << QStringLiteral("works");
    QTest::newRow("upload fails") << QStringLiteral("fails");
    QTest::newRow("upload times out") << QStringLiteral("times out");
}

// The logo is uploaded, the signature removed; the document never carries local paths.
void TstSyncPush::profileGoesUpWithItsImages()
{
    QFETCH(QString, upload);
    TwoDevices devices;
    Clock::setFixed(QDateTime::fromMSecsSinceEpoch(kNowMs));
    Uploads uploads;
    uploads.fail = upload == QLatin1String("fails");
    standInUploads(&uploads);
    if (upload == QLatin1String("times out")) {
        service()._uploadTimeout = 50ms;
        service()._uploader = [](QString, QString, QByteArray) -> QCoro::Task<std::optional<QString>> {
            co_await QCoro::sleepFor(300ms);
            co_return QStringLiteral("https://files.test/late.jpg");
        };
    }
    LogCapture log;
    ShopProfile p = shopProfile();
    p.localLogoPath = imageFile(QStringLiteral("profile"), QStringLiteral("logo_1"));
    p.localSignaturePath = QStringLiteral("");
    p.signatureUrl = urlFor(QStringLiteral("shop_profile"), QStringLiteral("old_signature"));
    storeProfile(p);
    AccountStorage::setFavoriteBillTypes({QStringLiteral("School")});
    AccountStorage::setDefaultPrintFormat(QStringLiteral("modern"));
    service().markDirty(QStringLiteral("profile"));

    const QStringList stages = stagesOf([] { awaitTask(service().pushAllDirtyNow()); });
    QVERIFY(completedByPush(stages, QStringLiteral("profile")));
    const bool uploaded = upload == QLatin1String("works");
    QCOMPARE(service().isDirty(QStringLiteral("profile")), !uploaded);
    if (upload == QLatin1String("times out"))
        QVERIFY(log.has(QStringLiteral("Upload timed out for shop_profile/logo_") + kNow));
    QCOMPARE(service().pendingStorageDeletes(), QStringList{*p.signatureUrl});

    const QString logoUrl = urlFor(QStringLiteral("shop_profile"), QStringLiteral("logo_") + kNow);
    const ShopProfile file = storedProfile();
    QCOMPARE(file.logoUrl, uploaded ? std::optional(logoUrl) : std::nullopt);
    QVERIFY(!file.signatureUrl.has_value());
    QCOMPARE(file.localLogoPath, p.localLogoPath);

    const auto doc = devices.cloudDocument(QStringLiteral("profile/shop"));
    QVERIFY(doc.has_value());
    QCOMPARE(doc->value(QStringLiteral("logoUrl")).toString(), uploaded ? logoUrl : QString());
    QVERIFY(doc->contains(QStringLiteral("signatureUrl")) && doc->value(QStringLiteral("signatureUrl")).isNull());
    QVERIFY(doc->value(QStringLiteral("localLogoPath")).isNull());
    QCOMPARE(doc->value(QStringLiteral("favoriteBillTypes")).toList(), QVariantList{QStringLiteral("School")});
    QCOMPARE(doc->value(QStringLiteral("defaultPrintFormat")).toString(), QStringLiteral("modern"));
    QCOMPARE(doc->value(QStringLiteral("lastUpdatedBy")).toString(), TwoDevices::deviceId(TwoDevices::A));
    QVERIFY(!doc->contains(QStringLiteral("updatedAt")));
}

void TstSyncPush::businessInvoiceReusesUploadedImages_data()
{
    QTest::addColumn<bool>("signatureUploadFails");
    QTest::newRow("signature uploaded") << false;
    QTest::newRow("signature upload fails") << true;
}

// The logo is the profile's, the customer photo a customer's: their URLs are reused; only
// the signature is uploaded. A failed upload leaves the record to go up again.
void TstSyncPush::businessInvoiceReusesUploadedImages()
{
    QFETCH(bool, signatureUploadFails);
    TwoDevices devices;
    Clock::setFixed(QDateTime::fromMSecsSinceEpoch(kNowMs));
    Uploads uploads;
    uploads.fail = signatureUploadFails;
    standInUploads(&uploads);

    const QString logo = imageFile(QStringLiteral("profile"), QStringLiteral("logo_1"));
    const QString photo = imageFile(QStringLiteral("customers"), QStringLiteral("cust_1"));
    const QString signature = imageFile(QStringLiteral("profile"), QStringLiteral("signature_1"));
    ShopProfile p = shopProfile();
    p.localLogoPath = logo;
    p.logoUrl = QStringLiteral("https://files.test/profile-logo.jpg");
    storeProfile(p);
    Customer c = newCustomer(QStringLiteral("c-1"), QStringLiteral("synced"));
    c.localPhotoPath = photo;
    c.photoUrl = QStringLiteral("https://files.test/customer-photo.jpg");
    storeCustomer(c);
    InvoiceTemplate t = businessInvoice(QStringLiteral("new"));
    t.localLogoPath = logo;
    t.localCustomerPhotoPath = photo;
    t.localSignaturePath = signature;
    const qint64 id = db().insertBusinessInvoice(t);
    service().markDirty(QStringLiteral("business_invoices"));

    awaitTask(service().pushAllDirtyNow());
    QCOMPARE(uploads.calls, QStringList{QStringLiteral("business_invoices/signatures/sig_%1_%2:8").arg(id).arg(kNow)});
    QVERIFY(!service().isDirty(QStringLiteral("business_invoices")));
    const InvoiceTemplate stored = *db().getBusinessInvoice(id);
    QCOMPARE(stored.logoUrl, p.logoUrl);
    QCOMPARE(stored.customerPhotoUrl, c.photoUrl);
    const std::optional<QString> signatureUrl =
        signatureUploadFails ? std::nullopt
                             : std::optional(urlFor(QStringLiteral("business_invoices/signatures"),
                                                    QStringLiteral("sig_%1_%2").arg(id).arg(kNow)));
    QCOMPARE(stored.signatureUrl, signatureUrl);
    QCOMPARE(stored.syncState, signatureUploadFails ? QStringLiteral("updated") : QStringLiteral("synced"));

    const auto doc = devices.cloudDocument(QStringLiteral("business_invoices/") + *stored.remoteId);
    QVERIFY(doc.has_value());
    QCOMPARE(doc->value(QStringLiteral("logoUrl")).toString(), *p.logoUrl);
    QCOMPARE(doc->value(QStringLiteral("customerPhotoUrl")).toString(), *c.photoUrl);
    QCOMPARE(doc->value(QStringLiteral("signatureUrl")).toString(), signatureUrl.value_or(QString()));
    QCOMPARE(doc->value(QStringLiteral("remoteId")).toString(), *stored.remoteId);
    QCOMPARE(doc->value(QStringLiteral("syncState")).toString(), QStringLiteral("new"));
    for (const char *k : {"logoBase64", "signature", "customerPhotoBase64"})
        QVERIFY(doc->contains(QLatin1String(k)) && doc->value(QLatin1String(k)).isNull());
}

// Terms cleared, an optional field unset and every line removed on this device: the cloud copy
// is cleared too, and reads back as empty.
void TstSyncPush::clearedBusinessInvoiceFieldsReachTheCloud()
{
    TwoDevices devices;
    const qint64 id = addBusinessInvoice(QStringLiteral("new"));
    service().markDirty(QStringLiteral("business_invoices"));
    awaitTask(service().pushAllDirtyNow());
    InvoiceTemplate t = *db().getBusinessInvoice(id);
    QCOMPARE(devices.cloudDocument(QStringLiteral("business_invoices/") + *t.remoteId)->value(QStringLiteral("terms")).toString(),
             QStringLiteral("No returns"));

    t.terms = QStringLiteral("");
    t.stateCode.reset();
    t.items.clear();
    t.syncState = QStringLiteral("updated");
    db().updateBusinessInvoice(t);
    service().markDirty(QStringLiteral("business_invoices"));
    awaitTask(service().pushAllDirtyNow());

    const QVariantMap doc = *devices.cloudDocument(QStringLiteral("business_invoices/") + *t.remoteId);
    QCOMPARE(doc.value(QStringLiteral("terms")).toString(), QString());
    QVERIFY(doc.value(QStringLiteral("items")).toList().isEmpty());
    const InvoiceTemplate back = InvoiceTemplate::fromMap(doc);
    QCOMPARE(back.terms, QString());
    QVERIFY(!back.stateCode.has_value());
    QCOMPARE(back.invoiceNo, QStringLiteral("TI-1"));
}

// Through the real storage and the other device's pull: the photo arrives as a file on B, and
// a business invoice whose terms and state code A cleared is cleared on B too.
void TstSyncPush::anotherDeviceGetsWhatThisOnePushed()
{
    TwoDevices devices;
    const QByteArray photoBytes = QByteArrayLiteral("\xff\xd8 photo bytes");
    Customer c = newCustomer(QStringLiteral("c-1"), QStringLiteral("new"));
    c.localPhotoPath = imageFile(QStringLiteral("customers"), QStringLiteral("cust_1"), photoBytes);
    storeCustomer(c);
    const qint64 id = addBusinessInvoice(QStringLiteral("new"));
    service().markDirty(QStringLiteral("customers"));
    service().markDirty(QStringLiteral("business_invoices"));
    QCOMPARE(awaitTask(service().syncNow()), SyncOutcome::Completed);
    const std::optional<QString> photoUrl = storedCustomer(QStringLiteral("c-1")).photoUrl;
    QVERIFY(photoUrl.has_value());
    QCOMPARE(awaitTask(ImageStorageService::instance().downloadImage(*photoUrl)), std::optional(photoBytes));
    const QString remoteId = *db().getBusinessInvoice(id)->remoteId;

    devices.use(TwoDevices::B);
    QCOMPARE(awaitTask(service().syncNow()), SyncOutcome::Completed);
    const Customer onB = storedCustomer(QStringLiteral("c-1"));
    QCOMPARE(onB.photoUrl, photoUrl);
    QVERIFY(onB.localPhotoPath.has_value());
    QFile pulled(*onB.localPhotoPath);
    QVERIFY(pulled.open(QIODevice::ReadOnly));
    QCOMPARE(pulled.readAll(), photoBytes);
    QCOMPARE(db().getBusinessInvoiceByRemoteId(remoteId)->terms, QStringLiteral("No returns"));

    devices.use(TwoDevices::A);
    InvoiceTemplate t = *db().getBusinessInvoice(id);
    t.terms = QStringLiteral("");
    t.stateCode.reset();
    t.syncState = QStringLiteral("updated");
    db().updateBusinessInvoice(t);
    service().markDirty(QStringLiteral("business_invoices"));
    QCOMPARE(awaitTask(service().syncNow()), SyncOutcome::Completed);

    devices.use(TwoDevices::B);
    QCOMPARE(awaitTask(service().syncNow()), SyncOutcome::Completed);
    const InvoiceTemplate cleared = *db().getBusinessInvoiceByRemoteId(remoteId);
    QCOMPARE(cleared.terms, QString());
    QVERIFY(!cleared.stateCode.has_value());
    QCOMPARE(cleared.syncState, QStringLiteral("synced"));
}

void TstSyncPush::refusedWriteKeepsRecordsWaiting_data()
{
    QTest::addColumn<QString>("entity");
    QTest::addColumn<bool>("passFails");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("invoices") << QStringLiteral("invoices") << true << QString();
    QTest::newRow("business invoices") << QStringLiteral("business_invoices") << true << QString();
    QTest::newRow("customers") << QStringLiteral("customers") << false << QStringLiteral("Sync: Error pushing customer c-1: ");
    QTest::newRow("items") << QStringLiteral("items") << false << QStringLiteral("Sync: Error pushing item i-1: ");
    QTest::newRow("profile") << QStringLiteral("profile") << false << QStringLiteral("Sync: Error pushing profile: ");
}

// A write the cloud refuses leaves the record unsynced and the flag set; the invoice keeps
// the remote id it was given, so the next push writes the same document.
void TstSyncPush::refusedWriteKeepsRecordsWaiting()
{
    QFETCH(QString, entity);
    QFETCH(bool, passFails);
    QFETCH(QString, logLine);
    TwoDevices devices;
    LogCapture log;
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
    service().markDirty(QStringLiteral("transactions"));
    devices.cloud().setFirestoreWritesDenied(true);

    bool failed = false;
    QStringList stages;
    try {
        stages = stagesOf([] { awaitTask(service().pushAllDirtyNow()); });
    } catch (const std::exception &) {
        failed = true;
    }
    QCOMPARE(failed, passFails);
    QVERIFY(service().isDirty(entity));
    if (!logLine.isEmpty())
        QVERIFY2(log.has(logLine), qPrintable(log.lines().join(QLatin1Char('\n'))));
    // A failing push costs only its collection: the later ones still go (none has a record
    // waiting here, so its flag goes).
    if (passFails)
        QVERIFY(!service().isDirty(QStringLiteral("transactions")));
    // The customer and item pushes still report their entity; the profile does not.
    if (entity == QLatin1String("customers") || entity == QLatin1String("items"))
        QVERIFY(completedByPush(stages, entity));
    if (entity == QLatin1String("profile"))
        QVERIFY(!stages.contains(QStringLiteral("completed_profile")));
    if (entity == QLatin1String("customers")) {
        QVERIFY(log.has(QStringLiteral("Sync: Error pushing customer c-2: "))); // the next one was tried
        QCOMPARE(storedCustomer(QStringLiteral("c-1")).syncState, QStringLiteral("new"));
    }
    if (!id)
        return;
    const Row row = rowOf(entity, *id);
    QCOMPARE(row.syncState, QStringLiteral("new"));
    QVERIFY(isUuid(row.remoteId));

    devices.cloud().setFirestoreWritesDenied(false);
    awaitTask(service().pushAllDirtyNow());
    QCOMPARE(rowOf(entity, *id).remoteId, row.remoteId);
    QCOMPARE(rowOf(entity, *id).syncState, QStringLiteral("synced"));
    QVERIFY(devices.cloudDocument(entity + QLatin1Char('/') + *row.remoteId).has_value());
}

// Without a signed-in user nothing is written or uploaded and every row, file and flag stays.
void TstSyncPush::nothingGoesUpWithoutSignedInUser()
{
    TestEnv env;
    CloudFixture cloud;
    Uploads uploads;
    standInUploads(&uploads);
    const qint64 invoice = addInvoice(QStringLiteral("001"), QStringLiteral("new"));
    Customer c = newCustomer(QStringLiteral("c-1"), QStringLiteral("new"));
    c.localPhotoPath = imageFile(QStringLiteral("customers"), QStringLiteral("c1"));
    storeCustomer(c);
    ShopProfile p = shopProfile();
    p.localLogoPath = imageFile(QStringLiteral("profile"), QStringLiteral("logo"));
    storeProfile(p);
    const QString profileText = *AccountStorage::getProfileJson();
    for (const QString &e : SyncService::entities())
        service().markDirty(e);

    const QStringList stages = stagesOf([] { awaitTask(service().pushAllDirtyNow()); });
    for (const QString &e : SyncService::entities()) {
        awaitTask(service()._pushEntity(e, QString()));
        QVERIFY(service().isDirty(e));
    }
    QVERIFY(stages.isEmpty());
    QVERIFY(uploads.calls.isEmpty());
    QVERIFY(cloud.cloud().requests().isEmpty());
    QCOMPARE(rowOf(QStringLiteral("invoices"), invoice).syncState, QStringLiteral("new"));
    QVERIFY(!rowOf(QStringLiteral("invoices"), invoice).remoteId.has_value());
    QCOMPARE(storedCustomer(QStringLiteral("c-1")), c);
    QCOMPARE(*AccountStorage::getProfileJson(), profileText);
    DatabaseHelper::reset();
}

// 1,001 waiting bills go up in three requests; a rule refusing one document leaves exactly
// that bill unsynced (the others are written and marked), fails the pass and keeps the flag;
// the next push sends that bill alone.
void TstSyncPush::billsGoUpInBatchesWithOneRefusedWrite()
{
    TwoDevices devices;
    const int bills = 1001;
    QList<qint64> ids;
    db().transaction([&] {
        for (int k = 1; k <= bills; ++k)
            ids.append(addInvoice(QString::number(k), QStringLiteral("new"),
                                  QStringLiteral("bill-%1").arg(k, 4, 10, QLatin1Char('0'))));
    });
    const qint64 refusedId = ids.at(700);
    const QString refusedDoc = QStringLiteral("invoices/bill-0701");
    devices.cloud().setFirestoreWriteRule([&](const QString &path) { return path.endsWith(refusedDoc); });
    service().markDirty(QStringLiteral("invoices"));

    const auto batchRequests = [&] {
        QList<int> sizes;
        for (const DevRequest &r : devices.cloud().requests()) {
            if (r.path.endsWith(QLatin1String(":batchWrite")))
                sizes << int(QJsonDocument::fromJson(r.body).object().value(QStringLiteral("writes")).toArray().size());
        }
        return sizes;
    };
    LogCapture log;
    QVERIFY_THROWS_EXCEPTION(AppError, awaitTask(service().pushAllDirtyNow()));
    QCOMPARE(batchRequests(), (QList<int>{500, 500, 1}));
    QVERIFY2(log.has(QStringLiteral("Sync: Error pushing invoice bill-0701: ")), qPrintable(log.lines().join(QLatin1Char('\n'))));
    QVERIFY(service().isDirty(QStringLiteral("invoices")));
    const auto unsynced = db().rawQuery(QStringLiteral("SELECT id FROM invoices WHERE syncState <> 'synced'"));
    QCOMPARE(unsynced.size(), 1);
    QCOMPARE(unsynced.first().value(QStringLiteral("id")).toLongLong(), refusedId);
    QVERIFY(!devices.cloudDocument(refusedDoc));
    for (int k : {1, 500, 501, 700, 702, 1001})
        QVERIFY2(devices.cloudDocument(QStringLiteral("invoices/bill-%1").arg(k, 4, 10, QLatin1Char('0'))), qPrintable(QString::number(k)));

    devices.cloud().setFirestoreWriteRule(nullptr);
    awaitTask(service().pushAllDirtyNow());
    QCOMPARE(batchRequests(), (QList<int>{500, 500, 1, 1}));
    QCOMPARE(rowOf(QStringLiteral("invoices"), refusedId).syncState, QStringLiteral("synced"));
    QVERIFY(devices.cloudDocument(refusedDoc));
    QVERIFY(!service().isDirty(QStringLiteral("invoices")));
}

// 110 waiting bills with about 100 KB of notes each (11 MB, over the 10 MiB the service takes in
// one request) go up in several requests under the limit. A bill of 1.1 MiB is more than the
// cloud holds in a document: it stays here, named once, while the rest, a waiting khata entry
// and the pull go on, and the sync completes.
void TstSyncPush::bigBacklogGoesUpUnderTheRequestLimit()
{
    TwoDevices devices;
    const QString notes(100 * 1000, QLatin1Char('n'));
    db().transaction([&] {
        for (int k = 1; k <= 110; ++k) {
            Invoice v = InvoiceFixtures::invoice(QString::number(k), 2);
            v.id.reset();
            v.notes = notes;
            v.syncState = QStringLiteral("new");
            v.remoteId = QStringLiteral("bill-%1").arg(k, 3, 10, QLatin1Char('0'));
            db().insertInvoice(v);
        }
        Invoice big = InvoiceFixtures::invoice(QStringLiteral("BIG"), 2);
        big.id.reset();
        big.notes = QString(1100 * 1024, QLatin1Char('b'));
        big.syncState = QStringLiteral("new");
        big.remoteId = QStringLiteral("bill-big");
        db().insertInvoice(big);
    });
    const qint64 entry = addTransaction(QStringLiteral("new"));
    service().markDirty(QStringLiteral("invoices"));
    service().markDirty(QStringLiteral("transactions"));

    QCOMPARE(awaitTask(service().syncNow()), SyncOutcome::Completed);
    int requests = 0;
    for (const DevRequest &r : devices.cloud().requests()) {
        if (r.path.endsWith(QLatin1String(":batchWrite")) && r.body.contains("/invoices/")) {
            ++requests;
            QVERIFY(r.body.size() <= 9 * 1024 * 1024);
        }
    }
    QVERIFY2(requests >= 2, qPrintable(QString::number(requests)));
    const QString prefix = QStringLiteral("users/") + devices.uid();
    QCOMPARE(awaitTask(FirestoreClient::listDocuments(prefix + QStringLiteral("/invoices"))).size(), 110);
    QVERIFY(!devices.cloudDocument(QStringLiteral("invoices/bill-big")));
    // 1,126,400 bytes of notes and the bill's other fields: 1.07 MB, told rounded up.
    QCOMPARE(service().skippedRecords(),
             QStringList{QStringLiteral("Bill BIG is too large for the cloud (1.1 MB; at most 1 MB): it stays on this device")});
    QCOMPARE(rowOf(QStringLiteral("transactions"), entry).syncState, QStringLiteral("synced"));
    QCOMPARE(db().rawQuery(QStringLiteral("SELECT id FROM invoices WHERE syncState <> 'synced'")).size(), 1);
}

TAMRIVO_TEST_GUILESS_MAIN(TstSyncPush)
} // namespace tst_sync_push
#include "tst_sync_push.moc"
