// The signed-in session survives a restart also on a desktop without a keychain, and a
// session that cannot come back never shows as signed in.
#include "await_task.h"
#include "cloud/firebase_auth.h"
#include "cloud_fixture.h"
#include "invoice_fixtures.h"
#include "log_capture.h"
#include "platform/account_scope.h"
#include "platform/preferences.h"
#include "platform/secret_store.h"
#include "providers/auth_provider.h"
#include "scripted_browser.h"
#include "services/storage/database_helper.h"
#include "test_env.h"
#include "test_main.h"

#include <QFile>
#include <QtTest>
#include <sys/stat.h>

namespace tst_session_keeping {

namespace {
// A keychain double; refusing, it behaves as one with no keyring service behind it.
MemorySecretStore *installKeychain(bool refuses)
{
    auto keychain = std::make_unique<MemorySecretStore>();
    keychain->refuses = refuses;
    MemorySecretStore *ref = keychain.get();
    FallbackSecretStore::install(std::move(keychain));
    return ref;
}

// What a new start of the app begins with: no user in memory, no open database.
void restartProcessState()
{
    FirebaseAuth::instance().resetForTests();
    AccountScope::notifyChanged();
    DatabaseHelper::reset();
}

int fileMode(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

QStringList billNumbers()
{
    QStringList out;
    for (const QVariantMap &row : DatabaseHelper::instance().rawQuery(QStringLiteral("SELECT invoiceNumber FROM invoices")))
        out << row.value(QStringLiteral("invoiceNumber")).toString();
    return out;
}

struct SessionWorld {
    TestEnv env;
    CloudFixture fixture;
    SessionWorld()
    {
        ScriptedBrowser::install();
        AuthProvider::AccountSync quiet;
        quiet.startRemoteListeners = [](const QString &) {};
        quiet.stopRemoteListeners = []() -> QCoro::Task<> { co_return; };
        quiet.initialLoginSync = []() -> QCoro::Task<> { co_return; };
        quiet.ensureSyncBeforeLogout = []() -> QCoro::Task<bool> { co_return true; };
        AuthProvider::setAccountSync(quiet);
        DatabaseHelper::reset();
    }
    ~SessionWorld()
    {
        AuthProvider::setAccountSync(AuthProvider::defaultAccountSync());
        FirebaseAuth::instance().resetForTests();
        DatabaseHelper::reset();
        SecretStore::useInMemory();
    }
};
} // namespace

class TstSessionKeeping : public QObject {
    Q_OBJECT
private slots:
    void withoutKeychainTheSessionSurvivesARestart();
    void withKeychainNothingStaysInTheFile();
    void lostSessionAsksToSignInAgain();
    void refreshAnswersAtStart_data();
    void refreshAnswersAtStart();
};

void TstSessionKeeping::withoutKeychainTheSessionSurvivesARestart()
{
    SessionWorld w;
    LogCapture log;
    installKeychain(true);
    QString uid;
    {
        AuthProvider auth;
        awaitTask(auth.signInWithGoogle());
        uid = AccountScope::uid();
        Invoice bill = InvoiceFixtures::invoice(QStringLiteral("K-1"), 1);
        bill.id.reset();
        DatabaseHelper::instance().insertInvoice(bill);
    }
    QVERIFY(!uid.isEmpty());
    const QString file = FallbackSecretStore::defaultFilePath();
    QVERIFY(QFile::exists(file));
    QCOMPARE(fileMode(file), 0600);
    // One plain line says so; no error text of the keychain reaches the terminal.
    QCOMPARE(LogCapture::lines().filter(QStringLiteral("No keyring service: the sign-in is kept in a file only you can read")).size(), 1);
    QVERIFY(LogCapture::lines().filter(QStringLiteral("keychain"), Qt::CaseInsensitive).isEmpty());
    QVERIFY(!LogCapture::has(QStringLiteral("Keeping the sign-in failed")));

    // A new start on the same desktop, still without a keychain.
    restartProcessState();
    installKeychain(true);
    AuthProvider next;
    awaitTask(next.load());
    QVERIFY(next.isSignedIn());
    QCOMPARE(next.userEmail(), QStringLiteral("asha@example.com"));
    QCOMPARE(AccountScope::uid(), uid);
    QCOMPARE(billNumbers(), QStringList{QStringLiteral("K-1")});
    QVERIFY(next.sessionMessage().isEmpty());

    // Once a keychain answers, it takes the session and the file goes.
    restartProcessState();
    MemorySecretStore *keychain = installKeychain(false);
    AuthProvider third;
    awaitTask(third.load());
    QCOMPARE(AccountScope::uid(), uid);
    QVERIFY(!keychain->contents().value(FirebaseAuth::refreshTokenKey()).isEmpty());
    QVERIFY(!QFile::exists(file));

    // Signing out forgets the session everywhere.
    awaitTask(third.signOut());
    QVERIFY(keychain->contents().isEmpty());
    QVERIFY(!QFile::exists(file));
}

void TstSessionKeeping::withKeychainNothingStaysInTheFile()
{
    SessionWorld w;
    LogCapture log;
    MemorySecretStore *keychain = installKeychain(false);
    AuthProvider auth;
    awaitTask(auth.signInWithGoogle());
    QVERIFY(!keychain->contents().value(FirebaseAuth::refreshTokenKey()).isEmpty());
    QVERIFY(!QFile::exists(FallbackSecretStore::defaultFilePath()));
    QVERIFY(!LogCapture::has(QStringLiteral("No keyring service")));
    QVERIFY(!LogCapture::has(QStringLiteral("The system keychain is unavailable")));
}

void TstSessionKeeping::lostSessionAsksToSignInAgain()
{
    SessionWorld w;
    installKeychain(true);
    {
        AuthProvider auth;
        awaitTask(auth.signInWithGoogle());
    }
    // The file was lost (another machine, a cleaned profile): the preferences still say
    // signed in, but the account cannot come back.
    QVERIFY(QFile::remove(FallbackSecretStore::defaultFilePath()));
    restartProcessState();
    installKeychain(true);
    AuthProvider next;
    awaitTask(next.load());
    QVERIFY(!next.isSignedIn());
    QVERIFY(next.userName().isNull() && next.userEmail().isNull());
    QCOMPARE(AccountScope::current(), QStringLiteral("guest"));
    QVERIFY(next.sessionMessage().contains(QLatin1String("sign in again")));
    QVERIFY(!Preferences::instance().contains(AuthProvider::kSignedInKey));
}

void TstSessionKeeping::refreshAnswersAtStart_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("staysSignedIn");
    const auto google = [](int code, const char *message, const char *status) {
        return QByteArray("{\"error\":{\"code\":") + QByteArray::number(code) + ",\"message\":\"" + message
            + "\",\"status\":\"" + status + "\"}}";
    };
    QTest::newRow("throttled") << 429 << google(429, "TOO_MANY_ATTEMPTS_TRY_LATER", "RESOURCE_EXHAUSTED") << true;
    QTest::newRow("403 without a session code") << 403 << google(403, "The caller does not have permission", "PERMISSION_DENIED") << true;
    QTest::newRow("server error") << 503 << google(503, "The service is currently unavailable.", "UNAVAILABLE") << true;
    QTest::newRow("malformed request") << 400 << google(400, "INVALID_GRANT_TYPE", "INVALID_ARGUMENT") << true;
    QTest::newRow("refresh token invalid") << 400 << google(400, "INVALID_REFRESH_TOKEN", "INVALID_ARGUMENT") << false;
    QTest::newRow("token expired") << 400 << google(400, "TOKEN_EXPIRED", "INVALID_ARGUMENT") << false;
    QTest::newRow("user disabled") << 400 << google(400, "USER_DISABLED : The user account has been disabled.", "INVALID_ARGUMENT") << false;
    QTest::newRow("user not found") << 400 << google(400, "USER_NOT_FOUND", "INVALID_ARGUMENT") << false;
    QTest::newRow("grant refused") << 400 << QByteArray("{\"error\":\"invalid_grant\",\"error_description\":\"Bad Request\"}") << false;
}

// The token service answers the start's refresh: only an answer that ends the session signs
// the user out; after any other the user stays signed in, and is so at the next start once
// the service answers again.
void TstSessionKeeping::refreshAnswersAtStart()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, staysSignedIn);
    SessionWorld w;
    installKeychain(true);
    {
        AuthProvider auth;
        awaitTask(auth.signInWithGoogle());
    }
    const QString uid = AccountScope::uid();
    w.fixture.cloud().setInterceptor([status, body](const DevRequest &r) -> std::optional<DevResponse> {
        if (!r.path.endsWith(QLatin1String("/v1/token")))
            return std::nullopt;
        DevResponse answer;
        answer.status = status;
        answer.body = body;
        return answer;
    });
    restartProcessState();
    installKeychain(true);
    {
        AuthProvider next;
        awaitTask(next.load());
        QCOMPARE(next.isSignedIn(), staysSignedIn);
        QCOMPARE(AccountScope::uid(), staysSignedIn ? uid : QString());
    }
    w.fixture.cloud().setInterceptor({});
    restartProcessState();
    installKeychain(true);
    AuthProvider back;
    awaitTask(back.load());
    QCOMPARE(back.isSignedIn(), staysSignedIn);
    if (staysSignedIn)
        QVERIFY(!awaitTask(FirebaseAuth::instance().idToken()).isEmpty());
}

TAMRIVO_TEST_GUILESS_MAIN(TstSessionKeeping)
} // namespace tst_session_keeping
#include "tst_session_keeping.moc"
