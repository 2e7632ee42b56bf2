/*
 * Runs AuthProvider through start-up, sign-in, refused sign-in and sign-out, and checks what is
 * left in the provider, the preferences, the secret store, the account's cloud document and the
 * log. SignInWorld supplies the cloud fixture, the scripted browser and a SyncRecorder, which
 * takes the place of the real account sync and notes the order of its calls with the account
 * folder open at that moment. The start-up test builds a smaller setting of its own, with an
 * unreachable cloud. Log lines go to one process-wide list, filled by a message handler that
 * initTestCase installs, so a world empties it before its test begins. Provider calls are
 * coroutines that the tests run to their end with awaitTask before checking anything.
 */
#include "await_task.h"
#include "cloud/cloud_config.h"
#include "cloud/firebase_auth.h"
#include "cloud/firestore_client.h"
#include "cloud_fixture.h"
#include "platform/account_scope.h"
#include "platform/preferences.h"
#include "platform/secret_store.h"
#include "providers/auth_provider.h"
#include "scripted_browser.h"
#include "services/storage/account_storage.h"
#include "services/storage/database_helper.h"
#include "test_env.h"
#include "platform/app_error.h"
#include "utils/device_utils.h"
#include "test_main.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

namespace tst_auth_provider {

namespace {
QStringList &logLines()
{
    // A function-local static exists from the first call on, so the message handler can append at
    // any point in the run.
    static QStringList lines;
    return lines;
}

// Keeps the bare text, without type or source position. It does not pass the message on, so while
// it is installed a message is seen only through this list.
void captureLog(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    logLines().append(msg);
}

// Matches a fragment anywhere in a line, so a negated check with a short prefix covers every line
// captured since the last clear.
bool logged(const QString &text)
{
    for (const QString &l : logLines())
        if (l.contains(text))
            return true;
    return false;
}

// Records the sync calls around the account switch, with what was current at each.
struct SyncRecorder {
    // In call order, each with the account folder appended: a stop made while the guest's database
    // is open reads "stop@guest".
    QStringList calls;
    void install()
    {
        // The callbacks capture this recorder by pointer, so they must be replaced before it is
        // destroyed; SignInWorld's destructor does that.
        AuthProvider::AccountSync s;
        s.startRemoteListeners = [this](const QString &uid) { calls << QStringLiteral("listen:") + uid + where(); };
        s.stopRemoteListeners = [this]() -> QCoro::Task<> {
            calls << QStringLiteral("stop") + where();
            co_return;
        };
        s.initialLoginSync = [this]() -> QCoro::Task<> {
            calls << QStringLiteral("initialSync") + where();
            co_return;
        };
        s.ensureSyncBeforeLogout = [this]() -> QCoro::Task<bool> {
            calls << QStringLiteral("beforeLogout") + where();
            co_return true;
        };
        AuthProvider::setAccountSync(s);
    }
    // "@<account>": the account whose database the connection has open.
    static QString where()
    {
        // Taken from the open database's path and not from AccountScope, so it shows whether the
        // connection itself has moved. A file in a folder named guest gives "@guest".
        const QString db = DatabaseHelper::instance().database().databaseName();
        return QStringLiteral("@") + QFileInfo(db).dir().dirName();
    }
};

// Everything a sign-in test needs: sandbox, devcloud, scripted browser, recorder.
struct SignInWorld {
    // Members are built in this order and destroyed in reverse, so the sandbox is there before the
    // fixture starts and outlasts everything else here.
    TestEnv env;
    CloudFixture fixture;
    ScriptedBrowser *browser;
    SyncRecorder sync;
    explicit SignInWorld(ScriptedBrowser::Action action = ScriptedBrowser::Action::Approve, int waitMs = 5000)
        : fixture(waitMs), browser(ScriptedBrowser::install(action))
    {
        DatabaseHelper::reset();
        // A fixed machine id makes the device entry in the user document predictable:
        // "windows_MACHINE-1".
        Preferences::instance().setString(DeviceUtils::idKey(), QStringLiteral("MACHINE-1"));
        sync.install();
        // Cleared last, so messages from the setup above or from an earlier test cannot satisfy or
        // break a log check.
        logLines().clear();
    }
    ~SignInWorld()
    {
        DatabaseHelper::reset();
        // Runs while the recorder member still exists; afterwards no installed callback points at
        // it.
        AuthProvider::setAccountSync(AuthProvider::defaultAccountSync());
    }
    // A missing document comes back as an empty map, so a test fails on the field it compares and
    // not on an empty optional.
    QVariantMap userDocument(const QString &uid)
    {
        // Read as the signed-in user.
        return awaitTask(FirestoreClient::getDocument(QStringLiteral("users/") + uid)).value_or(QVariantMap{});
    }
};
} // namespace

// Qt Test runs the private slots in declared order, initTestCase first. A slot ending in _data
// fills the rows for the slot of the same name, which then runs once per row.
class TstAuthProvider : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qInstallMessageHandler(captureLog); }
    void loadRestoresState_data();
    void loadRestoresState();
    void signInSwitchesToTheAccount();
    void signInWithoutUserDocumentRightsStillCompletes();
    void failedSignInsGiveTheUserMessage_data();
    void failedSignInsGiveTheUserMessage();
    void signOutReturnsToTheGuest();
};

