#include "cloud/firestore_client.h"
#include "models/shop_profile.h"
#include "services/storage/account_storage.h"
#include "services/storage/database_helper.h"
#include "services/sync/sync_service.h"
#include "await_task.h"
#include "sync_records.h"
#include "test_main.h"
#include "two_counters.h"
#include "two_devices.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// What a console edit, a script or an import leaves in a cloud document (a figure no bill holds,
// a notice part of another kind, a profile field of another kind, a map entry that swells the
// document), met by two counters: each keeps its work, the rest of the document is taken, and
// each user is told once per change, however often the counter syncs or restarts.
namespace tst_sync_outside_writes {
using namespace TwoCounters;
using namespace SyncRecords;

namespace {
// An outside write of these fields into users/<uid>/<relativePath>, stamped as the device's.
void writeFromOutside(TwoDevices &devices, const QString &relativePath, QVariantMap fields,
                      TwoDevices::Device stamp = TwoDevices::B)
{
    fields.insert(QStringLiteral("updatedAt"), QDateTime::currentDateTimeUtc().addSecs(1));
    fields.insert(QStringLiteral("lastUpdatedBy"), TwoDevices::deviceId(stamp));
    awaitTask(FirestoreClient::mergeDocument(QStringLiteral("users/%1/%2").arg(devices.uid(), relativePath), fields));
}

// The current device's shop profile saved as its form saves it.
void saveProfile(const ShopProfile &profile)
{
    AccountStorage::setProfileJson(
        QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(profile.toMap())).toJson(QJsonDocument::Compact)));
    SyncService::instance().markDirty(QStringLiteral("profile"));
}

ShopProfile profileHere()
{
    return ShopProfile::fromMap(QJsonDocument::fromJson(AccountStorage::getProfileJson().value_or(QString()).toUtf8())
                                    .object()
                                    .toVariantMap());
}

// Writes of the document that reached the cloud (batch writes naming it).
qsizetype writesOf(TwoDevices &devices, const QString &docId)
{
    qsizetype n = 0;
    for (const DevRequest &r : devices.cloud().requests())
        if (r.path.endsWith(QLatin1String(":batchWrite")) && r.body.contains(docId.toUtf8()))
            ++n;
    return n;
}
} // namespace

class TstSyncOutsideWrites : public QObject {
    Q_OBJECT
private slots:
    void aPaidBeyondABillLosesToTheMerge();
    void aWriteRefusedForItsSizeWaitsUntilTheBillChanges();
    void oddPartsOfAReplacedChangeArePassedOver_data();
    void oddPartsOfAReplacedChangeArePassedOver();
    void aProfileFieldOfAnotherKindKeepsTheRest_data();
    void aProfileFieldOfAnotherKindKeepsTheRest();
    void anEditKeepingThisDevicesStampIsTaken_data();
    void anEditKeepingThisDevicesStampIsTaken();
    void aProfileEditKeepingThisDevicesStampIsTaken();
};

// Bill 019 (2 x 50) synced to both counters. A script writes 9.3e16 as its paid (past what a
// 64-bit count of paise holds); A, which took 7.00 meanwhile, syncs: its payment is merged against
// the paid both counters knew, so the cloud and both counters hold 7.00, and A is told once that
// the cloud's figure was passed over. B is told nothing.
void TstSyncOutsideWrites::aPaidBeyondABillLosesToTheMerge()
{
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    const QString bill = *sellLines({{item, 2, 50}}, QStringLiteral("019")).remoteId;
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B, TwoDevices::A});
    pay(bill, 7);
    writeFromOutside(devices, kBills + QLatin1Char('/') + bill, {{QStringLiteral("paidAmount"), 9.3e16}});

    const QList<QStringList> told = syncAndListen(devices, QStringLiteral("AABA"), QStringLiteral("Bill 019"));
    QCOMPARE(told[TwoDevices::A], QStringList{QStringLiteral("Bill 019: its paid amount in the cloud could not be read, "
                                                             "so the cloud's version was passed over")});
    QCOMPARE(told[TwoDevices::B], QStringList());
    QCOMPARE(devices.cloudDocument(kBills + QLatin1Char('/') + bill)->value(QStringLiteral("paidAmount")).toDouble(), 7.0);
    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
        devices.use(d);
        const Invoice here = billOnThisDevice(bill);
        QCOMPARE(here.paidAmount.value_or(-1), 7.0);
        QCOMPARE(here.dueAmount.value_or(-1), 93.0);
    }
    const QString broken = oneTruthBroken(devices, {item});
    QVERIFY2(broken.isEmpty(), qPrintable(broken));
}

