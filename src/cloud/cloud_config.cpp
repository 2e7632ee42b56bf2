/*
 * Builds the settings every cloud client reads, in layers: the public Google endpoints, then the
 * JSON file, then the app's own environment variables, then the emulator hosts. A later layer
 * replaces only the values it names. If the project id or the API key is still empty at the end,
 * the layered result is dropped whole and one pointing at devcloud on this machine takes its
 * place. The outcome sits in one process-wide slot, which current() fills on first use and
 * setCurrent() overwrites.
 */
#include "cloud/cloud_config.h"

#include "platform/app_paths.h"
#include "platform/log.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <optional>

namespace {
// Empty until the first load() or setCurrent(). A function-local static is built on the first
// call, so code running during static initialisation can use it too.
std::optional<CloudConfig> &slot()
{
    static std::optional<CloudConfig> s;
    return s;
}

QUrl httpRoot(const QString &hostPort, const QString &path = {})
{
    return QUrl(QStringLiteral("http://") + hostPort + path);
}

// A missing key, a value that is not a string and an empty string all leave target as it was, so
// the file may name just the settings it changes and cannot blank a default.
void takeString(QString &target, const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isString() && !v.toString().isEmpty())
        target = v.toString();
}

void takeUrl(QUrl &target, const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isString() && !v.toString().isEmpty())
        target = QUrl(v.toString());
}

// A variable that is set but empty counts as unset: the file's value stays.
void takeEnv(QString &target, const char *name)
{
    const QString v = qEnvironmentVariable(name);
    if (!v.isEmpty())
        target = v;
}
} // namespace

bool CloudConfig::isConfigured() const
{
    return !projectId.isEmpty() && !apiKey.isEmpty();
}

QUrl CloudConfig::defaultAuthorizeUrl()
{
    return QUrl(QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth"));
}

QUrl CloudConfig::defaultTokenUrl()
{
    return QUrl(QStringLiteral("https://oauth2.googleapis.com/token"));
}

CloudConfig CloudConfig::load(const QString &configFile)
{
    CloudConfig c;
    c.identityToolkitBase = QUrl(QStringLiteral("https://identitytoolkit.googleapis.com"));
    c.secureTokenBase = QUrl(QStringLiteral("https://securetoken.googleapis.com"));
    c.firestoreBase = QUrl(QStringLiteral("https://firestore.googleapis.com"));
    c.storageBase = QUrl(QStringLiteral("https://firebasestorage.googleapis.com"));
    c.oauthAuthorizeUrl = defaultAuthorizeUrl();
    c.oauthTokenUrl = defaultTokenUrl();

    const QString path = configFile.isEmpty()
        ? QDir(AppPaths::config()).filePath(QStringLiteral("cloud.json"))
        : configFile;
    QFile f(path);
    // A missing file is a normal case and passes without a log line. One that cannot be opened or
    // parsed is logged, and loading goes on with the defaults and the environment.
    if (f.exists()) {
        if (f.open(QIODevice::ReadOnly)) {
            QJsonParseError err{};
            const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
            if (doc.isObject()) {
                const QJsonObject o = doc.object();
                takeString(c.projectId, o, "projectId");
                takeString(c.apiKey, o, "apiKey");
                takeString(c.storageBucket, o, "storageBucket");
                takeString(c.oauthClientId, o, "oauthClientId");
                takeString(c.oauthClientSecret, o, "oauthClientSecret");
                takeUrl(c.identityToolkitBase, o, "identityToolkitBaseUrl");
                takeUrl(c.secureTokenBase, o, "secureTokenBaseUrl");
                takeUrl(c.firestoreBase, o, "firestoreBaseUrl");
                takeUrl(c.storageBase, o, "storageBaseUrl");
                takeUrl(c.oauthAuthorizeUrl, o, "oauthAuthorizeUrl");
                takeUrl(c.oauthTokenUrl, o, "oauthTokenUrl");
            } else {
                // The file name only: its content may hold secrets.
                Log::error(QStringLiteral("Cloud settings unreadable"), path + QStringLiteral(" (")
                               + err.errorString() + QLatin1Char(')'));
            }
        } else {
            Log::error(QStringLiteral("Cloud settings unreadable"), path);
        }
    }

    takeEnv(c.projectId, "TAMRIVO_PROJECT_ID");
    takeEnv(c.apiKey, "TAMRIVO_API_KEY");
    takeEnv(c.storageBucket, "TAMRIVO_STORAGE_BUCKET");
    takeEnv(c.oauthClientId, "TAMRIVO_OAUTH_CLIENT_ID");
    takeEnv(c.oauthClientSecret, "TAMRIVO_OAUTH_CLIENT_SECRET");

    // The same variables the official SDKs honour.
    const QString authHost = qEnvironmentVariable("FIREBASE_AUTH_EMULATOR_HOST");
    if (!authHost.isEmpty()) {
        c.identityToolkitBase = httpRoot(authHost, QStringLiteral("/identitytoolkit.googleapis.com"));
        c.secureTokenBase = httpRoot(authHost, QStringLiteral("/securetoken.googleapis.com"));
    }
    const QString firestoreHost = qEnvironmentVariable("FIRESTORE_EMULATOR_HOST");
    if (!firestoreHost.isEmpty())
        c.firestoreBase = httpRoot(firestoreHost);
    const QString storageHost = qEnvironmentVariable("FIREBASE_STORAGE_EMULATOR_HOST");
    if (!storageHost.isEmpty())
        c.storageBase = httpRoot(storageHost);

    // Tested after all layers, so the id may come from the file and the key from the environment.
    // Returning dev instead of c also discards service roots and emulator hosts set above.
    if (!c.isConfigured()) {
        CloudConfig dev = forDevCloud(QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(devCloudPort())));
        // Set here and not in forDevCloud(), so a configuration made by calling that directly has
        // an empty reachabilityProbeUrl().
        dev.usesDevCloud = true;
        return dev;
    }
    return c;
}

