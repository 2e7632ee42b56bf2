// What the app keeps on disk is its user's alone: what earlier runs left readable is narrowed
// at start, and every file made afterwards is private from the start.
#include "cloud/local_cloud_key.h"
#include "log_capture.h"
#include "other_user.h"
#include "platform/app_paths.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/private_files.h"
#include "services/storage/account_storage.h"
#include "test_env.h"
#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <sys/stat.h>

namespace tst_private_files {

namespace {
// Gives the permission bits, or -1 if the path cannot be read, which equals no real mode and so
// fails any comparison. stat follows links, so a link reports its target's mode. The 0777 mask
// drops the sticky bit.
int modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

// Sets the mode with chmod after writing, so it is exact whatever the process's mask. Folders made
// on the way get the mask's mode, and tests that care set those themselves. A failed check here
// returns from this helper only: the test is marked failed but runs on.
void writeFile(const QString &path, const QByteArray &bytes, int mode)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
}

// The process's file mask, as it was before a test changed it.
class UsualMask {
public:
    // umask sets the new mask and returns the old one in a single call. With 022, new files get
    // 0666 less 022, which is 0644, and new folders 0755.
    UsualMask() : m_before(::umask(022)) {}
    // Runs on an early return from a failed check too, and also undoes any mask set in between,
    // such as the one from restrictNewFiles.
    ~UsualMask() { ::umask(m_before); }

private:
    mode_t m_before;
};
} // namespace

// There is no shared fixture: each test that touches the disk makes its own TestEnv, so every data
// row starts afresh.
class TstPrivateFiles : public QObject {
    Q_OBJECT
private slots:
    void earlierFilesAreNarrowedAtStart();
    void newFilesArePrivateFromTheStart();
    void fontShapingWarningsAreDropped();
    void narrowingLeavesWhatALinkPointsAt_data();
    void narrowingLeavesWhatALinkPointsAt();
    void aKeyFileLeavesAFolderThatWasThere_data();
    void aKeyFileLeavesAFolderThatWasThere();
};

void TstPrivateFiles::earlierFilesAreNarrowedAtStart()
{
    TestEnv env;
    const QString support = AppPaths::applicationSupport();
    const QString config = AppPaths::config();
    // As a run before this change left them: 0644 files in 0755 folders.
    const QString preferences = QDir(config).filePath(QStringLiteral("preferences.ini"));
    writeFile(preferences, "[General]\nauth_email_v1=s:asha@example.com\nauth_name_v1=s:Asha\n", 0644);
    const QString store = QDir(support).filePath(QStringLiteral("devcloud.sqlite"));
    writeFile(store, "SQLite format 3", 0644);
    const QString guestFolder = QDir(support).filePath(QStringLiteral("accounts/guest"));
    const QString profile = QDir(guestFolder).filePath(QStringLiteral("shop_profile.json"));
    writeFile(profile, "{}", 0644);
    // The folder "accounts" between support and guest is listed too, since the walk must narrow
    // the levels in between and not just the ends.
    for (const QString &folder : {support, config, guestFolder, QFileInfo(guestFolder).absolutePath()})
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);

    PrivateFiles::narrowAppFolders();

    // The failure text prints the mode in base 8, so 0644 shows as 644 and not as 420.
    for (const QString &file : {preferences, store, profile})
        QVERIFY2(modeOf(file) == 0600, qPrintable(file + QStringLiteral(": ") + QString::number(modeOf(file), 8)));
    for (const QString &folder : {support, config, guestFolder, QFileInfo(guestFolder).absolutePath()})
        QVERIFY2(modeOf(folder) == 0700, qPrintable(folder + QStringLiteral(": ") + QString::number(modeOf(folder), 8)));
    // Content untouched.
    QFile read(preferences);
    QVERIFY(read.open(QIODevice::ReadOnly));
    QVERIFY(read.readAll().contains("asha@example.com"));

    // A start that died mid-walk left the top folder open (it is narrowed last): the next start
    // walks again.
    QCOMPARE(::chmod(QFile::encodeName(profile).constData(), 0644), 0);
    // Both have to be opened again to match an interrupted walk: a file deep down still readable,
    // and the top folder not yet narrowed.
    QCOMPARE(::chmod(QFile::encodeName(support).constData(), 0755), 0);
    PrivateFiles::narrowAppFolders();
    QCOMPARE(modeOf(profile), 0600);
    QCOMPARE(modeOf(support), 0700);
}