// Bill BIG-1 with 560 KiB of notes is synced from A. A script adds 440 KiB to a map of its
// document, so A's edit of the bill to 620 KiB of notes, under the limit alone, is refused beside it. A is told once;
// while A sells other bills and syncs, and after it restarts, the bill is not sent again. Once
// its notes are shortened it goes, and A's row is synced.
void TstSyncOutsideWrites::aWriteRefusedForItsSizeWaitsUntilTheBillChanges()
{
    TwoDevices devices;
    setOnline(false);
    const QString item = newStockedItem(QStringLiteral("Steel Tumbler 250 ml"), kOpening);
    const QString bill = *sellLines({{item, 1, 50}}, QStringLiteral("BIG-1")).remoteId;
    editLines(bill, {{item, 1, 50}}, QString(560 * 1024, QLatin1Char('n')));
    syncOffline();
    writeFromOutside(devices, kBills + QLatin1Char('/') + bill,
                     {{QStringLiteral("replacedEdits"),
                       QVariantMap{{QStringLiteral("windows_other-pc"),
                                    QVariantMap{{QStringLiteral("mark"), QStringLiteral("m-1")},
                                                {QStringLiteral("notices"), QVariantList{QString(440 * 1024, QLatin1Char('o'))}}}}}}});
    editLines(bill, {{item, 2, 50}}, QString(620 * 1024, QLatin1Char('m')));

    const QString tooLarge = QStringLiteral("Bill BIG-1 is too large for the cloud (1.1 MB; at most 1 MB): it stays on this device");
    QCOMPARE(syncAndListen(devices, QStringLiteral("A"), QStringLiteral("BIG-1"))[TwoDevices::A], QStringList{tooLarge});
    const qsizetype sent = writesOf(devices, bill);
    sell(item, 1, QStringLiteral("002"));
    QCOMPARE(syncAndListen(devices, QStringLiteral("A"), QStringLiteral("BIG-1"))[TwoDevices::A], QStringList());
    sell(item, 1, QStringLiteral("003"));
    // A restart: a session of its own.
    devices.use(TwoDevices::B);
    QCOMPARE(syncAndListen(devices, QStringLiteral("A"), QStringLiteral("BIG-1"))[TwoDevices::A], QStringList());
    QCOMPARE(writesOf(devices, bill), sent);
    QCOMPARE(billOnThisDevice(bill).syncState, QStringLiteral("updated"));

    editLines(bill, {{item, 2, 50}}, QStringLiteral("short"));
    QCOMPARE(syncAndListen(devices, QStringLiteral("A"), QStringLiteral("BIG-1"))[TwoDevices::A], QStringList());
    QCOMPARE(billOnThisDevice(bill).syncState, QStringLiteral("synced"));
    QCOMPARE(devices.cloudDocument(kBills + QLatin1Char('/') + bill)->value(QStringLiteral("notes")).toString(),
             QStringLiteral("short"));
}

