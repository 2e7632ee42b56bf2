// What the token service answers during a running session: an answer that ends the session
// signs out at once and says why, keeping the account's unsent work for its next sign-in; a
// throttled or refusing service is asked once at a time, after growing waits, and the
// session stays.
#include "await_task.h"
#include "cloud/firebase_auth.h"
#include "cloud/firestore_client.h"
#include "invoice_fixtures.h"
#include "platform/account_scope.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "platform/secret_store.h"
#include "platform/uuid.h"
#include "providers/auth_provider.h"
#include "scripted_browser.h"
#include "services/storage/database_helper.h"
#include "services/sync/sync_service.h"
#include "test_main.h"
#include "two_devices.h"

#include <QSignalSpy>
#include <QtTest>

namespace tst_session_end {

namespace {
const QString kTokenPath = QStringLiteral("/securetoken.googleapis.com/v1/token");

QByteArray googleError(int code, const char *message, const char *status)
{
    return QByteArray("{\"error\":{\"code\":") + QByteArray::number(code) + ",\"message\":\"" + message
        + "\",\"status\":\"" + status + "\"}}";
}

// An unsent bill of the current account, as the invoice holder leaves it: answers its cloud id.
QString addUnsentBill(const QString &number)
{
    Invoice bill = InvoiceFixtures::invoice(number, 1);
    bill.id.reset();
    bill.syncState = QStringLiteral("new");
    bill.remoteId = Uuid::v4();
    DatabaseHelper::instance().insertInvoice(bill);
    SyncService::instance().markDirty(QStringLiteral("invoices"));
    return *bill.remoteId;
}

QStringList billNumbers()
{
    QStringList out;
    for (const QVariantMap &row : DatabaseHelper::instance().rawQuery(QStringLiteral("SELECT invoiceNumber FROM invoices")))
        out << row.value(QStringLiteral("invoiceNumber")).toString();
    return out;
}

QCoro::Task<> readDocument(QString path, int *done, int *failed)
{
    try {
        co_await FirestoreClient::getDocument(path);
    } catch (...) {
        ++*failed;
    }
    ++*done;
}

// Whether the cloud holds the document, as its owner sees it.
bool cloudHas(DevCloud &cloud, const QString &docPath)
{
    DevRequest r;
    r.method = "GET";
    r.path = FirestoreClient::documentUrl(docPath).path();
    r.bearerToken = QStringLiteral("owner");
    return cloud.handle(r).status == 200;
}

bool keptToken()
{
    const std::optional<QString> token = awaitTask(SecretStore::instance().read(FirebaseAuth::refreshTokenKey()));
    return token && !token->isEmpty();
}

// The app on one device, signed in through the Google stand-in with the real sync service;
// the app's clock stands still unless the test moves it.
struct RunningApp {
    TwoDevices devices;
    ScriptedBrowser *browser;
    int tokenRequests = 0;
    RunningApp()
    {
        SecretStore::useInMemory();
        browser = ScriptedBrowser::install();
        AuthProvider::setAccountSync(AuthProvider::defaultAccountSync());
        Clock::setFixed(QDateTime::currentDateTime());
    }
    ~RunningApp()
    {
        devices.cloud().setInterceptor({});
        devices.cloud().setHold(nullptr);
        devices.cloud().releaseHeld();
        Clock::reset();
    }
    // The token service answers every refresh with this status and body (and header).
    void tokenServiceAnswers(int status, const QByteArray &body, const QByteArray &retryAfter = {})
    {
        devices.cloud().setInterceptor([this, status, body, retryAfter](const DevRequest &r) -> std::optional<DevResponse> {
            if (r.path != kTokenPath)
                return std::nullopt;
            ++tokenRequests;
            DevResponse answer;
            answer.status = status;
            answer.body = body;
            if (!retryAfter.isEmpty())
                answer.headers.append({QByteArrayLiteral("Retry-After"), retryAfter});
            return answer;
        });
    }
    // The token service answers as usual again, still counting.
    void tokenServiceWorks()
    {
        devices.cloud().setInterceptor([this](const DevRequest &r) -> std::optional<DevResponse> {
            if (r.path == kTokenPath)
                ++tokenRequests;
            return std::nullopt;
        });
    }
    // The session's ID token runs out: the next cloud request needs a refresh.
    void letTokenExpire() { Clock::advanceMs(2 * 3600 * 1000); }
};
} // namespace

class TstSessionEnd : public QObject {
    Q_OBJECT
private slots:
    void refreshAnswerDuringASession_data();
    void refreshAnswerDuringASession();
    void waitingRequestsShareOneRefresh();
    void nextRefreshWaits_data();
    void nextRefreshWaits();
    void aMinuteOfThrottlingCostsFewRefreshes();
};

void TstSessionEnd::refreshAnswerDuringASession_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("revokedEarly"); // a 401 of the data service asks for the refresh
    QTest::addColumn<QString>("words");     // empty: the session stays
    const QString expired = QStringLiteral("Your sign-in has expired: sign in again");
    QTest::newRow("refresh token invalid") << 400 << googleError(400, "INVALID_REFRESH_TOKEN", "INVALID_ARGUMENT")
                                           << false << expired;
    QTest::newRow("token expired, after a 401") << 400 << googleError(400, "TOKEN_EXPIRED", "INVALID_ARGUMENT")
                                                << true << expired;
    QTest::newRow("user disabled")
        << 400 << googleError(400, "USER_DISABLED : The user account has been disabled by an administrator.", "INVALID_ARGUMENT")
        << true << QStringLiteral("This account has been disabled");
    QTest::newRow("user not found") << 400 << googleError(400, "USER_NOT_FOUND", "INVALID_ARGUMENT") << false
                                    << QStringLiteral("This account no longer exists: sign in with another account");
    QTest::newRow("throttled") << 429 << googleError(429, "TOO_MANY_ATTEMPTS_TRY_LATER", "RESOURCE_EXHAUSTED") << true
                               << QString();
    QTest::newRow("forbidden") << 403 << googleError(403, "The caller does not have permission", "PERMISSION_DENIED")
                               << false << QString();
    QTest::newRow("server error") << 503 << googleError(503, "The service is currently unavailable.", "UNAVAILABLE")
                                  << true << QString();
}

