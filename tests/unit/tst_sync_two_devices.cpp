#include "await_task.h"
#include "wait_for_task.h"
#include "invoice_fixtures.h"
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

namespace tst_sync_two_devices {
using namespace TwoCounters;
using namespace SyncRecords;

namespace {
DatabaseHelper &db() { return DatabaseHelper::instance(); }

// Dates arrive as the same instant in local time; other values as they were.
bool sameColumn(const QString &column, const QVariant &actual, const QVariant &expected)
{
    if (column.contains(QLatin1String("date"), Qt::CaseInsensitive) || column.endsWith(QLatin1String("At"))) {
        const std::optional<QDateTime> a = Dates::parseIso(actual.toString());
        const std::optional<QDateTime> e = Dates::parseIso(expected.toString());
        if (a && e)
            return *a == *e;
    }
    return InvoiceFixtures::sameValue(actual, expected);
}

ShopProfile storedProfile()
{
    return ShopProfile::fromMap(QJsonDocument::fromJson(AccountStorage::getProfileJson()->toUtf8()).object().toVariantMap());
}

void storeProfile(const ShopProfile &p)
{
    AccountStorage::setProfileJson(
        QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(p.toMap())).toJson(QJsonDocument::Compact)));
    SyncService::instance().markDirty(QStringLiteral("profile"));
}

// The cloud as the reachability check sees it.
class CloudProbe : public InternetProbe {
public:
    bool up = false;
    int asked = 0;
    QCoro::Task<bool> hasInternet() override
    {
        ++asked;
        co_return up;
    }
};

} // namespace


class TstSyncTwoDevices : public QObject {
    Q_OBJECT
private slots:
    void recordTravelsBothWays_data();
    void recordTravelsBothWays();
    void profileTravelsBothWays();
    void freshFolderOnTheSameMachineGetsEveryRecordBack();

    // Two counters, offline in between their syncs: nothing lost on either or in the cloud.
    void salesOnBothDevicesAddUp();
    void pulledBillSettlesStockWhereItIsChanged();
    void paymentAndCorrectionBothStay();
    void deleteThenLaterEditEndsDeleted();
    void untrackedItemStaysUntracked();
    void twoUsersOfOneComputerAreTwoDevices();
    void guestShopNeverReplacesTheAccounts_data();
    void guestShopNeverReplacesTheAccounts();
    void unsentChangesGoUpWhenTheCloudAnswersAgain();
    void numberUsedOnBothDevicesIsToldOnce_data();
    void numberUsedOnBothDevicesIsToldOnce();

    // Both counters edit the same records between syncs: one truth on both and in the cloud.
    void stockChangeReachesTheCloudOnce_data();
    void stockChangeReachesTheCloudOnce();
    void sameBillEditedOnBothDevices_data();
    void sameBillEditedOnBothDevices();
    void taxInvoiceAndEstimateMergeWhole_data();
    void taxInvoiceAndEstimateMergeWhole();
    void partPaymentsOnBothCountersAddUp();
    void paymentMergedWhileTheBillIsEditedStays();
    void pullKeepsStockWithTheBills();
    void randomEditsAndFaultsKeepOneTruth();

    // A long pull lets the user work between its slices; a sync with nothing new costs nothing.
    void saveBetweenPullSlicesKeepsBoth();
    void syncWithNothingNewWritesNothing();

    // Failed transfers and odd cloud documents never leave a record stuck.
    void lastRecordDeletedLeavesNothingWaiting_data();
    void lastRecordDeletedLeavesNothingWaiting();
    void oddCloudDocumentsCostOnlyThemselves();
    void pictureNotDownloadedIsNeverDeleted();
    void waitingPictureRevertsNothing();
    void pictureDeletesAreNotedWithTheRow();
    void pictureGoesUpOnlyWhenItsBytesChange_data();
    void pictureGoesUpOnlyWhenItsBytesChange();
    void shopLogoNotDownloadedIsNeverDeleted();
};

void TstSyncTwoDevices::recordTravelsBothWays_data()
{
    QTest::addColumn<QString>("entity");
    for (const char *entity : {"invoices", "business_invoices", "estimates", "transactions", "items", "customers"})
        QTest::newRow(entity) << QString::fromLatin1(entity);
}

// Made on A, it comes down to B with its image; B's edit (and new image) goes back to A;
// A's delete removes it from B.
void TstSyncTwoDevices::recordTravelsBothWays()
{
    QFETCH(QString, entity);
    const Kind kind = kindOf(entity);
    const bool pictured = !kind.pathColumn.isEmpty();
    TwoDevices devices;

    const QString key = addRecord(entity, QStringLiteral("Made on A"), "IMAGE-A");
    const QVariantMap madeOnA = *rowOf(kind, key);
    syncNow();
    devices.use(TwoDevices::B);
    syncNow();
    std::optional<QVariantMap> onB = rowOf(kind, key);
    QVERIFY(onB);
    QCOMPARE(onB->value(kind.labelColumn).toString(), QStringLiteral("Made on A"));
    QCOMPARE(onB->value(QStringLiteral("syncState")).toString(), QStringLiteral("synced"));
    for (const QString &column : madeOnA.keys()) {
        // Everything but the device's own bookkeeping and files arrives as it was written.
        if (column == kind.pathColumn || column == kind.urlColumn || column == QLatin1String("syncState")
            || column == QLatin1String("remoteId") || column == QLatin1String("trackStock"))
            continue;
        // A bill without a print format arrives with the default one.
        if (column == QLatin1String("printFormat") && madeOnA.value(column).isNull()) {
            QCOMPARE(onB->value(column).toString(), QStringLiteral("a4"));
            continue;
        }
        QVERIFY2(sameColumn(column, onB->value(column), madeOnA.value(column)), qPrintable(column));
    }
    if (pictured) {
        QCOMPARE(imageOf(kind, *onB), QByteArray("IMAGE-A"));
        QVERIFY(onB->value(kind.pathColumn).toString().startsWith(devices.root(TwoDevices::B)));
    }

    editRecord(kind, key, QStringLiteral("Edited on B"), "IMAGE-B");
    syncNow();
    devices.use(TwoDevices::A);
    syncNow();
    const std::optional<QVariantMap> onA = rowOf(kind, key);
    QCOMPARE(onA->value(kind.labelColumn).toString(), QStringLiteral("Edited on B"));
    QCOMPARE(onA->value(QStringLiteral("syncState")).toString(), QStringLiteral("synced"));
    if (pictured)
        QCOMPARE(imageOf(kind, *onA), QByteArray("IMAGE-B"));

    QVERIFY(SyncCopies::get(entity, key));
    deleteRecord(kind, key);
    syncNow();
    QVERIFY(!devices.cloudDocument(entity + QLatin1Char('/') + key));
    QVERIFY(!SyncCopies::get(entity, key)); // nothing kept of a deleted record
    devices.use(TwoDevices::B);
    QVERIFY(SyncCopies::get(entity, key));
    syncNow();
    QCOMPARE(rowOf(kind, key), std::nullopt);
    QVERIFY(!SyncCopies::get(entity, key));
}

void TstSyncTwoDevices::profileTravelsBothWays()
{
    TwoDevices devices;
    ShopProfile profile;
    profile.name = QStringLiteral("Ravi Stores");
    profile.address = QStringLiteral("FC Road");
    profile.phone = QStringLiteral("9123456780");
    profile.proprietor = QStringLiteral("Ravi");
    profile.upiId = QStringLiteral("ravi@upi");
    profile.localLogoPath = pickedImage(QStringLiteral("logo"), "LOGO-A");
    storeProfile(profile);
    AccountStorage::setDefaultPrintFormat(QStringLiteral("modern"));
    AccountStorage::setFavoriteBillTypes({QStringLiteral("School"), QStringLiteral("GST Bill")});
    syncNow();

    devices.use(TwoDevices::B);
    syncNow();
    ShopProfile onB = storedProfile();
    QCOMPARE(onB.name, QStringLiteral("Ravi Stores"));
    QCOMPARE(onB.upiId, std::optional<QString>(QStringLiteral("ravi@upi")));
    QCOMPARE(onB.localLogoPath, std::optional<QString>(AppPaths::documents() + QStringLiteral("/profile/logo.jpg")));
    QFile logo(*onB.localLogoPath);
    QVERIFY(logo.open(QIODevice::ReadOnly));
    QCOMPARE(logo.readAll(), QByteArray("LOGO-A"));
    QCOMPARE(AccountStorage::getDefaultPrintFormat(), std::optional<QString>(QStringLiteral("modern")));
    QCOMPARE(AccountStorage::getFavoriteBillTypes(), (QStringList{QStringLiteral("School"), QStringLiteral("GST Bill")}));

    onB.name = QStringLiteral("Ravi Super Stores");
    onB.upiId.reset();
    storeProfile(onB);
    AccountStorage::setFavoriteBillTypes({});
    syncNow();
    devices.use(TwoDevices::A);
    syncNow();
    const ShopProfile onA = storedProfile();
    QCOMPARE(onA.name, QStringLiteral("Ravi Super Stores"));
    QCOMPARE(onA.upiId, std::nullopt);
    QCOMPARE(onA.localLogoPath, profile.localLogoPath); // unchanged logo: A keeps its own file
    QCOMPARE(AccountStorage::getFavoriteBillTypes(), QStringList{});
}