void TstPrivateFiles::newFilesArePrivateFromTheStart()
{
    TestEnv env;
    // Fixes the starting mask at 022, so the 0644 expected further down does not depend on the
    // shell that runs the tests. It also puts the process's mask back at the end, which the tests
    // after this one need.
    UsualMask usual;
    PrivateFiles::restrictNewFiles();
    // The preferences, with the user's name and e-mail, as the app writes them on a first start.
    const QString preferences = QDir(AppPaths::config()).filePath(QStringLiteral("preferences.ini"));
    {
        // The inner scope destroys the preferences before the mode is read, so a write left until
        // destruction has reached the disk by then.
        SettingsPreferences prefs(preferences);
        prefs.setString(QStringLiteral("auth_email_v1"), QStringLiteral("asha@example.com"));
    }
    // narrowAppFolders is not called in this test, so the mode comes from how the file was
    // created.
    QCOMPARE(modeOf(preferences), 0600);
    const QString folder = QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("accounts/new"));
    QVERIFY(QDir().mkpath(folder));
    QCOMPARE(modeOf(folder), 0700);

    // A program the app starts (a browser) keeps the user's usual modes.
    const QString browsersFile = QDir(env.root()).filePath(QStringLiteral("download.pdf"));
    // Runs the function under the mask from before restrictNewFiles and passes its result back,
    // here whether the file opened.
    QVERIFY(PrivateFiles::withUsualMask([&] {
        QFile f(browsersFile);
        return f.open(QIODevice::WriteOnly);
    }));
    QCOMPARE(modeOf(browsersFile), 0644);
    // ...and the app's own files after it stay private.
    const QString after = QDir(AppPaths::config()).filePath(QStringLiteral("after.ini"));
    QFile f(after);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // Fails if withUsualMask did not put the private mask back after its function returned.
    QCOMPARE(modeOf(after), 0600);
}

void TstPrivateFiles::fontShapingWarningsAreDropped()
{
    LogCapture log;
    Log::dropFontShapingWarnings();
    // As Qt writes them, once per run of text in a font it cannot shape.
    for (int i = 0; i < 18; ++i)
        qWarning("  OpenType support missing for \"%s\", script %d", "Material Icons", 11);
    // An ordinary warning and a debug line must both survive, so the filter has to go by the text
    // and not by the level.
    qWarning("A file could not be opened");
    qDebug("Sync: completed");
    QCOMPARE(LogCapture::lines(), (QStringList{QStringLiteral("A file could not be opened"), QStringLiteral("Sync: completed")}));
}

void TstPrivateFiles::narrowingLeavesWhatALinkPointsAt_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("a file link in an account folder") << QStringLiteral("file in account");
    QTest::newRow("an account folder that is a link") << QStringLiteral("account folder");
    QTest::newRow("a file link in the app's folders") << QStringLiteral("file in app folder");
    QTest::newRow("an app folder that is a link") << QStringLiteral("app folder");
}

