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
#include "services/sync/collections.h"
#include "services/sync/delete_pass.h"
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
#include <QtTest>

namespace tst_sync_push_pictures {
using namespace SyncTestNames;

using namespace std::chrono_literals;
using namespace PushRecords;

// Records with pictures going up: the picture uploaded first, a record changed during the
// upload waiting, the profile's and tax invoices' images reused or cleared.
class TstSyncPushPictures : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs init before each test function and again before each data row; a slot ending in
    // _data supplies the rows for the slot it is named after.
    void init();
    void picturedRecordGoesUpWithItsImage_data();
    void picturedRecordGoesUpWithItsImage();
    void picturedRecordChangedDuringUploadWaits();
    void savedAgainDuringUploadWaits_data();
    void savedAgainDuringUploadWaits();
    void profileGoesUpWithItsImages_data();
    void profileGoesUpWithItsImages();
    void businessInvoiceReusesUploadedImages_data();
    void businessInvoiceReusesUploadedImages();
    void clearedBusinessInvoiceFieldsReachTheCloud();
};

// Some tests pin the clock and do not release it themselves, so without this a fixed time would
// leak into the next row or test.
void TstSyncPushPictures::init() { Clock::reset(); }

// Five picture states for each of two collections, ten rows in all. The flag stays set in exactly
// the rows where the cloud's picture fields are untouched.
void TstSyncPushPictures::picturedRecordGoesUpWithItsImage_data()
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
        // Ends like the missing file, but the uploader is reached here: one call is expected,
        // against none when there is no file to read.
        QTest::addRow("%s, upload fails", e) << entity << QStringLiteral("upload fails") << QStringLiteral("untouched") << false;
        // A URL without a local file: the download failed here; the picture is not removed.
        QTest::addRow("%s, picture not downloaded", e) << entity << QStringLiteral("not downloaded") << QStringLiteral("kept") << true;
        // A record without a picture still writes both picture fields, so the cloud says "no
        // image" outright and the flag can be cleared.
        QTest::addRow("%s, no image", e) << entity << QStringLiteral("none") << QStringLiteral("none") << true;
    }
}