// A reinstall that kept the user's preferences has the same device id as the folder that wrote the
// account's records: a document with no local copy comes down whoever wrote it last, unless
// this folder is deleting it.
void TstSyncTwoDevices::freshFolderOnTheSameMachineGetsEveryRecordBack()
{
    TwoDevices devices(QStringLiteral("asha@example.com"), true);
    const QStringList entities{QStringLiteral("invoices"), QStringLiteral("business_invoices"),
                               QStringLiteral("estimates"), QStringLiteral("transactions"),
                               QStringLiteral("items"), QStringLiteral("customers")};
    QMap<QString, QString> keys;
    for (const QString &entity : entities)
        keys.insert(entity, addRecord(entity, QStringLiteral("Made before the reinstall"), "IMAGE-A"));
    syncNow();

    devices.use(TwoDevices::B);
    // A delete this folder has not pushed yet is not undone by the pull.
    const QString deleting = addRecord(QStringLiteral("invoices"), QStringLiteral("Going"), {});
    syncNow();
    devices.use(TwoDevices::A);
    syncNow();
    devices.use(TwoDevices::B);
    SyncService::instance().queueDelete(QStringLiteral("invoices"), deleting);
    db().execute(QStringLiteral("DELETE FROM invoices WHERE remoteId = ?"), {deleting});
    awaitTask(SyncService::instance().fetchAllNow());
    for (const QString &entity : entities) {
        const std::optional<QVariantMap> row = rowOf(kindOf(entity), keys.value(entity));
        QVERIFY2(row, qPrintable(entity));
        QCOMPARE(row->value(kindOf(entity).labelColumn).toString(), QStringLiteral("Made before the reinstall"));
    }
    QCOMPARE(rowOf(kindOf(QStringLiteral("invoices")), deleting), std::nullopt);
}

// Stock 10 on both; A sells 2 and B sells 3 while apart: 5 everywhere.
void TstSyncTwoDevices::salesOnBothDevicesAddUp()
{
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Notebook"), 10);
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    QCOMPARE(stockOf(item), 10.0);

    devices.use(TwoDevices::A);
    sell(item, 2);
    QCOMPARE(stockOf(item), 8.0);
    devices.use(TwoDevices::B);
    sell(item, 3);
    QCOMPARE(stockOf(item), 7.0);

    syncInTurns(devices, {TwoDevices::A, TwoDevices::B, TwoDevices::A});
    QCOMPARE(stockOf(item), 5.0);
    QCOMPARE(cloudStock(devices, item), 5.0);
    devices.use(TwoDevices::B);
    QCOMPARE(stockOf(item), 5.0);
    QCOMPARE(db().rawQuery(QStringLiteral("SELECT id FROM invoices")).size(), 2);
}

// A's bill of 2 comes to B with its catalogue link: B's edit to 5 takes 3 more on B, A's
// later delete gives all 5 back on A; both devices and the cloud agree at every step.
void TstSyncTwoDevices::pulledBillSettlesStockWhereItIsChanged()
{
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Notebook"), 10);
    const QString bill = *sell(item, 2).remoteId;
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    QCOMPARE(stockOf(item), 8.0);
    QCOMPARE(billOnThisDevice(bill).items.value(0).itemId, std::optional<QString>(item));

    Invoice edited = billOnThisDevice(bill);
    edited.items[0].quantity = 5;
    resave(edited);
    QCOMPARE(stockOf(item), 5.0);
    syncInTurns(devices, {TwoDevices::B, TwoDevices::A});
    QCOMPARE(stockOf(item), 5.0);
    QCOMPARE(billOnThisDevice(bill).items.value(0).quantity, 5.0);
    QCOMPARE(billOnThisDevice(bill).items.value(0).itemId, std::optional<QString>(item));

    InvoiceProvider invoices;
    ItemProvider items;
    invoices.deleteInvoice(*billOnThisDevice(bill).id, &items);
    QCOMPARE(stockOf(item), 10.0);
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    QCOMPARE(stockOf(item), 10.0);
    QVERIFY(!db().getInvoiceByRemoteId(bill));
    QCOMPARE(cloudStock(devices, item), 10.0);
}

// A records the full payment while B corrects the phone number of the same bill.
void TstSyncTwoDevices::paymentAndCorrectionBothStay()
{
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Notebook"), 10);
    const QString bill = *sell(item, 2).remoteId; // 100, pending
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});

    devices.use(TwoDevices::A);
    Invoice paid = billOnThisDevice(bill);
    paid.status = QStringLiteral("Paid");
    paid.paidAmount = 100;
    paid.dueAmount = 0;
    paid.paymentMode = QStringLiteral("Cash");
    resave(paid);
    devices.use(TwoDevices::B);
    Invoice corrected = billOnThisDevice(bill);
    corrected.clientPhone = QStringLiteral("9811122233");
    resave(corrected);

    syncInTurns(devices, {TwoDevices::A, TwoDevices::B, TwoDevices::A});
    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
        devices.use(d);
        const Invoice onDevice = billOnThisDevice(bill);
        QCOMPARE(onDevice.status, QStringLiteral("Paid"));
        QCOMPARE(onDevice.paidAmount, std::optional<double>(100));
        QCOMPARE(onDevice.dueAmount, std::optional<double>(0));
        QCOMPARE(onDevice.paymentMode, std::optional<QString>(QStringLiteral("Cash")));
        QCOMPARE(onDevice.clientPhone, QStringLiteral("9811122233"));
        QCOMPARE(onDevice.syncState, QStringLiteral("synced"));
        QCOMPARE(stockOf(item), 8.0); // neither change moved stock
    }
    const QVariantMap cloud = *devices.cloudDocument(QStringLiteral("invoices/") + bill);
    QCOMPARE(cloud.value(QStringLiteral("status")).toString(), QStringLiteral("Paid"));
    QCOMPARE(cloud.value(QStringLiteral("paidAmount")).toDouble(), 100.0);
    QCOMPARE(cloud.value(QStringLiteral("clientPhone")).toString(), QStringLiteral("9811122233"));
}

// A deletes a bill of 2 (stock back to 10); B, not yet knowing, edits it to 5 afterwards. The
// delete holds on both devices, B is told its change was not kept, and the stock matches the
// bills that remain: none.
void TstSyncTwoDevices::deleteThenLaterEditEndsDeleted()
{
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Notebook"), 10);
    const QString bill = *sell(item, 2).remoteId;
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});

    devices.use(TwoDevices::A);
    {
        InvoiceProvider invoices;
        ItemProvider items;
        invoices.deleteInvoice(*billOnThisDevice(bill).id, &items);
    }
    QCOMPARE(stockOf(item), 10.0);
    devices.use(TwoDevices::B);
    Invoice edited = billOnThisDevice(bill);
    edited.items[0].quantity = 5;
    resave(edited);
    QCOMPARE(stockOf(item), 5.0);

    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    // B is told which record lost its change.
    QCOMPARE(SyncService::instance().changeNotices(),
             QStringList{QStringLiteral("Bill 001 was deleted on another counter; your change of line 1 (2 -> 5) went with it")});
    syncInTurns(devices, {TwoDevices::A});
    QVERIFY(!db().getInvoiceByRemoteId(bill));
    QCOMPARE(stockOf(item), 10.0);
    QVERIFY(!devices.cloudDocument(QStringLiteral("invoices/") + bill));
    QCOMPARE(cloudStock(devices, item), 10.0);
    devices.use(TwoDevices::B);
    QVERIFY(!db().getInvoiceByRemoteId(bill));
    QCOMPARE(stockOf(item), 10.0);
}