// The first two columns say what an earlier run left behind, the last two what load() must make of
// it.
void TstAuthProvider::loadRestoresState_data()
{
    QTest::addColumn<bool>("savedSignedIn");
    QTest::addColumn<bool>("keepCloudUser");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("name");
    QTest::newRow("nothing saved") << false << false << false << QString();
    // The keys say signed in but no session came back: the files would be the guest's, so
    // the user is signed out (and told so) rather than shown an empty shop under the name.
    QTest::newRow("saved keys, no session") << true << false << false << QString();
    // No preference key is set here: the kept session alone must sign the user in and supply the
    // name.
    QTest::newRow("cloud user kept") << false << true << true << QStringLiteral("Kept Name");
}

void TstAuthProvider::loadRestoresState()
{
    QFETCH(bool, savedSignedIn);
    QFETCH(bool, keepCloudUser);
    QFETCH(bool, signedIn);
    QFETCH(QString, name);
    TestEnv env;
    // The cloud is unreachable: a kept user is current all the same.
    CloudConfig offline = CloudConfig::forDevCloud(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(CloudFixture::freePort())));
    CloudConfig::setCurrent(offline);
    SecretStore::useInMemory();
    // FirebaseAuth is one instance for the whole process, so a user from an earlier row would
    // otherwise still be current.
    FirebaseAuth::instance().resetForTests();
    if (savedSignedIn) {
        Preferences::instance().setBool(AuthProvider::kSignedInKey, true);
        Preferences::instance().setString(AuthProvider::kNameKey, QStringLiteral(""));
    }
    if (keepCloudUser) {
        awaitTask(SecretStore::instance().write(FirebaseAuth::refreshTokenKey(), QStringLiteral("r")));
        // The JSON has no photo field, which is why the photo URL is expected to be null in this
        // row too.
        awaitTask(SecretStore::instance().write(FirebaseAuth::userKey(),
                                                QStringLiteral(R"({"localId":"u42","displayName":"Kept Name"})")));
    }
    AuthProvider auth;
    QSignalSpy changed(&auth, &AuthProvider::changed);
    awaitTask(auth.load());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(auth.isSignedIn(), signedIn);
    QCOMPARE(auth.userName(), name);
    // QCOMPARE treats a null and an empty QString as equal, so nullness is compared separately. In
    // the second row the saved name is "", yet the provider must answer null.
    QCOMPARE(auth.userName().isNull(), name.isNull());
    QVERIFY(auth.userPhotoUrl().isNull());
    QCOMPARE(AccountScope::current(), keepCloudUser ? QStringLiteral("u42") : QStringLiteral("guest"));
    // Only saved keys without a session call for a message. For true/false the right side is
    // !(true && true), so the message must not be empty; the other two rows expect none.
    QCOMPARE(auth.sessionMessage().isEmpty(), !(savedSignedIn && !keepCloudUser));
    FirebaseAuth::instance().resetForTests();
}