// Pushes one new record beside one already synced, and checks that the record's data always goes
// up while its picture may lag behind. Customers and items share the test, so field names and log
// texts are chosen by entity.
void TstSyncPushPictures::picturedRecordGoesUpWithItsImage()
{
    QFETCH(QString, entity);
    QFETCH(QString, image);
    QFETCH(QString, pictureInCloud);
    QFETCH(bool, flagCleared);
    TwoDevices devices;
    // The uploaded file's name is the record id, an underscore and the current time; only a pinned
    // clock lets the expected name be written down beforehand.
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
    // The failing upload needs a real file as well, or the push would stop before it ever reached
    // the uploader.
    if (image == QLatin1String("file") || image == QLatin1String("upload fails"))
        path = imageFile(entity, QStringLiteral("picked"));
    else if (image == QLatin1String("missing file"))
        path = AppPaths::documents() + QStringLiteral("/gone.jpg");
    else if (image == QLatin1String("not downloaded"))
        url = oldUrl;
    // The second record, "b-synced", has nothing to send. It shows that a push of a dirty
    // collection picks its unsynced records and does not send the whole collection.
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
    // Holds in each row: a picture that cannot go up does not make the push itself fail.
    QVERIFY(completedByPush(stages, entity));
    QCOMPARE(service().localChanges().isDirty(entity), !flagCleared);
    // Two records are stored, yet the count is 1, as the synced one is left out.
    QVERIFY(log.has(QStringLiteral("Pushing 1 %1 to Firestore...").arg(entity)));

    const QString expectedUrl = urlFor(entity, id + QLatin1Char('_') + kNow);
    // An exact comparison: a failed upload is recorded too, and it is tried once, not repeated
    // within the same push.
    if (image == QLatin1String("file") || image == QLatin1String("upload fails"))
        QCOMPARE(uploads.calls, QStringList{QStringLiteral("%1/%2_%3:8").arg(entity, id, kNow)});
    else
        QVERIFY(uploads.calls.isEmpty());
    // No upload was left without a record referring to it, and the earlier URL of the "not
    // downloaded" row is still in use, so no file may be queued for deletion.
    QVERIFY(service().localChanges().pendingStorageDeletes().isEmpty());

    const auto doc = devices.cloudDocument(entity + QLatin1Char('/') + id);
    QVERIFY(doc.has_value());
    const QString urlKey = customers ? QStringLiteral("photoUrl") : QStringLiteral("imageUrl");
    // Empty for both "none" and "untouched". A missing field also reads as an empty string, so the
    // URL alone cannot tell these two apart; the checks for the keys' presence do.
    const QString cloudUrl = pictureInCloud == QLatin1String("uploaded") ? expectedUrl
        : pictureInCloud == QLatin1String("kept")                         ? oldUrl
                                                                          : QString();
    QCOMPARE(doc->contains(urlKey), pictureInCloud != QLatin1String("untouched"));
    QCOMPARE(doc->contains(QStringLiteral("hasImage")), pictureInCloud != QLatin1String("untouched"));
    QCOMPARE(doc->value(QStringLiteral("hasImage")).toBool(), !cloudUrl.isEmpty());
    QCOMPARE(doc->value(urlKey).toString(), cloudUrl);
    QCOMPARE(doc->value(QStringLiteral("lastUpdatedBy")).toString(), TwoDevices::deviceId(TwoDevices::A));
    QVERIFY(!devices.cloudDocument(entity + QStringLiteral("/b-synced")).has_value());

    // The row is read back from storage, since the push writes the URL and state there and the
    // objects built above never see them.
    const std::optional<QString> storedUrl = customers ? storedCustomer(id).photoUrl : storedItem(id).imageUrl;
    const QString storedState = customers ? storedCustomer(id).syncState : storedItem(id).syncState;
    QCOMPARE(storedUrl.value_or(QString()), cloudUrl);
    // Synced even where the picture failed. The row's state therefore does not show the waiting
    // picture; the collection's dirty flag does.
    QCOMPARE(storedState, QStringLiteral("synced"));
    if (pictureInCloud == QLatin1String("untouched"))
        QVERIFY(log.has(QStringLiteral("%1 image upload failed for %2").arg(customers ? QStringLiteral("Customer") : QStringLiteral("Item"), id)));
}

// An edit saved while the picture is uploading makes the pusher's copy of the record stale.
// Sending that copy, or marking the row synced, would lose the edit, so the whole record has to
// wait for the next push.
void TstSyncPushPictures::picturedRecordChangedDuringUploadWaits()
{
    TwoDevices devices;
    Uploads uploads;
    Customer c = newCustomer(QStringLiteral("c-1"), QStringLiteral("new"));
    c.localPhotoPath = imageFile(kCustomers, QStringLiteral("c1"));
    storeCustomer(c);
    // Runs inside the upload, after the push has read the customer. It saves as an ordinary edit
    // would: new name, state "updated", collection marked dirty again.
    uploads.during = [] {
        Customer edited = storedCustomer(QStringLiteral("c-1"));
        edited.name = QStringLiteral("Kiran Rao");
        edited.syncState = QStringLiteral("updated");
        storeCustomer(edited);
        service().markDirty(kCustomers);
    };
    standInUploads(&uploads);
    service().markDirty(kCustomers);
    awaitTask(service().pushAllDirtyNow());

    const Customer after = storedCustomer(QStringLiteral("c-1"));
    QCOMPARE(after.name, QStringLiteral("Kiran Rao"));
    QCOMPARE(after.syncState, QStringLiteral("updated"));
    // The URL must not be stored: its file is queued for deletion, and the row would point at a
    // picture about to vanish.
    QVERIFY(!after.photoUrl.has_value());
    // The flag set during the push must outlive the end of that push, otherwise nothing would
    // prompt the next one.
    QVERIFY(service().localChanges().isDirty(kCustomers));
    QVERIFY(!devices.cloudDocument(QStringLiteral("customers/c-1")).has_value());
    QCOMPARE(service().localChanges().pendingStorageDeletes().size(), 1); // the orphaned upload

    // The next push takes the edited customer up.
    uploads.during = nullptr;
    awaitTask(service().pushAllDirtyNow());
    QCOMPARE(devices.cloudDocument(QStringLiteral("customers/c-1"))->value(QStringLiteral("name")).toString(),
             QStringLiteral("Kiran Rao"));
    QCOMPARE(storedCustomer(QStringLiteral("c-1")).syncState, QStringLiteral("synced"));
    QVERIFY(!service().localChanges().isDirty(kCustomers));
}