// A fee with no stock stays untracked on the other device: a sale there moves nothing.
void TstSyncTwoDevices::untrackedItemStaysUntracked()
{
    TwoDevices devices;
    setOnline(false);
    const QString fee = newStockedItem(QStringLiteral("Admission fee"), 0, false);
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    QCOMPARE(db().getItem(fee)->value(QStringLiteral("trackStock")).toInt(), 0);
    QCOMPARE(devices.cloudDocument(QStringLiteral("items/") + fee)->value(QStringLiteral("trackStock")), QVariant(false));
    sell(fee, 1);
    QCOMPARE(stockOf(fee), 0.0);
    syncInTurns(devices, {TwoDevices::B, TwoDevices::A});
    QCOMPARE(db().getItem(fee)->value(QStringLiteral("trackStock")).toInt(), 0);
    QCOMPARE(stockOf(fee), 0.0);
}

// Two OS users of one computer make their own ids: each pulls the other's edits.
void TstSyncTwoDevices::twoUsersOfOneComputerAreTwoDevices()
{
    TwoDevices devices;
    setOnline(false);
    QStringList ids;
    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
        devices.use(d);
        Preferences::instance().remove(DeviceUtils::idKey());
        ids << DeviceUtils::getUniqueId();
    }
    QVERIFY(ids.at(0) != ids.at(1));

    devices.use(TwoDevices::A);
    const QString key = addRecord(QStringLiteral("customers"), QStringLiteral("Made by the first user"), "FACE");
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    QCOMPARE(rowOf(kindOf(QStringLiteral("customers")), key)->value(QStringLiteral("name")).toString(),
             QStringLiteral("Made by the first user"));
    editRecord(kindOf(QStringLiteral("customers")), key, QStringLiteral("Edited by the second user"), "FACE-2");
    syncInTurns(devices, {TwoDevices::B, TwoDevices::A});
    QCOMPARE(rowOf(kindOf(QStringLiteral("customers")), key)->value(QStringLiteral("name")).toString(),
             QStringLiteral("Edited by the second user"));
    QCOMPARE(devices.cloudDocument(QStringLiteral("customers/") + key)->value(QStringLiteral("lastUpdatedBy")).toString(),
             ids.at(1));
}

void TstSyncTwoDevices::guestShopNeverReplacesTheAccounts_data()
{
    QTest::addColumn<bool>("accountHasProfile");
    QTest::newRow("account with a profile") << true;
    QTest::newRow("account without one") << false;
}

// B worked as a guest, then signs in to the account A keeps: the guest's shop, favourites
// and layout go up only when the account has no profile of its own.
void TstSyncTwoDevices::guestShopNeverReplacesTheAccounts()
{
    QFETCH(bool, accountHasProfile);
    TwoDevices devices;
    setOnline(false);
    ShopProfile account;
    account.name = QStringLiteral("Ravi General Stores, Shivaji Nagar Branch");
    account.address = QStringLiteral("14 FC Road, Pune 411004");
    account.phone = QStringLiteral("9123456780");
    account.proprietor = QStringLiteral("Ravi Deshpande");
    if (accountHasProfile) {
        storeProfile(account);
        AccountStorage::setFavoriteBillTypes({QStringLiteral("GST Bill")});
        AccountStorage::setDefaultPrintFormat(QStringLiteral("modern"));
        syncOffline();
    }

    devices.use(TwoDevices::B);
    ShopProfile guest;
    guest.name = QStringLiteral("Guest Shop");
    guest.address = QStringLiteral("Somewhere");
    guest.phone = QStringLiteral("9000000000");
    guest.proprietor = QStringLiteral("Guest Owner");
    // What the sign-in carries over from the guest's folder.
    AccountStorage::setProfileJson(
        QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(guest.toMap())).toJson(QJsonDocument::Compact)));
    AccountStorage::setFavoriteBillTypes({QStringLiteral("School")});
    AccountStorage::setDefaultPrintFormat(QStringLiteral("classic"));
    SyncService::instance().adoptGuestChanges(
        {AccountStorage::kProfileFile, AccountStorage::kFavoriteBillTypesFile, AccountStorage::kDefaultPrintFormatFile});
    syncOffline();

    const ShopProfile &expected = accountHasProfile ? account : guest;
    QCOMPARE(storedProfile().name, expected.name);
    QCOMPARE(AccountStorage::getFavoriteBillTypes(),
             QStringList{accountHasProfile ? QStringLiteral("GST Bill") : QStringLiteral("School")});
    QCOMPARE(AccountStorage::getDefaultPrintFormat(),
             std::optional<QString>(accountHasProfile ? QStringLiteral("modern") : QStringLiteral("classic")));
    QCOMPARE(devices.cloudDocument(QStringLiteral("profile/shop"))->value(QStringLiteral("name")).toString(), expected.name);
    devices.use(TwoDevices::A);
    syncOffline();
    QCOMPARE(storedProfile().name, expected.name);
    QCOMPARE(storedProfile().proprietor, expected.proprietor);
}

// With the cloud down, a customer and a khata entry wait; once it answers again they go up
// without anyone pressing "Sync Now", and the offline state ends.
void TstSyncTwoDevices::unsentChangesGoUpWhenTheCloudAnswersAgain()
{
    TwoDevices devices;
    auto owned = std::make_unique<CloudProbe>();
    CloudProbe &probe = *owned;
    InternetProbe::setInstance(std::move(owned));
    SyncService::setRetryDelays(std::chrono::milliseconds(20), std::chrono::milliseconds(200));
    auto restore = qScopeGuard([] {
        SyncService::setRetryDelays(std::chrono::seconds(5), std::chrono::minutes(5));
        InternetProbe::setInstance(nullptr);
    });
    SyncService &sync = SyncService::instance();
    QSignalSpy answered(&sync, &SyncService::cloudAnswered);
    QSignalSpy unreachable(&sync, &SyncService::cloudUnreachable);
    QSignalSpy keptHere(&sync, &SyncService::savedOffline);

    const CloudConfig up = CloudConfig::current();
    CloudConfig down = up;
    down.firestoreBase.setPort(CloudFixture::freePort());
    CloudConfig::setCurrent(down);
    const QString customer = addRecord(QStringLiteral("customers"), QStringLiteral("Walk-in Ramesh"), "FACE");
    const QString entry = addRecord(QStringLiteral("transactions"), QStringLiteral("Walk-in Ramesh"), {});
    sync.syncIfOnline(); // as the holders do after a save: the cloud does not answer
    QTRY_COMPARE_WITH_TIMEOUT(keptHere.size(), 1, 30000);
    QVERIFY(sync.isRetryScheduled());
    QTRY_VERIFY_WITH_TIMEOUT(probe.asked >= 2, 30000); // checked again and again, nothing sent
    QVERIFY(sync.isDirty(QStringLiteral("customers")));
    // The sync and each check that got no answer said so (an offline banner shows).
    QVERIFY(unreachable.size() >= 3);

    CloudConfig::setCurrent(up);
    probe.up = true;
    QTRY_VERIFY_WITH_TIMEOUT(!sync.isDirty(QStringLiteral("customers")) && !sync.isDirty(QStringLiteral("transactions")),
                             30000);
    QTRY_COMPARE_WITH_TIMEOUT(answered.size(), 1, 30000);
    const qsizetype told = unreachable.size();
    QVERIFY(devices.cloudDocument(QStringLiteral("customers/") + customer));
    QVERIFY(devices.cloudDocument(QStringLiteral("transactions/") + entry));
    QVERIFY(!sync.isRetryScheduled());

    // Offline, a save says at once that it stays on this device.
    setOnline(false);
    sync.syncIfOnline();
    QCOMPARE(keptHere.size(), 2);
    QCOMPARE(unreachable.size(), told);
}

