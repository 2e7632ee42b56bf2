/*
 * Drives password unlocking through real PAM stacks written to a temporary folder, with the user
 * played by a queue of scripted answers. Each test writes its stacks, queues answers where it
 * needs them, then runs PamLocalAuth directly or through AppLockService and waits for the task.
 * PamLocalAuth and AppLockService keep settings and counters in static state, so init() sets them
 * before a test and cleanup() puts the settings back. A stack must be on disk before the check
 * that is meant to read it.
 */
#include "waits.h"

#include "log_capture.h"
#include "test_env.h"
#include "wait_for_task.h"
#include "platform/pam_auth.h"
#include "services/shell/app_lock_service.h"
#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QQueue>
#include <QTemporaryDir>
#include <QTest>

namespace tst_pam_auth {

namespace {

// A PAM configuration folder of the test's own: `files` maps a service name to its stack.
void writeStacks(const QString &folder, const QMap<QString, QString> &files)
{
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QFile f(QDir(folder).filePath(it.key()));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(it.value().toUtf8());
    }
}

// The two stacks differ in the auth line alone; account permits in both, so a refusal comes from
// the password step.
const QString kPermit = QStringLiteral("auth required pam_permit.so\naccount required pam_permit.so\n");
const QString kDeny = QStringLiteral("auth required pam_deny.so\naccount required pam_permit.so\n");

// The in-window prompt, answered from a queue; every question is kept.
struct ScriptedPrompt {
    // An empty queue stands for a user who cancels: n refused answers lead to n + 1 questions.
    QQueue<std::optional<QString>> answers;
    QStringList problems;
    QStringList reasons;
};

} // namespace

// A Q_OBJECT class defined in a .cpp file needs the .moc include at the end of the file.
class TstPamAuth : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<QTemporaryDir> pamDir;
    std::shared_ptr<ScriptedPrompt> prompt;

    void usePrompt()
    {
        // The static prompt holds its own reference to the script, so the script stays alive
        // whatever happens to the fixture's pointer. Reason and problem come by value and thus
        // live in the coroutine's frame.
        auto script = prompt;
        PamLocalAuth::setPasswordPrompt([script](QString reason, QString problem)
                                            -> QCoro::Task<std::optional<QString>> {
            script->reasons << reason;
            script->problems << problem;
            co_return script->answers.isEmpty() ? std::nullopt : script->answers.dequeue();
        });
    }