void TstSyncPushPictures::savedAgainDuringUploadWaits_data()
{
    QTest::addColumn<QString>("entity");
    QTest::newRow("profile") << kProfile;
    QTest::newRow("business invoice") << kTaxInvoices;
}

// The same overlap for the profile and business invoices. The pusher is called directly for one
// collection, so dirty flags play no part and only the stored data and the cloud are checked.
void TstSyncPushPictures::savedAgainDuringUploadWaits()
{
    QFETCH(QString, entity);
    TwoDevices devices;
    Uploads uploads;
    const bool profile = entity == QLatin1String("profile");
    const QString logo = imageFile(kProfile, QStringLiteral("logo_1"));
    qint64 id = 0;
    if (profile) {
        ShopProfile p = shopProfile();
        p.localLogoPath = logo;
        storeProfile(p);
        // Changes the name alone and sets no sync state, unlike the invoice edit below.
        uploads.during = [] {
            ShopProfile edited = storedProfile();
            edited.name = QStringLiteral("Ravi Stores & Sons");
            storeProfile(edited);
        };
    } else {
        InvoiceTemplate t = businessInvoice(QStringLiteral("new"));
        t.localLogoPath = logo;
        id = db().insertBusinessInvoice(t);
        // Reads the row afresh, so that the terms and the state are all that differs from what the
        // push is holding.
        uploads.during = [id] {
            InvoiceTemplate edited = *db().getBusinessInvoice(id);
            edited.terms = QStringLiteral("Returns within 7 days");
            edited.syncState = QStringLiteral("updated");
            db().updateBusinessInvoice(edited);
        };
    }
    standInUploads(&uploads);
    awaitTask(service().pusher().push(collection(entity), devices.uid()));

    QCOMPARE(uploads.calls.size(), 1);
    QCOMPARE(service().localChanges().pendingStorageDeletes().size(), 1); // the upload nothing refers to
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

    // With no edit in the way, the second push must send the version saved during the first one.
    uploads.during = nullptr;
    awaitTask(service().pusher().push(collection(entity), devices.uid()));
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

void TstSyncPushPictures::profileGoesUpWithItsImages_data()
{
    QTest::addColumn<QString>("upload"); // "works", "fails", "times out"
    QTest::newRow("upload works") << QStringLiteral("works");
    QTest::newRow("upload fails") << QStringLiteral("fails");
    QTest::newRow("upload times out") << QStringLiteral("times out");
}

// Pushes a profile with a logo to upload and a signature to drop. The logo's outcome varies by
// row; the signature's removal and the other fields must reach the cloud regardless.
void TstSyncPushPictures::profileGoesUpWithItsImages()
{
    QFETCH(QString, upload);
    TwoDevices devices;
    Clock::setFixed(QDateTime::fromMSecsSinceEpoch(kNowMs));
    Uploads uploads;
    uploads.fail = upload == QLatin1String("fails");
    standInUploads(&uploads);
    // This uploader needs 300 ms but is allowed 50 ms, so the push gives up about 250 ms before
    // the URL would come. The late URL matches none of the expected values, so storing it would
    // fail the test.
    if (upload == QLatin1String("times out")) {
        service().pusher().setUploader(
            [](QString, QString, QByteArray) -> QCoro::Task<std::optional<QString>> {
                co_await QCoro::sleepFor(300ms);
                co_return QStringLiteral("https://files.test/late.jpg");
            },
            50ms);
    }
    LogCapture log;
    ShopProfile p = shopProfile();
    p.localLogoPath = imageFile(kProfile, QStringLiteral("logo_1"));
    p.localSignaturePath = QStringLiteral("");
    // Expected to disappear from the stored profile, to become null in the cloud and to be queued
    // for deletion from the storage, whichever way the logo's upload ends.
    p.signatureUrl = urlFor(QStringLiteral("shop_profile"), QStringLiteral("old_signature"));
    storeProfile(p);
    // These two settings live in the account's storage, not in the profile object, yet they travel
    // in the profile document checked below.
    AccountStorage::setFavoriteBillTypes({QStringLiteral("School")});
    AccountStorage::setDefaultPrintFormat(QStringLiteral("modern"));
    service().markDirty(kProfile);

    const QStringList stages = stagesOf([] { awaitTask(service().pushAllDirtyNow()); });
    QVERIFY(completedByPush(stages, kProfile));
    const bool uploaded = upload == QLatin1String("works");
    // The document goes up in all three rows; the flag stays set while the logo has not.
    QCOMPARE(service().localChanges().isDirty(kProfile), !uploaded);
    if (upload == QLatin1String("times out"))
        QVERIFY(log.has(QStringLiteral("Upload timed out for shop_profile/logo_") + kNow));
    // Taken from the test's own copy, which still holds the old URL after the stored profile has
    // lost it.
    QCOMPARE(service().localChanges().pendingStorageDeletes(), QStringList{*p.signatureUrl});

    const QString logoUrl = urlFor(QStringLiteral("shop_profile"), QStringLiteral("logo_") + kNow);
    const ShopProfile file = storedProfile();
    QCOMPARE(file.logoUrl, uploaded ? std::optional(logoUrl) : std::nullopt);
    QVERIFY(!file.signatureUrl.has_value());
    QCOMPARE(file.localLogoPath, p.localLogoPath);

    const auto doc = devices.cloudDocument(QStringLiteral("profile/shop"));
    QVERIFY(doc.has_value());
    QCOMPARE(doc->value(QStringLiteral("logoUrl")).toString(), uploaded ? logoUrl : QString());
    // A missing key would read as null too, so its presence is checked separately: the null has to
    // be written to replace an earlier URL.
    QVERIFY(doc->contains(QStringLiteral("signatureUrl")) && doc->value(QStringLiteral("signatureUrl")).isNull());
    // A file path means something only on the device that holds the file, so the cloud must not
    // carry one.
    QVERIFY(doc->value(QStringLiteral("localLogoPath")).isNull());
    QCOMPARE(doc->value(QStringLiteral("favoriteBillTypes")).toList(), QVariantList{QStringLiteral("School")});
    QCOMPARE(doc->value(QStringLiteral("defaultPrintFormat")).toString(), QStringLiteral("modern"));
    QCOMPARE(doc->value(QStringLiteral("lastUpdatedBy")).toString(), TwoDevices::deviceId(TwoDevices::A));
    QVERIFY(!doc->contains(QStringLiteral("updatedAt")));
}

void TstSyncPushPictures::businessInvoiceReusesUploadedImages_data()
{
    QTest::addColumn<bool>("signatureUploadFails");
    QTest::newRow("signature uploaded") << false;
    QTest::newRow("signature upload fails") << true;
}

// The invoice's logo and customer photo are the very files the profile and the customer have
// already uploaded, so their URLs are reused. Only the signature, whose path neither of them is
// given here, needs an upload.
void TstSyncPushPictures::businessInvoiceReusesUploadedImages()
{
    QFETCH(bool, signatureUploadFails);
    TwoDevices devices;
    Clock::setFixed(QDateTime::fromMSecsSinceEpoch(kNowMs));
    Uploads uploads;
    // Affects the signature alone, being the one picture that reaches the uploader.
    uploads.fail = signatureUploadFails;
    standInUploads(&uploads);

    const QString logo = imageFile(kProfile, QStringLiteral("logo_1"));
    const QString photo = imageFile(kCustomers, QStringLiteral("cust_1"));
    const QString signature = imageFile(kProfile, QStringLiteral("signature_1"));
    ShopProfile p = shopProfile();
    p.localLogoPath = logo;
    p.logoUrl = QStringLiteral("https://files.test/profile-logo.jpg");
    storeProfile(p);
    // Neither the customers nor the profile is marked dirty, so the calls recorded below come from
    // the invoice.
    Customer c = newCustomer(QStringLiteral("c-1"), QStringLiteral("synced"));
    c.localPhotoPath = photo;
    c.photoUrl = QStringLiteral("https://files.test/customer-photo.jpg");
    storeCustomer(c);
    InvoiceTemplate t = businessInvoice(QStringLiteral("new"));
    t.localLogoPath = logo;
    t.localCustomerPhotoPath = photo;
    t.localSignaturePath = signature;
    const qint64 id = db().insertBusinessInvoice(t);
    service().markDirty(kTaxInvoices);

    awaitTask(service().pushAllDirtyNow());
    // One call, named after the local row id and the time: row 1 would give sig_1_ followed by the
    // pinned time.
    QCOMPARE(uploads.calls, QStringList{QStringLiteral("business_invoices/signatures/sig_%1_%2:8").arg(id).arg(kNow)});
    // Cleared even when the signature fails, unlike the flag of customers, items and the profile.
    // For an invoice the unfinished upload shows in the row's state, which is "updated" instead of
    // "synced".
    QVERIFY(!service().localChanges().isDirty(kTaxInvoices));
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
    // The document carries the state the row had when it was read for the push; the row itself
    // changes state only afterwards.
    QCOMPARE(doc->value(QStringLiteral("syncState")).toString(), QStringLiteral("new"));
    // Pictures travel as URLs, so the fields for embedded image data are present but null.
    for (const char *k : {"logoBase64", "signature", "customerPhotoBase64"})
        QVERIFY(doc->contains(QLatin1String(k)) && doc->value(QLatin1String(k)).isNull());
}

// Fields emptied after a first push must overwrite their old values in the cloud. Were they merely
// left out of the update, other devices would go on seeing the old terms and items.
void TstSyncPushPictures::clearedBusinessInvoiceFieldsReachTheCloud()
{
    TwoDevices devices;
    const qint64 id = addBusinessInvoice(QStringLiteral("new"));
    service().markDirty(kTaxInvoices);
    awaitTask(service().pushAllDirtyNow());
    // Read again after the push, because the stored row now holds the remote id that names the
    // cloud document; saving an older copy could undo what the push wrote.
    InvoiceTemplate t = *db().getBusinessInvoice(id);
    QCOMPARE(devices.cloudDocument(QStringLiteral("business_invoices/") + *t.remoteId)->value(QStringLiteral("terms")).toString(),
             QStringLiteral("No returns"));

    // Three kinds of field are cleared: a text, an optional and a list.
    t.terms = QStringLiteral("");
    t.stateCode.reset();
    t.items.clear();
    t.syncState = QStringLiteral("updated");
    db().updateBusinessInvoice(t);
    service().markDirty(kTaxInvoices);
    awaitTask(service().pushAllDirtyNow());

    const QVariantMap doc = *devices.cloudDocument(QStringLiteral("business_invoices/") + *t.remoteId);
    QCOMPARE(doc.value(QStringLiteral("terms")).toString(), QString());
    QVERIFY(doc.value(QStringLiteral("items")).toList().isEmpty());
    // Parsed back as a device receiving the document would, to show that the cleared fields also
    // read as unset there. The invoice number shows that an unchanged field survives.
    const InvoiceTemplate back = InvoiceTemplate::fromMap(doc);
    QCOMPARE(back.terms, QString());
    QVERIFY(!back.stateCode.has_value());
    QCOMPARE(back.invoiceNo, QStringLiteral("TI-1"));
}

// The class with Q_OBJECT is declared in a .cpp, so the moc output has to be included at the end,
// once the class is complete.
TAMRIVO_TEST_GUILESS_MAIN(TstSyncPushPictures)
} // namespace tst_sync_push_pictures
#include "tst_sync_push_pictures.moc"