namespace {
// The next number of the series as its form offers it on the current device.
QString nextNumber(const QString &entity)
{
    if (entity == QLatin1String("estimates"))
        return EstimateProvider().generateEstimateNumber();
    if (entity == QLatin1String("business_invoices")) {
        QStringList numbers;
        for (const InvoiceTemplate &t : db().getAllBusinessInvoices())
            numbers << t.invoiceNo;
        return BusinessInvoiceMath::nextInvoiceNumber(numbers);
    }
    return InvoiceProvider().generateInvoiceNumber();
}

// A record of the series under the next number, saved through its holder; its cloud id.
QString numberedRecord(const QString &entity, const QString &client, const QString &kind = QStringLiteral("TAX INVOICE"))
{
    const QString number = nextNumber(entity);
    if (entity == QLatin1String("estimates")) {
        EstimateProvider estimates;
        Estimate e;
        e.estimateNumber = number;
        e.date = QDateTime(QDate(2025, 3, 1), QTime(10, 0));
        e.expiryDate = e.date.addDays(30);
        e.clientName = client;
        e.status = QStringLiteral("Draft");
        e.total = 100;
        const qint64 id = estimates.addEstimate(e);
        return *db().getEstimate(id)->remoteId;
    }
    if (entity == QLatin1String("business_invoices")) {
        InvoiceTemplate t;
        t.businessName = QStringLiteral("Ravi Stores");
        t.invoiceType = kind;
        t.invoiceNo = number;
        t.date = QStringLiteral("01/03/2025");
        t.customerName = client;
        t.grandTotal = QStringLiteral("1180.00");
        BusinessInvoiceProvider taxInvoices;
        InvoiceProvider history;
        ItemProvider items;
        return *taxInvoices.saveInvoice(t, &items, &history).remoteId;
    }
    Invoice bill = InvoiceFixtures::invoice(number, 1);
    bill.id.reset();
    bill.clientName = client;
    InvoiceProvider invoices;
    ItemProvider items;
    return *invoices.saveBill(bill, &items).remoteId;
}

QStringList numbersOnThisDevice(const QString &entity)
{
    QStringList out;
    if (entity == QLatin1String("business_invoices")) {
        out = db().getBusinessInvoiceNumbers();
    } else {
        const QString sql = entity == QLatin1String("estimates")
                                ? QStringLiteral("SELECT estimateNumber AS n FROM estimates")
                                : QStringLiteral("SELECT invoiceNumber AS n FROM invoices WHERE billType IS NOT 'TAX INVOICE'");
        for (const QVariantMap &row : db().rawQuery(sql))
            out << row.value(QStringLiteral("n")).toString();
    }
    out.sort();
    return out;
}
} // namespace

void TstSyncTwoDevices::numberUsedOnBothDevicesIsToldOnce_data()
{
    QTest::addColumn<QString>("entity");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("told");
    QTest::addColumn<QString>("kind"); // of the GST documents
    QTest::newRow("bills") << QStringLiteral("invoices") << QStringLiteral("001") << QStringLiteral("002")
                           << QStringLiteral("More than one bill has the number 001") << QString();
    QTest::newRow("estimates") << QStringLiteral("estimates") << QStringLiteral("EST-1") << QStringLiteral("EST-2")
                               << QStringLiteral("More than one estimate has the number EST-1") << QString();
    QTest::newRow("tax invoices") << QStringLiteral("business_invoices") << QStringLiteral("001")
                                  << QStringLiteral("002")
                                  << QStringLiteral("More than one Tax Invoice has the number 001")
                                  << QStringLiteral("TAX INVOICE");
    QTest::newRow("cash memos") << QStringLiteral("business_invoices") << QStringLiteral("001")
                                << QStringLiteral("002") << QStringLiteral("More than one Cash Memo has the number 001")
                                << QStringLiteral("CASH MEMO");
}

// Both counters, offline, give their first record the same number. Each device is told once,
// by the sync that brings the other's record; both records keep their number everywhere, both
// are marked, and the next number on either device is past it.
void TstSyncTwoDevices::numberUsedOnBothDevicesIsToldOnce()
{
    QFETCH(QString, entity);
    QFETCH(QString, first);
    QFETCH(QString, next);
    QFETCH(QString, told);
    QFETCH(QString, kind);
    TwoDevices devices;
    setOnline(false);
    SyncService &sync = SyncService::instance();
    QSignalSpy notices(&sync, &SyncService::notices);
    const QString onA = numberedRecord(entity, QStringLiteral("Counter A customer"), kind);
    devices.use(TwoDevices::B);
    const QString onB = numberedRecord(entity, QStringLiteral("Counter B customer"), kind);
    QCOMPARE(numbersOnThisDevice(entity), QStringList{first});

    syncInTurns(devices, {TwoDevices::A});
    QCOMPARE(sync.numberClashes(), QStringList());
    syncInTurns(devices, {TwoDevices::B});
    QCOMPARE(sync.numberClashes(), QStringList{told});
    syncInTurns(devices, {TwoDevices::A});
    QCOMPARE(sync.numberClashes(), QStringList{told});
    QCOMPARE(notices.size(), 2);
    QCOMPARE(notices.at(0).at(0).toStringList(), QStringList{told});
    QCOMPARE(notices.at(1).at(0).toStringList(), QStringList{told});
    // Said once: later syncs of either device bring nothing new.
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    QCOMPARE(sync.numberClashes(), QStringList());
    QCOMPARE(notices.size(), 2);

    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
        devices.use(d);
        QCOMPARE(numbersOnThisDevice(entity), (QStringList{first, first}));
        QCOMPARE(NumberClashes::numbers(entity), QSet<QString>{first});
        QCOMPARE(nextNumber(entity), next);
    }
    const QString numberField = entity == QLatin1String("estimates") ? QStringLiteral("estimateNumber")
        : entity == QLatin1String("business_invoices")             ? QStringLiteral("invoiceNo")
                                                                    : QStringLiteral("invoiceNumber");
    for (const QString &key : {onA, onB})
        QCOMPARE(devices.cloudDocument(entity + QLatin1Char('/') + key)->value(numberField).toString(), first);
    // Each device keeps that it has told it: records pulled again (a later sign-in, a reinstall
    // keeping the device's settings) do not tell it again.
    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
        devices.use(d);
        QVERIFY(!NumberClashes::firstTelling(told));
    }
}


// ---- Both counters editing the same records --------------------------------------------------


void TstSyncTwoDevices::stockChangeReachesTheCloudOnce_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("entity");
    QTest::newRow("killed after the cloud took the stock") << int(WriteFault::Killed) << QStringLiteral("items");
    QTest::newRow("answer to the stock lost") << int(WriteFault::AnswerLost) << QStringLiteral("items");
    QTest::newRow("killed after the cloud took the bill") << int(WriteFault::Killed) << QStringLiteral("invoices");
    QTest::newRow("answer to the bill lost") << int(WriteFault::AnswerLost) << QStringLiteral("invoices");
}

// A sells 7 of 1,000,000; its push is cut between the cloud taking a write and A noting it.
// The syncs after it count the sale once: 999,993 on A, on B and in the cloud.
void TstSyncTwoDevices::stockChangeReachesTheCloudOnce()
{
    QFETCH(int, fault);
    QFETCH(QString, entity);
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});

    devices.use(TwoDevices::A);
    sellLines({{item, 7, 120}});
    QCOMPARE(stockOf(item), kOpening - 7);
    const auto armed = std::make_shared<WriteFault>(WriteFault{WriteFault::Kind(fault), entity});
    arm(devices, armed);
    setOnline(true);
    awaitTask(SyncService::instance().syncNow());
    setOnline(false);
    disarm(devices);
    QVERIFY(armed->fired);

    syncInTurns(devices, {TwoDevices::A, TwoDevices::B, TwoDevices::A});
    QCOMPARE(cloudStock(devices, item), kOpening - 7); // 1,000,000 - 7
    const QString broken = oneTruthBroken(devices, {item});
    QVERIFY2(broken.isEmpty(), qPrintable(broken));
    QCOMPARE(stockOf(item), kOpening - 7);
}

void TstSyncTwoDevices::sameBillEditedOnBothDevices_data()
{
    QTest::addColumn<bool>("replaceLines");
    // A bill of 2; A makes it 5 and B 4 while apart.
    QTest::newRow("quantities on both") << false;
    // 2 x 10 + 3 x 10 (total 50): A leaves one line 1 x 10 (total 10) with a note, B swaps the lines.
    QTest::newRow("lines replaced and swapped") << true;
}

