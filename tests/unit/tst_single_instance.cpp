// One running app per user: a second start hands over to the first, which shows its window,
// and ends; a lock left by a killed app does not keep the next start out.
#include "waits.h"

#include "await_task.h"
#include "cloud/local_cloud.h"
#include "cloud_fixture.h"
#include "log_capture.h"
#include "other_user.h"
#include "platform/app_paths.h"
#include "platform/single_instance.h"
#include "test_env.h"
#include "test_main.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace tst_single_instance {

namespace {
// The app as a user starts it, in a home folder of its own.
class AppRun {
public:
    explicit AppRun(const QString &home, quint16 cloudPort)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), QDir(home).filePath(QStringLiteral(".local/share")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home).filePath(QStringLiteral(".config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QDir(home).filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TAMRIVO_DEVCLOUD_PORT"), QString::number(cloudPort));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(TAMRIVO_APP), {});
    }
    ~AppRun()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(Waits::kLimitMs))
                process.kill();
            process.waitForFinished(Waits::kLimitMs);
        }
    }
    // Everything it wrote so far.
    const QByteArray &said()
    {
        output += process.readAll();
        return output;
    }
    QProcess process;
    QByteArray output;
};
} // namespace

class TstSingleInstance : public QObject {
    Q_OBJECT
private slots:
    void aSecondClaimHandsOver();
    void aSecondStartOfTheAppHandsOverAndEnds();
    void withoutASessionFolderOnlyAPrivateOneServes_data();
    void withoutASessionFolderOnlyAPrivateOneServes();
};

void TstSingleInstance::aSecondClaimHandsOver()
{
    QTemporaryDir runtime;
    const QString name = runtime.filePath(QStringLiteral("tamrivo.sock"));
    SingleInstance first(name);
    QVERIFY(first.claim());
    QSignalSpy shown(&first, &SingleInstance::showRequested);
    LogCapture log;
    SingleInstance second(name);
    QVERIFY(!second.claim());
    QVERIFY(shown.wait(Waits::kLimitMs));
    QCOMPARE(shown.size(), 1);
    QVERIFY(LogCapture::has(QStringLiteral("Tamrivo is already running: its window is brought to the front")));
}

void TstSingleInstance::aSecondStartOfTheAppHandsOverAndEnds()
{
    QTemporaryDir home;
    QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("run"))));
    QFile::setPermissions(home.filePath(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const quint16 port = CloudFixture::freePort();

    auto first = std::make_unique<AppRun>(home.path(), port);
    QTRY_VERIFY_WITH_TIMEOUT(first->said().contains("Local cloud: devcloud started"), Waits::kLimitMs);
    {
        AppRun second(home.path(), port);
        QVERIFY(second.process.waitForFinished(Waits::kLimitMs));
        QCOMPARE(second.process.exitCode(), 0);
        QVERIFY(second.said().contains("Tamrivo is already running: its window is brought to the front"));
        QVERIFY2(!second.said().contains("Local cloud"), second.said().constData()); // it started nothing
    }
    QTRY_VERIFY_WITH_TIMEOUT(first->said().contains("Another start of Tamrivo: showing this window"), Waits::kLimitMs);

    // Killed, the first app leaves its lock and socket behind; the next start runs all the same.
    ::kill(pid_t(first->process.processId()), SIGKILL);
    QVERIFY(first->process.waitForFinished(Waits::kLimitMs));
    first.reset();
    // Its local cloud goes with it (the pipe from the app closed).
    QTRY_VERIFY_WITH_TIMEOUT(!awaitTask(LocalCloud::answers(port)), Waits::kLimitMs);
    AppRun third(home.path(), port);
    QTRY_VERIFY_WITH_TIMEOUT(third.said().contains("Local cloud: devcloud started"), Waits::kLimitMs);
    QVERIFY(!third.said().contains("already running"));
}

void TstSingleInstance::withoutASessionFolderOnlyAPrivateOneServes_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("ownFolder");
    QTest::newRow("nothing there yet") << QString() << true;
    QTest::newRow("a folder of another user, open to all") << QStringLiteral("open folder") << false;
    QTest::newRow("a link to a folder of another user") << QStringLiteral("link") << false;
}

void TstSingleInstance::withoutASessionFolderOnlyAPrivateOneServes()
{
    QFETCH(QString, before);
    QFETCH(bool, ownFolder);
    TestEnv env;
    QTemporaryDir temp;
    const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray tempBefore = qgetenv("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    const QString own = temp.filePath(QStringLiteral("tamrivo-") + QString::number(::getuid()));
    if (before == QLatin1String("open folder")) {
        QVERIFY(OtherUser::makeFolder(own, 0777));
    } else if (before == QLatin1String("link")) {
        QVERIFY(OtherUser::makeFolder(temp.filePath(QStringLiteral("theirs")), 0777));
        QVERIFY(OtherUser::plantLink(own, temp.filePath(QStringLiteral("theirs"))));
    }

    // A folder of the user's own is made, readable by nobody else; one someone else made (to
    // catch the hand-over) is left alone and the app's data folder serves instead.
    const QString name = SingleInstance::defaultName();
    const QString folder = ownFolder ? own : AppPaths::applicationSupport();
    QCOMPARE(name, QDir(folder).filePath(QStringLiteral("tamrivo.sock")));
    if (ownFolder)
        QVERIFY(OtherUser::isOwnPrivateFolder(folder));

    // Either way a second start hands over to the first.
    SingleInstance first(name);
    QVERIFY(first.claim());
    QSignalSpy shown(&first, &SingleInstance::showRequested);
    SingleInstance second(SingleInstance::defaultName());
    QVERIFY(!second.claim());
    QVERIFY(shown.wait(Waits::kLimitMs));

    qputenv("XDG_RUNTIME_DIR", runtimeBefore);
    qputenv("TMPDIR", tempBefore);
    if (runtimeBefore.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    if (tempBefore.isEmpty())
        qunsetenv("TMPDIR");
}

TAMRIVO_TEST_GUILESS_MAIN(TstSingleInstance)
} // namespace tst_single_instance
#include "tst_single_instance.moc"
