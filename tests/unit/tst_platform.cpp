/*
 * Checks the small platform helpers: preference stores, per-account keys, application folders,
 * identifiers and the clock. The preference checks run once against memory and once against a
 * settings file, so both must behave alike. Tests that touch the account or the folders create a
 * TestEnv first, and the clock test undoes its own pinning.
 */
#include "platform/account_scope.h"
#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "platform/uuid.h"
#include "test_env.h"
#include "test_main.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace tst_platform {

class TstPlatform : public QObject {
    Q_OBJECT
private slots:
    void preferencesKeepTypesApart_data();
    void preferencesKeepTypesApart();
    void settingsPreferencesPersist();
    void accountScopeFollowsUid();
    void foldersStayUnderTestRoot();
    void uuidIsVersion4();
    void clockCanBePinned();
};

void TstPlatform::preferencesKeepTypesApart_data()
{
    QTest::addColumn<bool>("settingsBacked");
    QTest::newRow("memory") << false;
    QTest::newRow("settings") << true;
}

void TstPlatform::preferencesKeepTypesApart()
{
    QFETCH(bool, settingsBacked);
    // Declared before the store, so the store is destroyed first and the folder is removed only
    // after it.
    QTemporaryDir dir;
    std::unique_ptr<Preferences> p;
    if (settingsBacked)
        p = std::make_unique<SettingsPreferences>(dir.filePath(QStringLiteral("p.ini")));
    else
        p = std::make_unique<MemoryPreferences>();

    QVERIFY(!p->getBool(QStringLiteral("a")).has_value());
    QCOMPARE(p->boolOr(QStringLiteral("a"), true), true);
    // A stored false must differ from a key that is not there, and reading a bool as a string must
    // give nothing, not "false".
    p->setBool(QStringLiteral("a"), false);
    QCOMPARE(p->getBool(QStringLiteral("a")), std::optional<bool>(false));
    QVERIFY(!p->getString(QStringLiteral("a")).has_value());

    // The opposite case: the text "true" must not be taken for a bool. An INI file holds plain
    // text, so the type has to survive the trip through it.
    p->setString(QStringLiteral("s"), QStringLiteral("true"));
    QVERIFY(!p->getBool(QStringLiteral("s")).has_value());
    QCOMPARE(p->getString(QStringLiteral("s")).value(), QStringLiteral("true"));

    // The entries are awkward on purpose: a comma inside an entry, an empty entry and a letter
    // outside ASCII.
    p->setStringList(QStringLiteral("l"), {QStringLiteral("x,y"), QString(), QStringLiteral("ज़")});
    QCOMPARE(p->getStringList(QStringLiteral("l")).value(),
             (QStringList{QStringLiteral("x,y"), QString(), QStringLiteral("ज़")}));
    // An empty list counts as a stored value, so it must not read back like a missing key.
    p->setStringList(QStringLiteral("e"), {});
    QVERIFY(p->getStringList(QStringLiteral("e")).has_value());
    QVERIFY(p->getStringList(QStringLiteral("e"))->isEmpty());

    p->remove(QStringLiteral("l"));
    QVERIFY(!p->contains(QStringLiteral("l")));
    QVERIFY(p->contains(QStringLiteral("e")));
}

void TstPlatform::settingsPreferencesPersist()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.ini"));
    {
        // The first store is destroyed at the end of this block, so the second one has to get the
        // values from the file.
        SettingsPreferences p(path);
        p.setBool(QStringLiteral("app_lock_enabled"), true);
        p.setStringList(QStringLiteral("pending"), {QStringLiteral("a"), QStringLiteral("b")});
    }
    SettingsPreferences again(path);
    QCOMPARE(again.getBool(QStringLiteral("app_lock_enabled")), std::optional<bool>(true));
    QCOMPARE(again.getStringList(QStringLiteral("pending")).value(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

void TstPlatform::accountScopeFollowsUid()
{
    TestEnv env;
    QCOMPARE(AccountScope::current(), QStringLiteral("guest"));
    QCOMPARE(AccountScope::key(QStringLiteral("dirty_items_v1")), QStringLiteral("dirty_items_v1_guest"));
    AccountScope::setUid(QStringLiteral("u123"));
    QCOMPARE(AccountScope::current(), QStringLiteral("u123"));
    QCOMPARE(AccountScope::key(QStringLiteral("thermal_paper_size")), QStringLiteral("thermal_paper_size_u123"));
    // A source that returns no uid brings back the guest scope, although "u123" was set before.
    AccountScope::setUidSource([] { return QString(); });
    QCOMPARE(AccountScope::current(), QStringLiteral("guest"));
}

void TstPlatform::foldersStayUnderTestRoot()
{
    TestEnv env;
    for (const QString &p : {AppPaths::applicationSupport(), AppPaths::documents(), AppPaths::temporary(),
                             AppPaths::downloads(), AppPaths::config()}) {
        QVERIFY2(p.startsWith(env.root()), qPrintable(p));
        QVERIFY(QDir(p).exists());
    }
}

void TstPlatform::uuidIsVersion4()
{
    // The third group must start with 4, the version, and the fourth with 8, 9, a or b, the
    // variant.
    static const QRegularExpression re(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    const QString a = Uuid::v4();
    QVERIFY2(re.match(a).hasMatch(), qPrintable(a));
    QVERIFY(a != Uuid::v4());
}

void TstPlatform::clockCanBePinned()
{
    const QDateTime t(QDate(2024, 3, 1), QTime(10, 0));
    Clock::setFixed(t);
    QCOMPARE(Clock::now(), t);
    // Advancing moves the pinned time by exactly 1,500 ms, with no real time mixed in.
    Clock::advanceMs(1500);
    QCOMPARE(Clock::nowMs(), t.toMSecsSinceEpoch() + 1500);
    // Returns to the system clock, so the pinned time does not reach later tests. The check allows
    // five seconds between the two readings.
    Clock::reset();
    QVERIFY(qAbs(Clock::nowMs() - QDateTime::currentMSecsSinceEpoch()) < 5000);
}

TAMRIVO_TEST_GUILESS_MAIN(TstPlatform)
} // namespace tst_platform
#include "tst_platform.moc"
