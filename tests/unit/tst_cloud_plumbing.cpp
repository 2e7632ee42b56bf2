/*
 * Exercises the cloud layer from its settings up to stored documents: where the configuration
 * comes from, how failures turn into messages, how the device and the signed-in user are
 * remembered, and how document writes merge. Tests that need a service build a TestEnv, then a
 * CloudFixture, and wait for each coroutine with awaitTask(). Sign-in, account scope, preferences,
 * secrets and clock are shared by the whole process, so the order of steps inside a test matters.
 */
#include "await_task.h"
#include "cloud/cloud_config.h"
#include "cloud/cloud_http.h"
#include "cloud/firebase_auth.h"
#include "cloud/firestore_client.h"
#include "cloud_fixture.h"
#include "platform/account_scope.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "platform/secret_store.h"
#include "test_env.h"
#include "platform/app_error.h"
#include "utils/device_utils.h"
#include "test_main.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace tst_cloud_plumbing {

class TstCloudPlumbing : public QObject {
    Q_OBJECT
private slots:
    void configComesFromFileThenEnvironment();
    void errorAnswersBecomeReadableMessages_data();
    void errorAnswersBecomeReadableMessages();
    void unreachableCloudIsAnAppErrorWithoutTheKey();
    void deviceId_data();
    void deviceId();
    void signedInUserComesBackFromTheKeychain();
    void rejectedRefreshTokenIsForgotten();
    void mergeWriteKeepsOtherFieldsAndUnionsArrays();
};

// Loads the same file twice, first alone and then with environment variables set, so a changed
// value can come from nothing but the environment.
void TstCloudPlumbing::configComesFromFileThenEnvironment()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cloud.json"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(R"({"projectId": "from-file", "apiKey": "file-key", "oauthClientId": "file-client",
               "firestoreBaseUrl": "http://127.0.0.1:1/fs"})");
    f.close();

    CloudConfig c = CloudConfig::load(path);
    QCOMPARE(c.projectId, QStringLiteral("from-file"));
    QCOMPARE(c.oauthClientId, QStringLiteral("file-client"));
    QCOMPARE(c.firestoreBase, QUrl(QStringLiteral("http://127.0.0.1:1/fs")));
    // The file names neither the port nor the wait, so these two are the built-in defaults.
    QCOMPARE(c.oauthRedirectPort, quint16(8000));
    QCOMPARE(c.signInWaitMs, 60000);
    QVERIFY(c.isConfigured());

    qputenv("TAMRIVO_PROJECT_ID", "from-env");
    qputenv("FIREBASE_AUTH_EMULATOR_HOST", "127.0.0.1:9099");
    qputenv("FIRESTORE_EMULATOR_HOST", "127.0.0.1:8080");
    c = CloudConfig::load(path);
    // Cleared before the first comparison, because a failed QCOMPARE returns at once and would
    // leave the variables set for later tests. The load from a missing file further down also
    // needs them gone.
    qunsetenv("TAMRIVO_PROJECT_ID");
    qunsetenv("FIREBASE_AUTH_EMULATOR_HOST");
    qunsetenv("FIRESTORE_EMULATOR_HOST");
    QCOMPARE(c.projectId, QStringLiteral("from-env"));
    // No variable was set for the key, so the file's value stays: the environment overrides single
    // settings, not the whole file.
    QCOMPARE(c.apiKey, QStringLiteral("file-key"));
    QCOMPARE(c.identityToolkitBase, QUrl(QStringLiteral("http://127.0.0.1:9099/identitytoolkit.googleapis.com")));
    QCOMPARE(c.secureTokenBase, QUrl(QStringLiteral("http://127.0.0.1:9099/securetoken.googleapis.com")));
    // The file gave a Firestore address too, and the emulator's wins over it.
    QCOMPARE(c.firestoreBase, QUrl(QStringLiteral("http://127.0.0.1:8080")));

    // Having a project id, even one from the environment, keeps the devcloud out of use.
    QVERIFY(!c.usesDevCloud);

    // No project anywhere: the local devcloud serves every call.
    const CloudConfig dev = CloudConfig::load(dir.filePath(QStringLiteral("missing.json")));
    QVERIFY(dev.usesDevCloud);
    QCOMPARE(dev.oauthAuthorizeUrl, QUrl(QStringLiteral("http://127.0.0.1:9400/o/oauth2/v2/auth")));
    QCOMPARE(dev.identityToolkitBase, QUrl(QStringLiteral("http://127.0.0.1:9400/identitytoolkit.googleapis.com")));
}