// Both counters edit the same bill while apart, then sync A, B, A: the bill is one device's
// version as a whole, its figures match its lines, and stock = 1,000,000 - what the bills take,
// on A, on B and in the cloud.
void TstSyncTwoDevices::sameBillEditedOnBothDevices()
{
    QFETCH(bool, replaceLines);
    TwoDevices devices;
    setOnline(false);
    const QString tumbler = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    const QString plate = newStockedItem(QStringLiteral("Brass Plate 10 inch"), kOpening);
    const QString bill = replaceLines ? *sellLines({{tumbler, 2, 10}, {plate, 3, 10}}).remoteId
                                      : *sellLines({{tumbler, 2, 50}}).remoteId;
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});

    devices.use(TwoDevices::A);
    if (replaceLines)
        editLines(bill, {{tumbler, 1, 10}}, QStringLiteral("Only one tumbler taken"));
    else
        editLines(bill, {{tumbler, 5, 50}}, QStringLiteral("Thank you"));
    const QString versionA = billText(localBillDocuments().first());
    devices.use(TwoDevices::B);
    if (replaceLines)
        editLines(bill, {{plate, 3, 10}, {tumbler, 2, 10}}, QStringLiteral("Thank you"));
    else
        editLines(bill, {{tumbler, 4, 50}}, QStringLiteral("Thank you"));
    const QString versionB = billText(localBillDocuments().first());

    syncInTurns(devices, {TwoDevices::A, TwoDevices::B, TwoDevices::A});
    const QString broken = oneTruthBroken(devices, {tumbler, plate});
    QVERIFY2(broken.isEmpty(), qPrintable(broken));
    const QString merged = billText(*devices.cloudDocument(QStringLiteral("invoices/") + bill));
    QVERIFY2(merged == versionA || merged == versionB, qPrintable(merged));
}

void TstSyncTwoDevices::taxInvoiceAndEstimateMergeWhole_data()
{
    QTest::addColumn<QString>("entity");
    QTest::newRow("tax invoice") << QStringLiteral("business_invoices");
    QTest::newRow("estimate") << QStringLiteral("estimates");
}

// Lines 2 x 10 + 3 x 10 (total 50): A leaves one line 1 x 10 (total 10) with new terms or notes,
// B swaps the two lines. After A, B, A the record is one device's version whole, on both
// devices and in the cloud: lines, total and notes together.
void TstSyncTwoDevices::taxInvoiceAndEstimateMergeWhole()
{
    QFETCH(QString, entity);
    const bool taxInvoice = entity == QLatin1String("business_invoices");
    TwoDevices devices;
    setOnline(false);
    const QString key = addRecord(entity, QStringLiteral("Sunita Deshpande"), "LOGO");
    struct L {
        const char *name;
        int quantity;
    };
    // Stores the lines (10 each) with their total and the note, unpushed.
    const auto store = [&](const QList<L> &lines, const QString &note) {
        if (taxInvoice) {
            InvoiceTemplate r = *db().getBusinessInvoiceByRemoteId(key);
            r.items.clear();
            for (const L &l : lines) {
                invoice_template::InvoiceItem line;
                line.sno = QString::number(r.items.size() + 1);
                line.description = QString::fromLatin1(l.name);
                line.quantity = QString::number(l.quantity);
                line.rate = QStringLiteral("10");
                line.total = QString::number(l.quantity * 10);
                r.items.append(line);
            }
            r.grandTotal = r.totalAmount = QString::number(std::accumulate(lines.begin(), lines.end(), 0,
                                                                           [](int t, const L &l) { return t + l.quantity * 10; }));
            r.terms = note;
            r.syncState = QStringLiteral("updated");
            db().updateBusinessInvoice(r);
        } else {
            Estimate r = *db().getEstimateByRemoteId(key);
            r.items.clear();
            double sum = 0;
            for (const L &l : lines) {
                EstimateItem line;
                line.description = QString::fromLatin1(l.name);
                line.quantity = l.quantity;
                line.unitPrice = 10;
                line.total = l.quantity * 10;
                r.items.append(line);
                sum += line.total;
            }
            r.subtotal = r.total = sum;
            r.notes = note;
            r.syncState = QStringLiteral("updated");
            db().updateEstimate(r);
        }
        SyncService::instance().markDirty(entity);
    };
    // "2x10 3x10 = 50 / Thank you": the lines, total and note as the cloud holds them.
    const auto shape = [&](const QVariantMap &doc) {
        QStringList lines;
        for (const QVariant &v : doc.value(QStringLiteral("items")).toList()) {
            const QVariantMap l = v.toMap();
            lines << l.value(QStringLiteral("description")).toString() + QLatin1Char('x')
                         + l.value(QStringLiteral("quantity")).toString();
        }
        const QString total = doc.value(taxInvoice ? QStringLiteral("grandTotal") : QStringLiteral("total")).toString();
        const QString note = doc.value(taxInvoice ? QStringLiteral("terms") : QStringLiteral("notes")).toString();
        return lines.join(QLatin1Char(' ')) + QStringLiteral(" = ") + total + QStringLiteral(" / ") + note;
    };
    store({{"Cement", 2}, {"Sand", 3}}, QStringLiteral("Thank you"));
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    devices.use(TwoDevices::A);
    store({{"Cement", 1}}, QStringLiteral("Only the cement"));
    devices.use(TwoDevices::B);
    store({{"Sand", 3}, {"Cement", 2}}, QStringLiteral("Thank you"));

    syncInTurns(devices, {TwoDevices::A, TwoDevices::B, TwoDevices::A});
    const QString inCloud = shape(*devices.cloudDocument(entity + QLatin1Char('/') + key));
    QVERIFY2(inCloud == QStringLiteral("Cementx1 = 10 / Only the cement")
                 || inCloud == QStringLiteral("Sandx3 Cementx2 = 50 / Thank you"),
             qPrintable(inCloud));
    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
        devices.use(d);
        const QVariantMap doc = taxInvoice ? RecordCodec<InvoiceTemplate>::toDocument(*db().getBusinessInvoiceByRemoteId(key))
                                           : RecordCodec<Estimate>::toDocument(*db().getEstimateByRemoteId(key));
        QCOMPARE(shape(doc), inCloud);
    }
}

namespace {
// A bill of 2 x 50 synced to both counters, then paid 30 on A and 50 on B while apart.
std::pair<QString, QString> billPaidOnBothCounters(TwoDevices &devices)
{
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    const QString bill = *sellLines({{item, 2, 50}}).remoteId;
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    devices.use(TwoDevices::A);
    pay(bill, 30);
    devices.use(TwoDevices::B);
    pay(bill, 50);
    return {item, bill};
}
} // namespace

// A bill of 100: A records 30 received, B 50, while apart. Both payments stay: paid 80
// (30 + 50), due 20 (100 - 80), on both devices and in the cloud.
void TstSyncTwoDevices::partPaymentsOnBothCountersAddUp()
{
    TwoDevices devices;
    const auto [paidItem, paidBill] = billPaidOnBothCounters(devices);
    const QString item = paidItem, bill = paidBill;

    syncInTurns(devices, {TwoDevices::A, TwoDevices::B, TwoDevices::A});
    const QString expected = QStringLiteral("2x50 | total 100 | paid 80 due 20 Pending | Thank you");
    QCOMPARE(billText(*devices.cloudDocument(QStringLiteral("invoices/") + bill)), expected);
    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
        devices.use(d);
        QCOMPARE(billText(localBillDocuments().first()), expected);
        QCOMPARE(billOnThisDevice(bill).syncState, QStringLiteral("synced"));
    }
    const QString broken = oneTruthBroken(devices, {item});
    QVERIFY2(broken.isEmpty(), qPrintable(broken));
}

// A records 30 received while B records 50 and syncs; A's push merges B's payment in (80), and
// while that write is out A edits the bill's phone. The edit goes up next, and both payments
// stay: paid 80, due 20 (100 - 30 - 50), on both devices and in the cloud.
void TstSyncTwoDevices::paymentMergedWhileTheBillIsEditedStays()
{
    TwoDevices devices;
    const auto [paidItem, paidBill] = billPaidOnBothCounters(devices);
    const QString item = paidItem, bill = paidBill;
    syncOffline();

    devices.use(TwoDevices::A);
    setOnline(true);
    // The merged write (the second write of the bill) is held until A has edited the bill.
    int billWrites = 0;
    devices.cloud().setHold([&billWrites, bill](const DevRequest &r) {
        return r.path.endsWith(QLatin1String(":batchWrite")) && r.body.contains(bill.toUtf8()) && ++billWrites == 2;
    });
    QCoro::Task<SyncOutcome> sync = SyncService::instance().syncNow();
    QTRY_COMPARE_WITH_TIMEOUT(devices.cloud().heldCount(), 1, 30000);
    Invoice edited = billOnThisDevice(bill);
    edited.clientPhone = QStringLiteral("9811122233");
    resave(edited);
    devices.cloud().setHold(nullptr);
    devices.cloud().releaseHeld();
    QCOMPARE(waitForTask(sync), SyncOutcome::Completed);
    setOnline(false);

    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    const QString expected = QStringLiteral("2x50 | total 100 | paid 80 due 20 Pending | Thank you");
    QCOMPARE(billText(*devices.cloudDocument(QStringLiteral("invoices/") + bill)), expected);
    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
        devices.use(d);
        QCOMPARE(billText(localBillDocuments().first()), expected);
        QCOMPARE(billOnThisDevice(bill).clientPhone, QStringLiteral("9811122233"));
    }
    const QString broken = oneTruthBroken(devices, {item});
    QVERIFY2(broken.isEmpty(), qPrintable(broken));
}

