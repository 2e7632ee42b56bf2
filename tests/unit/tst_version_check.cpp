/*
 * Exercises the update prompt from version arithmetic up to whole checks against a fake cloud. A
 * scripted remote configuration, an in-memory record store and a helper that writes the cloud
 * document supply the input. Before each test, static hooks of the services are replaced by
 * recorders that fill the event and dialog lists. They are cleared afterwards, so the lists belong
 * to the running test alone. Rules without side effects are checked through data tables, while
 * loading and checking run as coroutines driven to their end by waitForTask.
 */
#include "waits.h"

#include "cloud_fixture.h"
#include "test_env.h"
#include "wait_for_task.h"
#include "cloud/firestore_client.h"
#include "platform/analytics.h"
#include "platform/app_info.h"
#include "platform/preferences.h"
#include "services/shell/version_check_service.h"
#include "test_main.h"

#include <QJsonDocument>
#include <QQueue>
#include <QTest>

namespace tst_version_check {

namespace {

// The remote configuration as a map of active values; each call can be told to fail.
class ScriptedRemoteConfig : public RemoteConfigClient {
public:
    // Tests fill this before the client is used; the getters convert on reading, so the number 31
    // and the text "31" give the same integer.
    QVariantMap values;
    // Counts attempts, not successes: it goes up before the scripted failure is thrown.
    int fetches = 0;
    bool failConfigure = false;
    bool failFetch = false;
    // -1 means configure has not run; 0 cannot serve for that because a forced refresh passes 0.
    qint64 lastMinimumInterval = -1;

    QCoro::Task<void> configure(QVariantMap defaults, int, qint64 minimumInterval) override
    {
        // Stored ahead of the possible throw, so the interval can be checked even when configuring
        // fails.
        lastMinimumInterval = minimumInterval;
        if (failConfigure)
            throw AppError(QStringLiteral("configure failed"));
        // Defaults only fill gaps: a key the test has set keeps its value, even a blank one.
        for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
            if (!values.contains(it.key()))
                values.insert(it.key(), it.value());
        co_return;
    }
    QCoro::Task<void> fetchAndActivate() override
    {
        ++fetches;
        if (failFetch)
            throw AppError(QStringLiteral("offline"));
        co_return;
    }
    // Converts through text, so a missing key and text such as "1.4.0+27" both give 0; a code in
    // that form can be read whole only with getString.
    qint64 getInt(const QString &key) override
    {
        bool ok = false;
        const qint64 v = values.value(key).toString().toLongLong(&ok);
        return ok ? v : 0;
    }
    QString getString(const QString &key) override { return values.value(key).toString(); }
    // Follows QVariant's rule for text: empty, "0" and "false" in any case are false, other text
    // is true.
    bool getBool(const QString &key) override { return values.value(key).toBool(); }
};

// In-memory store of the last record.
class MemoryStore : public VersionConfigStore {
public:
    // Empty means nothing is cached. Tests change it directly to age the record or to drop it.
    std::optional<VersionConfigSnapshot> record;
    std::optional<VersionConfigSnapshot> load() override { return record; }
    void save(const VersionConfigSnapshot &r) override { record = r; }
};

// Plants the version record in the devcloud as its owner would.
void plantRecord(DevCloud &cloud, const QJsonObject &fields)
{
    DevRequest request;
    request.method = "PATCH";
    // Built from the constant the service itself publishes, and cut to the path because the
    // request goes straight to the fake cloud without a host.
    request.path = FirestoreClient::documentUrl(VersionCheckService::kDocumentPath).path();
    request.contentType = "application/json";
    // Firestore's REST form keeps the values under "fields", each wrapped in an object that names
    // its type; the three helpers below build those wrappers.
    request.body = QJsonDocument(QJsonObject{{QStringLiteral("fields"), fields}}).toJson();
    request.bearerToken = QStringLiteral("owner");
    const DevResponse response = cloud.handle(request);
    // By default a failure here marks the test as failed but returns only from this helper, so the
    // calling test still runs on.
    QVERIFY2(response.status == 200, response.body.constData());
}

// Firestore's JSON carries integers as text, since a JSON number cannot hold every 64-bit value
// exactly.
QJsonObject integer(int v) { return {{QStringLiteral("integerValue"), QString::number(v)}}; }
QJsonObject text(const QString &v) { return {{QStringLiteral("stringValue"), v}}; }
QJsonObject boolean(bool v) { return {{QStringLiteral("booleanValue"), v}}; }

// A map of values with ASCII keys, as the records hold them.
QVariantMap vmap(std::initializer_list<std::pair<const char *, QVariant>> items)
{
    // A key given twice keeps its last value, because insert replaces.
    QVariantMap m;
    for (const auto &[key, value] : items)
        m.insert(QString::fromLatin1(key), value);
    return m;
}

// Goes through QString so that the variant holds text without relying on the conversion from const
// char *, which Qt can be set to forbid.
QVariant t(const char *text) { return QString::fromUtf8(text); }

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data fills the table for its
// namesake. The init and cleanup slots surround every table row, not just every function, so rows
// cannot see each other's events or dialogs.
class TstVersionCheck : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    // Name and parameters in the order sent, so first() is the earliest event since the last
    // clear.
    QList<QPair<QString, QVariantMap>> events;
    // One entry for each dialog the service asked to present; its size is how the tests count
    // prompts.
    QList<UpdateDialogTexts> shown;

private slots:
    void init()
    {
        env = std::make_unique<TestEnv>();
        events.clear();
        shown.clear();
        Analytics::setSink([this](const QString &name, const QVariantMap &p) { events.append({name, p}); });
        // Finishes at once, so a check that awaits the dialog is not held up for an answer from a
        // user.
        VersionCheckService::setPresenter([this](VersionCheckResult, UpdateDialogTexts texts, bool) -> QCoro::Task<void> {
            shown.append(texts);
            co_return;
        });
        // Removes the real wait between fetch attempts, which would otherwise add seconds to the
        // retry test.
        VersionConfigFetcher::setDelay([](int) -> QCoro::Task<void> { co_return; });
    }

