#pragma once

#include "devcloud.h"

#include <QHash>

// Google's consent page and token endpoint, and Firebase Authentication's
// signInWithIdp, accounts:lookup and secure-token refresh.
class DevCloudAuth : public DevCloudService {
public:
    explicit DevCloudAuth(DevCloud &cloud);
    void createTables(QSqlDatabase &db) override;
    bool handle(const DevRequest &request, DevResponse &response) override;
    QString uidForIdToken(const QString &token) const;

private:
    struct PendingCode {
        QString clientId, redirectUri, challenge, email, name;
    };
    DevResponse consentPage(const DevRequest &r);
    DevResponse approve(const DevRequest &r);
    static DevResponse consentCodeRefused();
    DevResponse googleToken(const DevRequest &r);
    DevResponse signInWithIdp(const DevRequest &r);
    DevResponse lookup(const DevRequest &r);
    DevResponse refresh(const DevRequest &r);
    // The route, for a request that carries the project's API key.
    DevResponse withApiKey(const DevRequest &r, const QString &service, DevResponse (DevCloudAuth::*route)(const DevRequest &));

    QString googleIdToken(const PendingCode &code) const;
    QJsonObject verifiedGoogleClaims(const QString &token) const;
    // The account's uid, made on first use (isNew tells); its last sign-in time is updated.
    QString userFor(const QString &email, const QString &name, bool *isNew = nullptr);
    QJsonObject userJson(const QString &uid) const;
    // The user record as accounts:lookup gives it (provider info, verified flag, times).
    QJsonObject lookupJson(const QString &uid) const;
    QPair<QString, QString> issueTokens(const QString &uid); // id token, refresh token
    // A Firebase ID token: a signed JWT with the claims the real service puts in.
    QString firebaseIdToken(const QString &uid) const;

    QByteArray m_signingKey;
    QHash<QString, PendingCode> m_codes; // one-time authorisation codes
};
