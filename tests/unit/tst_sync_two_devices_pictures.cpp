#include "await_task.h"
#include "wait_for_task.h"
#include "invoice_fixtures.h"
#include "push_records.h"
#include "gst_bill_fixture.h"
#include "cloud/firestore_client.h"
#include "cloud/storage_client.h"
#include "models/estimate.h"
#include "models/customer_row.h"
#include "models/item_row.h"
#include "models/invoice_template.h"
#include "models/shop_profile.h"
#include "models/transaction_entry.h"
#include "cloud/cloud_config.h"
#include "platform/app_paths.h"
#include "platform/internet_probe.h"
#include "platform/connectivity.h"
#include "platform/preferences.h"
#include "platform/uuid.h"
#include "providers/business_invoice_provider.h"
#include "providers/customer_provider.h"
#include "providers/estimate_provider.h"
#include "providers/invoice_provider.h"
#include "providers/record_save.h"
#include "providers/item_provider.h"
#include "providers/profile_provider.h"
#include "services/storage/account_storage.h"
#include "services/billing/business_invoice_math.h"
#include "services/storage/database_helper.h"
#include "services/sync/number_clashes.h"
#include "services/sync/record_codecs.h"
#include "services/sync/sync_copies.h"
#include "platform/crash_points.h"
#include "providers/transaction_provider.h"
#include "services/sync/sync_service.h"
#include "utils/device_utils.h"
#include "utils/format.h"
#include "sync_records.h"
#include "two_counters.h"
#include "two_devices.h"
#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSignalSpy>
#include <QSqlRecord>
#include <QtTest>
#include <numeric>

namespace tst_sync_two_devices_pictures {
using namespace TwoCounters;
using namespace SyncRecords;

using PushRecords::storedProfile;


class TstSyncTwoDevicesPictures : public QObject {
    Q_OBJECT
private slots:
    // A picture travels with its record, goes up only when its bytes change and is never
    // deleted by a device that did not download it.
    void pictureNotDownloadedIsNeverDeleted();
    void waitingPictureRevertsNothing();
    void pictureDeletesAreNotedWithTheRow();
    void pictureGoesUpOnlyWhenItsBytesChange_data();
    void pictureGoesUpOnlyWhenItsBytesChange();
    void shopLogoNotDownloadedIsNeverDeleted();
};


// A's 11 MB photo is too big for B to download; B sells the item: the photo stays in the
// cloud and on A.
void TstSyncTwoDevicesPictures::pictureNotDownloadedIsNeverDeleted()
{
    TwoDevices devices;
    setOnline(false);
    const QByteArray photo(11 * 1024 * 1024, 'p');
    const QString item = newStockedItem(QStringLiteral("Pressure cooker"), 10);
    db().execute(QStringLiteral("UPDATE items SET localImagePath = ?, syncState = 'updated' WHERE id = ?"),
                 {pickedImage(QStringLiteral("cooker"), photo), item});
    SyncService::instance().markDirty(kItems);
    syncOffline();
    const QString url = devices.cloudDocument(QStringLiteral("items/") + item)->value(QStringLiteral("imageUrl")).toString();
    QVERIFY(!url.isEmpty());

    devices.use(TwoDevices::B);
    syncOffline();
    QVERIFY(db().getItem(item)->value(QStringLiteral("localImagePath")).isNull()); // refused: too big
    sell(item, 1);
    syncInTurns(devices, {TwoDevices::B, TwoDevices::A});
    QCOMPARE(devices.cloudDocument(QStringLiteral("items/") + item)->value(QStringLiteral("imageUrl")).toString(), url);
    QVERIFY(SyncService::instance().localChanges().pendingStorageDeletes().isEmpty());
    QCOMPARE(db().getItem(item)->value(QStringLiteral("imageUrl")).toString(), url);
    QFile onA(db().getItem(item)->value(QStringLiteral("localImagePath")).toString());
    QVERIFY(onA.open(QIODevice::ReadOnly));
    QCOMPARE(onA.size(), photo.size());
    QCOMPARE(stockOf(item), 9.0);
    devices.use(TwoDevices::B);
    QVERIFY(SyncService::instance().localChanges().pendingStorageDeletes().isEmpty());
}

// A's new picture cannot be uploaded (its file is gone): A's other changes go up and stay
// synced, and A's later syncs revert nothing B wrote (B sells 4 of 10: 6 stays 6).
void TstSyncTwoDevicesPictures::waitingPictureRevertsNothing()
{
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Notebook"), 10);
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});

    devices.use(TwoDevices::A);
    db().execute(QStringLiteral("UPDATE items SET localImagePath = ?, imageUrl = NULL, price = 60, "
                                "syncState = 'updated' WHERE id = ?"),
                 {AppPaths::documents() + QStringLiteral("/gone.jpg"), item});
    SyncService::instance().markDirty(kItems);
    syncOffline();
    QCOMPARE(db().getItem(item)->value(QStringLiteral("syncState")).toString(), QStringLiteral("synced"));
    QVERIFY(SyncService::instance().localChanges().isDirty(kItems)); // the picture waits

    devices.use(TwoDevices::B);
    syncOffline();
    QCOMPARE(db().getItem(item)->value(QStringLiteral("price")).toDouble(), 60.0);
    sell(item, 4);
    syncOffline();
    QCOMPARE(cloudStock(devices, item), 6.0);
    syncInTurns(devices, {TwoDevices::A, TwoDevices::A});
    QCOMPARE(cloudStock(devices, item), 6.0);
    QCOMPARE(stockOf(item), 6.0);
    QCOMPARE(devices.cloudDocument(QStringLiteral("items/") + item)->value(QStringLiteral("price")).toDouble(), 60.0);
}