    void cleanup()
    {
        // The hooks are static and two of the lambdas capture this object, so they must not stay
        // installed after the test.
        Analytics::setSink(nullptr);
        VersionCheckService::setPresenter(nullptr);
        // Reset here and not at the end of the test that sets it, because a failed QCOMPARE
        // returns early and would leave the factory for later tests.
        VersionCheckService::setRemoteConfigFactory(nullptr);
        VersionConfigFetcher::setDelay(nullptr);
        AppInfo::setForTests(QString(), QString());
        env.reset();
    }

    void parse_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("parsed");
        // Missing parts are filled with 0.
        QTest::newRow("two parts") << "1.2" << "1.2.0";
        QTest::newRow("with build") << "1.2.3+45" << "1.2.3+45";
        // A plus sign with nothing after it counts as no build, so it is not printed back.
        QTest::newRow("bare plus") << "1.2.3+" << "1.2.3";
        QTest::newRow("empty") << "" << "0.0.0";
        // A piece that is no number reads as 0 and does not make the whole version fail.
        QTest::newRow("letters") << "a.b.c" << "0.0.0";
        // Each piece is trimmed: 2, 5 and 1 are kept, the fourth piece 9 is dropped, and 7 becomes
        // the build.
        QTest::newRow("spaces and extra pieces") << " 2 . 5 .1.9 + 7 " << "2.5.1+7";
    }

    void parse()
    {
        QFETCH(QString, input);
        QFETCH(QString, parsed);
        // Comparing the printed form checks parse and toString together.
        QCOMPARE(AppVersion::parse(input).toString(), parsed);
    }