// A holds an unpushed sale of 7 when it pulls B's sale of 3: its stock shows both at once
// (1,000,000 - 10), as its bills do, and the push after it sends only A's 7.
void TstSyncTwoDevices::pullKeepsStockWithTheBills()
{
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    devices.use(TwoDevices::A);
    sellLines({{item, 7, 120}}, QStringLiteral("A-1"));
    devices.use(TwoDevices::B);
    sellLines({{item, 3, 120}}, QStringLiteral("B-1"));
    syncOffline();

    devices.use(TwoDevices::A);
    setOnline(true);
    awaitTask(SyncService::instance().fetchAllNow());
    setOnline(false);
    QCOMPARE(db().getAllInvoices().size(), 2);
    QCOMPARE(stockOf(item), kOpening - 10); // 1,000,000 - 7 - 3

    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    const QString broken = oneTruthBroken(devices, {item});
    QVERIFY2(broken.isEmpty(), qPrintable(broken));
    QCOMPARE(cloudStock(devices, item), kOpening - 10);
}

// Trials of both counters editing the same two bills and paying on them between syncs, with
// syncs killed after the cloud took a write or losing its answer. Once both have synced
// without faults, each trial ends with one truth and every payment kept. TAMRIVO_SYNC_TRIALS
// sets the number of trials and TAMRIVO_SYNC_SEED repeats a failed run.
void TstSyncTwoDevices::randomEditsAndFaultsKeepOneTruth()
{
    const int trials = qEnvironmentVariableIsSet("TAMRIVO_SYNC_TRIALS") ? qEnvironmentVariableIntValue("TAMRIVO_SYNC_TRIALS") : 40;
    const quint32 seed = qEnvironmentVariableIsSet("TAMRIVO_SYNC_SEED") ? quint32(qEnvironmentVariableIntValue("TAMRIVO_SYNC_SEED"))
                                                                        : QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    for (int trial = 0; trial < trials; ++trial) {
        TwoDevices devices;
        setOnline(false);
        const QString tumbler = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
        const QString plate = newStockedItem(QStringLiteral("Brass Plate 10 inch"), kOpening);
        const QStringList bills{*sellLines({{tumbler, 2, 50}, {plate, 1, 80}}, QStringLiteral("001")).remoteId,
                                *sellLines({{plate, 4, 80}}, QStringLiteral("002")).remoteId};
        syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
        QMap<QString, double> paid;
        QStringList steps;
        for (int step = 0; step < 12; ++step) {
            const TwoDevices::Device d = random.bounded(2) ? TwoDevices::B : TwoDevices::A;
            devices.use(d);
            const QString bill = bills.at(random.bounded(2));
            const QString who = d == TwoDevices::A ? QStringLiteral("A") : QStringLiteral("B");
            switch (random.bounded(4)) {
            case 0: {
                const double q1 = 1 + random.bounded(9);
                const double q2 = random.bounded(4);
                QList<Line> lines{{tumbler, q1, 50}};
                if (q2 > 0)
                    lines.append({plate, q2, 80});
                editLines(bill, lines, who + QStringLiteral(" edit %1").arg(step));
                steps << QStringLiteral("%1 edits %2 to %3+%4").arg(who, bill.left(4)).arg(q1).arg(q2);
                break;
            }
            case 1:
                pay(bill, 10);
                paid[bill] += 10;
                steps << QStringLiteral("%1 pays 10 on %2").arg(who, bill.left(4));
                break;
            default: {
                const auto fault = std::make_shared<WriteFault>();
                const int f = random.bounded(4);
                if (f > 0) {
                    fault->kind = f == 1 ? WriteFault::AnswerLost : WriteFault::Killed;
                    fault->entity = random.bounded(2) ? QStringLiteral("items") : QStringLiteral("invoices");
                }
                arm(devices, fault);
                setOnline(true);
                awaitTask(SyncService::instance().syncNow());
                setOnline(false);
                disarm(devices);
                steps << QStringLiteral("%1 syncs (fault %2 %3%4)").arg(who).arg(f).arg(fault->entity,
                                                                                  fault->fired ? QStringLiteral(" fired") : QString());
                break;
            }
            }
        }
        syncInTurns(devices, {TwoDevices::A, TwoDevices::B, TwoDevices::A, TwoDevices::B});
        QString broken = oneTruthBroken(devices, {tumbler, plate});
        for (const QString &bill : bills) {
            // Every payment made on either counter is kept (each pays 10 at a time).
            const double inCloud = devices.cloudDocument(QStringLiteral("invoices/") + bill)->value(QStringLiteral("paidAmount")).toDouble();
            if (broken.isEmpty() && inCloud != paid.value(bill))
                broken = QStringLiteral("paid %1 in the cloud, %2 recorded").arg(inCloud).arg(paid.value(bill));
        }
        QVERIFY2(broken.isEmpty(), qPrintable(QStringLiteral("seed %1, trial %2: %3\n%4")
                                                  .arg(seed).arg(trial).arg(broken, steps.join(QLatin1Char('\n')))));
    }
}