QUrl CloudConfig::reachabilityProbeUrl() const
{
    if (!usesDevCloud)
        return {};
    // The path and query are replaced, not extended, so the probe asks at the root of the host
    // whatever path the base has.
    QUrl url = firestoreBase;
    url.setPath(QStringLiteral("/generate_204"));
    url.setQuery(QString());
    return url;
}

quint16 CloudConfig::devCloudPort()
{
    bool ok = false;
    // Unset or non-numeric text leaves ok false. "70000" fails the upper bound, and "-1" does too,
    // because it turns into a huge unsigned number; each of these falls back to 9400.
    const uint port = qEnvironmentVariableIntValue("TAMRIVO_DEVCLOUD_PORT", &ok);
    return ok && port > 0 && port < 65536 ? quint16(port) : quint16(9400);
}

CloudConfig CloudConfig::forDevCloud(const QUrl &base)
{
    QString root = base.toString(QUrl::StripTrailingSlash);
    CloudConfig c;
    c.projectId = QStringLiteral("devcloud");
    c.apiKey = QStringLiteral("devcloud-key");
    c.storageBucket = QStringLiteral("devcloud.appspot.com");
    c.oauthClientId = QStringLiteral("devcloud-desktop-client");
    c.oauthClientSecret = QStringLiteral("devcloud-desktop-client-secret-000");
    c.identityToolkitBase = QUrl(root + QStringLiteral("/identitytoolkit.googleapis.com"));
    c.secureTokenBase = QUrl(root + QStringLiteral("/securetoken.googleapis.com"));
    c.firestoreBase = QUrl(root);
    c.storageBase = QUrl(root);
    c.oauthAuthorizeUrl = QUrl(root + QStringLiteral("/o/oauth2/v2/auth"));
    c.oauthTokenUrl = QUrl(root + QStringLiteral("/token"));
    return c;
}

// Copies the six service URLs and nothing else. A service URL added to the struct has to be added
// here as well, or it would keep pointing at the old place.
CloudConfig CloudConfig::withDevCloudAt(const QUrl &base) const
{
    const CloudConfig there = forDevCloud(base);
    CloudConfig moved = *this;
    moved.identityToolkitBase = there.identityToolkitBase;
    moved.secureTokenBase = there.secureTokenBase;
    moved.firestoreBase = there.firestoreBase;
    moved.storageBase = there.storageBase;
    moved.oauthAuthorizeUrl = there.oauthAuthorizeUrl;
    moved.oauthTokenUrl = there.oauthTokenUrl;
    return moved;
}

// The file and environment are read at the first call, not at program start; after an earlier
// setCurrent() they are not read here at all. The reference points into the slot, so a later
// setCurrent() changes what its holder sees.
const CloudConfig &CloudConfig::current()
{
    auto &s = slot();
    if (!s)
        s = load();
    return *s;
}

void CloudConfig::setCurrent(const CloudConfig &config)
{
    slot() = config;
}

bool CloudConfig::isAllowedImageUrl(const QUrl &url)
{
    if (!url.isValid())
        return false;
    if (url.scheme() == QLatin1String("https") && !url.host().isEmpty())
        return true;
    const QUrl storage = current().storageBase;
    return url.scheme() == QLatin1String("http") && storage.scheme() == QLatin1String("http")
        && !storage.host().isEmpty() && url.host() == storage.host() && url.port(80) == storage.port(80);
}