// Covers the answer shapes errorText() has to read: an error object with a message, OAuth's plain
// string with a description beside it, an object with just a status, and a body that is not JSON.
// In each case the text starts with the HTTP status.
void TstCloudPlumbing::errorAnswersBecomeReadableMessages_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    QTest::newRow("google api") << 400 << QByteArray(R"({"error":{"code":400,"message":"INVALID_ID_TOKEN"}})")
                                << QStringLiteral("HTTP 400: INVALID_ID_TOKEN");
    QTest::newRow("oauth") << 400 << QByteArray(R"({"error":"invalid_grant","error_description":"Bad code"})")
                           << QStringLiteral("HTTP 400: invalid_grant (Bad code)");
    QTest::newRow("status only") << 403 << QByteArray(R"({"error":{"status":"PERMISSION_DENIED"}})")
                                 << QStringLiteral("HTTP 403: PERMISSION_DENIED");
    QTest::newRow("html page") << 502 << QByteArray("<html>Bad gateway</html>")
                               << QStringLiteral("HTTP 502: unexpected answer");
}

void TstCloudPlumbing::errorAnswersBecomeReadableMessages()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    // Filled in by hand, so this checks the wording alone and no request is sent.
    CloudResponse r;
    r.status = status;
    r.body = body;
    QCOMPARE(CloudHttp::errorText(r), message);
}

void TstCloudPlumbing::unreachableCloudIsAnAppErrorWithoutTheKey()
{
    TestEnv env;
    // Relies on nothing listening on the port, so the request fails before any HTTP status exists.
    // The key sits in the query so that a message quoting the URL would give it away.
    QUrl url(QStringLiteral("http://127.0.0.1:%1/v1/accounts:lookup?key=secret-key").arg(CloudFixture::freePort()));
    try {
        awaitTask(CloudHttp::sendJson(CloudRequest::json(QByteArrayLiteral("POST"), url, {})));
        // Reached when the call did not throw. QFAIL records the failure and returns from the
        // test, so the catch block is not entered.
        QFAIL("no error");
    } catch (const AppError &e) {
        QVERIFY(e.message().startsWith(QLatin1String("Network error")));
        QVERIFY(!e.message().contains(QLatin1String("secret-key")));
    }

    // A real service's error answer comes through sendJson as its message.
    CloudFixture fixture;
    QUrl lookup = CloudConfig::current().identityToolkitBase;
    lookup.setPath(lookup.path() + QStringLiteral("/v1/accounts:lookup"));
    lookup.setQuery(QStringLiteral("key=") + CloudConfig::current().apiKey);
    try {
        awaitTask(CloudHttp::sendJson(CloudRequest::json(
            QByteArrayLiteral("POST"), lookup, QJsonObject{{QStringLiteral("idToken"), QStringLiteral("bogus")}})));
        QFAIL("no error");
    } catch (const AppError &e) {
        // The same text as the first row of the error table, this time from a real exchange
        // instead of a hand-made response.
        QCOMPARE(e.message(), QStringLiteral("HTTP 400: INVALID_ID_TOKEN"));
    }
}

void TstCloudPlumbing::deviceId_data()
{
    QTest::addColumn<QString>("earlier"); // the id an earlier version kept, if any
    QTest::newRow("first start") << QString();
    QTest::newRow("earlier stand-in kept") << QStringLiteral("3f1c-earlier");
}

// Made once per OS user and kept: the same id after a restart, another for another user of
// the same computer (preferences of their own).
void TstCloudPlumbing::deviceId()
{
    QFETCH(QString, earlier);
    TestEnv env;
    // Stored before the first getUniqueId(), so that call finds the earlier id and takes it over
    // instead of making a new one.
    if (!earlier.isEmpty())
        Preferences::instance().setString(QStringLiteral("device_fallback_id_v1"), earlier);
    const QString first = DeviceUtils::getUniqueId();
    QVERIFY(first.startsWith(QLatin1String("windows_")));
    // The prefix is 8 characters long, so more than 8 must follow it. The earlier id
    // "3f1c-earlier" has 12 and passes.
    QVERIFY(first.size() > int(qstrlen("windows_")) + 8);
    if (!earlier.isEmpty())
        QCOMPARE(first, QStringLiteral("windows_") + earlier);
    QCOMPARE(DeviceUtils::getUniqueId(), first);
    // Preferences hold the id without its prefix; mid(8) cuts off "windows_" before comparing.
    QCOMPARE(Preferences::instance().stringOr(DeviceUtils::idKey()), first.mid(8));

    Preferences::useInMemory(); // the other user
    const QString other = DeviceUtils::getUniqueId();
    QVERIFY(other.startsWith(QLatin1String("windows_")));
    QVERIFY(other != first);
}

