/*
 * Exercises the update dialog and the password prompt inside a real window. Each test starts a
 * coroutine that waits for the dialog, carries on without awaiting it, and presses widgets found
 * by object name. A shared record filled in by the coroutine tells whether the dialog has ended.
 * Analytics events and opened links go to recorders that are installed before each test and
 * removed after it.
 */
#include "waits.h"

#include "recording_launcher.h"
#include "screen_markers.h"
#include "test_env.h"
#include "platform/analytics.h"
#include "screens/home/home_screen.h"
#include "screens/start/update_dialog.h"
#include "utils/app_theme.h"
#include "widgets/dialogs.h"
#include "widgets/overlay.h"
#include "widgets/root_window.h"
#include "test_main.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace tst_update_dialog {

namespace {

VersionCheckResult update(bool force)
{
    VersionCheckResult r;
    r.updateAvailable = true;
    r.forceUpdate = force;
    r.currentVersion = QStringLiteral("1.0.0+1");
    r.newVersion = QStringLiteral("1.4.0");
    return r;
}

// The message contains markup on purpose, so that the plain text check has something to catch. An
// empty changelog stands for a dialog without a changelog box.
UpdateDialogTexts texts(const QString &changelog)
{
    UpdateDialogTexts t;
    t.title = QStringLiteral("Update required");
    t.message = QStringLiteral("<b>Version 1.4.0</b> is out");
    t.changelogTitle = QStringLiteral("What's new");
    t.updateNow = QStringLiteral("Update");
    t.later = QStringLiteral("Cancel");
    t.changelog = changelog;
    return t;
}

// Held through a shared_ptr by both the test and the coroutine, so it stays valid whichever of
// them ends first.
struct Shown {
    bool done = false;
};

// The changelog and the record are taken by value because a coroutine keeps its parameters in its
// frame, while a reference to the caller's temporary would dangle after the first suspension. The
// flag is set only once show() has completed.
QCoro::Task<> open(QWidget *window, bool force, QString changelog, std::shared_ptr<Shown> out)
{
    co_await UpdateDialog::show(window, update(force), texts(changelog), false);
    out->done = true;
}

QString shot(const char *name)
{
    return ScreenMarkers::shotPath(name);
}

} // namespace

class TstUpdateDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<RootWindow> window;
    // Name and parameters of each analytics event, in the order sent.
    QList<QPair<QString, QVariantMap>> events;
    RecordingLauncher *launcher = nullptr;

    // Gives null when there is no such button; the tests use that to check that a choice is not
    // offered.
    QPushButton *button(const char *name) { return window->findChild<QPushButton *>(QString::fromLatin1(name)); }
    QStringList eventNames() const
    {
        QStringList names;
        for (const auto &e : events)
            names << e.first;
        return names;
    }