namespace {
// Every row of every table of the current device's database (the search index's own tables
// too), and the shop files, as text.
QString everythingStored()
{
    QStringList out;
    const QList<QVariantMap> tables =
        db().rawQuery(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
    for (const QVariantMap &table : tables) {
        const QString name = table.value(QStringLiteral("name")).toString();
        out << QStringLiteral("== ") + name;
        db().forEachRow(QStringLiteral("SELECT * FROM \"%1\"").arg(name), {}, [&out](const QSqlQuery &q) {
            QStringList cells;
            for (int c = 0; c < q.record().count(); ++c) {
                const QVariant v = q.value(c);
                cells << QString::fromLatin1(v.metaType().name()) + QLatin1Char(':')
                             + (v.typeId() == QMetaType::QByteArray ? QString::fromLatin1(v.toByteArray().toHex())
                                                                    : v.toString());
            }
            out << cells.join(QLatin1Char('|'));
        });
    }
    out << AccountStorage::getProfileJson().value_or(QStringLiteral("no profile"))
        << AccountStorage::getDefaultPrintFormat().value_or(QStringLiteral("no format"))
        << AccountStorage::getFavoriteBillTypes().join(QLatin1Char(','));
    return out.join(QLatin1Char('\n'));
}

// Rows this device's database connection has written since it opened.
qint64 rowsWritten()
{
    return db().rawQuery(QStringLiteral("SELECT total_changes() AS n")).first().value(QStringLiteral("n")).toLongLong();
}
} // namespace

// B holds the grocery GST bill (ten lines at 5, 12 and 18 %, 5 % off, 16,390.55 with 5,000
// paid) and an older bill. A takes 1,000 more on the first, 100 on the older one, and makes 30
// later bills; B pulls them five at a time and, between two slices, before those two bills'
// own slice, its user makes the GST bill 3 bags of rice, saves a new bill and deletes the older
// one. Both sides stay: B's pull brings the 30 bills around the user's work, the deleted bill
// does not come back, and the next syncs leave B's lines with both payments on both counters
// and in the cloud.
void TstSyncTwoDevices::saveBetweenPullSlicesKeepsBoth()
{
    TwoDevices devices;
    setOnline(false);
    const ShopProfile shop = GstBillFixture::fullShop(devices.root(TwoDevices::A));
    InvoiceTotals::Terms terms;
    terms.discountType = QStringLiteral("percentage");
    terms.discountValue = QStringLiteral("5");
    const Invoice grocery = [&] {
        InvoiceProvider invoices;
        ItemProvider items;
        return invoices.saveBill(GstBillFixture::groceryBill(shop, GstBillFixture::sameState()), &items);
    }();
    const QString bill = *grocery.remoteId;
    const QString older = [&] {
        Invoice earlier = InvoiceFixtures::invoice(QStringLiteral("GST/24-25/0101"), 2);
        earlier.id.reset();
        earlier.remoteId.reset();
        earlier.date = QDateTime(QDate(2025, 3, 1), QTime(11, 0));
        InvoiceProvider invoices;
        ItemProvider items;
        return *invoices.saveBill(earlier, &items).remoteId;
    }();
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});

    devices.use(TwoDevices::A);
    pay(bill, 1000);
    pay(older, 100);
    for (int n = 1; n <= 30; ++n) {
        Invoice later = InvoiceFixtures::invoice(QStringLiteral("GST/24-25/%1").arg(117 + n), 2);
        later.id.reset();
        later.remoteId.reset();
        later.date = QDateTime(QDate(2025, 3, 6), QTime(9, 0)).addSecs(qint64(n) * 3600);
        InvoiceProvider invoices;
        ItemProvider items;
        invoices.saveBill(later, &items);
    }
    syncOffline();

    devices.use(TwoDevices::B);
    setOnline(true);
    SyncService::setPullSlice(5);
    // Rows: Basmati 3 x 1,850.00 = 5,550.00, the nine others as they were: 17,738.43. 5 % off,
    // 886.9215 -> 886.92, shared as before (rice 277.50): taxable at 5 % 11,055.08 (9,297.58 +
    // 1,850.00 - 92.50), 12 % 3,528.30, 18 % 2,268.13. Halves: 276.377 -> 276.38, 211.70, 204.13;
    // tax 2 x 692.21 = 1,384.42. Total 16,851.51 + 1,384.42 = 18,235.93, 5,000 paid here.
    QList<InvoiceTotals::RowTexts> rows = GstBillFixture::groceryRows();
    rows[0].quantity = QStringLiteral("3");
    Invoice edited = GstBillFixture::formBill(rows, terms, shop, GstBillFixture::sameState(), 5000);
    const Invoice held = billOnThisDevice(bill);
    edited.id = held.id;
    edited.remoteId = held.remoteId;
    QCOMPARE(edited.total, 18235.93);
    int pulledBeforeTheSave = -1;
    double paidBeforeTheSave = -1;
    QString newBill;
    QTimer user;
    user.setInterval(0);
    QObject::connect(&user, &QTimer::timeout, [&] {
        // The bills B holds besides the two it had.
        const int pulled =
            db().rawQuery(QStringLiteral("SELECT COUNT(*) AS n FROM invoices")).first().value(QStringLiteral("n")).toInt() - 2;
        if (pulled == 0)
            return;
        user.stop();
        pulledBeforeTheSave = pulled;
        paidBeforeTheSave = billOnThisDevice(bill).paidAmount.value_or(-1);
        InvoiceProvider invoices;
        ItemProvider items;
        invoices.saveBill(edited, &items);
        Invoice fresh = InvoiceFixtures::invoice(QStringLiteral("B-001"), 2);
        fresh.id.reset();
        fresh.remoteId.reset();
        newBill = *invoices.saveBill(fresh, &items).remoteId;
        invoices.deleteInvoice(*billOnThisDevice(older).id, &items);
    });
    user.start();
    syncNow();
    QVERIFY2(pulledBeforeTheSave > 0 && pulledBeforeTheSave < 30, qPrintable(QString::number(pulledBeforeTheSave)));
    QCOMPARE(paidBeforeTheSave, 5000.0);

    // B: the 30 bills, the new one and its own edit waiting to go up; the one it deleted stays gone.
    QCOMPARE(db().rawQuery(QStringLiteral("SELECT COUNT(*) AS n FROM invoices")).first().value(QStringLiteral("n")).toInt(), 32);
    QCOMPARE(db().getInvoiceByRemoteId(older), std::nullopt);
    const Invoice kept = billOnThisDevice(bill);
    QCOMPARE(kept.items.first().quantity, 3.0);
    QCOMPARE(kept.total, 18235.93);
    QVERIFY(kept.syncState != QLatin1String("synced"));
    QVERIFY(db().getInvoiceByRemoteId(newBill));

    syncOffline();
    devices.use(TwoDevices::A);
    syncOffline();
    // 6,000 paid on both counters together: 18,235.93 - 6,000.00 = 12,235.93 due.
    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
        devices.use(d);
        const Invoice merged = billOnThisDevice(bill);
        QCOMPARE(merged.items.first().quantity, 3.0);
        QCOMPARE(merged.items.size(), 10);
        QCOMPARE(merged.total, 18235.93);
        QCOMPARE(merged.paidAmount.value_or(0), 6000.0);
        QCOMPARE(merged.dueAmount.value_or(0), 12235.93);
        QCOMPARE(merged.status, QStringLiteral("Pending"));
        QVERIFY(db().getInvoiceByRemoteId(newBill));
        QCOMPARE(db().getInvoiceByRemoteId(older), std::nullopt);
        QCOMPARE(db().rawQuery(QStringLiteral("SELECT COUNT(*) AS n FROM invoices")).first().value(QStringLiteral("n")).toInt(), 32);
    }
    QCOMPARE(devices.cloudDocument(QStringLiteral("invoices/") + older), std::nullopt);
    const QVariantMap cloud = *devices.cloudDocument(QStringLiteral("invoices/") + bill);
    QCOMPARE(cloud.value(QStringLiteral("total")).toDouble(), 18235.93);
    QCOMPARE(cloud.value(QStringLiteral("dueAmount")).toDouble(), 12235.93);
}

// Every kind of record and the shop made on A and pulled by B; B's next sync, with nothing new
// in the cloud, writes no row and leaves every row, kept copy and shop file as it was.
void TstSyncTwoDevices::syncWithNothingNewWritesNothing()
{
    TwoDevices devices;
    setOnline(false);
    const QStringList entities{QStringLiteral("invoices"), QStringLiteral("business_invoices"),
                               QStringLiteral("estimates"), QStringLiteral("transactions"),
                               QStringLiteral("items"), QStringLiteral("customers")};
    for (const QString &entity : entities)
        addRecord(entity, QStringLiteral("Sai Krupa Enterprises"), "IMAGE-A");
    {
        InvoiceProvider invoices;
        ItemProvider items;
        invoices.saveBill(GstBillFixture::groceryBill(GstBillFixture::fullShop(devices.root(TwoDevices::A)),
                                                      GstBillFixture::otherState()),
                          &items);
    }
    ShopProfile shop = GstBillFixture::fullShop(devices.root(TwoDevices::A));
    storeProfile(shop);
    AccountStorage::setFavoriteBillTypes({QStringLiteral("GST Bill")});
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    QCOMPARE(db().rawQuery(QStringLiteral("SELECT COUNT(*) AS n FROM sync_copies")).first().value(QStringLiteral("n")).toInt(), 7);

    const QString before = everythingStored();
    const qint64 written = rowsWritten();
    const qsizetype asked = devices.cloud().requests().size();
    syncOffline();
    QCOMPARE(rowsWritten(), written);
    QCOMPARE(everythingStored(), before);
    // It asked what changed since, and listed no collection.
    for (qsizetype i = asked; i < devices.cloud().requests().size(); ++i) {
        const DevRequest &r = devices.cloud().requests().at(i);
        QVERIFY2(r.method != "GET" || !entities.contains(r.path.section(QLatin1Char('/'), -1)), qPrintable(r.path));
    }
}

void TstSyncTwoDevices::lastRecordDeletedLeavesNothingWaiting_data()
{
    QTest::addColumn<QString>("entity");
    QTest::newRow("customers") << QStringLiteral("customers");
    QTest::newRow("items") << QStringLiteral("items");
}

// Deleting the last customer (or item) leaves no flag behind: nothing waits for sign-out.
void TstSyncTwoDevices::lastRecordDeletedLeavesNothingWaiting()
{
    QFETCH(QString, entity);
    TwoDevices devices;
    const QString key = addRecord(entity, QStringLiteral("The only one"), "FACE");
    syncNow();
    deleteRecord(kindOf(entity), key);
    syncNow();
    SyncService &sync = SyncService::instance();
    QVERIFY(!sync.isDirty(entity));
    QVERIFY(!awaitTask(sync.hasPendingSync()));
    QVERIFY(!devices.cloudDocument(entity + QLatin1Char('/') + key));
}

