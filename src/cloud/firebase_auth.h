#pragma once

#include "cloud/cloud_http.h"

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
    // Whether an error of a refresh says the session is over for good: the refresh token is
    // invalid or expired, the user disabled or gone, the grant refused.
    static bool endsSession(const QString &error);
    // A valid ID token for the cloud APIs, refreshed when it is about to expire.
    // Throws AppError when nobody is signed in or the refresh fails.
    QCoro::Task<QString> idToken(bool forceRefresh = false);
    // Forgets the user and the stored refresh token.
    QCoro::Task<> signOut();

    // How a service takes the ID token: Firestore as "Bearer", Cloud Storage as "Firebase".
    enum class TokenScheme { Bearer, Firebase };
    // Sends a request on the signed-in user's behalf. A 401 answer (the token was revoked, or
    // expired early by a skewed clock) gets one fresh token and one more try; its answer is
    // returned as it is. Throws AppError when nobody is signed in or the refresh fails.
    QCoro::Task<CloudResponse> sendAuthorised(CloudRequest request, TokenScheme scheme = TokenScheme::Bearer);

    // Makes AccountScope follow this client's current user.
    void installAccountScope();
    // Forgets the user without touching the keychain (tests).
    void resetForTests();

    static QString refreshTokenKey();
    static QString userKey();

signals:
    void userChanged();

private:
    FirebaseAuth() = default;
    QCoro::Task<> keepSession(CloudUser user);
    // Makes the user current and tells those who follow the account.
    void setUser(std::optional<CloudUser> user);
    QCoro::Task<> refreshWith(const QString &refreshToken);
    QCoro::Task<CloudUser> lookup(const QString &idToken);
    void setSession(const QString &idToken, const QString &refreshToken, int expiresInSeconds);

    std::optional<CloudUser> m_user;
    QString m_idToken;
    QString m_refreshToken;
    qint64 m_expiresAtMs = 0;
};