private slots:
    void initTestCase() { applyAppTheme(AppTheme::lightTheme()); }

    void init()
    {
        // The environment is created before the window and, in cleanup, destroyed after it.
        env = std::make_unique<TestEnv>();
        window = std::make_unique<RootWindow>(new QLabel(QStringLiteral("home")));
        window->resize(800, 600);
        window->show();
        events.clear();
        Analytics::setSink([this](const QString &n, const QVariantMap &p) { events.append({n, p}); });
        launcher = &RecordingLauncher::install();
    }

    void cleanup()
    {
        // These hooks are global and would outlast the test. The sink captures this object and one
        // quit handler refers to a local counter of its test, so none of them may stay installed
        // for the next one.
        Analytics::setSink(nullptr);
        UrlLauncher::setInstance(nullptr);
        UpdateDialog::setQuitHandler(nullptr);
        window.reset();
        env.reset();
    }

    void optionalUpdateCanBeDeferred()
    {
        auto shown = std::make_shared<Shown>();
        open(window.get(), false, QStringLiteral("Faster bills\nNew layouts"), shown);
        QTRY_VERIFY(button("laterButton"));
        // Texts from the cloud are never read as markup.
        auto *message = window->findChild<QLabel *>(QStringLiteral("updateMessage"));
        QCOMPARE(message->textFormat(), Qt::PlainText);
        QVERIFY(window->findChild<QWidget *>(QStringLiteral("changelogBox")));
        QVERIFY(!button("quitButton"));
        window->grab().save(shot("update_optional.png"));
        // A click outside does not close it.
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!shown->done);
        button("laterButton")->click();
        QTRY_VERIFY(shown->done);
        QCOMPARE(eventNames(), QStringList{QStringLiteral("update_deferred")});
        QCOMPARE(events.first().second.value(QStringLiteral("action")).toString(), QStringLiteral("cancel"));
        QVERIFY(launcher->opened.isEmpty());
    }

    // The dialog closes only when the update is optional and the site did open. After a failed
    // launch it stays for another try, and a compulsory one stays even after a successful launch.
    void acceptOpensTheSite_data()
    {
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("closes");
        QTest::newRow("optional, opened") << false << true << true;
        QTest::newRow("optional, failed to open") << false << false << false;
        QTest::newRow("compulsory, opened") << true << true << false;
    }

    void acceptOpensTheSite()
    {
        QFETCH(bool, force);
        QFETCH(bool, opens);
        QFETCH(bool, closes);
        launcher->accept = opens;
        auto shown = std::make_shared<Shown>();
        open(window.get(), force, QString(), shown);
        QTRY_VERIFY(button("updateButton"));
        QVERIFY(!window->findChild<QWidget *>(QStringLiteral("changelogBox")));
        button("updateButton")->click();
        // Compared without waiting, so the link has to be opened within the click itself.
        QCOMPARE(launcher->opened, QList<QUrl>{UpdateDialog::updateUrl(false)});
        QCOMPARE(launcher->opened.first(), QUrl(HomeScreen::links().website));
        QTRY_COMPARE(shown->done, closes);
        // When the dialog should stay open, the polling check above passes at its first look.
        // Running the events and comparing again catches a close that comes slightly later.
        QCoreApplication::processEvents();
        QCOMPARE(shown->done, closes);
        // Acceptance is recorded before the outcome is known, so it comes first even when the
        // launch fails and "update_error" follows.
        QCOMPARE(eventNames().first(), QStringLiteral("update_accepted"));
        if (!opens)
            QCOMPARE(eventNames().last(), QStringLiteral("update_error"));
        // Nothing has closed the dialog in these rows, so it is ended by hand before cleanup
        // destroys the window.
        if (!closes)
            Overlay::topOf(window.get())->finish();
    }

    void compulsoryUpdateStillLetsTheUserQuit()
    {
        int quits = 0;
        // The handler takes the place of quitting, so the test process keeps running and can count
        // the requests.
        UpdateDialog::setQuitHandler([&quits] { ++quits; });
        auto shown = std::make_shared<Shown>();
        open(window.get(), true, QStringLiteral("Security fix"), shown);
        QTRY_VERIFY(button("quitButton"));
        QVERIFY(!button("laterButton"));
        window->grab().save(shot("update_compulsory.png"));
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QVERIFY(!shown->done);
        button("quitButton")->click();
        QCOMPARE(quits, 1);
        // Quitting must not be counted as putting the update off.
        QVERIFY(eventNames().isEmpty() || !eventNames().contains(QStringLiteral("update_deferred")));
        Overlay::topOf(window.get())->finish();
    }

    void passwordDialogHidesAndClearsTheText()
    {
        struct Answer {
            bool done = false;
            std::optional<QString> value;
        };
        auto answer = std::make_shared<Answer>();
        // The lambda captures nothing and gets its state as parameters, since captures live in the
        // lambda object and not in the coroutine frame.
        auto ask = [](QWidget *w, std::shared_ptr<Answer> out) -> QCoro::Task<> {
            out->value = co_await Dialogs::askPassword(w, QStringLiteral("Unlock Tamrivo"),
                                                       QStringLiteral("Please authenticate to access the app"),
                                                       QStringLiteral("Wrong password. Try again."));
            out->done = true;
        };
        ask(window.get(), answer);
        QLineEdit *field = nullptr;
        // The assignment sits inside the polled condition, so the search is repeated until the
        // field exists.
        QTRY_VERIFY((field = window->findChild<QLineEdit *>(QStringLiteral("passwordField"))) != nullptr);
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        QVERIFY(window->findChild<QLabel *>(QStringLiteral("passwordProblem"))->isVisibleTo(window.get()));
        QTest::keyClicks(field, QStringLiteral("s3cret"));
        window->grab().save(shot("lock_password.png"));
        QTest::keyClick(field, Qt::Key_Return);
        // Read straight after the key press, before the event loop runs again: the field must be
        // emptied while Return is being handled, yet the answer below still carries the typed
        // text.
        QCOMPARE(field->text(), QString()); // the field no longer holds it
        QTRY_VERIFY(answer->done);
        QCOMPARE(answer->value, std::optional<QString>(QStringLiteral("s3cret")));
    }
};

TAMRIVO_TEST_MAIN(TstUpdateDialog)
} // namespace tst_update_dialog
#include "tst_update_dialog.moc"