// Plants a link at one of four places, runs the start-up steps, then checks the target through its
// real path. A chmod that followed the link would show there as 0600 on the file or 0700 on the
// folder.
void TstPrivateFiles::narrowingLeavesWhatALinkPointsAt()
{
    QFETCH(QString, where);
    TestEnv env;
    // Someone else's file and folder, readable by all, as they want them.
    const QString outside = QDir(env.root()).filePath(QStringLiteral("outside"));
    const QString theirFile = QDir(outside).filePath(QStringLiteral("notes.txt"));
    writeFile(theirFile, "theirs", 0644);
    QCOMPARE(::chmod(QFile::encodeName(outside).constData(), 0755), 0);
    const QString support = AppPaths::applicationSupport();
    const QString accounts = QDir(support).filePath(QStringLiteral("accounts"));
    QVERIFY(QDir().mkpath(accounts));
    if (where == QLatin1String("file in account")) {
        QVERIFY(QDir().mkpath(QDir(accounts).filePath(QStringLiteral("guest"))));
        QVERIFY(OtherUser::plantLink(QDir(accounts).filePath(QStringLiteral("guest/shop_profile.json")), theirFile));
    } else if (where == QLatin1String("account folder")) {
        QVERIFY(OtherUser::plantLink(QDir(accounts).filePath(QStringLiteral("guest")), outside));
    } else if (where == QLatin1String("file in app folder")) {
        QVERIFY(OtherUser::plantLink(QDir(support).filePath(QStringLiteral("notes.txt")), theirFile));
    } else {
        const QString config = AppPaths::config();
        // The real folder has to go first, since the link takes over its name.
        QVERIFY(QDir(config).removeRecursively());
        QVERIFY(OtherUser::plantLink(config, outside));
    }

    // The returned path is not needed. The call is made so that the checks below also cover
    // looking up the account folder while a link is in place.
    AccountStorage::baseDir();
    PrivateFiles::narrowAppFolders();

    QCOMPARE(modeOf(theirFile), 0644);
    QCOMPARE(modeOf(outside), 0755);
}

void TstPrivateFiles::aKeyFileLeavesAFolderThatWasThere_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("expectedMode");
    // A mode of -1 means that the folder is not made beforehand, so readOrMake has to create it.
    QTest::newRow("a missing folder is made the owner's") << QStringLiteral("new/keys") << -1 << 0700;
    // 01777 is the mode usual for /tmp: anyone may write, but the sticky bit lets only owners
    // delete. Narrowing such a folder would lock its other users out.
    QTest::newRow("a shared folder keeps its mode") << QStringLiteral("shared") << 01777 << 01777;
    QTest::newRow("a folder of the user's keeps its mode") << QStringLiteral("mine") << 0755 << 0755;
}

void TstPrivateFiles::aKeyFileLeavesAFolderThatWasThere()
{
    QFETCH(QString, folder);
    QFETCH(int, folderMode);
    QFETCH(int, expectedMode);
    TestEnv env;
    const QString path = QDir(env.root()).filePath(folder);
    if (folderMode >= 0) {
        QVERIFY(QDir().mkpath(path));
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(folderMode)), 0);
    }
    const QString keyFile = QDir(path).filePath(QStringLiteral("devcloud.key"));
    QString error;
    QVERIFY2(LocalCloudKey::readOrMake(keyFile, &error), qPrintable(error));
    // Not modeOf here: its 0777 mask would turn 01777 into 0777 and hide a lost sticky bit.
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), expectedMode);
    QCOMPARE(modeOf(keyFile), 0600);

    // A link planted where a key is to be made is not written through.
    const QString theirFile = QDir(env.root()).filePath(QStringLiteral("theirs.txt"));
    // Readable on purpose, so that a changed mode would show as clearly as changed content.
    writeFile(theirFile, "theirs", 0644);
    const QString planted = QDir(path).filePath(QStringLiteral("other.key"));
    QVERIFY(OtherUser::plantLink(planted, theirFile));
    // The call has to fail, not follow the link: neither taking the target's text as a key nor
    // writing a new key over it is acceptable.
    QVERIFY(!LocalCloudKey::readOrMake(planted, &error));
    QFile their(theirFile);
    QVERIFY(their.open(QIODevice::ReadOnly));
    QCOMPARE(their.readAll(), QByteArrayLiteral("theirs"));
    QCOMPARE(modeOf(theirFile), 0644);
}

TAMRIVO_TEST_GUILESS_MAIN(TstPrivateFiles)
} // namespace tst_private_files
#include "tst_private_files.moc"
