// The pull of the shop's own records: items and customers matched by their ids, the profile,
// and the pictures that come down with them.
#include "pull_world.h"
#include "services/sync/sync_notices.h"
#include "services/sync/collections.h"
#include "services/sync/pull_pipeline.h"
#include "services/sync/sync_copies.h"
#include "test_main.h"

#include <QtTest>

namespace tst_sync_pull_shop {

using namespace PullTests;

// Each test builds its own PullWorld, puts documents on the cloud side, pulls one collection at a
// time with pullCollection and then reads what arrived in the database, the account storage or the
// image folders. The slots ending in _data only fill the table for the test of the same name,
// which QtTest then runs once per row.
class TstSyncPullShop : public QObject {
    Q_OBJECT
private slots:
    void hostileImageIdsWriteNoFile_data();
    void hostileImageIdsWriteNoFile();
    void clearedFieldsComeBackEmpty();
    void imagesComeDown();
    void itemAndCustomerRows();
    void profileFollowsTheCloud_data();
    void profileFollowsTheCloud();
    void profileSideFiles();
};

namespace {
// Goes through the real upload, so the URL it returns is one that a later pull can download from.
// A failed upload ends the whole test program with qFatal, because QVERIFY cannot be used in a
// function that returns a value.
QString upload(const QString &name, const QByteArray &bytes)
{
    const std::optional<QString> url =
        awaitTask(ImageStorageService::instance().uploadImage(name, QStringLiteral("uploads"), bytes));
    if (!url)
        qFatal("upload failed");
    return *url;
}

// Takes a QVariant so that a database column and a profile value can be passed as they are. A path
// that cannot be opened gives empty bytes, so the comparison with the expected content fails
// instead of the helper stopping the run.
QByteArray contentOf(const QVariant &path)
{
    QFile file(path.toString());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Counts the GET requests for stored objects among the requests the cloud has recorded. It is a
// running total, so a test has to take the number before a pull and compare it with the number
// after.
int downloads(const DevCloud &cloud)
{
    int n = 0;
    for (const DevRequest &r : cloud.requests())
        n += r.method == "GET" && r.path.contains(QLatin1String("/o/"));
    return n;
}
} // namespace

// canBeDocumentId says which of two outcomes a row expects. Firestore separates path segments with
// a slash and does not accept ".." as an id, so "../evil" and ".." cannot name a document, while a
// key with backslashes can.
void TstSyncPullShop::hostileImageIdsWriteNoFile_data()
{
    QTest::addColumn<QString>("entity");
    QTest::addColumn<QString>("keyField");
    QTest::addColumn<QString>("urlField");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("canBeDocumentId");
    QTest::newRow("business invoice") << kTaxInvoices << QStringLiteral("remoteId")
                                      << QStringLiteral("logoUrl") << QStringLiteral("..\\..\\evil") << true;
    QTest::newRow("item") << kItems << QStringLiteral("id") << QStringLiteral("imageUrl")
                          << QStringLiteral("../evil") << false;
    QTest::newRow("customer") << kCustomers << QStringLiteral("id") << QStringLiteral("photoUrl")
                              << QStringLiteral("..\\evil") << true;
    QTest::newRow("dots only") << kItems << QStringLiteral("id") << QStringLiteral("imageUrl")
                               << QStringLiteral("..") << false;
}

// A record key that is not a plain identifier never becomes an image file name: the record
// is stored without a local image, or, when the key cannot be a document id at all (its
// document holds another), passed over with a line in the sync's result.
void TstSyncPullShop::hostileImageIdsWriteNoFile()
{
    // A row with canBeDocumentId true expects the record without its picture, and a row with false
    // expects no record and one notice. That no image file appears is checked for both.
    QFETCH(QString, entity);
    QFETCH(QString, keyField);
    QFETCH(QString, urlField);
    QFETCH(QString, key);
    QFETCH(bool, canBeDocumentId);
    PullWorld w;
    // The document is an ordinary one except for its key, and its URL leads to an image that
    // really exists. A download would therefore succeed, and a missing file can only come from the
    // key being refused.
    QVariantMap document = documentOf(entity, QStringLiteral("Hostile"));
    document.insert(keyField, key);
    document.insert(urlField, upload(QStringLiteral("real"), "IMAGE"));
    // A key that cannot be an id still has to reach the pull, so it travels in the field of a
    // document named "doc". Field and document id then disagree, which is the case to be passed
    // over.
    w.put(entity, canBeDocumentId ? key : QStringLiteral("doc"), document);
    pullCollection(w, entity);

    // The search covers the whole test root and not just the image folders, because a name with
    // ".." in it would land outside the folder it was meant for.
    QDirIterator files(w.cloud.env.root(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
        QVERIFY2(!files.next().endsWith(QLatin1String(".jpg")), qPrintable(files.filePath()));
    // The record must be missing locally and named exactly once in the notices. The notice gives
    // the document's id, "doc", and not the key found inside it.
    if (!canBeDocumentId) {
        QCOMPARE(localLabel(entity, key), std::nullopt);
        QCOMPARE(SyncService::instance().syncNotices().skippedRecords().size(), 1);
        QVERIFY(SyncService::instance().syncNotices().skippedRecords().first().startsWith(entity + QStringLiteral(" doc: ")));
        return;
    }
    // With a usable document id only the picture is refused: the record itself is stored under its
    // odd key, and the refusal goes to the log.
    QCOMPARE(localLabel(entity, key), std::optional<QString>(QStringLiteral("Hostile")));
    QVERIFY(LogCapture::has(QStringLiteral("Sync: Refusing image name from the cloud: ")));
    const QString pathColumn = entity == kItems       ? QStringLiteral("localImagePath")
                               : entity == kCustomers ? QStringLiteral("localPhotoPath")
                                                                      : QStringLiteral("localLogoPath");
    // SQL placeholders can stand for values only, so the column and table names are put in with
    // arg() while the key is bound. The label check above has already shown that the row exists,
    // which first() relies on.
    const QList<QVariantMap> rows = db().rawQuery(
        QStringLiteral("SELECT %1 AS path FROM %2 WHERE %3 = ?").arg(pathColumn, entity, keyColumn(entity)), {key});
    QVERIFY(rows.first().value(QStringLiteral("path")).isNull());
}

// The push writes cleared fields as explicit empty texts; they come back empty.
void TstSyncPullShop::clearedFieldsComeBackEmpty()
{
    PullWorld w;
    // The local row starts as synced, with no change of its own waiting, so the pull may replace
    // its fields with the cloud's.
    putLocal(kTaxInvoices, QStringLiteral("b1"), QStringLiteral("Asha"), QStringLiteral("synced"));
    QVariantMap business = documentOf(kTaxInvoices, QStringLiteral("Asha"));
    business.insert(QStringLiteral("terms"), QStringLiteral(""));
    business.insert(QStringLiteral("paidAmount"), QStringLiteral(""));
    w.put(kTaxInvoices, QStringLiteral("b1"), business);
    Customer local;
    local.id = QStringLiteral("c1");
    local.name = QStringLiteral("Ravi");
    // The local customer starts with a father's name, so the empty text read at the end must have
    // come from the document.
    local.fathersName = QStringLiteral("Mohan");
    local.createdAt = QDateTime::currentDateTime();
    db().insertCustomer(CustomerProvider::_customerToMap(local));
    QVariantMap customer = documentOf(kCustomers, QStringLiteral("Ravi"));
    customer.insert(QStringLiteral("fathersName"), QStringLiteral(""));
    w.put(kCustomers, QStringLiteral("c1"), customer);
    pullCollection(w, kTaxInvoices);
    pullCollection(w, kCustomers);

    const std::optional<InvoiceTemplate> pulled =
        db().getBusinessInvoiceByRemoteId(QStringLiteral("b1"));
    QVERIFY(pulled);
    QCOMPARE(pulled->terms, QStringLiteral(""));
    // The amount is optional, and the expected value is one that is present but empty. A pull that
    // turned the empty text into "no value" would fail here.
    QCOMPARE(pulled->paidAmount, std::optional<QString>(QStringLiteral("")));
    const std::optional<QVariantMap> row = db().getCustomer(QStringLiteral("c1"));
    QCOMPARE(row->value(QStringLiteral("fathersName")).toString(), QStringLiteral(""));
}

void TstSyncPullShop::imagesComeDown()
{
    // One world serves the business invoice, item, customer and profile parts, so recorded
    // requests and log lines add up over the whole test. A new step that downloads or logs can
    // change the counts checked further down.
    PullWorld w;
    const QString documents = AppPaths::documents();

    // Business invoices: fixed names per record; an unchanged URL is not fetched again.
    QVariantMap business = documentOf(kTaxInvoices, QStringLiteral("Asha"));
    // The file name is built from the record's id and the kind of picture: b1 and its logo give
    // business_invoices/b1_logo.jpg.
    business.insert(QStringLiteral("logoUrl"), upload(QStringLiteral("logo1"), "LOGO-1"));
    business.insert(QStringLiteral("localSignaturePath"), QStringLiteral("/elsewhere/sig.jpg"));
    w.put(kTaxInvoices, QStringLiteral("b1"), business);
    pullCollection(w, kTaxInvoices);
    std::optional<InvoiceTemplate> pulled = db().getBusinessInvoiceByRemoteId(QStringLiteral("b1"));
    QCOMPARE(pulled->localLogoPath, std::optional<QString>(documents + QStringLiteral("/business_invoices/b1_logo.jpg")));
    QCOMPARE(contentOf(*pulled->localLogoPath), QByteArray("LOGO-1"));
    QCOMPARE(pulled->localSignaturePath, std::nullopt); // the other device's paths never arrive
    // Taken after the first pull, so pulling the same document again must add nothing to the
    // count.
    const int before = downloads(w.devCloud());
    pullCollection(w, kTaxInvoices);
    QCOMPARE(downloads(w.devCloud()), before);
    // The new picture has a new URL but goes to the same local file name, so the path cannot show
    // whether it was fetched. Only the content, LOGO-2 in place of LOGO-1, can.
    business.insert(QStringLiteral("logoUrl"), upload(QStringLiteral("logo2"), "LOGO-2"));
    w.put(kTaxInvoices, QStringLiteral("b1"), business);
    pullCollection(w, kTaxInvoices);
    pulled = db().getBusinessInvoiceByRemoteId(QStringLiteral("b1"));
    QCOMPARE(contentOf(*pulled->localLogoPath), QByteArray("LOGO-2"));

    // Items: a time-stamped name per download; no URL keeps the path, "hasImage" false drops it.
    QVariantMap item = documentOf(kItems, QStringLiteral("Pen"));
    item.insert(QStringLiteral("imageUrl"), upload(QStringLiteral("pen"), "PEN"));
    w.put(kItems, QStringLiteral("i1"), item);
    pullCollection(w, kItems);
    const QString itemPath = db().getItem(QStringLiteral("i1"))->value(QStringLiteral("localImagePath")).toString();
    // The rest of the name depends on the time of the download, so only the record's part and the
    // folder can be compared with fixed texts.
    QVERIFY2(QFileInfo(itemPath).fileName().startsWith(QLatin1String("i1_")), qPrintable(itemPath));
    QCOMPARE(QFileInfo(itemPath).absolutePath(), documents + QStringLiteral("/items"));
    QCOMPARE(contentOf(itemPath), QByteArray("PEN"));
    // The URL is present but null. That alone does not mean the picture was removed, so the path
    // from the first pull must stay exactly as it was.
    item.insert(QStringLiteral("imageUrl"), QVariant());
    w.put(kItems, QStringLiteral("i1"), item);
    pullCollection(w, kItems);
    QCOMPARE(db().getItem(QStringLiteral("i1"))->value(QStringLiteral("localImagePath")).toString(), itemPath);
    // The URL is still null from the step before, so the flag is the only difference between
    // keeping the path and dropping it.
    item.insert(QStringLiteral("hasImage"), false);
    w.put(kItems, QStringLiteral("i1"), item);
    pullCollection(w, kItems);
    QVERIFY(db().getItem(QStringLiteral("i1"))->value(QStringLiteral("localImagePath")).isNull());

    // A customer photo that is gone from storage leaves no path; the pull still completes.
    const QString photo = upload(QStringLiteral("face"), "FACE");
    // Deleting the picture after its upload leaves a well-formed URL with nothing behind it, so
    // the download itself is what fails and not the reading of the address.
    awaitTask(ImageStorageService::instance().deleteImage(photo));
    QVariantMap customer = documentOf(kCustomers, QStringLiteral("Ravi"));
    customer.insert(QStringLiteral("photoUrl"), photo);
    w.put(kCustomers, QStringLiteral("c1"), customer);
    pullCollection(w, kCustomers);
    QCOMPARE(localLabel(kCustomers, QStringLiteral("c1")), std::optional<QString>(QStringLiteral("Ravi")));
    QVERIFY(db().getCustomer(QStringLiteral("c1"))->value(QStringLiteral("localPhotoPath")).isNull());
    const QString gone = QStringLiteral("Sync: Image not found in storage (likely deleted): ");
    const QStringList lines = LogCapture::lines().filter(gone);
    // The log is searched over the whole test, so this also shows that none of the earlier
    // downloads was reported as missing.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(!lines.first().contains(QLatin1String("token=")), qPrintable(lines.first())); // the access token stays out

    // The profile's logo lands under its fixed name.
    w.put(kProfile, QStringLiteral("shop"),
          {{QStringLiteral("name"), QStringLiteral("Shop")}, {QStringLiteral("address"), QStringLiteral("A")},
           {QStringLiteral("phone"), QStringLiteral("1")}, {QStringLiteral("proprietor"), QStringLiteral("P")},
           {QStringLiteral("logoUrl"), upload(QStringLiteral("shoplogo"), "SHOP")},
           {QStringLiteral("lastUpdatedBy"), kOtherDevice}});
    // The document names another device as its writer, which is what lets its content replace the
    // local profile.
    pullCollection(w, kProfile);
    // The profile is not a database row: it is one JSON text in the account storage, so its logo
    // path is read from there.
    const QVariantMap profile = QJsonDocument::fromJson(AccountStorage::getProfileJson()->toUtf8()).object().toVariantMap();
    QCOMPARE(profile.value(QStringLiteral("localLogoPath")).toString(), documents + QStringLiteral("/profile/logo.jpg"));
    QCOMPARE(contentOf(profile.value(QStringLiteral("localLogoPath"))), QByteArray("SHOP"));
}

// Items and customers: a row without a sync state keeps its content but can still be
// deleted, a document without the tracking flag leaves the item's own, and the deletion
// pass reads past one page.
void TstSyncPullShop::itemAndCustomerRows()
{
    PullWorld w;
    putLocal(kItems, QStringLiteral("unknown-state"), QStringLiteral("Local"), QStringLiteral("synced"));
    // An invalid QVariant leaves the state column without a value, which is different from the
    // "synced" the row was stored with. The cloud's label "Cloud" must then not replace "Local".
    setLocalState(kItems, QStringLiteral("unknown-state"), QVariant());
    w.put(kItems, QStringLiteral("unknown-state"), documentOf(kItems, QStringLiteral("Cloud")));
    // This item has tracking switched off and its document does not mention the flag. The 0
    // expected after the pull shows that a missing field does not overwrite the stored one.
    Item untracked;
    untracked.id = QStringLiteral("untracked");
    untracked.description = QStringLiteral("Old");
    untracked.trackStock = false;
    db().insertItem(ItemProvider::_itemToMap(untracked));
    w.put(kItems, QStringLiteral("untracked"), documentOf(kItems, QStringLiteral("New")));
    // None of these 501 items has a document, so the pull has to delete every one of them.
    // Inserting them in a single transaction costs one commit instead of 501.
    db().transaction([&] {
        for (int i = 0; i < 501; ++i) {
            Item stale;
            stale.id = QStringLiteral("stale-%1").arg(i);
            // Only the description is padded to three digits: for i = 7 the id is "stale-7" and
            // the description "Stale 007".
            stale.description = QStringLiteral("Stale %1").arg(i, 3, 10, QLatin1Char('0'));
            db().insert(kItems, ItemProvider::_itemToMap(stale));
        }
    });

    pullCollection(w, kItems);
    QCOMPARE(localLabel(kItems, QStringLiteral("unknown-state")),
             std::optional<QString>(QStringLiteral("Local")));
    QCOMPARE(db().getItem(QStringLiteral("untracked"))->value(QStringLiteral("trackStock")).toInt(), 0);
    // Before the pull the table held 503 rows: the 501 stale ones, "unknown-state" and
    // "untracked". Only the two that have a document remain.
    QCOMPARE(rowCount(kItems), 2);

    // Gone from the cloud, the row without a sync state counts as synced.
    w.drop(kItems, QStringLiteral("unknown-state"));
    w.restart();
    pullCollection(w, kItems);
    // The missing state protected the row's content from a differing document, but it does not
    // protect the row once its document is gone.
    QCOMPARE(localLabel(kItems, QStringLiteral("unknown-state")), std::nullopt);
}

// "written" tells whether the cloud's profile ends up on this device, and "stageSent" whether the
// pull reports completed_profile. They differ in the "this device" row: a document exists, so the
// stage is sent, but its content is not taken.
void TstSyncPullShop::profileFollowsTheCloud_data()
{
    QTest::addColumn<bool>("inCloud");
    QTest::addColumn<QString>("writtenBy");
    QTest::addColumn<bool>("localProfile");
    QTest::addColumn<bool>("written");
    QTest::addColumn<bool>("stageSent");
    QTest::newRow("no document") << false << QString() << true << false << false;
    QTest::newRow("another device") << true << kOtherDevice << true << true << true;
    QTest::newRow("this device") << true << kThisDevice << true << false << true;
    // A document this device wrote is normally left alone. With no local profile there is nothing
    // to keep, so it is taken after all.
    QTest::newRow("this device, no local profile") << true << kThisDevice << false << true << true;
    QTest::newRow("no writer named") << true << QString() << true << true << true;
}

void TstSyncPullShop::profileFollowsTheCloud()
{
    QFETCH(bool, inCloud);
    QFETCH(QString, writtenBy);
    QFETCH(bool, localProfile);
    QFETCH(bool, written);
    QFETCH(bool, stageSent);
    PullWorld w;
    ShopProfile local;
    // The local profile differs from the cloud's in name, address, phone, proprietor and GST
    // number, so what is read afterwards shows which of the two was kept.
    local.name = QStringLiteral("Local Shop");
    local.address = QStringLiteral("Here");
    local.phone = QStringLiteral("1");
    local.proprietor = QStringLiteral("Me");
    local.gstNumber = QStringLiteral("LOCALGST");
    if (localProfile)
        AccountStorage::setProfileJson(
            QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(local.toMap())).toJson()));
    if (inCloud) {
        QVariantMap document{{QStringLiteral("name"), QStringLiteral("Cloud Shop")},
                             {QStringLiteral("address"), QStringLiteral("There")},
                             {QStringLiteral("phone"), QStringLiteral("2")},
                             {QStringLiteral("proprietor"), QStringLiteral("Asha")},
                             {QStringLiteral("gstNumber"), QStringLiteral("")},
                             {QStringLiteral("localLogoPath"), QVariant()}};
        // An empty writer leaves the field out of the document altogether, which is the "no writer
        // named" row. The pull treats it like a document from another device.
        if (!writtenBy.isEmpty())
            document.insert(QStringLiteral("lastUpdatedBy"), writtenBy);
        if (writtenBy == kThisDevice)
            w.putAsThisDevice(kProfile, QStringLiteral("shop"), document);
        else
            w.put(kProfile, QStringLiteral("shop"), document);
    }
    // A signal spy records only what is emitted after it was made, so it has to exist before the
    // pull starts.
    QSignalSpy stages(&SyncService::instance(), &SyncService::syncStream);
    pullCollection(w, kProfile);

    const std::optional<QString> text = AccountStorage::getProfileJson();
    // A profile is there afterwards if one was stored before or if the pull wrote one. In the row
    // "this device, no local profile" only the second holds.
    QCOMPARE(text.has_value(), localProfile || written);
    if (text) {
        const ShopProfile now = ShopProfile::fromMap(QJsonDocument::fromJson(text->toUtf8()).object().toVariantMap());
        QCOMPARE(now.name, written ? QStringLiteral("Cloud Shop") : QStringLiteral("Local Shop"));
        // A field the other device cleared comes back empty.
        QCOMPARE(now.gstNumber, std::optional<QString>(written ? QStringLiteral("") : QStringLiteral("LOCALGST")));
    }
    QCOMPARE(stagesOf(stages).contains(QStringLiteral("completed_profile")), stageSent);
}

void TstSyncPullShop::profileSideFiles()
{
    // The print format and the favourite bill types have storage calls of their own, apart from
    // the profile's JSON, though they travel in the same document. Three pulls of that document
    // cover values that are missing, empty and filled.
    PullWorld w;
    AccountStorage::setDefaultPrintFormat(QStringLiteral("classic"));
    AccountStorage::setFavoriteBillTypes({QStringLiteral("School")});
    QVariantMap document{{QStringLiteral("name"), QStringLiteral("Cloud Shop")},
                         {QStringLiteral("address"), QStringLiteral("There")},
                         {QStringLiteral("phone"), QStringLiteral("2")},
                         {QStringLiteral("proprietor"), QStringLiteral("Asha")},
                         {QStringLiteral("defaultPrintFormat"), QStringLiteral("")},
                         {QStringLiteral("lastUpdatedBy"), kOtherDevice}};
    // In this first round the print format is an empty text and the favourites field is missing,
    // and neither may touch the values set above.
    w.put(kProfile, QStringLiteral("shop"), document);
    pullCollection(w, kProfile);
    // An empty print format and no favourites leave the local files.
    QCOMPARE(AccountStorage::getDefaultPrintFormat(), std::optional<QString>(QStringLiteral("classic")));
    QCOMPARE(AccountStorage::getFavoriteBillTypes(), QStringList{QStringLiteral("School")});

    document.insert(QStringLiteral("defaultPrintFormat"), QStringLiteral("modern"));
    // One entry is a number, to show that entries are turned into text and not dropped: qint64(3)
    // comes back as "3".
    document.insert(QStringLiteral("favoriteBillTypes"), QVariantList{QStringLiteral("GST Bill"), qint64(3)});
    w.put(kProfile, QStringLiteral("shop"), document);
    pullCollection(w, kProfile);
    QCOMPARE(AccountStorage::getDefaultPrintFormat(), std::optional<QString>(QStringLiteral("modern")));
    QCOMPARE(AccountStorage::getFavoriteBillTypes(), (QStringList{QStringLiteral("GST Bill"), QStringLiteral("3")}));

    // An empty list that is present clears the favourites, while the missing list of the first
    // round left them alone. An empty print format, by contrast, counts as nothing to take.
    document.insert(QStringLiteral("favoriteBillTypes"), QVariantList{});
    w.put(kProfile, QStringLiteral("shop"), document);
    pullCollection(w, kProfile);
    QCOMPARE(AccountStorage::getFavoriteBillTypes(), QStringList{});
}

TAMRIVO_TEST_GUILESS_MAIN(TstSyncPullShop)
} // namespace tst_sync_pull_shop
#include "tst_sync_pull_shop.moc"