void TstCloudPlumbing::signedInUserComesBackFromTheKeychain()
{
    TestEnv env;
    CloudFixture fixture;
    auto &auth = FirebaseAuth::instance();
    // Done before signing in, so that the account scope follows the user: the uid while signed in,
    // "guest" otherwise.
    auth.installAccountScope();
    const CloudUser user = fixture.signIn(QStringLiteral("ravi@example.com"));
    QVERIFY(!user.uid.isEmpty());
    QCOMPARE(user.email, QStringLiteral("ravi@example.com"));
    QCOMPARE(user.displayName, QStringLiteral("Ravi"));
    QVERIFY(user.photoUrl.isNull());
    QCOMPARE(AccountScope::current(), user.uid);

    // Only the keychain holds the refresh token.
    auto &secrets = static_cast<MemorySecretStore &>(SecretStore::instance());
    // The static_cast above is unchecked, so the test must run with MemorySecretStore as the
    // installed store.
    QVERIFY(!secrets.contents().value(FirebaseAuth::refreshTokenKey()).isEmpty());

    // Next start: nothing in memory, the keychain brings the user back.
    auth.resetForTests();
    // The reset forgets the user and the scope but leaves the stored refresh token, which is what
    // restore() needs.
    QCOMPARE(AccountScope::current(), QStringLiteral("guest"));
    awaitTask(auth.restore());
    QVERIFY(auth.currentUser().has_value());
    QCOMPARE(auth.currentUser()->uid, user.uid);
    QCOMPARE(auth.currentUser()->displayName, QStringLiteral("Ravi"));
    QCOMPARE(AccountScope::current(), user.uid);

    // An expired ID token is renewed before use.
    const QString token = awaitTask(auth.idToken());
    // The first token was fetched at real time; an hour later it has to count as expired, so
    // idToken() must hand out a different one.
    Clock::setFixed(QDateTime::currentDateTime().addSecs(3600));
    QVERIFY(awaitTask(auth.idToken()) != token);
    Clock::reset();

    awaitTask(auth.signOut());
    QVERIFY(!auth.currentUser().has_value());
    // Signing out has to delete the stored token as well, or the next restore() would bring the
    // user back.
    QVERIFY(!secrets.contents().contains(FirebaseAuth::refreshTokenKey()));
    QCOMPARE(AccountScope::current(), QStringLiteral("guest"));
}

void TstCloudPlumbing::rejectedRefreshTokenIsForgotten()
{
    TestEnv env;
    CloudFixture fixture;
    // Written straight into the store, so restore() starts with a token that no sign-in produced
    // and the service turns down.
    awaitTask(SecretStore::instance().write(FirebaseAuth::refreshTokenKey(), QStringLiteral("revoked")));
    // Must finish without throwing: a refused token means nobody is signed in, and its entry is
    // removed so that the next start does not try it again.
    awaitTask(FirebaseAuth::instance().restore());
    QVERIFY(!FirebaseAuth::instance().currentUser().has_value());
    QVERIFY(!awaitTask(SecretStore::instance().read(FirebaseAuth::refreshTokenKey())).has_value());
}

void TstCloudPlumbing::mergeWriteKeepsOtherFieldsAndUnionsArrays()
{
    TestEnv env;
    CloudFixture fixture;
    const CloudUser user = fixture.signIn(QStringLiteral("meera@example.com"));
    // The path ends in the user's own uid, which is what lets these writes through; the last step
    // shows another id being refused.
    const QString doc = QStringLiteral("users/") + user.uid;
    FirestoreTransforms transforms;
    // Both writes below use the same transforms. The device is therefore added twice, and the
    // array must still hold it once.
    transforms.serverTimestamps << QStringLiteral("lastLoginAt");
    transforms.arrayUnions.insert(QStringLiteral("devices"), {QStringLiteral("windows_a")});

    awaitTask(FirestoreClient::mergeDocument(doc, {{QStringLiteral("uid"), user.uid}, {QStringLiteral("extra"), 7}},
                                             transforms));
    // Names neither uid nor extra, so their presence afterwards proves that the write merged. The
    // invalid QVariant is stored as an explicit null: the field exists and has no value.
    awaitTask(FirestoreClient::mergeDocument(doc, {{QStringLiteral("photoURL"), QVariant()}}, transforms));
    const auto fields = awaitTask(FirestoreClient::getDocument(doc));
    QVERIFY(fields.has_value());
    QCOMPARE(fields->value(QStringLiteral("extra")).toLongLong(), 7);
    QCOMPARE(fields->value(QStringLiteral("uid")).toString(), user.uid);
    QVERIFY(fields->contains(QStringLiteral("photoURL")));
    QVERIFY(fields->value(QStringLiteral("photoURL")).isNull());
    QCOMPARE(fields->value(QStringLiteral("devices")).toList(), QVariantList{QStringLiteral("windows_a")});
    // The test never supplies this time; the server fills it in, so only its being a valid date
    // can be checked.
    QVERIFY(fields->value(QStringLiteral("lastLoginAt")).toDateTime().isValid());

    // Another user's document is out of reach.
    try {
        awaitTask(FirestoreClient::mergeDocument(QStringLiteral("users/someone-else"), {{QStringLiteral("x"), 1}}));
        QFAIL("wrote another user's document");
    } catch (const AppError &e) {
        // Only the status is compared, which leaves the rest of the wording free to change.
        QVERIFY(e.message().startsWith(QLatin1String("HTTP 403")));
    }
}

TAMRIVO_TEST_GUILESS_MAIN(TstCloudPlumbing)
} // namespace tst_cloud_plumbing
#include "tst_cloud_plumbing.moc"