void TstSyncOutsideWrites::oddPartsOfAReplacedChangeArePassedOver_data()
{
    QTest::addColumn<QVariant>("entry"); // A's entry in the document's replacedEdits
    QTest::addColumn<QStringList>("told");
    const QString lost = QStringLiteral("Bill 101 was also changed on another counter; that version was kept: ");
    const auto entry = [](const char *mark, const QVariant &notices, const QVariant &change) {
        QVariantMap m{{QStringLiteral("mark"), QLatin1String(mark)}};
        if (notices.isValid())
            m.insert(QStringLiteral("notices"), notices);
        if (change.isValid())
            m.insert(QStringLiteral("change"), change);
        return QVariant(m);
    };
    QTest::newRow("notices of other kinds") << entry("m-1", QVariantList{5, QString(), true}, 7) << QStringList();
    QTest::newRow("a notice among odd parts")
        << entry("m-2", QVariantList{QVariant(3), lost + QStringLiteral("your client name \"Ravi\" was not (now \"Sunita\")")}, {})
        << QStringList{lost + QStringLiteral("your client name \"Ravi\" was not (now \"Sunita\")")};
    QTest::newRow("only the lines, as an older version wrote")
        << entry("m-3", {}, QStringLiteral("Notebook 2 -> 4")) << QStringList{lost + QStringLiteral("your change Notebook 2 -> 4 was not")};
    QTest::newRow("an empty change") << entry("m-4", {}, QString()) << QStringList();
    QTest::newRow("a mark of another kind")
        << QVariant(QVariantMap{{QStringLiteral("mark"), 12}, {QStringLiteral("change"), QStringLiteral("Notebook 2 -> 4")}})
        << QStringList();
    QTest::newRow("not a map") << QVariant(QStringLiteral("Notebook 2 -> 4")) << QStringList();
}

// Another writer leaves A's entry of a bill's replaced changes in odd shapes: what can be read is
// told once, the rest passed over ("your change  was not" is never told).
void TstSyncOutsideWrites::oddPartsOfAReplacedChangeArePassedOver()
{
    QFETCH(QVariant, entry);
    QFETCH(QStringList, told);
    TwoDevices devices;
    setOnline(false);
    const QString key = addRecord(kBills, QStringLiteral("Sunita"), "FACE");
    syncOffline();
    writeFromOutside(devices, kBills + QLatin1Char('/') + key,
                     {{QStringLiteral("replacedEdits"), QVariantMap{{TwoDevices::deviceId(TwoDevices::A), entry}}}});
    QCOMPARE(syncAndListen(devices, QStringLiteral("AA"), QStringLiteral("was not"))[TwoDevices::A], told);
}

void TstSyncOutsideWrites::aProfileFieldOfAnotherKindKeepsTheRest_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("odd");
    QTest::addColumn<QString>("label");
    QTest::newRow("UPI id as a number") << "upiId" << QVariant(42) << "UPI id";
    QTest::newRow("shop name as a flag") << "name" << QVariant(true) << "name";
    QTest::newRow("email as a list") << "email" << QVariant(QVariantList{1, 2}) << "email";
    QTest::newRow("favourites as text") << "favoriteBillTypes" << QVariant(QStringLiteral("School")) << "favorite bill types";
    QTest::newRow("print format as a number") << "defaultPrintFormat" << QVariant(7) << "default print format";
}

// The profile synced to both counters; B changes the address and syncs; a script then writes one
// field as a value of another kind. A takes B's address and keeps its own value of that field, and
// is told once, also after a restart.
void TstSyncOutsideWrites::aProfileFieldOfAnotherKindKeepsTheRest()
{
    QFETCH(QString, field);
    QFETCH(QVariant, odd);
    QFETCH(QString, label);
    TwoDevices devices;
    setOnline(false);
    ShopProfile shop;
    shop.name = QStringLiteral("Asha Traders");
    shop.address = QStringLiteral("MG Road");
    shop.phone = QStringLiteral("9000000001");
    shop.proprietor = QStringLiteral("Asha");
    shop.upiId = QStringLiteral("asha@upi");
    shop.email = QStringLiteral("asha@example.com");
    saveProfile(shop);
    AccountStorage::setFavoriteBillTypes({QStringLiteral("GST Bill")});
    AccountStorage::setDefaultPrintFormat(QStringLiteral("classic"));
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    ShopProfile moved = profileHere();
    moved.address = QStringLiteral("Station Road");
    saveProfile(moved);
    syncOffline();
    writeFromOutside(devices, QStringLiteral("profile/shop"), {{field, odd}});

    const QString told = QStringLiteral("Shop profile: its %1 in the cloud could not be read, so the one on this device was kept").arg(label);
    QCOMPARE(syncAndListen(devices, QStringLiteral("AABA"), QStringLiteral("Shop profile"))[TwoDevices::A], QStringList{told});
    const ShopProfile here = profileHere();
    QCOMPARE(here.address, QStringLiteral("Station Road"));
    QCOMPARE(here.name, shop.name);
    QCOMPARE(here.upiId, shop.upiId);
    QCOMPARE(here.email, shop.email);
    QCOMPARE(AccountStorage::getFavoriteBillTypes(), QStringList{QStringLiteral("GST Bill")});
    QCOMPARE(AccountStorage::getDefaultPrintFormat(), std::optional<QString>(QStringLiteral("classic")));
}

