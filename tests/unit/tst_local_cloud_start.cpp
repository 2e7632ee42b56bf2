// With no cloud project the app brings its own local cloud: the start-up step starts the
// devcloud built beside it, keeps its accounts in the app-data folder and ends it with the app.
#include "waits.h"

#include "await_task.h"
#include "cloud/cloud_config.h"
#include "cloud/firebase_auth.h"
#include "cloud/google_sign_in.h"
#include "cloud_fixture.h"
#include "platform/app_paths.h"
#include "platform/secret_store.h"
#include "screens/start/local_cloud.h"
#include "screens/start/startup.h"
#include "scripted_browser.h"
#include "test_env.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <cerrno>
#include <csignal>

namespace tst_local_cloud_start {

namespace {
// The cloud settings a start with no cloud project reads, devcloud on the given port.
void noCloudProject(quint16 port)
{
    qputenv("TAMRIVO_DEVCLOUD_PORT", QByteArray::number(port));
    CloudConfig config = CloudConfig::load();
    config.oauthRedirectPort = CloudFixture::freePort();
    CloudConfig::setCurrent(config);
    SecretStore::useInMemory();
    FirebaseAuth::instance().resetForTests();
}

// The start-up's cloud step, as the app runs it; the local cloud it made, if any.
LocalCloud *runCloudStep()
{
    StartupHolders holders;
    awaitTask(Startup::standardSteps(&holders).initializeCloud());
    const auto made = QCoreApplication::instance()->findChildren<LocalCloud *>(Qt::FindDirectChildrenOnly);
    return made.isEmpty() ? nullptr : made.last();
}

// A person signing in through the browser; the cloud's uid for them.
QString signInAs(const QString &email)
{
    const CloudConfig &c = CloudConfig::current();
    GoogleSignInSettings s;
    s.clientId = c.oauthClientId;
    s.clientSecret = c.oauthClientSecret;
    s.redirectPort = c.oauthRedirectPort;
    s.waitMs = Waits::kLimitMs;
    s.authorizeUrl = c.oauthAuthorizeUrl;
    s.tokenUrl = c.oauthTokenUrl;
    ScriptedBrowser::install()->email = email;
    GoogleSignIn google(s);
    const auto credentials = awaitTask(google.signIn());
    if (!credentials)
        return {};
    return awaitTask(FirebaseAuth::instance().signInWithGoogle(credentials->idToken, credentials->accessToken)).uid;
}

bool processGone(qint64 pid)
{
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}
} // namespace

class TstLocalCloudStart : public QObject {
    Q_OBJECT
private slots:
    void startsDevcloudKeepsAccountsAndEndsIt();
    void aRunningDevcloudIsUsedAsItIs();
    void cleanup() { qunsetenv("TAMRIVO_DEVCLOUD_PORT"); }
};

void TstLocalCloudStart::startsDevcloudKeepsAccountsAndEndsIt()
{
    TestEnv env;
    const quint16 port = CloudFixture::freePort();
    noCloudProject(port);
    QVERIFY(CloudConfig::current().usesDevCloud);
    QVERIFY(!awaitTask(LocalCloud::answers(port)));

    QString firstUid;
    for (int start = 0; start < 2; ++start) {
        LocalCloud *local = runCloudStep();
        QVERIFY(local);
        QVERIFY2(local->startedHere(), "the devcloud built beside the app runs as the app's child");
        QVERIFY(awaitTask(LocalCloud::answers(port)));
        const QString uid = signInAs(QStringLiteral("ramesh@example.com"));
        QVERIFY(!uid.isEmpty());
        if (start == 0)
            firstUid = uid;
        else
            QCOMPARE(uid, firstUid); // the account made in the first run signs in again
        const qint64 pid = local->processId();
        // The app ends: so does its child.
        delete local;
        QVERIFY(processGone(pid));
        QVERIFY(!awaitTask(LocalCloud::answers(port)));
        FirebaseAuth::instance().resetForTests();
    }
    QVERIFY(QFileInfo(QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("devcloud.sqlite"))).isFile());
}

void TstLocalCloudStart::aRunningDevcloudIsUsedAsItIs()
{
    TestEnv env;
    DevCloud running;
    QVERIFY(running.start());
    noCloudProject(running.port());
    LocalCloud *local = runCloudStep();
    QVERIFY(local);
    QVERIFY(!local->startedHere());
    QVERIFY(!signInAs(QStringLiteral("asha@example.com")).isEmpty());
    bool signedInThere = false;
    for (const DevRequest &r : running.requests())
        signedInThere |= r.path.endsWith(QLatin1String("accounts:signInWithIdp"));
    QVERIFY(signedInThere);
    delete local;
    QVERIFY(awaitTask(LocalCloud::answers(running.port())));
}

TAMRIVO_TEST_GUILESS_MAIN(TstLocalCloudStart)
} // namespace tst_local_cloud_start
#include "tst_local_cloud_start.moc"