// Follows one sign-in from the guest to a new account, then a second sign-in to the same account,
// which must keep the uid and add no second device.
void TstAuthProvider::signInSwitchesToTheAccount()
{
    SignInWorld w;
    // Written while the guest is current, so it lands among the guest's files; the same text is
    // looked for under the account after sign-in.
    AccountStorage::setProfileJson(QStringLiteral(R"({"shopName":"Guest Shop"})"));
    DatabaseHelper::instance().database(); // the guest's database is open
    AuthProvider auth;
    QSignalSpy changed(&auth, &AuthProvider::changed);

    awaitTask(auth.signInWithGoogle());
    const QString uid = AccountScope::uid();
    QVERIFY(!uid.isEmpty());
    QVERIFY(auth.isSignedIn());
    QCOMPARE(auth.userName(), QStringLiteral("Asha Verma"));
    QCOMPARE(auth.userEmail(), QStringLiteral("asha@example.com"));
    QVERIFY(auth.userPhotoUrl().isNull());
    // Only a lower bound: sign-in may announce more than one step.
    QVERIFY(changed.count() >= 1);

    // The old account's sync stopped before the switch; listeners and the first sync
    // run on the account's own database.
    QCOMPARE(w.sync.calls, (QStringList{QStringLiteral("stop@guest"), QStringLiteral("listen:") + uid + QLatin1Char('@') + uid,
                                        QStringLiteral("initialSync@") + uid}));

    const Preferences &prefs = Preferences::instance();
    QCOMPARE(prefs.getBool(AuthProvider::kSignedInKey), std::optional<bool>(true));
    QCOMPARE(prefs.getString(AuthProvider::kNameKey), std::optional<QString>(QStringLiteral("Asha Verma")));
    // A missing photo is stored as an empty string under its key, while the provider itself
    // reports null.
    QCOMPARE(prefs.getString(AuthProvider::kPhotoKey), std::optional<QString>(QStringLiteral("")));
    // The guest's shop profile was copied into the account.
    QCOMPARE(AccountStorage::getProfileJson(), std::optional<QString>(QStringLiteral(R"({"shopName":"Guest Shop"})")));

    QVariantMap doc = w.userDocument(uid);
    QCOMPARE(doc.value(QStringLiteral("uid")).toString(), uid);
    QCOMPARE(doc.value(QStringLiteral("email")).toString(), QStringLiteral("asha@example.com"));
    // value() on an absent key would also give a null variant, so contains() is needed to prove
    // the field was written as an explicit null.
    QVERIFY(doc.contains(QStringLiteral("photoURL")) && doc.value(QStringLiteral("photoURL")).isNull());
    QCOMPARE(doc.value(QStringLiteral("lastDeviceId")).toString(), QStringLiteral("windows_MACHINE-1"));
    const QDateTime firstLogin = doc.value(QStringLiteral("lastLoginAt")).toDateTime();
    QVERIFY(firstLogin.isValid());

    // Signing in again on this machine: the device is listed once, the login time moves.
    QTest::qWait(5);
    awaitTask(auth.signInWithGoogle());
    QCOMPARE(AccountScope::uid(), uid);
    doc = w.userDocument(uid);
    QCOMPARE(doc.value(QStringLiteral("devices")).toList(), QVariantList{QStringLiteral("windows_MACHINE-1")});
    // The comparison is strict, so the short wait before the second sign-in is needed to keep the
    // two times apart.
    QVERIFY(doc.value(QStringLiteral("lastLoginAt")).toDateTime() > firstLogin);

    // Tokens and the client secret never reach the log.
    const auto &secrets = static_cast<MemorySecretStore &>(SecretStore::instance()).contents();
    const QString refreshToken = secrets.value(FirebaseAuth::refreshTokenKey());
    // An empty text is contained in every line, so without this check a missing token would show
    // up below as a leaked one.
    QVERIFY(!refreshToken.isEmpty());
    // These two positive checks also prove that the log was being captured; the negated ones after
    // them would pass on an empty list.
    QVERIFY(logged(QStringLiteral("Windows Google Sign-In: Credentials received. ID Token: true, Access Token: true")));
    QVERIFY(logged(QStringLiteral("Windows Google Sign-In: Firebase login success! User: asha@example.com")));
    QVERIFY(!logged(refreshToken));
    QVERIFY(!logged(CloudConfig::current().oauthClientSecret));
    QVERIFY(!logged(QStringLiteral("ya29.")));
    QVERIFY(!logged(QStringLiteral("eyJ"))); // the head of every ID token (JWT)
}

