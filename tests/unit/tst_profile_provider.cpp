/*
 * Checks the shop profile from its map form up to the provider that holds it, stores it and
 * reports changes to sync. A profile is built from a map, saved as JSON in the account folder and
 * read back by loadProfile. RecordingSync stands in for the sync calls and keeps them in order,
 * which lets a test compare when the flag, the change signal and the sync trigger happen. The
 * provider tests create the environment first, then the recorder, then the provider, so the
 * provider lives entirely inside the other two.
 */
#include "waits.h"

#include "models/shop_profile.h"
#include "providers/profile_provider.h"
#include "recording_sync.h"
#include "services/storage/account_storage.h"
#include "services/sync/sync_service.h"
#include "test_env.h"
#include "test_main.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

namespace tst_profile_provider {

class TstProfileProvider : public QObject {
    Q_OBJECT
private slots:
    void fromMap_data();
    void fromMap();
    void mapFormAndCopies();
    void loadReadsFilesAndSavesAllKeys();
    void emptyFileKeepsHeldProfile();
    void damagedFileReadsAsNoProfile_data();
    void damagedFileReadsAsNoProfile();
    void profileComplete_data();
    void profileComplete();
    void writesReportToSync();
    void reloadsOnItsStageOnlyAndClears();
};

// The smallest map that fromMap accepts. The tests derive their broken or extended maps from it by
// changing one thing.
static QVariantMap required()
{
    return {{QStringLiteral("name"), QStringLiteral("Sharma Stores")},
            {QStringLiteral("address"), QStringLiteral("12 MG Road")},
            {QStringLiteral("phone"), QStringLiteral("9876543210")},
            {QStringLiteral("proprietor"), QStringLiteral("R. Sharma")}};
}

// Reads straight from the account folder, past the provider, so it shows what was really written.
// A missing file gives an empty string.
static QString fileText(const QString &name)
{
    QFile f(AccountStorage::baseDir() + QLatin1Char('/') + name);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void TstProfileProvider::fromMap_data()
{
    QTest::addColumn<QVariantMap>("map");
    QTest::addColumn<bool>("ok");
    QVariantMap extra = required();
    extra.insert(QStringLiteral("favoriteBillTypes"), QStringList{QStringLiteral("GST Bill")});
    extra.insert(QStringLiteral("lastUpdatedBy"), QStringLiteral("windows_x"));
    // A null in an optional field counts as not set, unlike a null in a required one, which is
    // rejected below.
    extra.insert(QStringLiteral("upiId"), QVariant::fromValue(nullptr));
    QVariantMap noPhone = required();
    noPhone.remove(QStringLiteral("phone"));
    QVariantMap nullName = required();
    nullName.insert(QStringLiteral("name"), QVariant::fromValue(nullptr));
    QVariantMap numberPhone = required();
    // The LL suffix gives QVariant a 64-bit integer; the number does not fit in 32 bits. QVariant
    // could turn it into text, so fromMap has to check the type and not just convert.
    numberPhone.insert(QStringLiteral("phone"), 9876543210LL);
    QVariantMap numberGst = required();
    // An optional field may be absent, but if present it has to be text.
    numberGst.insert(QStringLiteral("gstNumber"), 5);

    QTest::newRow("required only") << required() << true;
    QTest::newRow("cloud keys ignored") << extra << true;
    QTest::newRow("missing phone") << noPhone << false;
    QTest::newRow("null name") << nullName << false;
    QTest::newRow("phone as number") << numberPhone << false;
    QTest::newRow("gst as number") << numberGst << false;
}

void TstProfileProvider::fromMap()
{
    QFETCH(QVariantMap, map);
    QFETCH(bool, ok);
    if (!ok) {
        // Accepts any type derived from std::exception, so the test does not depend on which one
        // is thrown.
        QVERIFY_THROWS_EXCEPTION(std::exception, ShopProfile::fromMap(map));
        return;
    }
    const ShopProfile p = ShopProfile::fromMap(map);
    QCOMPARE(p.name, QStringLiteral("Sharma Stores"));
    QCOMPARE(p.proprietor, QStringLiteral("R. Sharma"));
    QVERIFY(!p.gstNumber && !p.upiId && !p.logoUrl && !p.panNumber);
}

void TstProfileProvider::mapFormAndCopies()
{
    ShopProfile p = ShopProfile::fromMap(required());
    p.logoUrl = QStringLiteral("https://x/logo");
    p.localLogoPath = QStringLiteral("/docs/profile/logo.jpg");
    p.gstNumber = QStringLiteral("27ABCDE1234F1Z0");

    const QVariantMap map = p.toMap();
    // Unset fields are in the map too, as nulls. The count proves it, because the null check on
    // "website" alone would also pass for a missing key.
    QCOMPARE(map.size(), 15);
    QVERIFY(map.value(QStringLiteral("website")).isNull());
    QCOMPARE(ShopProfile::fromMap(map), p);

    // The with functions return a changed copy and leave p alone, which the next comparison relies
    // on: putting the old URL back must give p again.
    const ShopProfile cleared = p.withLogoUrl(std::nullopt);
    QVERIFY(!cleared.logoUrl);
    QCOMPARE(cleared.withLogoUrl(p.logoUrl), p); // nothing else changed
    QCOMPARE(p.withLocalSignaturePath(QStringLiteral("/s.jpg")).localSignaturePath,
             std::optional<QString>(QStringLiteral("/s.jpg")));
}

void TstProfileProvider::loadReadsFilesAndSavesAllKeys()
{
    TestEnv env;
    RecordingSync sync;
    // Only the four required keys go into the file, so the 15 found after saving must have been
    // added by the save.
    AccountStorage::setProfileJson(QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(required())).toJson()));
    AccountStorage::setDefaultPrintFormat(QStringLiteral("modern"));

