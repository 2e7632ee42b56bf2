#pragma once

#include "platform/app_error.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

class QTcpServer;
class QTcpSocket;

// A sign-in failure on this computer rather than at the sign-in provider; its message says
// what happened and what to do.
class LocalSignInError : public AppError {
public:
    using AppError::AppError;
};

// What the desktop Google sign-in needs to know.
struct GoogleSignInSettings {
    QString clientId;
    QString clientSecret;
    QStringList scopes{QStringLiteral("email"), QStringLiteral("profile"), QStringLiteral("openid")};
    quint16 redirectPort = 8000;
    int waitMs = 60000;
    // Without a browser the user opens the consent page by hand, which takes longer.
    int byHandWaitMs = 300000;
    QUrl authorizeUrl;
    QUrl tokenUrl;

    // "http://127.0.0.1:<port>": no path, no trailing slash.
    QString redirectUri() const;
};

// The tokens of one successful sign-in; they stay in memory only.
struct GoogleCredentials {
    QString accessToken;
    QString refreshToken;
    QString tokenType;
    QString idToken;
    int expiresIn = 0;
    QStringList scopes;
};

// The OAuth 2.0 authorisation-code flow for installed applications: the system browser,
// a loopback redirect on 127.0.0.1, PKCE (S256) and a fresh random state per attempt.
// Only a GET on the redirect path carrying the expected state is taken.
class GoogleSignIn : public QObject {
    Q_OBJECT
public:
    explicit GoogleSignIn(GoogleSignInSettings settings, QObject *parent = nullptr);
    ~GoogleSignIn() override;

    // Runs the browser flow. Nothing when no credentials came: the browser was closed, access
    // was denied, or the wait ran out. Throws LocalSignInError when the loopback port cannot be
    // opened. When no browser opens, addressToOpenByHand tells the consent page's address and
    // the wait goes on for the user to open it.
    QCoro::Task<std::optional<GoogleCredentials>> signIn();
    // Forgets the credentials and stops a flow that still waits.
    void signOut();

    const std::optional<GoogleCredentials> &credentials() const { return m_credentials; }
    const GoogleSignInSettings &settings() const { return m_settings; }

    // The consent-page URL of one attempt (exposed for tests).
    QUrl authorizationUrl(const QString &state, const QString &codeChallenge) const;
    static QString codeChallengeFor(const QString &verifier);

signals:
    void addressToOpenByHand(const QUrl &url);
    // Internal: the loopback server took a callback, or the flow was stopped.
    void callbackReceived();

private:
    struct Callback {
        QString code;
        QString error;
    };
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket, int status, const QString &title, const QString &text);
    QCoro::Task<std::optional<GoogleCredentials>> exchange(const QString &code);
    // A one-time code of the local cloud for its consent page.
    QCoro::Task<QString> localConsentCode();
    void closeServer();

    GoogleSignInSettings m_settings;
    std::optional<GoogleCredentials> m_credentials;
    QPointer<QTcpServer> m_server;
    QString m_state;
    QString m_verifier;
    std::optional<Callback> m_callback;
    QPointer<QTcpSocket> m_callbackSocket;
    bool m_stopped = false;
};
