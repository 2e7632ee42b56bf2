#pragma once

#include "cloud/firebase_auth.h"
#include "devcloud.h"
#include "test_env.h"
#include "waits.h"

#include <QJsonObject>
#include <memory>

// A devcloud on a free loopback port, with the app's cloud settings pointed at it.
// The desktop sign-in uses a free port instead of 8000 (tests run side by side).
class CloudFixture {
public:
    explicit CloudFixture(int signInWaitMs = Waits::kLimitMs);
    ~CloudFixture();
    DevCloud &cloud() { return *m_cloud; }

    // Signs a devcloud user in through the Google stand-in, without a browser (the account
    // is made on first use); FirebaseAuth then holds that user.
    CloudUser signIn(const QString &email, const QString &name = QStringLiteral("Ravi"));
    // The Google token endpoint's answer (id_token, access_token, ...) for that person, as the
    // desktop sign-in receives it after the consent page.
    QJsonObject googleTokens(const QString &email, const QString &name = QStringLiteral("Ravi"));

    // A loopback port nobody listens on right now.
    static quint16 freePort();

private:
    std::unique_ptr<DevCloud> m_cloud;
};

// A sandbox with a devcloud and a user signed in to it: where most cloud tests start.
struct SignedInCloud {
    explicit SignedInCloud(const QString &email = QStringLiteral("asha@example.com"));
    TestEnv env;
    CloudFixture fixture;
    QString uid;
    // "users/<uid>/<rest>"
    QString userPath(const QString &rest) const;
};