    ProfileProvider provider;
    QSignalSpy spy(&provider, &StateHolder::changed);
    const auto loaded = provider.loadProfile();
    QVERIFY(loaded.has_value());
    QCOMPARE(provider.profile(), loaded);
    QCOMPARE(provider.defaultPrintFormat(), std::optional<QString>(QStringLiteral("modern")));
    // Profile and print format are both read, yet listeners are told once.
    QCOMPARE(spy.count(), 1);

    provider.saveProfile(*loaded);
    const QJsonObject written = QJsonDocument::fromJson(fileText(QStringLiteral("shop_profile.json")).toUtf8()).object();
    QCOMPARE(written.size(), 15);
    // A missing key would be undefined in Qt's JSON, and isNull is false for that, so this proves
    // that the key was written with a null.
    QVERIFY(written.value(QStringLiteral("email")).isNull());
    QCOMPARE(written.value(QStringLiteral("name")).toString(), QStringLiteral("Sharma Stores"));
}

// The two values differ on empty text: the profile already in memory stays, while the print format
// becomes unset.
void TstProfileProvider::emptyFileKeepsHeldProfile()
{
    TestEnv env;
    RecordingSync sync;
    ProfileProvider provider;
    provider.saveProfile(ShopProfile::fromMap(required()));
    provider.setDefaultPrintFormat(QStringLiteral("classic"));
    // Written past the provider, so its memory still holds the old values when loadProfile runs.
    AccountStorage::setProfileJson(QString());
    AccountStorage::setDefaultPrintFormat(QString());

    provider.loadProfile();
    QVERIFY(provider.profile().has_value());
    QCOMPARE(provider.profile()->name, QStringLiteral("Sharma Stores"));
    QVERIFY(!provider.defaultPrintFormat().has_value());
}

void TstProfileProvider::damagedFileReadsAsNoProfile_data()
{
    QTest::addColumn<QString>("content");
    QTest::newRow("malformed") << QStringLiteral("{\"name\": ");
    QTest::newRow("array") << QStringLiteral("[1,2]");
    // Valid JSON, but without the proprietor, so the failure comes from building the profile and
    // not from parsing.
    QTest::newRow("missing required") << QStringLiteral(R"({"name":"A","address":"B","phone":"C"})");
}

// Unlike an empty file, a damaged one drops the profile held in memory. The error is logged and
// must not reach the caller.
void TstProfileProvider::damagedFileReadsAsNoProfile()
{
    TestEnv env;
    RecordingSync sync;
    QFETCH(QString, content);
    ProfileProvider provider;
    // Without a profile held first, the checks at the end would pass even if the load did nothing.
    provider.saveProfile(ShopProfile::fromMap(required()));
    AccountStorage::setProfileJson(content);

    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error reading shop profile: ")));
    std::optional<ShopProfile> loaded;
    try {
        loaded = provider.loadProfile();
    } catch (...) {
        QFAIL("a damaged profile file must not fail the load");
    }
    QVERIFY(!loaded);
    QVERIFY(!provider.profile());
    QVERIFY(!provider.isProfileComplete());
}