    void compare_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("sign");
        QTest::newRow("missing build is smaller") << "1.2.3" << "1.2.3+1" << -1;
        // The build decides only between equal versions: patch 4 beats patch 3 despite the build
        // 5.
        QTest::newRow("patch beats build") << "1.2.3+5" << "1.2.4" << -1;
        // Compared as text, "1.10.0" would sort before "1.9.9".
        QTest::newRow("numeric, not text") << "1.10.0" << "1.9.9" << 1;
        QTest::newRow("equal") << "1.2.3+4" << "1.2.3+4" << 0;
        QTest::newRow("builds as numbers") << "1.0.0+10" << "1.0.0+9" << 1;
    }

    void compare()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, sign);
        const int c = AppVersion::parse(a).compareTo(AppVersion::parse(b));
        // Reduces the result to its sign, so compareTo may return any positive or negative number:
        // 7 gives 1 - 0 = 1, and -3 gives 0 - 1 = -1.
        QCOMPARE((c > 0) - (c < 0), sign);
    }

    void updateRule_data()
    {
        QTest::addColumn<int>("currentBuild");
        QTest::addColumn<QString>("currentVersion");
        QTest::addColumn<int>("newestBuild"); // -1: none
        QTest::addColumn<QString>("newestName"); // empty: none
        QTest::addColumn<bool>("update");
        // When both builds are known they alone decide: 26 is below 27, although the name 9.9.9 is
        // above 1.0.0.
        QTest::newRow("older build") << 26 << "9.9.9+26" << 27 << "1.0.0" << true;
        QTest::newRow("same build, names ignored") << 27 << "0.1.0+27" << 27 << "9.0.0" << false;
        QTest::newRow("newer build") << 28 << "1.0.0+28" << 27 << "" << false;
        // With no newest build the rule falls back to comparing versions: 1.3.9 is below 1.4.0.
        QTest::newRow("by name, older") << 0 << "1.3.9" << -1 << "1.4.0" << true;
        QTest::newRow("by name, same with any build") << 5 << "1.4.0+5" << -1 << "1.4.0" << false;
        // Were 0 taken as a real build, 3 against 0 would mean no update; as none, the names
        // decide and 1.3.9 is older than 1.4.0.
        QTest::newRow("build 0 counts as none") << 3 << "1.3.9+3" << 0 << "1.4.0" << true;
        // Only an empty cell becomes nullopt below, so this blank name reaches the rule as a
        // present value.
        QTest::newRow("nothing to compare") << 1 << "1.0.0+1" << -1 << "  " << false;
    }

    void updateRule()
    {
        QFETCH(int, currentBuild);
        QFETCH(QString, currentVersion);
        QFETCH(int, newestBuild);
        QFETCH(QString, newestName);
        QFETCH(bool, update);
        QCOMPARE(VersionCheckService::_isUpdateAvailable(
                     currentBuild, AppVersion::parse(currentVersion),
                     newestBuild < 0 ? std::nullopt : std::optional<int>(newestBuild),
                     newestName.isEmpty() ? std::nullopt : std::optional<QString>(newestName)),
                 update);
    }

    void oncePerDayUnlessCompulsory_data()
    {
        QTest::addColumn<qint64>("agoMs"); // -1: never shown
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("prompt");
        // The explicit qint64 is needed because Qt Test requires the streamed type to match the
        // column's type.
        QTest::newRow("never shown") << qint64(-1) << false << true;
        // 86,400,000 ms less 60,000 ms. The minute of slack keeps a slow run from crossing the
        // limit.
        QTest::newRow("a minute short of a day") << qint64(86'340'000) << false << false;
        // The limit is inclusive. Time that passes between storing the stamp and checking it only
        // adds to the age, so the row is stable.
        QTest::newRow("a day") << qint64(86'400'000) << false << true;
        QTest::newRow("compulsory, just shown") << qint64(1000) << true << true;
    }

    void oncePerDayUnlessCompulsory()
    {
        QFETCH(qint64, agoMs);
        QFETCH(bool, force);
        QFETCH(bool, prompt);
        // Each platform keeps its own time of the last prompt, so every row is tried under both
        // keys.
        for (const bool android : {false, true}) {
            const QString key = android ? VersionCheckService::kLastPromptAndroid : VersionCheckService::kLastPromptWindows;
            // Clears what an earlier row may have stored; without it the "never shown" row could
            // find a stamp.
            Preferences::instance().remove(key);
            if (agoMs >= 0)
                Preferences::instance().setInt(key, QDateTime::currentMSecsSinceEpoch() - agoMs);
            QCOMPARE(VersionCheckService::_shouldShowPromptNow(force, android), prompt);
        }
        // In the rows where an optional prompt was due, this call must end that, which shows that
        // marking and asking use the same Windows key.
        VersionCheckService::_markPromptShown(false);
        QVERIFY(!VersionCheckService::_shouldShowPromptNow(false, false));
    }

    void dialogTexts()
    {
        VersionConfigSnapshot r = VersionConfigSnapshot::defaults();
        VersionCheckResult result;
        result.currentVersion = QStringLiteral("1.0.0+1");
        result.newVersion = QStringLiteral("1.4.0");
        // Language, then text key, then text. Only the message is given, so the other texts have
        // to come from the built-in ones.
        r.localizedStrings = {{QStringLiteral("en"), {{QStringLiteral("message"), QStringLiteral("Get {newVersion}, you have {currentVersion}")}}}};
        r.changelogWindows = QStringLiteral("  \n ");
        r.changelogAndroid = QStringLiteral(" Faster bills ");
        // The last argument picks the platform's changelog, false for Windows and true for
        // Android. The local t hides the helper of that name from here on.
        UpdateDialogTexts t = VersionCheckService::dialogTexts(r, result, false);
        QCOMPARE(t.title, QStringLiteral("Update available")); // missing: the built-in title, optional form
        QCOMPARE(t.message, QStringLiteral("Get 1.4.0, you have 1.0.0+1"));
        QCOMPARE(t.updateNow, QStringLiteral("Update"));
        QCOMPARE(t.later, QStringLiteral("Cancel"));
        QCOMPARE(t.changelog, QString()); // blank: no box
        // The Android changelog is also trimmed of its surrounding spaces.
        QCOMPARE(VersionCheckService::dialogTexts(r, result, true).changelog, QStringLiteral("Faster bills"));
        // A record with no usable language falls back to the built-in English.
        r.localizedStrings = {{QStringLiteral("fr"), {}}};
        // The record now has only French with no texts in it, so the message must not come out
        // blank.
        t = VersionCheckService::dialogTexts(r, result, false);
        QCOMPARE(t.message, QStringLiteral("A new version is available. This update is optional: update now or later."));
    }

    void optionalUpdateSaysSo_data()
    {
        QTest::addColumn<bool>("force");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::newRow("compulsory") << true << "Update required" << "A new update is available. Please update to continue.";
        QTest::newRow("optional") << false << "Update available"
                                  << "A new version is available. This update is optional: update now or later.";
    }

    // The built-in English texts, whether from the defaults or a record that repeats them.
    void optionalUpdateSaysSo()
    {
        QFETCH(bool, force);
        QFETCH(QString, title);
        QFETCH(QString, message);
        VersionCheckResult result;
        result.forceUpdate = force;
        // The record is the same in both rows, so the wording depends on the result's forceUpdate
        // and not on the record.
        const UpdateDialogTexts t = VersionCheckService::dialogTexts(VersionConfigSnapshot::defaults(), result, false);
        QCOMPARE(t.title, title);
        QCOMPARE(t.message, message);
        QCOMPARE(t.later, QStringLiteral("Cancel"));
        QCOMPARE(t.updateNow, QStringLiteral("Update"));
    }

    // The change to the optional wording applies to the built-in texts only: a record's own title
    // and message survive an update that is not compulsory, with the placeholders still filled in.
    void ownTextsOfARecordAreKept()
    {
        VersionConfigSnapshot r = VersionConfigSnapshot::defaults();
        r.localizedStrings = {{QStringLiteral("en"), {{QStringLiteral("title"), QStringLiteral("New look")},
                                                      {QStringLiteral("message"), QStringLiteral("Try {newVersion}")}}}};
        VersionCheckResult result;
        result.newVersion = QStringLiteral("1.4.0");
        const UpdateDialogTexts t = VersionCheckService::dialogTexts(r, result, false);
        QCOMPARE(t.title, QStringLiteral("New look"));
        QCOMPARE(t.message, QStringLiteral("Try 1.4.0"));
    }

    void recordsRoundTripAndCorruptCacheIsNone()
    {
        VersionConfigSnapshot r = VersionConfigSnapshot::defaults();
        r.latestBuildWindows = 27;
        r.latestVersionNameWindows = QStringLiteral("1.4.0");
        r.forceUpdate = true;
        r.changelogWindows = QStringLiteral("Fixes");
        r.fetchedAt = QDateTime(QDate(2026, 12, 1), QTime(10, 0));
        SharedPrefsVersionConfigStore store(Preferences::instance());
        store.save(r);
        const std::optional<VersionConfigSnapshot> back = store.load();
        QVERIFY(back);
        // Comparing the JSON forms covers every stored field at once, so no field needs its own
        // check.
        QCOMPARE(back->toJson(), r.toJson());
        // Pins the number of stored fields; one added to toJson must raise it, or this test fails.
        QCOMPARE(r.toJson().keys().size(), 9);

        // Broken syntax, valid JSON that is not an object, and blank text all have to load as no
        // record. They are written straight to the preference key because save could not produce
        // them.
        for (const char *bad : {"{not json", "[1,2]", "   "}) {
            Preferences::instance().setString(SharedPrefsVersionConfigStore::kKey, QString::fromLatin1(bad));
            QVERIFY2(!store.load(), bad);
        }
        // Each field is read leniently by itself: a build given as text, a flag in capitals, a
        // language whose value is no object, and an unreadable time that still ends up as a valid
        // one.
        const VersionConfigSnapshot odd = VersionConfigSnapshot::fromJson(QJsonDocument::fromJson(
            R"({"latestBuildAndroid":"31","forceUpdate":"TRUE","localizedStrings":{"fr":5},"fetchedAt":"junk"})").object());
        QCOMPARE(odd.latestBuildAndroid, std::optional<int>(31));
        QVERIFY(odd.forceUpdate);
        QVERIFY(odd.localizedStrings.value(QStringLiteral("fr")).isEmpty());
        QVERIFY(odd.fetchedAt.isValid());
    }

    // The cloud's record and its cached copy are outside input: numbers no int or int64 holds
    // are read without undefined conversions, as text or as no build.
    void numbersOutOfRangeInTheCachedRecord()
    {
        // 4294967323 is 2^32 + 27, so a plain cut to 32 bits would yield the believable build 27;
        // 1e300 fits no integer type at all.
        const VersionConfigSnapshot s = VersionConfigSnapshot::fromJson(QJsonDocument::fromJson(
            R"({"latestBuildAndroid":1e300,"latestBuildWindows":4294967323,
                "localizedStrings":{"en":{"title":1e300,"message":-1e19,"later":12,"updateNow":2.5}}})").object());
        QCOMPARE(s.latestBuildAndroid, std::nullopt);
        QCOMPARE(s.latestBuildWindows, std::nullopt);
        const QMap<QString, QString> en = s.localizedStrings.value(QStringLiteral("en"));
        QCOMPARE(en.value(QStringLiteral("title")), QStringLiteral("1e+300"));
        // -1e19 lies below the smallest int64, about -9.22e18, so it has to be printed as a
        // floating-point number, whereas 12 prints without a fraction.
        QCOMPARE(en.value(QStringLiteral("message")), QStringLiteral("-1e+19"));
        QCOMPARE(en.value(QStringLiteral("later")), QStringLiteral("12"));
        QCOMPARE(en.value(QStringLiteral("updateNow")), QStringLiteral("2.5"));
    }

    void documentData_data()
    {
        QTest::addColumn<QVariantMap>("data");
        QTest::addColumn<int>("build"); // -1: none
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("force");
        QTest::newRow("numbers") << vmap({{"latest_version_code_windows", 27}, {"force_update", true}}) << 27 << "" << true;
        // The build is the part after the plus sign, here 27, and the text "TRUE" counts as true
        // whatever its case.
        QTest::newRow("code text with build") << vmap({{"latest_version_code_windows", t("1.4.0+27")},
                                                       {"force_update", t("TRUE")}}) << 27 << "" << true;
        // Only a real boolean or matching text sets the flag, so a numeric 1 leaves the update
        // optional.
        QTest::newRow("number 1 is not true") << vmap({{"force_update", 1}}) << -1 << "" << false;
        QTest::newRow("name trimmed") << vmap({{"latest_version_name_windows", t(" 1.4.0 ")}}) << -1 << "1.4.0" << false;
        QTest::newRow("blank name is none") << vmap({{"latest_version_name_windows", t("  ")}}) << -1 << "" << false;
        // 2^32 + 27 must not wrap to build 27.
        QTest::newRow("build beyond int is none")
            << vmap({{"latest_version_code_windows", QVariant::fromValue(qint64(4294967323LL))}}) << -1 << "" << false;
        // 99,999,999,999 is above the largest int, 2,147,483,647, so the text form must be
        // range-checked like the numeric one.
        QTest::newRow("huge text build is none") << vmap({{"latest_version_code_windows", t("1.0.0+99999999999")}}) << -1
                                                 << "" << false;
    }

    void documentData()
    {
        QFETCH(QVariantMap, data);
        QFETCH(int, build);
        QFETCH(QString, name);
        QFETCH(bool, force);
        const VersionConfigSnapshot s = VersionCheckService::_snapshotFromFirestoreData(data);
        QCOMPARE(s.latestBuildWindows, build < 0 ? std::nullopt : std::optional<int>(build));
        QCOMPARE(s.latestVersionNameWindows, name.isEmpty() ? std::nullopt : std::optional<QString>(name));
        QCOMPARE(s.forceUpdate, force);
        // No row supplies dialog texts, so the built-in ones must be filled in every time.
        QCOMPARE(s.localizedStrings, defaultLocalizedStrings());
    }

    void dialogStringsFromRemoteText_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("builtIn");
        // Valid JSON, but not an object, so it is treated like unreadable text.
        QTest::newRow("empty array") << "[]" << true;
        QTest::newRow("not json") << "nope" << true;
        QTest::newRow("blank") << "  " << true;
        // One usable object is enough to replace the built-in texts, even though its French entry
        // is no object and ends up empty.
        QTest::newRow("object") << R"({"fr":5,"en":{"title":"New!"}})" << false;
    }

    void dialogStringsFromRemoteText()
    {
        QFETCH(QString, json);
        QFETCH(bool, builtIn);
        const LocalizedStrings s = VersionConfigFetcher::_parseLocalizedStrings(json);
        // Checks both directions: fallback rows must equal the built-in texts and the usable row
        // must differ from them.
        QCOMPARE(s == defaultLocalizedStrings(), builtIn);
        if (!builtIn) {
            QVERIFY(s.value(QStringLiteral("fr")).isEmpty());
            QCOMPARE(s.value(QStringLiteral("en")).value(QStringLiteral("title")), QStringLiteral("New!"));
        }
    }

    void fetcherCacheAndRetries()
    {
        ScriptedRemoteConfig client;
        MemoryStore store;
        // The fetcher works on these very objects, so later changes to client and store steer it;
        // both are declared first so that they outlive it.
        VersionConfigFetcher fetcher(client, store);
        client.values = vmap({{"latest_version_code_android", t("1.4.0+27")}, {"latest_version_name_android", t("")}});

        // Nothing cached: fetched, read and kept.
        VersionConfigSnapshot r = waitForTask(fetcher.load(86400, false));
        QCOMPARE(client.fetches, 1);
        QCOMPARE(r.latestBuildAndroid, std::optional<int>(27));
        // With no usable name, the text of the code entry serves as the name, build included.
        QCOMPARE(r.latestVersionNameAndroid, std::optional<QString>(QStringLiteral("1.4.0+27")));
        QVERIFY(store.record);

        // A record 23 hours old is answered without a fetch...
        store.record->fetchedAt = QDateTime::currentDateTime().addSecs(-23 * 3600);
        waitForTask(fetcher.load(86400, false));
        QCOMPARE(client.fetches, 1);
        // ...unless a refresh is forced; failing, the cache still answers.
        client.failFetch = true;
        r = waitForTask(fetcher.load(0, true));
        // Just one more fetch: with a cached record to fall back on, a failure is not retried,
        // unlike the four attempts below.
        QCOMPARE(client.fetches, 2);
        QCOMPARE(client.lastMinimumInterval, 0);
        QCOMPARE(r.latestBuildAndroid, std::optional<int>(27));

        // Without a cache: four attempts, then the last error.
        store.record.reset();
        // failFetch is still set from above, so the count restarts for a load that can only fail.
        client.fetches = 0;
        bool failed = false;
        try {
            waitForTask(fetcher.load(86400, false));
        } catch (const AppError &e) {
            // Checks the message, so an AppError from another cause does not pass for the fetch
            // failure.
            failed = e.message() == QLatin1String("offline");
        }
        QVERIFY(failed);
        QCOMPARE(client.fetches, 4);
        for (int attempt = 0; attempt < 6; ++attempt) {
            const int d = VersionConfigFetcher::_backoffDelayMs(attempt);
            // The delay doubles from 500 ms up to a cap of 8000, and may fall up to 250 ms short.
            // Attempt 0 allows 250 to 8000, attempt 3 starts at 3750, and attempt 5 would be
            // 16,000 but is capped, giving 7750 to 8000.
            QVERIFY(d >= std::min(500 << attempt, 8000) - 250 && d <= 8000);
        }
    }

    void windowsCheckReadsTheCloudRecord()
    {
        SignedInCloud cloud;
        // Version name and build number; the service joins them as "1.3.0+26", which is checked
        // below.
        AppInfo::setForTests(QStringLiteral("1.3.0"), QStringLiteral("26"));
        // No record in the cloud: no update and nothing shown.
        VersionCheckResult result = waitForTask(VersionCheckService::check(VersionCheckService::Platform::Windows));
        QVERIFY(!result.updateAvailable);
        QVERIFY(shown.isEmpty());

        plantRecord(cloud.fixture.cloud(),
                    {{QStringLiteral("latest_version_code_windows"), integer(27)},
                     {QStringLiteral("latest_version_name_windows"), text(QStringLiteral("1.4.0"))},
                     {QStringLiteral("update_changelog_windows"), text(QStringLiteral("<b>Faster</b> bills"))},
                     {QStringLiteral("force_update"), boolean(false)}});
        // Build 26 is now below the planted 27, so the same call that found nothing before reports
        // an update.
        result = waitForTask(VersionCheckService::check(VersionCheckService::Platform::Windows));
        QVERIFY(result.updateAvailable);
        QCOMPARE(result.currentVersion, QStringLiteral("1.3.0+26"));
        QCOMPARE(result.newVersion, QStringLiteral("1.4.0"));
        QCOMPARE(shown.size(), 1);
        // The markup of the changelog reaches the dialog texts unchanged.
        QCOMPARE(shown.first().changelog, QStringLiteral("<b>Faster</b> bills"));
        // Being the first event since init, this also shows that the check without a record sent
        // none.
        QCOMPARE(events.first().first, QStringLiteral("update_prompt_shown"));
        QCOMPARE(events.first().second.value(QStringLiteral("platform")).toString(), QStringLiteral("windows"));

        // The same day: no second dialog; compulsory: on every start.
        waitForTask(VersionCheckService::check(VersionCheckService::Platform::Windows));
        QCOMPARE(shown.size(), 1);
        // The flag is planted as text this time, so the check also covers "true" arriving as a
        // string. Being compulsory, it passes over the prompt time stored a moment ago.
        plantRecord(cloud.fixture.cloud(), {{QStringLiteral("latest_version_code_windows"), integer(27)},
                                            {QStringLiteral("force_update"), text(QStringLiteral("true"))}});
        result = waitForTask(VersionCheckService::check(VersionCheckService::Platform::Windows));
        QVERIFY(result.forceUpdate);
        QCOMPARE(shown.size(), 2);

        // Running the newest build: nothing.
        AppInfo::setForTests(QStringLiteral("1.4.0"), QStringLiteral("27"));
        QVERIFY(!waitForTask(VersionCheckService::check(VersionCheckService::Platform::Windows)).updateAvailable);
        QCOMPARE(shown.size(), 2);
    }

    void androidCheckThroughRemoteConfig()
    {
        // Shared with the factory lambda, so that changes made here after it is installed reach
        // the clients it creates later.
        auto values = std::make_shared<QVariantMap>(vmap({{"latest_version_code_android", 31}}));
        auto failing = std::make_shared<bool>(false);
        VersionCheckService::setRemoteConfigFactory([values, failing] {
            auto c = std::make_unique<ScriptedRemoteConfig>();
            // Copied when a client is created, so a change affects the next client and not one
            // already in use.
            c->values = *values;
            c->failFetch = *failing;
            return std::unique_ptr<RemoteConfigClient>(std::move(c));
        });
        AppInfo::setForTests(QStringLiteral("1.0.0"), QStringLiteral("30"));
        VersionCheckResult r = waitForTask(VersionCheckService::check(VersionCheckService::Platform::Android));
        QVERIFY(r.updateAvailable);
        // The configuration gives no version name, so the build number itself is shown as the new
        // version.
        QCOMPARE(r.newVersion, QStringLiteral("31"));
        QCOMPARE(shown.size(), 1);

        // Without a cache, a failing fetch is reported and the default record decides.
        *failing = true;
        // Forgets the prompt just shown, so that the daily limit plays no part in the second
        // check.
        Preferences::instance().remove(VersionCheckService::kLastPromptAndroid);
        Preferences::instance().setString(SharedPrefsVersionConfigStore::kKey, QString()); // no cache
        // Drops the events of the first check, so that first() below is the fetch error.
        events.clear();
        r = waitForTask(VersionCheckService::check(VersionCheckService::Platform::Android));
        QVERIFY(!r.updateAvailable); // the default record
        QCOMPARE(events.first().first, QStringLiteral("update_error"));
        QCOMPARE(events.first().second.value(QStringLiteral("stage")).toString(), QStringLiteral("fetch"));
    }

    void otherPlatformsAreNeverTold()
    {
        // For a platform without an update source the check ends with no version filled in and no
        // event sent.
        const VersionCheckResult r = waitForTask(VersionCheckService::check(VersionCheckService::Platform::Other));
        QVERIFY(!r.updateAvailable);
        QCOMPARE(r.currentVersion, QString());
        QVERIFY(events.isEmpty());
    }

    void analyticsDropsNullsAndStringifiesTheRest()
    {
        const QVariantMap sent = Analytics::cleaned(vmap({{"gone", QVariant()}, {"n", 3}, {"b", true},
                                                          {"list", QStringList{QStringLiteral("x")}}}));
        QVERIFY(!sent.contains(QStringLiteral("gone")));
        // Numbers and booleans keep their type; a value such as the list becomes text, and a null
        // entry loses its key altogether.
        QCOMPARE(sent.value(QStringLiteral("n")), QVariant(3));
        QCOMPARE(sent.value(QStringLiteral("b")), QVariant(true));
        QCOMPARE(sent.value(QStringLiteral("list")).typeId(), QMetaType::QString);
    }
};

// The class uses Q_OBJECT inside a source file, so its generated moc code has to be included after
// the class, which is why an include ends the file.
TAMRIVO_TEST_MAIN(TstVersionCheck)
} // namespace tst_version_check
#include "tst_version_check.moc"
