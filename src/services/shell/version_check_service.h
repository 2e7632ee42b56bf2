#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class Preferences;

// A comparable application version: major.minor.patch with an optional build after "+".
struct AppVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;
    std::optional<int> build;

    static AppVersion parse(const QString &text);
    // Negative, zero or positive; a missing build is smaller than any build.
    int compareTo(const AppVersion &other) const;
    QString toString() const;
};

// language -> text key ("title", "message", "changelogTitle", "updateNow", "later") -> text
using LocalizedStrings = QMap<QString, QMap<QString, QString>>;
const LocalizedStrings &defaultLocalizedStrings();

// The cloud's version record as the check uses it.
struct VersionConfigSnapshot {
    std::optional<int> latestBuildAndroid;
    std::optional<int> latestBuildWindows;
    std::optional<QString> latestVersionNameAndroid;
    std::optional<QString> latestVersionNameWindows;
    bool forceUpdate = false;
    QString changelogAndroid;
    QString changelogWindows;
    LocalizedStrings localizedStrings;
    QDateTime fetchedAt;

    // No versions, built-in texts, fetched at the epoch: announces no update.
    static VersionConfigSnapshot defaults();
    QJsonObject toJson() const;
    static VersionConfigSnapshot fromJson(const QJsonObject &json);
};

// Where the last fetched record is kept.
class VersionConfigStore {
public:
    virtual ~VersionConfigStore() = default;
    virtual std::optional<VersionConfigSnapshot> load() = 0;
    virtual void save(const VersionConfigSnapshot &record) = 0;
};

// The record cached in the device-wide preference `version_check_cache_v1`.
class SharedPrefsVersionConfigStore : public VersionConfigStore {
public:
    static inline const QString kKey = QStringLiteral("version_check_cache_v1");
    explicit SharedPrefsVersionConfigStore(Preferences &prefs) : m_prefs(prefs) {}
    std::optional<VersionConfigSnapshot> load() override;
    void save(const VersionConfigSnapshot &record) override;

private:
    Preferences &m_prefs;
};

// The platform's remote configuration (the Android edition's source of the record).
class RemoteConfigClient {
public:
    virtual ~RemoteConfigClient() = default;
    virtual QCoro::Task<void> configure(QVariantMap defaults, int fetchTimeoutSeconds, qint64 minimumFetchIntervalSeconds) = 0;
    virtual QCoro::Task<void> fetchAndActivate() = 0;
    virtual qint64 getInt(const QString &key) = 0;
    virtual QString getString(const QString &key) = 0;
    virtual bool getBool(const QString &key) = 0;
};

// Remote configuration with defaults, retries with back-off and the cache.
class VersionConfigFetcher {
public:
    VersionConfigFetcher(RemoteConfigClient &client, VersionConfigStore &store) : m_client(client), m_store(store) {}
    // Throws the last attempt's error when four attempts failed and nothing is cached.
    QCoro::Task<VersionConfigSnapshot> load(qint64 maxAgeSeconds, bool forceRefresh);

    VersionConfigSnapshot _readSnapshot();
    static LocalizedStrings _parseLocalizedStrings(const QString &json);
    static int _backoffDelayMs(int attempt);
    // Tests: how a back-off delay is waited; by default a timer.
    static void setDelay(std::function<QCoro::Task<void>(int ms)> delay);

private:
    RemoteConfigClient &m_client;
    VersionConfigStore &m_store;
};

// The answer of a version check.
struct VersionCheckResult {
    bool updateAvailable = false;
    bool forceUpdate = false;
    QString currentVersion; // "<name>+<build text>"
    QString newVersion;     // the record's name, else its build number, else ""
};

// The texts of the update dialog, after the fallbacks.
struct UpdateDialogTexts {
    QString title;
    QString message;
    QString changelogTitle;
    QString updateNow;
    QString later;
    QString changelog; // trimmed; empty: no changelog box
};

// Whether a newer version of the app exists and whether to announce it now. The dialog is
// the screens' part: `check` hands it what to show through the installed presenter.
class VersionCheckService {
public:
    enum class Platform { Android, Windows, Other };
    static inline const QString kLastPromptAndroid = QStringLiteral("version_check_last_prompt_at_android_v1");
    static inline const QString kLastPromptWindows = QStringLiteral("version_check_last_prompt_at_windows_v1");
    static inline const QString kDocumentPath = QStringLiteral("app_config/version");

    // This build's platform: the desktop editions read the Windows fields of the record.
    static Platform runningPlatform();

    // Shows the dialog and completes when it closes (the screens install it).
    using Presenter = std::function<QCoro::Task<void>(VersionCheckResult result, UpdateDialogTexts texts, bool isAndroid)>;
    static void setPresenter(Presenter presenter);
    // Tests: the platform's remote configuration for the Android path.
    static void setRemoteConfigFactory(std::function<std::unique_ptr<RemoteConfigClient>()> factory);

    static QCoro::Task<VersionCheckResult> check(Platform platform);

    static bool _isUpdateAvailable(int currentBuild, const AppVersion &current, std::optional<int> newestBuild,
                                   const std::optional<QString> &newestName);
    static bool _shouldShowPromptNow(bool forceUpdate, bool isAndroid);
    static void _markPromptShown(bool isAndroid);
    static UpdateDialogTexts dialogTexts(const VersionConfigSnapshot &record, const VersionCheckResult &result,
                                         bool isAndroid, const QString &language = QStringLiteral("en"));
    static VersionConfigSnapshot _snapshotFromFirestoreData(const QVariantMap &data);
    static QCoro::Task<std::optional<VersionConfigSnapshot>> _loadWindowsVersionConfigFromFirestoreServer();
};