void TstSyncOutsideWrites::anEditKeepingThisDevicesStampIsTaken_data()
{
    QTest::addColumn<QString>("entity");
    for (const char *entity : {"invoices", "estimates", "transactions", "business_invoices", "customers", "items"})
        QTest::newRow(entity) << QString::fromLatin1(entity);
}

// A record made on A is synced to both counters. A console edit renames it in the cloud and keeps
// A's stamp in lastUpdatedBy: A takes the new name as B does, and both keep it through more syncs.
void TstSyncOutsideWrites::anEditKeepingThisDevicesStampIsTaken()
{
    QFETCH(QString, entity);
    TwoDevices devices;
    setOnline(false);
    const QString key = addRecord(entity, QStringLiteral("Ravi K."), "FACE");
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    const Kind kind = kindOf(entity);
    writeFromOutside(devices, entity + QLatin1Char('/') + key, {{kind.labelColumn, QStringLiteral("Ravi Kumar")}},
                     TwoDevices::A);

    syncInTurns(devices, {TwoDevices::A, TwoDevices::B, TwoDevices::A});
    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
        devices.use(d);
        const std::optional<QVariantMap> row = rowOf(kind, key);
        QVERIFY(row);
        QCOMPARE(row->value(kind.labelColumn).toString(), QStringLiteral("Ravi Kumar"));
    }
    QCOMPARE(devices.cloudDocument(entity + QLatin1Char('/') + key)->value(kind.labelColumn).toString(),
             QStringLiteral("Ravi Kumar"));
}

// The same of the shop profile, which keeps no copy: A knows its own write by the update time.
void TstSyncOutsideWrites::aProfileEditKeepingThisDevicesStampIsTaken()
{
    TwoDevices devices;
    setOnline(false);
    ShopProfile shop;
    shop.name = QStringLiteral("Asha Traders");
    shop.address = QStringLiteral("MG Road");
    saveProfile(shop);
    syncInTurns(devices, {TwoDevices::A, TwoDevices::B});
    writeFromOutside(devices, QStringLiteral("profile/shop"), {{QStringLiteral("address"), QStringLiteral("Station Road")}},
                     TwoDevices::A);

    syncInTurns(devices, {TwoDevices::A, TwoDevices::B, TwoDevices::A});
    for (TwoDevices::Device d : {TwoDevices::A, TwoDevices::B}) {
        devices.use(d);
        QCOMPARE(profileHere().address, QStringLiteral("Station Road"));
    }
    // A's own edit is still its own: the next pull does not take the cloud's copy over a newer one.
    ShopProfile moved = profileHere();
    moved.address = QStringLiteral("Bazaar Road");
    saveProfile(moved);
    syncOffline();
    QCOMPARE(profileHere().address, QStringLiteral("Bazaar Road"));
}

TAMRIVO_TEST_GUILESS_MAIN(TstSyncOutsideWrites)
} // namespace tst_sync_outside_writes
#include "tst_sync_outside_writes.moc"