// Saving the user document is not a condition of signing in: a refused write is logged, and the
// account switch still runs through to the first sync.
void TstAuthProvider::signInWithoutUserDocumentRightsStillCompletes()
{
    SignInWorld w;
    w.fixture.cloud().setFirestoreWritesDenied(true);
    AuthProvider auth;
    awaitTask(auth.signInWithGoogle());
    QVERIFY(auth.isSignedIn());
    QVERIFY(logged(QStringLiteral("Firestore user save error: HTTP 403")));
    // The same number of sync calls as in an ordinary sign-in: stop, listen, first sync.
    QCOMPARE(w.sync.calls.size(), 3);
    QVERIFY(w.sync.calls.last().startsWith(QLatin1String("initialSync@") + AccountScope::uid()));
}

// logLine may match anywhere in a captured line, while message must be the beginning of the
// error's text, so the advice can stop just before the port number.
void TstAuthProvider::failedSignInsGiveTheUserMessage_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("busyPort");
    QTest::addColumn<bool>("cloudRefuses");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<QString>("message");
    const QString providerAdvice = QStringLiteral("Google Sign-In failed on Linux. Please ensure \"http://127.0.0.1:");
    // Failures at the sign-in provider get the redirect-address advice.
    QTest::newRow("browser closed") << int(ScriptedBrowser::Action::Close) << false << false
                                    << QStringLiteral("Windows Google Sign-In error: Sign in cancelled") << providerAdvice;
    QTest::newRow("forged state") << int(ScriptedBrowser::Action::WrongState) << false << false
                                  << QStringLiteral("Windows Google Sign-In: No credentials received (Cancelled)")
                                  << providerAdvice;
    // Failures on this computer and the cloud's refusals are told as they are.
    QTest::newRow("port busy") << int(ScriptedBrowser::Action::Approve) << true << false
                               << QStringLiteral("the loopback port could not be opened")
                               << QStringLiteral("Sign-in needs port %1 on this computer, but another program is using it. "
                                                 "Close that program");
    QTest::newRow("cloud refuses the account")
        << int(ScriptedBrowser::Action::Approve) << false << true
        << QStringLiteral("Windows Google Sign-In error: HTTP 400: USER_DISABLED")
        << QStringLiteral("The cloud refused this account: USER_DISABLED");
}

