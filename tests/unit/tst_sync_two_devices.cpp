#include "await_task.h"
#include "services/sync/sync_scheduler.h"
#include "services/sync/sync_notices.h"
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

namespace tst_sync_two_devices {
using namespace TwoCounters;
using namespace SyncRecords;

using PushRecords::storedProfile;

namespace {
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

// The shop saved as its screen saves it: stored, and marked for the push.
void storeProfile(const ShopProfile &p)
{
    PushRecords::storeProfile(p);
    SyncService::instance().markDirty(kProfile);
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
    void twoUsersOfOneComputerAreTwoDevices();
    void guestShopNeverReplacesTheAccounts_data();
    void guestShopNeverReplacesTheAccounts();
    void unsentChangesGoUpWhenTheCloudAnswersAgain();
    void numberUsedOnBothDevicesIsToldOnce_data();
    void numberUsedOnBothDevicesIsToldOnce();

    // A sync with nothing new costs nothing.
    void syncWithNothingNewWritesNothing();

    // Failed transfers and odd cloud documents never leave a record stuck.
    void lastRecordDeletedLeavesNothingWaiting_data();
    void lastRecordDeletedLeavesNothingWaiting();
    void oddCloudDocumentsCostOnlyThemselves();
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
    const QStringList entities{kBills, kTaxInvoices,
                               kEstimates, kEntries,
                               kItems, kCustomers};
    QMap<QString, QString> keys;
    for (const QString &entity : entities)
        keys.insert(entity, addRecord(entity, QStringLiteral("Made before the reinstall"), "IMAGE-A"));
    syncNow();

    devices.use(TwoDevices::B);
    // A delete this folder has not pushed yet is not undone by the pull.
    const QString deleting = addRecord(kBills, QStringLiteral("Going"), {});
    syncNow();
    devices.use(TwoDevices::A);
    syncNow();
    devices.use(TwoDevices::B);
    SyncService::instance().queueDelete(kBills, deleting);
    db().execute(QStringLiteral("DELETE FROM invoices WHERE remoteId = ?"), {deleting});
    awaitTask(SyncService::instance().fetchAllNow());
    for (const QString &entity : entities) {
        const std::optional<QVariantMap> row = rowOf(kindOf(entity), keys.value(entity));
        QVERIFY2(row, qPrintable(entity));
        QCOMPARE(row->value(kindOf(entity).labelColumn).toString(), QStringLiteral("Made before the reinstall"));
    }
    QCOMPARE(rowOf(kindOf(kBills), deleting), std::nullopt);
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
    const QString key = addRecord(kCustomers, QStringLiteral("Made by the first user"), "FACE");
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    QCOMPARE(rowOf(kindOf(kCustomers), key)->value(QStringLiteral("name")).toString(),
             QStringLiteral("Made by the first user"));
    editRecord(kindOf(kCustomers), key, QStringLiteral("Edited by the second user"), "FACE-2");
    syncInTurns(devices, {TwoDevices::B, TwoDevices::A});
    QCOMPARE(rowOf(kindOf(kCustomers), key)->value(QStringLiteral("name")).toString(),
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
    SyncScheduler::setRetryDelays(std::chrono::milliseconds(20), std::chrono::milliseconds(200));
    auto restore = qScopeGuard([] {
        SyncScheduler::setRetryDelays(std::chrono::seconds(5), std::chrono::minutes(5));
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
    const QString customer = addRecord(kCustomers, QStringLiteral("Walk-in Ramesh"), "FACE");
    const QString entry = addRecord(kEntries, QStringLiteral("Walk-in Ramesh"), {});
    sync.syncIfOnline(); // as the holders do after a save: the cloud does not answer
    QTRY_COMPARE_WITH_TIMEOUT(keptHere.size(), 1, 30000);
    QVERIFY(sync.isRetryScheduled());
    QTRY_VERIFY_WITH_TIMEOUT(probe.asked >= 2, 30000); // checked again and again, nothing sent
    QVERIFY(sync.localChanges().isDirty(kCustomers));
    // The sync and each check that got no answer said so (an offline banner shows).
    QVERIFY(unreachable.size() >= 3);

    CloudConfig::setCurrent(up);
    probe.up = true;
    QTRY_VERIFY_WITH_TIMEOUT(!sync.localChanges().isDirty(kCustomers) && !sync.localChanges().isDirty(kEntries),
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
    QTest::newRow("bills") << kBills << QStringLiteral("001") << QStringLiteral("002")
                           << QStringLiteral("More than one bill has the number 001") << QString();
    QTest::newRow("estimates") << kEstimates << QStringLiteral("EST-1") << QStringLiteral("EST-2")
                               << QStringLiteral("More than one estimate has the number EST-1") << QString();
    QTest::newRow("tax invoices") << kTaxInvoices << QStringLiteral("001")
                                  << QStringLiteral("002")
                                  << QStringLiteral("More than one Tax Invoice has the number 001")
                                  << QStringLiteral("TAX INVOICE");
    QTest::newRow("cash memos") << kTaxInvoices << QStringLiteral("001")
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
    QCOMPARE(sync.syncNotices().numberClashes(), QStringList());
    syncInTurns(devices, {TwoDevices::B});
    QCOMPARE(sync.syncNotices().numberClashes(), QStringList{told});
    syncInTurns(devices, {TwoDevices::A});
    QCOMPARE(sync.syncNotices().numberClashes(), QStringList{told});
    QCOMPARE(notices.size(), 2);
    QCOMPARE(notices.at(0).at(0).toStringList(), QStringList{told});
    QCOMPARE(notices.at(1).at(0).toStringList(), QStringList{told});
    // Said once: later syncs of either device bring nothing new.
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    QCOMPARE(sync.syncNotices().numberClashes(), QStringList());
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
        const QString pulled = entity + QLatin1Char('/') + (d == TwoDevices::A ? onB : onA);
        QVERIFY(!NumberClashes::firstTelling(SyncNotices::eventKey(pulled, QStringLiteral("number"), first)));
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


// Every kind of record and the shop made on A and pulled by B; B's next sync, with nothing new
// in the cloud, writes no row and leaves every row, kept copy and shop file as it was.
void TstSyncTwoDevices::syncWithNothingNewWritesNothing()
{
    TwoDevices devices;
    setOnline(false);
    const QStringList entities{kBills, kTaxInvoices,
                               kEstimates, kEntries,
                               kItems, kCustomers};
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
    QTest::newRow("customers") << kCustomers;
    QTest::newRow("items") << kItems;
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
    QVERIFY(!sync.localChanges().isDirty(entity));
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
    sync.markDirty(kBills);
    sync.queueDelete(kBills, QStringLiteral(".."));
    const QString invoice = addRecord(kBills, QStringLiteral("Ordinary bill"), {});
    const QString entry = addRecord(kEntries, QStringLiteral("Ordinary entry"), {});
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
    QVERIFY(sync.localChanges().pendingDeletes(kBills).isEmpty());
    QVERIFY(!db().getItem(QStringLiteral("item-a")) && !db().getItem(QStringLiteral("item-b")));
    QVERIFY(!db().getCustomer(QStringLiteral("x/y")) && !db().getCustomer(QStringLiteral("cust-doc")));
    const QStringList skipped = sync.syncNotices().skippedRecords();
    QCOMPARE(skipped.filter(QStringLiteral("invoices ..: ")).size(), 1);
    QCOMPARE(skipped.filter(QStringLiteral("customers cust-doc: ")).size(), 1);
    QCOMPARE(skipped.filter(QStringLiteral("items item-a: ")).size(), 1);
    // The edited record stays here as it is, waiting for nothing else.
    QCOMPARE(db().getInvoiceByRemoteId(QStringLiteral(".."))->syncState, QStringLiteral("updated"));

    // Each is said once per change of it: not at the next sync, nor after a restart.
    syncNow();
    QCOMPARE(SyncService::instance().syncNotices().skippedRecords(), QStringList());
    devices.use(TwoDevices::B);
    devices.use(TwoDevices::A);
    syncNow();
    QCOMPARE(SyncService::instance().syncNotices().skippedRecords(), QStringList());
    Invoice edited = *db().getInvoiceByRemoteId(QStringLiteral(".."));
    edited.clientName = QStringLiteral("Asha Traders Pvt Ltd");
    db().updateInvoice(edited);
    SyncService::instance().markDirty(kBills);
    syncNow();
    QCOMPARE(SyncService::instance().syncNotices().skippedRecords(), QStringList{QStringLiteral("invoices ..: not a cloud document id")});
}

TAMRIVO_TEST_GUILESS_MAIN(TstSyncTwoDevices)
} // namespace tst_sync_two_devices
#include "tst_sync_two_devices.moc"