void TstSessionEnd::refreshAnswerDuringASession()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, revokedEarly);
    QFETCH(QString, words);
    const bool ends = !words.isEmpty();
    RunningApp app;
    AuthProvider auth;
    awaitTask(auth.signInWithGoogle());
    const QString uid = AccountScope::uid();
    QCOMPARE(uid, app.devices.uid());
    QSignalSpy ended(&auth, &AuthProvider::sessionEnded);
    const QString remoteId = addUnsentBill(QStringLiteral("S-1"));

    app.tokenServiceAnswers(status, body);
    if (revokedEarly)
        app.devices.cloud().expireIdTokens();
    else
        app.letTokenExpire();
    awaitTask(SyncService::instance().syncNow());

    QCOMPARE(auth.isSignedIn(), !ends);
    QCOMPARE(auth.sessionMessage(), words);
    QCOMPARE(ended.size(), ends ? 1 : 0);
    QCOMPARE(keptToken(), !ends);
    QCOMPARE(Preferences::instance().contains(AuthProvider::kSignedInKey), !ends);
    QCOMPARE(AccountScope::uid(), ends ? QString() : uid);
    if (ends) {
        QCOMPARE(ended.first().first().toString(), words);
        QVERIFY(auth.userEmail().isNull());
        // Signed out: the guest's folder holds nothing of the account.
        QCOMPARE(billNumbers(), QStringList());
    } else {
        QCOMPARE(billNumbers(), QStringList{QStringLiteral("S-1")});
    }
    const QString docPath = QStringLiteral("users/") + uid + QStringLiteral("/invoices/") + remoteId;
    QVERIFY(!cloudHas(app.devices.cloud(), docPath));

    // The token service answers again: the bill goes up, after signing in again where the
    // session ended.
    app.tokenServiceWorks();
    Clock::advanceMs(10 * 60 * 1000); // past any wait the service asked for
    if (ends) {
        awaitTask(auth.signInWithGoogle());
        QCOMPARE(AccountScope::uid(), uid);
    } else {
        awaitTask(SyncService::instance().syncNow());
    }
    QCOMPARE(billNumbers(), QStringList{QStringLiteral("S-1")});
    QVERIFY(cloudHas(app.devices.cloud(), docPath));
}