// A local record under an id no document can have, and cloud documents whose body names
// another id than their own: each is passed over with one line in the sync's result, and
// everything else still goes up and comes down.
void TstSyncTwoDevices::oddCloudDocumentsCostOnlyThemselves()
{
    TwoDevices devices;
    SyncService &sync = SyncService::instance();
    // As pulled once under a key that cannot name a document, then edited.
    Invoice odd = InvoiceFixtures::invoice(QStringLiteral("077"), 1);
    odd.id.reset();
    odd.remoteId = QStringLiteral("..");
    odd.syncState = QStringLiteral("updated");
    db().insertInvoice(odd);
    sync.markDirty(QStringLiteral("invoices"));
    sync.queueDelete(QStringLiteral("invoices"), QStringLiteral(".."));
    const QString invoice = addRecord(QStringLiteral("invoices"), QStringLiteral("Ordinary bill"), {});
    const QString entry = addRecord(QStringLiteral("transactions"), QStringLiteral("Ordinary entry"), {});
    // Written by some other client: the bodies name other ids than their documents.
    const QString users = QStringLiteral("users/") + devices.uid() + QLatin1Char('/');
    awaitTask(FirestoreClient::mergeDocument(users + QStringLiteral("customers/cust-doc"),
                                             {{QStringLiteral("id"), QStringLiteral("x/y")},
                                              {QStringLiteral("name"), QStringLiteral("Slashed")}}));
    awaitTask(FirestoreClient::mergeDocument(users + QStringLiteral("items/item-a"),
                                             {{QStringLiteral("id"), QStringLiteral("item-b")},
                                              {QStringLiteral("description"), QStringLiteral("Elsewhere")}}));
    syncNow();

    QVERIFY(devices.cloudDocument(QStringLiteral("invoices/") + invoice));
    QVERIFY(devices.cloudDocument(QStringLiteral("transactions/") + entry));
    QVERIFY(sync.pendingDeletes(QStringLiteral("invoices")).isEmpty());
    QVERIFY(!db().getItem(QStringLiteral("item-a")) && !db().getItem(QStringLiteral("item-b")));
    QVERIFY(!db().getCustomer(QStringLiteral("x/y")) && !db().getCustomer(QStringLiteral("cust-doc")));
    const QStringList skipped = sync.skippedRecords();
    QCOMPARE(skipped.filter(QStringLiteral("invoices ..: ")).size(), 1);
    QCOMPARE(skipped.filter(QStringLiteral("customers cust-doc: ")).size(), 1);
    QCOMPARE(skipped.filter(QStringLiteral("items item-a: ")).size(), 1);
    // The edited record stays here as it is, waiting for nothing else.
    QCOMPARE(db().getInvoiceByRemoteId(QStringLiteral(".."))->syncState, QStringLiteral("updated"));

    // Each is said once per change of it: not at the next sync, nor after a restart.
    syncNow();
    QCOMPARE(SyncService::instance().skippedRecords(), QStringList());
    devices.use(TwoDevices::B);
    devices.use(TwoDevices::A);
    syncNow();
    QCOMPARE(SyncService::instance().skippedRecords(), QStringList());
    Invoice edited = *db().getInvoiceByRemoteId(QStringLiteral(".."));
    edited.clientName = QStringLiteral("Asha Traders Pvt Ltd");
    db().updateInvoice(edited);
    SyncService::instance().markDirty(QStringLiteral("invoices"));
    syncNow();
    QCOMPARE(SyncService::instance().skippedRecords(), QStringList{QStringLiteral("invoices ..: not a cloud document id")});
}

// A's 11 MB photo is too big for B to download; B sells the item: the photo stays in the
// cloud and on A.
void TstSyncTwoDevices::pictureNotDownloadedIsNeverDeleted()
{
    TwoDevices devices;
    setOnline(false);
    const QByteArray photo(11 * 1024 * 1024, 'p');
    const QString item = newStockedItem(QStringLiteral("Pressure cooker"), 10);
    db().execute(QStringLiteral("UPDATE items SET localImagePath = ?, syncState = 'updated' WHERE id = ?"),
                 {pickedImage(QStringLiteral("cooker"), photo), item});
    SyncService::instance().markDirty(QStringLiteral("items"));
    syncOffline();
    const QString url = devices.cloudDocument(QStringLiteral("items/") + item)->value(QStringLiteral("imageUrl")).toString();
    QVERIFY(!url.isEmpty());

    devices.use(TwoDevices::B);
    syncOffline();
    QVERIFY(db().getItem(item)->value(QStringLiteral("localImagePath")).isNull()); // refused: too big
    sell(item, 1);
    syncInTurns(devices, {TwoDevices::B, TwoDevices::A});
    QCOMPARE(devices.cloudDocument(QStringLiteral("items/") + item)->value(QStringLiteral("imageUrl")).toString(), url);
    QVERIFY(SyncService::instance().pendingStorageDeletes().isEmpty());
    QCOMPARE(db().getItem(item)->value(QStringLiteral("imageUrl")).toString(), url);
    QFile onA(db().getItem(item)->value(QStringLiteral("localImagePath")).toString());
    QVERIFY(onA.open(QIODevice::ReadOnly));
    QCOMPARE(onA.size(), photo.size());
    QCOMPARE(stockOf(item), 9.0);
    devices.use(TwoDevices::B);
    QVERIFY(SyncService::instance().pendingStorageDeletes().isEmpty());
}

// A's new picture cannot be uploaded (its file is gone): A's other changes go up and stay
// synced, and A's later syncs revert nothing B wrote (B sells 4 of 10: 6 stays 6).
void TstSyncTwoDevices::waitingPictureRevertsNothing()
{
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Notebook"), 10);
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});

    devices.use(TwoDevices::A);
    db().execute(QStringLiteral("UPDATE items SET localImagePath = ?, imageUrl = NULL, price = 60, "
                                "syncState = 'updated' WHERE id = ?"),
                 {AppPaths::documents() + QStringLiteral("/gone.jpg"), item});
    SyncService::instance().markDirty(QStringLiteral("items"));
    syncOffline();
    QCOMPARE(db().getItem(item)->value(QStringLiteral("syncState")).toString(), QStringLiteral("synced"));
    QVERIFY(SyncService::instance().isDirty(QStringLiteral("items"))); // the picture waits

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
void TstSyncTwoDevices::pictureDeletesAreNotedWithTheRow()
{
    TwoDevices devices;
    setOnline(false);
    const QString itemId = addRecord(QStringLiteral("items"), QStringLiteral("Steel tumbler"), "TUMBLER");
    const QString customerId = addRecord(QStringLiteral("customers"), QStringLiteral("Meena Kulkarni"), "MEENA");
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
    QCOMPARE(SyncService::instance().pendingStorageDeletes(), QStringList());
    QVERIFY(db().recordedCloudDeletes().isEmpty());

    items.updateItem(withoutPicture);
    customers.deleteCustomer(customerId);
    QCOMPARE(SyncService::instance().pendingStorageDeletes(), (QStringList{itemUrl, photoUrl}));
    QVERIFY(db().recordedCloudDeletes().isEmpty());
    syncOffline();
    QVERIFY(!cloudFileExists(itemUrl));
    QVERIFY(!cloudFileExists(photoUrl));
    QVERIFY(SyncService::instance().pendingStorageDeletes().isEmpty());

    // Committed, then the process died before the hand-over: the note is still there.
    const QString other = addRecord(QStringLiteral("items"), QStringLiteral("Brass lota"), "LOTA");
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

void TstSyncTwoDevices::pictureGoesUpOnlyWhenItsBytesChange_data()
{
    QTest::addColumn<QString>("entity");
    QTest::newRow("customers") << QStringLiteral("customers");
    QTest::newRow("items") << QStringLiteral("items");
}

// B renames the record A pictured; A picks the same picture again: the cloud keeps its one
// file and both devices their copies. A new picture goes up once and reaches B.
void TstSyncTwoDevices::pictureGoesUpOnlyWhenItsBytesChange()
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
    QVERIFY(SyncService::instance().pendingStorageDeletes().isEmpty());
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
void TstSyncTwoDevices::shopLogoNotDownloadedIsNeverDeleted()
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

TAMRIVO_TEST_GUILESS_MAIN(TstSyncTwoDevices)
} // namespace tst_sync_two_devices
#include "tst_sync_two_devices.moc"
