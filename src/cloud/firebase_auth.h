#pragma once

#include "cloud/cloud_http.h"
#include "platform/async.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

// The signed-in cloud user. Texts the provider does not know stay null.
struct CloudUser {
    QString uid;
    QString email;
    QString displayName;
    QString photoUrl;
};

// Firebase Authentication over REST: Google sign-in (signInWithIdp), the current user,
// ID tokens refreshed on demand. The refresh token is kept in the system keychain
// (SecretStore) so the account is known again at the next start.
class FirebaseAuth : public QObject {
    Q_OBJECT
public:
    static FirebaseAuth &instance();

    const std::optional<CloudUser> &currentUser() const { return m_user; }
    QString uid() const { return m_user ? m_user->uid : QString(); }

    // Signs in with a Google ID token and/or access token. Throws AppError on failure.
    QCoro::Task<CloudUser> signInWithGoogle(const QString &idToken, const QString &accessToken);
    // Brings back the user kept at the last sign-in; nothing happens without one. The user
    // is current even while the cloud is unreachable or refuses for a while (throttled, 403,
    // server errors); a token whose session is over (endsSession) is forgotten.
    QCoro::Task<> restore();
    // Why the last restore() dropped the kept session (sessionEndReason), empty otherwise.
    QString lastSessionEndReason() const { return m_lastSessionEndReason; }
    // Whether an error of a refresh says the session is over for good: the refresh token is
    // invalid or expired, the user disabled or gone, the grant refused.
    static bool endsSession(const QString &error);
    // What the user is told when that error ends the session ("This account has been
    // disabled"); empty when it does not end it.
    static QString sessionEndReason(const QString &error);
    // A valid ID token for the cloud APIs, refreshed when it is about to expire.
    // Throws AppError when nobody is signed in or the refresh fails.
    //
    // One refresh runs at a time for the whole app and every caller needing a token waits for
    // it. After the token service refused a refresh (429, 403, 5xx) the next one waits
    // (Retry-After, else 5 s doubling to 5 min, with jitter); meanwhile callers fail at once
    // without a request and the session stays. A refresh that fails without ending the
    // session fails with "The sign-in service did not give a token: ...". An answer that ends the session signs the user
    // out on the spot (sessionEnded).
    QCoro::Task<QString> idToken(bool forceRefresh = false);
    // Until when (Clock milliseconds) the token service asked to wait; 0 when it did not.
    qint64 refreshWaitUntilMs() const { return m_refreshNotBeforeMs; }
    // Forgets the user and the stored refresh token.
    QCoro::Task<> signOut();

    // How a service takes the ID token: Firestore as "Bearer", Cloud Storage as "Firebase".
    enum class TokenScheme { Bearer, Firebase };
    // Sends a request on the signed-in user's behalf. A 401 answer (the token was revoked, or
    // expired early by a skewed clock) gets one fresh token and one more try; its answer is
    // returned as it is. Throws AppError when nobody is signed in or the refresh fails.
    QCoro::Task<CloudResponse> sendAuthorised(CloudRequest request, TokenScheme scheme = TokenScheme::Bearer);

    // Whether the cloud answers the app: the document service answers a plain request (any
    // answer but a server error counts) and, with a user signed in, the token service neither
    // makes the app wait nor fails to renew a token that is due. Never fails.
    QCoro::Task<bool> cloudAnswers();

    // Makes AccountScope follow this client's current user.
    void installAccountScope();
    // Forgets the user without touching the keychain (tests).
    void resetForTests();

    static QString refreshTokenKey();
    static QString userKey();

signals:
    void userChanged();
    // The token service said the session is over for good while the app ran: the user is no
    // longer current and the kept session is forgotten. reason: plain words for the user.
    void sessionEnded(const QString &reason);

private:
    FirebaseAuth() = default;
    QCoro::Task<> keepSession(CloudUser user);
    // Makes the user current and tells those who follow the account.
    void setUser(std::optional<CloudUser> user);
    QCoro::Task<> refreshWith(const QString &refreshToken);
    // The shared refresh behind idToken; refused: the token a request was turned away with
    // (a refresh that ran since has replaced it already).
    QCoro::Task<> renewToken(bool force, QString refused);
    // Remembers how long the token service asked to wait after refusing a refresh.
    void noteRefusal(const CloudResponse &response);
    QCoro::Task<> endSession(QString reason);
    // Forgets the tokens and any refresh or wait of the session in memory; the user stays.
    void dropSession();
    QCoro::Task<> forgetKeptSession();
    QCoro::Task<QString> tokenReplacing(QString refused);
    QCoro::Task<CloudUser> lookup(const QString &idToken);
    void setSession(const QString &idToken, const QString &refreshToken, int expiresInSeconds);

    std::optional<CloudUser> m_user;
    QString m_idToken;
    QString m_refreshToken;
    qint64 m_expiresAtMs = 0;
    // Moves on whenever the session is replaced or ended: a refresh answer for an older
    // session is dropped.
    quint64 m_sessionGeneration = 0;
    bool m_refreshing = false;
    Async::Completer<> m_refreshRun;
    qint64 m_refreshNotBeforeMs = 0;
    qint64 m_refreshBackoffMs = 0;
    QString m_lastSessionEndReason;
};