// Requests that need a token while a refresh is under way wait for it and use its token.
void TstSessionEnd::waitingRequestsShareOneRefresh()
{
    RunningApp app;
    app.tokenServiceWorks();
    app.devices.cloud().setHold([](const DevRequest &r) { return r.path == kTokenPath; });
    app.letTokenExpire();
    const QStringList collections{QStringLiteral("customers"), QStringLiteral("items"), QStringLiteral("invoices"),
                                  QStringLiteral("estimates"), QStringLiteral("transactions")};
    int done = 0;
    int failed = 0;
    for (const QString &collection : collections)
        Async::startDetached(readDocument(QStringLiteral("users/") + app.devices.uid() + QLatin1Char('/') + collection
                                              + QStringLiteral("/none"),
                                          &done, &failed));
    // Every reader has asked for its token by now; one refresh is out.
    QTRY_COMPARE_WITH_TIMEOUT(app.devices.cloud().heldCount(), 1, 30000);
    app.devices.cloud().setHold(nullptr);
    app.devices.cloud().releaseHeld();
    QTRY_COMPARE_WITH_TIMEOUT(done, int(collections.size()), 30000);
    QCOMPARE(failed, 0);
    QCOMPARE(app.tokenRequests, 1);
}

void TstSessionEnd::nextRefreshWaits_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("retryAfter");
    QTest::addColumn<int>("waitSeconds"); // the wait before the next refresh, jitter aside
    QTest::newRow("throttled") << 429 << QByteArray() << 5;
    QTest::newRow("throttled, the service names the wait") << 429 << QByteArray("30") << 30;
    QTest::newRow("forbidden") << 403 << QByteArray() << 5;
    QTest::newRow("server error") << 500 << QByteArray() << 5;
    QTest::newRow("unavailable, the service names the wait") << 503 << QByteArray("12") << 12;
}

// After a refused refresh, callers fail at once without asking until the wait is over.
void TstSessionEnd::nextRefreshWaits()
{
    QFETCH(int, status);
    QFETCH(QByteArray, retryAfter);
    QFETCH(int, waitSeconds);
    RunningApp app;
    app.tokenServiceAnswers(status, googleError(status, "REFUSED", "UNAVAILABLE"), retryAfter);
    app.letTokenExpire();
    QVERIFY_THROWS_EXCEPTION(AppError, awaitTask(FirebaseAuth::instance().idToken()));
    QCOMPARE(app.tokenRequests, 1);
    int waited = 0;
    while (app.tokenRequests == 1 && waited < 600) {
        Clock::advanceMs(1000);
        ++waited;
        QVERIFY_THROWS_EXCEPTION(AppError, awaitTask(FirebaseAuth::instance().idToken()));
    }
    QCOMPARE(app.tokenRequests, 2);
    QVERIFY2(waited >= waitSeconds, qPrintable(QString::number(waited)));
    // Jitter lengthens a wait of the app's own by at most a fifth.
    QVERIFY2(waited <= (retryAfter.isEmpty() ? waitSeconds * 6 / 5 + 1 : waitSeconds + 1), qPrintable(QString::number(waited)));
    QVERIFY(FirebaseAuth::instance().currentUser().has_value());
}

// A minute of "too many attempts" while every collection syncs, once a second.
void TstSessionEnd::aMinuteOfThrottlingCostsFewRefreshes()
{
    RunningApp app;
    AuthProvider auth;
    awaitTask(auth.signInWithGoogle());
    addUnsentBill(QStringLiteral("T-1"));
    app.tokenServiceAnswers(429, googleError(429, "TOO_MANY_ATTEMPTS_TRY_LATER", "RESOURCE_EXHAUSTED"));
    app.letTokenExpire();
    for (int second = 0; second < 60; ++second) {
        QCOMPARE(awaitTask(SyncService::instance().syncNow()), SyncOutcome::Failed);
        Clock::advanceMs(1000);
    }
    // At 0 s, then after waits of 5, 10 and 20 s (each lengthened by at most a fifth).
    QVERIFY2(app.tokenRequests >= 3 && app.tokenRequests <= 6, qPrintable(QString::number(app.tokenRequests)));
    QVERIFY(auth.isSignedIn());
    QVERIFY(keptToken());
    QCOMPARE(billNumbers(), QStringList{QStringLiteral("T-1")});
}

TAMRIVO_TEST_GUILESS_MAIN(TstSessionEnd)
} // namespace tst_session_end
#include "tst_session_end.moc"