namespace {
// Whether the cloud still holds the file behind a download URL.
bool cloudFileExists(const QString &url)
{
    try {
        awaitTask(StorageClient::download(QUrl(url), 64 * 1024 * 1024));
        return true;
    } catch (const StorageClient::ObjectNotFound &) {
        return false;
    }
}
} // namespace

// A picture's cloud delete is noted in the same transaction as the row that stops using it:
// a refused save deletes nothing, a committed one deletes the file at the next push, and a
// note a crash kept from the hand-over is carried out all the same.
void TstSyncTwoDevicesPictures::pictureDeletesAreNotedWithTheRow()
{
    TwoDevices devices;
    setOnline(false);
    const QString itemId = addRecord(kItems, QStringLiteral("Steel tumbler"), "TUMBLER");
    const QString customerId = addRecord(kCustomers, QStringLiteral("Meena Kulkarni"), "MEENA");
    syncOffline();
    const QString itemUrl = db().getItem(itemId)->value(QStringLiteral("imageUrl")).toString();
    const QString photoUrl = db().getCustomer(customerId)->value(QStringLiteral("photoUrl")).toString();
    QVERIFY(cloudFileExists(itemUrl) && cloudFileExists(photoUrl));

    ItemProvider items;
    CustomerProvider customers;
    Item withoutPicture = ItemRow::fromMap(*db().getItem(itemId));
    withoutPicture.localImagePath = QString(); // removed in the dialog
    QVERIFY_THROWS_EXCEPTION(AppError, RecordSave::run([&] {
        items.updateItem(withoutPicture);
        throw AppError(QStringLiteral("a later step of the save was refused"));
    }));
    QCOMPARE(db().getItem(itemId)->value(QStringLiteral("imageUrl")).toString(), itemUrl);
    QCOMPARE(SyncService::instance().localChanges().pendingStorageDeletes(), QStringList());
    QVERIFY(db().recordedCloudDeletes().isEmpty());

    items.updateItem(withoutPicture);
    customers.deleteCustomer(customerId);
    QCOMPARE(SyncService::instance().localChanges().pendingStorageDeletes(), (QStringList{itemUrl, photoUrl}));
    QVERIFY(db().recordedCloudDeletes().isEmpty());
    syncOffline();
    QVERIFY(!cloudFileExists(itemUrl));
    QVERIFY(!cloudFileExists(photoUrl));
    QVERIFY(SyncService::instance().localChanges().pendingStorageDeletes().isEmpty());

    // Committed, then the process died before the hand-over: the note is still there.
    const QString other = addRecord(kItems, QStringLiteral("Brass lota"), "LOTA");
    syncOffline();
    const QString otherUrl = db().getItem(other)->value(QStringLiteral("imageUrl")).toString();
    db().transaction([&] {
        db().execute(QStringLiteral("UPDATE items SET imageUrl = NULL, localImagePath = NULL WHERE id = ?"), {other});
        db().recordCloudDelete(DatabaseHelper::kStorageDeletes, otherUrl);
    });
    syncOffline();
    QVERIFY(!cloudFileExists(otherUrl));
    QVERIFY(db().recordedCloudDeletes().isEmpty());
}

namespace {
// An edit through the record's holder as its dialog saves it: a new name, and the picture the
// dialog holds (the stored one when none was picked).
void editThroughTheHolder(const QString &entity, const QString &key, const QString &label,
                          const std::optional<QString> &picture = std::nullopt)
{
    if (entity == QLatin1String("items")) {
        Item item = ItemRow::fromMap(*db().getItem(key));
        item.description = label;
        if (picture)
            item.localImagePath = picture;
        ItemProvider().updateItem(item);
    } else {
        Customer customer = CustomerRow::fromMap(*db().getCustomer(key));
        customer.name = label;
        if (picture)
            customer.localPhotoPath = picture;
        CustomerProvider().updateCustomer(customer);
    }
}
} // namespace

void TstSyncTwoDevicesPictures::pictureGoesUpOnlyWhenItsBytesChange_data()
{
    QTest::addColumn<QString>("entity");
    QTest::newRow("customers") << kCustomers;
    QTest::newRow("items") << kItems;
}

