#pragma once

#include <QString>
#include <QUrl>

// Where the cloud lives and how the app identifies itself to it.
// Read from <config folder>/cloud.json and TAMRIVO_* environment variables (the
// environment wins); secrets are never compiled in and never logged.
struct CloudConfig {
    QString projectId;
    QString apiKey;
    QString storageBucket;
    QString oauthClientId;
    QString oauthClientSecret;

    // Service roots. Paths of the REST APIs are appended to these, so an emulator
    // root ("http://host:port/identitytoolkit.googleapis.com") works like the real one.
    QUrl identityToolkitBase; // .../v1/accounts:signInWithIdp
    QUrl secureTokenBase;     // .../v1/token
    QUrl firestoreBase;       // .../v1/projects/<id>/databases/(default)/documents
    QUrl storageBase;         // .../v0/b/<bucket>/o
    QUrl oauthAuthorizeUrl;   // the provider's consent page
    QUrl oauthTokenUrl;       // the provider's code-for-token endpoint

    // Loopback redirect of the desktop sign-in and how long it waits for the browser.
    quint16 oauthRedirectPort = 8000;
    int signInWaitMs = 60000;
    // Transfer time-out of one cloud request.
    int requestTimeoutMs = 30000;

    // A cloud project is configured when its id and API key are known.
    bool isConfigured() const;
    // True when no project was configured and every service is the local devcloud.
    bool usesDevCloud = false;
    // Where the home screen's reachability probe asks: devcloud's "/generate_204" when the
    // app works against devcloud (the internet plays no part then), else nothing (the
    // public endpoint).
    QUrl reachabilityProbeUrl() const;

    // Reads cloud.json and the environment (TAMRIVO_PROJECT_ID, TAMRIVO_API_KEY,
    // TAMRIVO_STORAGE_BUCKET, TAMRIVO_OAUTH_CLIENT_ID, TAMRIVO_OAUTH_CLIENT_SECRET), then the
    // standard emulator variables FIREBASE_AUTH_EMULATOR_HOST, FIRESTORE_EMULATOR_HOST and
    // FIREBASE_STORAGE_EMULATOR_HOST. Without a configured project, everything goes to the
    // devcloud program on 127.0.0.1:<TAMRIVO_DEVCLOUD_PORT, 9400 by default>.
    static CloudConfig load(const QString &configFile = {});
    static quint16 devCloudPort();
    // Every service at one local stand-in (see tools/devcloud).
    static CloudConfig forDevCloud(const QUrl &base);
    // This configuration with every service at the stand-in at base (the local cloud moved to
    // another port); the other settings stay.
    CloudConfig withDevCloudAt(const QUrl &base) const;

    // The configuration the clients use; load() on first use.
    static const CloudConfig &current();
    static void setCurrent(const CloudConfig &config);

    // Pictures named by cloud documents are fetched only from https hosts, or over http from
    // the configured storage host (an emulator or devcloud), and never beyond this size.
    static bool isAllowedImageUrl(const QUrl &url);
    static constexpr qint64 kMaxImageBytes = 10 * 1024 * 1024;

    // Public Google endpoints, used when nothing else is set.
    static QUrl defaultAuthorizeUrl();
    static QUrl defaultTokenUrl();
};
