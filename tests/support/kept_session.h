#pragma once

#include "cloud/cloud_config.h"
#include "cloud/firebase_auth.h"
#include "platform/preferences.h"
#include "platform/secret_store.h"
#include "providers/auth_provider.h"

#include <QCoro/QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>

// A sign-in kept from an earlier run, as the app finds it at start: the refresh token and the
// user in the secret store, the saved sign-in keys, and a cloud out of reach (which keeps the
// kept user current all the same). AuthProvider::load then brings back a signed-in user whose
// account folder is accounts/<uid>. The guard forgets the user when it goes.
class KeptSession {
public:
    explicit KeptSession(const QString &uid, const QString &name = {}, const QString &email = {})
    {
        SecretStore::useInMemory(); // never the real keychain in a test
        keep(uid, name, email);
    }
    ~KeptSession() { FirebaseAuth::instance().resetForTests(); }
    KeptSession(const KeptSession &) = delete;
    KeptSession &operator=(const KeptSession &) = delete;

    // Writes the kept session into the current secret store and preferences.
    static void keep(const QString &uid, const QString &name = {}, const QString &email = {})
    {
        CloudConfig::setCurrent(CloudConfig::forDevCloud(QUrl(QStringLiteral("http://127.0.0.1:1"))));
        FirebaseAuth::instance().resetForTests();
        QJsonObject user{{QStringLiteral("localId"), uid}};
        if (!name.isNull())
            user.insert(QStringLiteral("displayName"), name);
        if (!email.isNull())
            user.insert(QStringLiteral("email"), email);
        QCoro::waitFor(SecretStore::instance().write(FirebaseAuth::refreshTokenKey(), QStringLiteral("kept-token")));
        QCoro::waitFor(SecretStore::instance().write(
            FirebaseAuth::userKey(), QString::fromUtf8(QJsonDocument(user).toJson(QJsonDocument::Compact))));
        Preferences &prefs = Preferences::instance();
        prefs.setBool(AuthProvider::kSignedInKey, true);
        prefs.setString(AuthProvider::kNameKey, name.isNull() ? QStringLiteral("") : name);
        prefs.setString(AuthProvider::kEmailKey, email.isNull() ? QStringLiteral("") : email);
    }
    // Makes the kept user current at once, as the start of the app does.
    static void restoreNow() { QCoro::waitFor(FirebaseAuth::instance().restore()); }
};