// B renames the record A pictured; A picks the same picture again: the cloud keeps its one
// file and both devices their copies. A new picture goes up once and reaches B.
void TstSyncTwoDevicesPictures::pictureGoesUpOnlyWhenItsBytesChange()
{
    QFETCH(QString, entity);
    const Kind kind = kindOf(entity);
    TwoDevices devices;
    setOnline(false);
    const QString key = addRecord(entity, QStringLiteral("Meena Kulkarni"), "PHOTO-1");
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    const QString url = rowOf(kind, key)->value(kind.urlColumn).toString();
    const QString pathOnB = rowOf(kind, key)->value(kind.pathColumn).toString();
    QVERIFY(cloudFileExists(url));

    editThroughTheHolder(entity, key, QStringLiteral("Meena K. Kulkarni"));
    QCOMPARE(rowOf(kind, key)->value(kind.urlColumn).toString(), url);
    QVERIFY(SyncService::instance().localChanges().pendingStorageDeletes().isEmpty());
    syncInTurns(devices, {TwoDevices::B, TwoDevices::A});
    QCOMPARE(rowOf(kind, key)->value(kind.labelColumn).toString(), QStringLiteral("Meena K. Kulkarni"));
    QCOMPARE(devices.cloudDocument(entity + QLatin1Char('/') + key)->value(kind.urlColumn).toString(), url);
    QVERIFY(cloudFileExists(url));

    // The same bytes picked again on A, under a new file name.
    editThroughTheHolder(entity, key, QStringLiteral("Meena Kulkarni"), pickedImage(QStringLiteral("again"), "PHOTO-1"));
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    QCOMPARE(rowOf(kind, key)->value(kind.urlColumn).toString(), url);
    QCOMPARE(rowOf(kind, key)->value(kind.pathColumn).toString(), pathOnB); // nothing downloaded again
    QCOMPARE(rowOf(kind, key)->value(kind.labelColumn).toString(), QStringLiteral("Meena Kulkarni"));

    // New bytes: one upload, the old file deleted, B gets the new one.
    devices.use(TwoDevices::A);
    editThroughTheHolder(entity, key, QStringLiteral("Meena Kulkarni"), pickedImage(QStringLiteral("new"), "PHOTO-2"));
    syncInTurns(devices, {TwoDevices::A});
    const QString newUrl = rowOf(kind, key)->value(kind.urlColumn).toString();
    QVERIFY(!newUrl.isEmpty() && newUrl != url);
    QVERIFY(!cloudFileExists(url));
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    QCOMPARE(devices.cloudDocument(entity + QLatin1Char('/') + key)->value(kind.urlColumn).toString(), newUrl);
    QCOMPARE(imageOf(kind, *rowOf(kind, key)), QByteArray("PHOTO-2"));
    QCOMPARE(rowOf(kind, key)->value(kind.urlColumn).toString(), newUrl);
}

// A's 11 MB logo is too big for B to download; B renames the shop: the logo stays in the
// cloud and on A. A's removal of the logo later deletes the cloud file.
void TstSyncTwoDevicesPictures::shopLogoNotDownloadedIsNeverDeleted()
{
    TwoDevices devices;
    setOnline(false);
    const QByteArray logo(11 * 1024 * 1024, 'l');
    ShopProfile shop;
    shop.name = QStringLiteral("Ravi General Stores, Shivaji Nagar Branch");
    shop.address = QStringLiteral("14 FC Road, Pune 411004");
    shop.phone = QStringLiteral("9123456780");
    shop.proprietor = QStringLiteral("Ravi Deshpande");
    shop.localLogoPath = pickedImage(QStringLiteral("logo"), logo);
    ProfileProvider().saveProfile(shop);
    syncOffline();
    const QString url = storedProfile().logoUrl.value_or(QString());
    QVERIFY(cloudFileExists(url));

    devices.use(TwoDevices::B);
    syncOffline();
    ShopProfile onB = storedProfile();
    QCOMPARE(onB.logoUrl, std::optional<QString>(url));
    QCOMPARE(onB.localLogoPath, std::nullopt); // refused: too big
    onB.name = QStringLiteral("Ravi Super Stores");
    ProfileProvider().saveProfile(onB); // as the profile screen saves a name edit
    syncInTurns(devices, {TwoDevices::B, TwoDevices::A});
    QCOMPARE(storedProfile().name, QStringLiteral("Ravi Super Stores"));
    QCOMPARE(storedProfile().logoUrl, std::optional<QString>(url));
    QCOMPARE(devices.cloudDocument(QStringLiteral("profile/shop"))->value(QStringLiteral("logoUrl")).toString(), url);
    QVERIFY(cloudFileExists(url));
    QFile onA(*storedProfile().localLogoPath);
    QVERIFY(onA.open(QIODevice::ReadOnly));
    QCOMPARE(onA.size(), logo.size());

    // Removed in A's profile screen: both the path and the URL go; the file leaves the cloud.
    ShopProfile removed = storedProfile();
    removed.localLogoPath = QString();
    removed.logoUrl.reset();
    ProfileProvider().saveProfile(removed);
    syncOffline();
    QVERIFY(!cloudFileExists(url));
    QVERIFY(devices.cloudDocument(QStringLiteral("profile/shop"))->value(QStringLiteral("logoUrl")).isNull());
}

TAMRIVO_TEST_GUILESS_MAIN(TstSyncTwoDevicesPictures)
} // namespace tst_sync_two_devices_pictures
#include "tst_sync_two_devices_pictures.moc"