private slots:
    // Qt Test runs this before each data row too, so no row inherits failures, a login time or
    // leftover answers from the one before.
    void init()
    {
        env = std::make_unique<TestEnv>();
        pamDir = std::make_unique<QTemporaryDir>();
        PamLocalAuth::setConfigFolder(pamDir->path());
        PamLocalAuth::setLibraryName(QString());
        PamLocalAuth::setPauseMs(1);
        PamLocalAuth::resetFailures();
        AppLockService::resetLastAuthenticatedAt();
        prompt = std::make_shared<ScriptedPrompt>();
        usePrompt();
    }

    void cleanup()
    {
        PamLocalAuth::setPasswordPrompt(nullptr);
        PamLocalAuth::setConfigFolder(QString());
        PamLocalAuth::setLibraryName(QString());
        PamLocalAuth::setPauseMs(-1);
        pamDir.reset();
        env.reset();
    }

    void stackDecides_data()
    {
        QTest::addColumn<QString>("ours");   // the "tamrivo" stack; empty: no file of ours
        QTest::addColumn<QString>("other");  // the system's fallback stack
        QTest::addColumn<bool>("accepted");
        // The two stacks disagree in the first two rows, so the result shows which file was read:
        // permit beside a denying "other" is accepted only if our own file wins.
        QTest::newRow("our stack permits") << kPermit << kDeny << true;
        QTest::newRow("our stack refuses") << kDeny << kPermit << false;
        QTest::newRow("falls back to other") << QString() << kPermit << true;
        QTest::newRow("other refuses") << QString() << kDeny << false;
    }

    void stackDecides()
    {
        QFETCH(QString, ours);
        QFETCH(QString, other);
        QFETCH(bool, accepted);
        QMap<QString, QString> files{{QStringLiteral("other"), other}};
        // Without this test the fallback rows would get an empty file of ours instead of none.
        if (!ours.isEmpty())
            files.insert(PamLocalAuth::kService, ours);
        writeStacks(pamDir->path(), files);
        QString problem;
        QCOMPARE(waitForTask(PamLocalAuth::check("secret", &problem)), accepted);
        // A refusal must give a reason and an acceptance must leave none.
        QCOMPARE(problem.isEmpty(), accepted);
    }

    void lockOpensOnlyWithTheRightAnswer_data()
    {
        QTest::addColumn<QString>("stack");
        QTest::addColumn<int>("answers"); // passwords typed before the user gives up
        QTest::addColumn<bool>("unlocked");
        QTest::newRow("accepted") << kPermit << 1 << true;
        // The one answer is refused, the second question finds the queue empty, and that cancels.
        QTest::newRow("refused, then cancelled") << kDeny << 1 << false;
        QTest::newRow("cancelled at once") << kPermit << 0 << false;
    }

    void lockOpensOnlyWithTheRightAnswer()
    {
        QFETCH(QString, stack);
        QFETCH(int, answers);
        QFETCH(bool, unlocked);
        writeStacks(pamDir->path(), {{PamLocalAuth::kService, stack}});
        for (int i = 0; i < answers; ++i)
            prompt->answers.enqueue(QStringLiteral("hunter2"));
        LogCapture log;
        AppLockService lock;
        QVERIFY(waitForTask(lock.canCheckBiometrics())); // the lock may be switched on
        QCOMPARE(waitForTask(lock.authenticate()), unlocked);
        QCOMPARE(AppLockService::lastAuthenticatedAt().has_value(), unlocked);
        // Holds with no answers queued as well, since the question is put before the user can
        // cancel.
        QCOMPARE(prompt->reasons.first(), AppLockService::kReason);
        // Cancelling at once leaves a single question without a problem text, so that row is left
        // out.
        if (!unlocked && answers > 0)
            QCOMPARE(prompt->problems.last(), QStringLiteral("Wrong password. Try again."));
        for (const QString &line : LogCapture::lines())
            QVERIFY2(!line.contains(QStringLiteral("hunter2")), qPrintable(line)); // never logged
    }

    void wrongAnswersInARowAreCounted()
    {
        writeStacks(pamDir->path(), {{PamLocalAuth::kService, kDeny}});
        for (int i = 0; i < 4; ++i)
            prompt->answers.enqueue(QStringLiteral("guess%1").arg(i));
        AppLockService lock;
        QVERIFY(!waitForTask(lock.authenticate()));
        QCOMPARE(PamLocalAuth::failuresInARow(), 4);
        // Four guesses are refused and the fifth question is cancelled: five questions but four
        // failures, as cancelling does not count as one.
        QCOMPARE(prompt->problems.size(), 5); // asked again after each wrong answer
        QCOMPARE(prompt->problems.first(), QString());

        // Opening for writing truncates the file, so the same lock meets a permitting stack on its
        // next try; success then sets the count back to 0.
        writeStacks(pamDir->path(), {{PamLocalAuth::kService, kPermit}});
        prompt->answers.enqueue(QStringLiteral("right"));
        QVERIFY(waitForTask(lock.authenticate()));
        QCOMPARE(PamLocalAuth::failuresInARow(), 0);
    }

    void withoutPamTheDeviceHasNoLock()
    {
        PamLocalAuth::setLibraryName(QStringLiteral("libpam-not-installed.so.0"));
        QVERIFY(!PamLocalAuth::isPamAvailable());
        PamLocalAuth pam;
        QVERIFY(!waitForTask(pam.isDeviceSupported()));
        bool platformError = false;
        try {
            // Called directly, the missing library surfaces as an exception, which waitForTask()
            // passes on; the lock below turns the same condition into an unlock.
            waitForTask(pam.authenticate(AppLockService::kReason, {}));
        } catch (const LocalAuthPlatformError &) {
            platformError = true;
        }
        QVERIFY(platformError);
        // The lock then lets the user in without asking, as on a device without security.
        AppLockService lock;
        QVERIFY(!waitForTask(lock.canCheckBiometrics()));
        QVERIFY(waitForTask(lock.authenticate()));
        QVERIFY(prompt->reasons.isEmpty());
    }

    void withoutAPromptTheDeviceHasNoLock()
    {
        // Takes away what init() installed. Having no way to ask counts like having no library:
        // the check is unavailable and authenticate() succeeds.
        PamLocalAuth::setPasswordPrompt(nullptr);
        AppLockService lock;
        QVERIFY(!waitForTask(lock.canCheckBiometrics()));
        QVERIFY(waitForTask(lock.authenticate()));
    }
};

TAMRIVO_TEST_MAIN(TstPamAuth)
} // namespace tst_pam_auth
#include "tst_pam_auth.moc"