void TstAuthProvider::failedSignInsGiveTheUserMessage()
{
    QFETCH(int, action);
    QFETCH(bool, busyPort);
    QFETCH(bool, cloudRefuses);
    QFETCH(QString, logLine);
    QFETCH(QString, message);
    SignInWorld w(ScriptedBrowser::Action(action), 1000);
    // Declared outside the if so that it holds the port until the test ends; inside, it would let
    // go before the sign-in starts.
    QTcpServer squatter;
    const quint16 port = CloudConfig::current().oauthRedirectPort;
    if (busyPort)
        QVERIFY(squatter.listen(QHostAddress::LocalHost, port));
    if (cloudRefuses)
        w.fixture.cloud().setInterceptor([](const DevRequest &r) -> std::optional<DevResponse> {
            // Only the credential exchange is refused. The code and status given here reappear in
            // the expected log line as "HTTP 400: USER_DISABLED".
            if (r.path.endsWith(QLatin1String("accounts:signInWithIdp")))
                return DevResponse::error(400, QStringLiteral("USER_DISABLED"), QStringLiteral("INVALID_ARGUMENT"));
            return std::nullopt;
        });
    AuthProvider auth;
    try {
        awaitTask(auth.signInWithGoogle());
        // Reached only when nothing was thrown; QFAIL records the failure and returns from the
        // test.
        QFAIL("sign-in succeeded");
    } catch (const AppError &e) {
        // Only the busy-port row carries %1. Calling arg() on a text without a placeholder would
        // make Qt print a warning, which would end up in the captured log.
        QVERIFY2(e.message().startsWith(message.contains(QLatin1String("%1")) ? message.arg(port) : message),
                 qPrintable(e.message()));
        // The log lines keep their "Windows" prefix, but the text meant for the user must not show
        // it.
        QVERIFY2(!e.message().contains(QLatin1String("Windows")), qPrintable(e.message()));
    }
    QVERIFY2(logged(logLine), qPrintable(logLines().join(QLatin1Char('\n'))));
    QVERIFY(!auth.isSignedIn());
    QCOMPARE(AccountScope::current(), QStringLiteral("guest"));
    // The key must be absent, not merely false: a failed attempt leaves no trace for the next
    // start.
    QVERIFY(!Preferences::instance().contains(AuthProvider::kSignedInKey));
}

void TstAuthProvider::signOutReturnsToTheGuest()
{
    SignInWorld w;
    AuthProvider auth;
    awaitTask(auth.signInWithGoogle());
    const QString uid = AccountScope::uid();
    // Drops the calls recorded during sign-in, so the list compared below holds those of sign-out
    // alone.
    w.sync.calls.clear();
    QSignalSpy changed(&auth, &AuthProvider::changed);

    awaitTask(auth.signOut());
    // Both calls carry the account's folder: the last sync and the stop must happen while its
    // database is still open, before the switch to the guest.
    QCOMPARE(w.sync.calls, (QStringList{QStringLiteral("beforeLogout@") + uid, QStringLiteral("stop@") + uid}));
    QVERIFY(!auth.isSignedIn());
    QVERIFY(auth.userName().isNull() && auth.userEmail().isNull() && auth.userPhotoUrl().isNull());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(AccountScope::current(), QStringLiteral("guest"));
    for (const QString &key : {AuthProvider::kSignedInKey, AuthProvider::kNameKey, AuthProvider::kEmailKey,
                               AuthProvider::kPhotoKey})
        QVERIFY(!Preferences::instance().contains(key));
    // The cast relies on the in-memory store being the one in use. The whole store must be empty,
    // so neither the refresh token nor the kept user can bring the session back.
    QVERIFY(static_cast<MemorySecretStore &>(SecretStore::instance()).contents().isEmpty());
    // Checks the open database as well as the scope, since the connection could otherwise stay on
    // the account's file.
    QCOMPARE(SyncRecorder::where(), QStringLiteral("@guest"));

    // The next start finds nobody signed in.
    AuthProvider next;
    // A new provider shares no members with the one that signed out, so its answer comes from what
    // sign-out left behind.
    awaitTask(next.load());
    QVERIFY(!next.isSignedIn());
}

TAMRIVO_TEST_GUILESS_MAIN(TstAuthProvider)
} // namespace tst_auth_provider
#include "tst_auth_provider.moc"
