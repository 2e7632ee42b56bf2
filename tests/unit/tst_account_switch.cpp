// A change of account is a clean cut: what a guest made goes up with the account it signs
// into, a sync pass never outlives its account, and no holder keeps the account left.
#include "waits.h"

#include "await_task.h"
#include "invoice_fixtures.h"
#include "fake_steps.h"
#include "log_capture.h"
#include "models/shop_profile.h"
#include "platform/account_scope.h"
#include "platform/app_paths.h"
#include "platform/connectivity.h"
#include "platform/preferences.h"
#include "platform/uuid.h"
#include "providers/auth_provider.h"
#include "providers/customer_provider.h"
#include "providers/invoice_provider.h"
#include "providers/item_provider.h"
#include "providers/profile_provider.h"
#include "scripted_browser.h"
#include "services/storage/account_storage.h"
#include "services/storage/database_helper.h"
#include "services/sync/account_guard.h"
#include "services/sync/sync_service.h"
#include "sync_records.h"
#include "sync_test_names.h"
#include "test_env.h"
#include "two_devices.h"
#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QtTest>

namespace tst_account_switch {
using namespace SyncTestNames;

namespace {

Invoice bill(const QString &number, const QString &client)
{
    Invoice r = InvoiceFixtures::invoice(number, 2);
    r.id.reset();
    r.remoteId.reset();
    r.clientName = client;
    return r;
}

// Adds a bill as the invoice holder does (unpushed, with its cloud id), without a holder.
void addBillRow(const QString &number, const QString &client)
{
    Invoice r = bill(number, client);
    r.syncState = QStringLiteral("new");
    r.remoteId = Uuid::v4();
    db().insertInvoice(r);
}

QStringList column(const QString &sql)
{
    QStringList out;
    for (const QVariantMap &row : db().rawQuery(sql))
        out << row.first().toString();
    out.sort();
    return out;
}

// Writes made offline start no sync of their own; the test syncs when it means to.
void offline() { FakeConnectivity::install({Connectivity::None}); }
void online() { FakeConnectivity::install({QStringLiteral("wifi")}); }

QCoro::Task<> waitFor(Async::Completer<> released) { co_await released; }
QCoro::Task<> nothing() { co_return; }

QStringList billClients() { return column(QStringLiteral("SELECT clientName FROM invoices")); }

std::optional<QString> profileName()
{
    const std::optional<QString> text = AccountStorage::getProfileJson();
    if (!text)
        return std::nullopt;
    return QJsonDocument::fromJson(text->toUtf8()).object().value(QLatin1String("name")).toString();
}

// Whole rows of the invoices and invoice_items tables, for before/after comparisons.
QList<QVariantMap> billRows()
{
    QList<QVariantMap> rows = db().rawQuery(QStringLiteral("SELECT * FROM invoices ORDER BY id"));
    rows << db().rawQuery(QStringLiteral("SELECT * FROM invoice_items ORDER BY id"));
    return rows;
}

using SyncRecords::pickedImage;

ShopProfile guestShop()
{
    ShopProfile shop;
    shop.name = QStringLiteral("Guest Stores");
    shop.address = QStringLiteral("MG Road");
    shop.phone = QStringLiteral("9999999999");
    shop.proprietor = QStringLiteral("Ravi");
    return shop;
}

// A guest's bill, item, customer and shop, and a customer deleted (its cloud delete queued):
// answers that customer's id.
QString makeGuestWork(const ShopProfile &shop)
{
    InvoiceProvider invoices;
    ItemProvider items;
    CustomerProvider customers;
    ProfileProvider profile;
    invoices.addInvoice(bill(QStringLiteral("G-1"), QStringLiteral("Walk-in Guest")));
    items.addItem({.description = QStringLiteral("Gel Pen"), .price = 10});
    customers.addCustomer({.name = QStringLiteral("Ramesh Kumar"), .phone = QStringLiteral("9876543210")});
    const QString gone =
        customers.addCustomer({.name = QStringLiteral("Moved Away"), .phone = QStringLiteral("9000000001")}).id;
    customers.deleteCustomer(gone);
    profile.saveProfile(shop);
    return gone;
}

// Device A of two devices sharing one account, as a user runs the app: the sign-in goes
// through the Google stand-in and AuthProvider with the real sync service.
struct AppOnDevices {
    TwoDevices devices;
    ScriptedBrowser *browser = ScriptedBrowser::install();
    AppOnDevices() { AuthProvider::setAccountSync(AuthProvider::defaultAccountSync()); }
    ~AppOnDevices()
    {
        SyncService::setPreLogoutTimeout(std::chrono::seconds(60));
        devices.cloud().setHold(nullptr);
        devices.cloud().releaseHeld();
    }
    void signIn(AuthProvider &auth, const QString &email)
    {
        browser->email = email;
        awaitTask(auth.signInWithGoogle());
    }
    // Becomes the guest on this device without the app's sign-out (nothing synced).
    void dropToGuest()
    {
        awaitTask(FirebaseAuth::instance().signOut());
        DatabaseHelper::reset();
    }
    // A delete first reads the document it is judged against, then removes it (or finds it gone).
    bool deleteRequested(const QString &suffix) const
    {
        for (const DevRequest &r : const_cast<TwoDevices &>(devices).cloud().requests())
            if ((r.method == "DELETE" || r.method == "GET") && r.path.endsWith(suffix))
                return true;
        return false;
    }
};
} // namespace

class TstAccountSwitch : public QObject {
    Q_OBJECT
private slots:
    void guestWorkReachesTheCloudAtSignIn();
    void secondAccountGetsNothingOfTheGuestsWork();
    void passOutlivingItsAccountWritesNothing();
    void switchDoesNotWaitForARunningPass();
    void guardStopsAPassOfAnAccountLeft_data();
    void guardStopsAPassOfAnAccountLeft();
    void nextAccountNeverSeesThePreviousShop();
    void logsCarryNoDownloadToken();
};

void TstAccountSwitch::guestWorkReachesTheCloudAtSignIn()
{
    AppOnDevices app;
    app.dropToGuest();
    offline();
    const QString gone = makeGuestWork(guestShop());
    QCOMPARE(AccountScope::current(), QStringLiteral("guest"));

    online();
    AuthProvider auth;
    app.signIn(auth, QStringLiteral("asha@example.com"));
    QCOMPARE(AccountScope::uid(), app.devices.uid());
    // The guest's queued delete was carried to the account and done there.
    QVERIFY(app.deleteRequested(QStringLiteral("/customers/") + gone));

    // A second device of the account receives everything the guest made.
    app.devices.use(TwoDevices::B);
    awaitTask(SyncService::instance().syncNow());
    QCOMPARE(billClients(), QStringList{QStringLiteral("Walk-in Guest")});
    QCOMPARE(column(QStringLiteral("SELECT description FROM items")), QStringList{QStringLiteral("Gel Pen")});
    QCOMPARE(column(QStringLiteral("SELECT name FROM customers")), QStringList{QStringLiteral("Ramesh Kumar")});
    QCOMPARE(profileName(), std::optional<QString>(QStringLiteral("Guest Stores")));
}

// The guest's work moves to the first account that signs in: the guest is left with no files
// of it and no bookkeeping, so a second account signing in later on this computer receives
// nothing of it, locally or in its cloud.
void TstAccountSwitch::secondAccountGetsNothingOfTheGuestsWork()
{
    AppOnDevices app;
    app.dropToGuest();
    offline();
    ShopProfile shop = guestShop();
    shop.gstNumber = QStringLiteral("29ABCDE1234F1ZW");
    shop.upiId = QStringLiteral("guest@upi");
    const QString gone = makeGuestWork(shop);
    AccountStorage::setFavoriteBillTypes({QStringLiteral("School")});

    online();
    AuthProvider auth;
    app.signIn(auth, QStringLiteral("asha@example.com"));
    QCOMPARE(billClients(), QStringList{QStringLiteral("Walk-in Guest")});
    QCOMPARE(profileName(), std::optional<QString>(QStringLiteral("Guest Stores")));
    QVERIFY(app.deleteRequested(QStringLiteral("/customers/") + gone));
    // The guest keeps neither the files of its work nor their flags and queued deletes.
    const QDir guest(AppPaths::applicationSupport() + QStringLiteral("/accounts/guest"));
    for (const QString &name : {AccountStorage::kDatabaseFile, AccountStorage::kProfileFile,
                                AccountStorage::kFavoriteBillTypesFile})
        QVERIFY2(QFileInfo(guest.filePath(name)).size() == 0, qPrintable(name));
    for (const QString &entity : collectionNames()) {
        QVERIFY2(!Preferences::instance().boolOr(QStringLiteral("dirty_%1_v1_guest").arg(entity), false),
                 qPrintable(entity));
        QVERIFY2(Preferences::instance().stringListOr(QStringLiteral("pending_delete_%1_v1_guest").arg(entity)).isEmpty(),
                 qPrintable(entity));
    }

    awaitTask(auth.signOut());
    QCOMPARE(AccountScope::current(), QStringLiteral("guest"));
    QVERIFY(billClients().isEmpty());

    app.signIn(auth, QStringLiteral("bharat@example.com"));
    const QString second = AccountScope::uid();
    QVERIFY(!second.isEmpty() && second != app.devices.uid());
    QVERIFY(billClients().isEmpty());
    QVERIFY(column(QStringLiteral("SELECT description FROM items")).isEmpty());
    QVERIFY(column(QStringLiteral("SELECT name FROM customers")).isEmpty());
    QVERIFY(!profileName());
    QVERIFY(AccountStorage::getFavoriteBillTypes().isEmpty());
    QSqlQuery cloudDocs(app.devices.cloud().database());
    cloudDocs.prepare(QStringLiteral("SELECT path FROM fs_documents WHERE path LIKE ?"));
    cloudDocs.addBindValue(QStringLiteral("users/") + second + QStringLiteral("/%"));
    QVERIFY(cloudDocs.exec());
    QVERIFY2(!cloudDocs.next(), qPrintable(cloudDocs.value(0).toString()));
}

void TstAccountSwitch::passOutlivingItsAccountWritesNothing()
{
    AppOnDevices app;
    // Another device's bill waits in the account's cloud.
    app.devices.use(TwoDevices::B);
    addBillRow(QStringLiteral("B-1"), QStringLiteral("Billed on B"));
    awaitTask(SyncService::instance().syncNow());
    app.devices.use(TwoDevices::A);

    // The guest of device A has a bill of its own.
    app.dropToGuest();
    addBillRow(QStringLiteral("G-1"), QStringLiteral("Guest's own"));
    const QList<QVariantMap> guestBefore = billRows();
    app.devices.cloudFixture().signIn(QStringLiteral("asha@example.com"));
    DatabaseHelper::reset();
    // The account has a change waiting, so sign-out runs the pre-logout sync.
    addBillRow(QStringLiteral("A-1"), QStringLiteral("Billed on A"));
    SyncService::instance().markDirty(QStringLiteral("invoices"));

    // The cloud is slow to list the account's bills: the pre-logout fetch outlives its limit.
    const QString listing = QStringLiteral("/users/") + app.devices.uid() + QStringLiteral("/invoices");
    app.devices.cloud().setHold([listing](const DevRequest &r) { return r.method == "GET" && r.path.endsWith(listing); });
    SyncService::setPreLogoutTimeout(std::chrono::milliseconds(2000));
    LogCapture log;
    QSignalSpy stages(&SyncService::instance(), &SyncService::syncStream);
    AuthProvider auth;
    awaitTask(auth.signOut());
    QCOMPARE(AccountScope::current(), QStringLiteral("guest"));
    QCOMPARE(app.devices.cloud().heldCount(), 1);

    // The listing arrives after the switch.
    app.devices.cloud().setHold(nullptr);
    app.devices.cloud().releaseHeld();
    QTRY_VERIFY(LogCapture::has(QStringLiteral("Sync: The account changed"))
                || stages.contains(QVariantList{QStringLiteral("completed_invoices")}));
    QCoreApplication::processEvents();
    QCOMPARE(billRows(), guestBefore);
    QCOMPARE(billClients(), QStringList{QStringLiteral("Guest's own")});
}

void TstAccountSwitch::switchDoesNotWaitForARunningPass()
{
    TestEnv env;
    LogCapture log;
    online();
    AccountScope::setUid(QStringLiteral("account-a"));
    DatabaseHelper::reset();
    auto &sync = SyncService::instance();
    Async::Completer<> held;
    FakeSteps steps;
    const QStringList &seen = steps.calls;
    steps.onPush = [&](QString, QString uid) {
        if (uid == QLatin1String("account-a"))
            return waitFor(held);
        return nothing();
    };
    sync.markDirty(QStringLiteral("invoices"));
    Async::startDetached([]() -> QCoro::Task<> { co_await SyncService::instance().syncNow(); }());
    QTRY_VERIFY(seen.contains(QStringLiteral("push:invoices@account-a")));

    // The switch returns at once although A's push still waits for the cloud.
    auto stop = AuthProvider::defaultAccountSync().stopRemoteListeners();
    QVERIFY(stop.isReady());
    AccountScope::setUid(QStringLiteral("account-b"));
    DatabaseHelper::reset();
    sync.markDirty(QStringLiteral("items"));

    // B's sync runs now, not after A's pass.
    QCOMPARE(awaitTask(sync.syncNow()), SyncOutcome::Completed);
    QVERIFY(seen.contains(QStringLiteral("push:items@account-b")));
    QVERIFY(seen.contains(QStringLiteral("fetch:transactions@account-b")));

    // A's pass, answered late, goes no further.
    const int before = seen.size();
    held.complete();
    QTRY_VERIFY(LogCapture::has(QStringLiteral("Sync: The account changed")));
    QCOMPARE(seen.size(), before);
    QVERIFY(!sync.isSyncing());
}

void TstAccountSwitch::guardStopsAPassOfAnAccountLeft_data()
{
    QTest::addColumn<QString>("startedFor");
    QTest::addColumn<QString>("signedInNow");
    QTest::addColumn<bool>("stops");
    QTest::newRow("same account") << "account-a" << "account-a" << false;
    QTest::newRow("another account") << "account-a" << "account-b" << true;
    QTest::newRow("signed out") << "account-a" << "" << true;
    QTest::newRow("started without an account") << "" << "" << true;
}

void TstAccountSwitch::guardStopsAPassOfAnAccountLeft()
{
    QFETCH(QString, startedFor);
    QFETCH(QString, signedInNow);
    QFETCH(bool, stops);
    TestEnv env;
    LogCapture log;
    AccountScope::setUid(startedFor);
    const AccountGuard guard;
    AccountScope::setUid(signedInNow);
    bool stopped = false;
    try {
        guard.check();
    } catch (const AccountChangedError &) {
        stopped = true;
    }
    QCOMPARE(stopped, stops);
    QCOMPARE(LogCapture::has(QStringLiteral("Sync: The account changed")), stops);

    // The account's work ends: the pass no longer owns the sync's state, a new one does.
    QVERIFY(guard.isCurrent());
    SyncService::instance().endAccountWork();
    QVERIFY(!guard.isCurrent());
    QVERIFY(AccountGuard().isCurrent());
}

void TstAccountSwitch::nextAccountNeverSeesThePreviousShop()
{
    AppOnDevices app;
    offline();
    ProfileProvider profile;
    InvoiceProvider invoices;
    AuthProvider auth;
    // Account A: a shop, and changes still waiting for the cloud at logout.
    ShopProfile shop{QStringLiteral("Asha Textiles"), QStringLiteral("Ring Road"), QStringLiteral("9811111111"),
                     QStringLiteral("Asha")};
    shop.gstNumber = QStringLiteral("29ABCDE1234F1ZW");
    shop.upiId = QStringLiteral("asha@upi");
    profile.saveProfile(shop);
    invoices.addInvoice(bill(QStringLiteral("A-7"), QStringLiteral("Client of A")));
    online();
    QCOMPARE(awaitTask(SyncService::instance().syncNow()), SyncOutcome::Completed);
    offline();
    invoices.addInvoice(bill(QStringLiteral("A-8"), QStringLiteral("Second client of A")));
    QVERIFY(awaitTask(SyncService::instance().hasPendingSync()));

    // The drawer's logout: holders emptied, then sign-out with its pre-logout sync.
    online();
    invoices.clearData();
    profile.clearData();
    awaitTask(auth.signOut());
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QVERIFY(!profile.profile());
    for (const Invoice &held : invoices.invoices())
        QVERIFY2(!held.clientName.contains(QLatin1String("of A")), qPrintable(held.clientName));

    // Account B, with no shop of its own, signs in on this device.
    app.signIn(auth, QStringLiteral("bharat@example.com"));
    QVERIFY(AccountScope::uid() != app.devices.uid());
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // What the route after sign-in reads: no profile, so the first profile setup opens.
    QVERIFY(!profile.loadProfile());
    QVERIFY(!profile.profile());
    invoices.refreshInvoices();
    QVERIFY(invoices.invoices().isEmpty());
}

void TstAccountSwitch::logsCarryNoDownloadToken()
{
    LogCapture log;
    TwoDevices devices;
    offline();
    {
        ItemProvider items;
        CustomerProvider customers;
        ProfileProvider profile;
        items.addItem({.description = QStringLiteral("Photo Frame"), .price = 250,
                       .localImagePath = pickedImage(QStringLiteral("frame"), "FRAME")});
        customers.addCustomer({.name = QStringLiteral("Meera"), .phone = QStringLiteral("9123456780"),
                               .localPhotoPath = pickedImage(QStringLiteral("meera"), "FACE")});
        ShopProfile shop{QStringLiteral("Frames & More"), QStringLiteral("Park Street"), QStringLiteral("9000000000"),
                         QStringLiteral("Meera")};
        shop.localLogoPath = pickedImage(QStringLiteral("logo"), "LOGO");
        profile.saveProfile(shop);
    }
    online();
    QCOMPARE(awaitTask(SyncService::instance().syncNow()), SyncOutcome::Completed);
    const QString photoUrl = column(QStringLiteral("SELECT photoUrl FROM customers")).value(0);
    QVERIFY2(photoUrl.contains(QLatin1String("token=")), qPrintable(photoUrl)); // the URLs do carry one
    devices.use(TwoDevices::B);
    awaitTask(SyncService::instance().syncNow());
    QCOMPARE(column(QStringLiteral("SELECT description FROM items")), QStringList{QStringLiteral("Photo Frame")});

    QVERIFY(LogCapture::has(QStringLiteral("Upload success: ")));
    QVERIFY(LogCapture::has(QStringLiteral("Saving customer to Firestore: ")));
    const QStringList withToken = LogCapture::lines().filter(QStringLiteral("token="));
    QVERIFY2(withToken.isEmpty(), qPrintable(withToken.join(QLatin1Char('\n'))));
}

TAMRIVO_TEST_GUILESS_MAIN(TstAccountSwitch)
} // namespace tst_account_switch
#include "tst_account_switch.moc"