void TstProfileProvider::profileComplete_data()
{
    QTest::addColumn<bool>("hasProfile");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("complete");
    QTest::newRow("no profile") << false << QString() << QString() << false;
    // An empty field name means that the required map is used unchanged.
    QTest::newRow("all four filled") << true << QString() << QString() << true;
    QTest::newRow("name only spaces") << true << QStringLiteral("name") << QStringLiteral("   ") << false;
    QTest::newRow("address empty") << true << QStringLiteral("address") << QString() << false;
    QTest::newRow("phone tab") << true << QStringLiteral("phone") << QStringLiteral("\t") << false;
    QTest::newRow("proprietor empty") << true << QStringLiteral("proprietor") << QString() << false;
    // Surrounding spaces do not count against a value: "  A  " still has text once trimmed, while
    // three spaces have none.
    QTest::newRow("padded but present") << true << QStringLiteral("name") << QStringLiteral("  A  ") << true;
}

void TstProfileProvider::profileComplete()
{
    TestEnv env;
    RecordingSync sync;
    QFETCH(bool, hasProfile);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(bool, complete);
    ProfileProvider provider;
    if (hasProfile) {
        QVariantMap map = required();
        if (!field.isEmpty())
            map.insert(field, value);
        // Saving does not demand completeness; only isProfileComplete looks for blanks, so a
        // half-filled profile can be kept.
        provider.saveProfile(ShopProfile::fromMap(map)); // blank fields are still saved
        QVERIFY(provider.profile().has_value());
    }
    QCOMPARE(provider.isProfileComplete(), complete);
}

void TstProfileProvider::writesReportToSync()
{
    TestEnv env;
    RecordingSync sync;
    ProfileProvider provider;
    QStringList callsAtNotify;
    // Copies the calls made so far at the moment of each signal. A later signal overwrites the
    // copy, so it has to be checked after each write.
    connect(&provider, &StateHolder::changed, this, [&] { callsAtNotify = sync.calls(); });

    provider.saveProfile(ShopProfile::fromMap(required()));
    // take also empties the record, so the last comparison sees only the calls of the second
    // write.
    QCOMPARE(sync.take(), (QStringList{QStringLiteral("markDirty:profile"), QStringLiteral("syncIfOnline")}));
    // Listeners hear of the save before the sync trigger; the flag was set before the file.
    QCOMPARE(callsAtNotify, QStringList{QStringLiteral("markDirty:profile")});

    // The order differs from saveProfile: both sync calls come before the signal here, whereas a
    // profile save signals between them.
    provider.setDefaultPrintFormat(QStringLiteral("classic"));
    QCOMPARE(fileText(QStringLiteral("default_print_format.txt")), QStringLiteral("classic"));
    QCOMPARE(provider.defaultPrintFormat(), std::optional<QString>(QStringLiteral("classic")));
    // ...but of a new default only after it.
    QCOMPARE(callsAtNotify, (QStringList{QStringLiteral("markDirty:profile"), QStringLiteral("syncIfOnline")}));
}

void TstProfileProvider::reloadsOnItsStageOnlyAndClears()
{
    TestEnv env;
    RecordingSync sync;
    ProfileProvider provider;
    QSignalSpy spy(&provider, &StateHolder::changed);
    // Written after the provider was made and past it, so the profile can only appear through a
    // reload.
    AccountStorage::setProfileJson(QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(required())).toJson()));

    // The stage name has to match in full: "completed" is the beginning of "completed_profile" and
    // must still not cause a reload.
    emit SyncService::instance().syncStream(QStringLiteral("completed_items"));
    emit SyncService::instance().syncStream(QStringLiteral("completed"));
    // Lets queued work run first; otherwise the check could pass just because a wrong reload had
    // not happened yet.
    QCoreApplication::processEvents();
    QVERIFY(!provider.profile());

    emit SyncService::instance().syncStream(QStringLiteral("completed_profile"));
    // Keeps checking until a timeout, so the reload may finish after the signal has returned.
    QTRY_VERIFY(provider.profile().has_value());

    // Drops the signals from the reload, so the count below belongs to clearData alone: one signal
    // for both values.
    spy.clear();
    provider.clearData();
    QVERIFY(!provider.profile() && !provider.defaultPrintFormat());
    QCOMPARE(spy.count(), 1);
}

TAMRIVO_TEST_GUILESS_MAIN(TstProfileProvider)
} // namespace tst_profile_provider
#include "tst_profile_provider.moc"
