#include "providers/auth_provider.h"

#include "cloud/cloud_config.h"
#include "cloud/firebase_auth.h"
#include "cloud/firestore_client.h"
#include "cloud/google_sign_in.h"
#include "platform/async.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/storage/account_storage.h"
#include "services/storage/database_helper.h"
#include "services/sync/sync_service.h"
#include "platform/app_error.h"
#include "utils/device_utils.h"

#include <QCoro/QCoroTimer>
#include <QRegularExpression>
#include <QStringList>
#include <chrono>

const QString AuthProvider::kSignedInKey = QStringLiteral("auth_signed_in_v1");
const QString AuthProvider::kNameKey = QStringLiteral("auth_name_v1");
const QString AuthProvider::kEmailKey = QStringLiteral("auth_email_v1");
const QString AuthProvider::kPhotoKey = QStringLiteral("auth_photo_v1");

namespace {
AuthProvider::AccountSync &accountSync()
{
    static AuthProvider::AccountSync s = AuthProvider::defaultAccountSync();
    return s;
}

QString orEmpty(const QString &s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

// A refusal in the cloud's own words, without its status line ("HTTP 400: USER_DISABLED");
// a cloud that did not answer says so.
QString cloudRefusal(const QString &error)
{
    static const QRegularExpression status(QStringLiteral("^HTTP \\d+: "));
    if (error.contains(status))
        return QStringLiteral("The cloud refused this account: ") + QString(error).remove(status);
    return QStringLiteral("Signing in to the cloud failed: ") + error;
}

// The system the user runs, as the provider's advice names it.
QString systemName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("Windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macOS");
#else
    return QStringLiteral("Linux");
#endif
}

QVariant orNull(const QString &s)
{
    return s.isNull() ? QVariant() : QVariant(s);
}
} // namespace

AuthProvider::AccountSync AuthProvider::defaultAccountSync()
{
    AccountSync s;
    s.startRemoteListeners = [](const QString &uid) {
        Async::startDetached(SyncService::instance().startRemoteListeners(uid), QStringLiteral("Sync: listeners"));
    };
    // No waiting for a running pass: it stops by itself at its next account check.
    s.stopRemoteListeners = []() -> QCoro::Task<> {
        SyncService::instance().endAccountWork();
        co_return;
    };
    s.initialLoginSync = [] { return SyncService::instance().initialLoginSync(); };
    s.ensureSyncBeforeLogout = [] { return SyncService::instance().ensureSyncBeforeLogout(); };
    return s;
}

void AuthProvider::setAccountSync(AccountSync sync)
{
    accountSync() = std::move(sync);
}

AuthProvider::AuthProvider(QObject *parent) : QObject(parent)
{
    FirebaseAuth::instance().installAccountScope();
    connect(&FirebaseAuth::instance(), &FirebaseAuth::sessionEnded, this, &AuthProvider::_onSessionEnded);
}

void AuthProvider::_clearSignedInState()
{
    Preferences &prefs = Preferences::instance();
    for (const QString &key : {kSignedInKey, kNameKey, kEmailKey, kPhotoKey})
        prefs.remove(key);
    m_isSignedIn = false;
    m_userName = QString();
    m_userEmail = QString();
    m_userPhotoUrl = QString();
}

void AuthProvider::_onSessionEnded(const QString &reason)
{
    // The screen that tells why comes first: a view that follows the holders' changes would
    // take the message (the sign-in screen shows it once).
    m_sessionMessage = reason;
    emit sessionEnded(reason);
    // The cloud user is gone already, so passes of the account stop at their next account
    // check; what they did not send stays in the account's folder and bookkeeping.
    Async::startDetached(accountSync().stopRemoteListeners(), QStringLiteral("Sync: stopping after the session ended"));
    _clearSignedInState();
    try {
        DatabaseHelper::reset();
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Database reset error"), e);
    }
    emit changed();
}

AuthProvider::~AuthProvider() = default;

QString AuthProvider::redirectAddress() const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(CloudConfig::current().oauthRedirectPort);
}

GoogleSignIn *AuthProvider::_getWindowsGoogleSignIn()
{
    if (!m_googleSignIn) {
        const CloudConfig &c = CloudConfig::current();
        GoogleSignInSettings s;
        s.clientId = c.oauthClientId;
        s.clientSecret = c.oauthClientSecret;
        s.redirectPort = c.oauthRedirectPort;
        s.waitMs = c.signInWaitMs;
        s.authorizeUrl = c.oauthAuthorizeUrl;
        s.tokenUrl = c.oauthTokenUrl;
        m_googleSignIn = new GoogleSignIn(s, this);
        connect(m_googleSignIn, &GoogleSignIn::addressToOpenByHand, this, &AuthProvider::addressToOpenByHand);
    }
    return m_googleSignIn;
}

QCoro::Task<> AuthProvider::load()
{
    auto &auth = FirebaseAuth::instance();
    if (!auth.currentUser()) {
        try {
            co_await auth.restore();
        } catch (const std::exception &e) {
            Log::error(QStringLiteral("Restoring the sign-in failed"), e);
        }
    }
    m_sessionMessage.clear();
    if (const auto &user = auth.currentUser()) {
        m_isSignedIn = true;
        m_userName = user->displayName;
        m_userEmail = user->email;
        m_userPhotoUrl = user->photoUrl;
    } else {
        // Without the cloud user every file is the guest's: showing the saved name as signed
        // in would show an empty shop under the account's name. The user signs in again.
        if (Preferences::instance().boolOr(kSignedInKey, false)) {
            Log::line(QStringLiteral("The saved sign-in could not be restored; signing in again is needed"));
            const QString reason = auth.lastSessionEndReason();
            m_sessionMessage =
                reason.isEmpty() ? QStringLiteral("Your sign-in could not be restored. Please sign in again.") : reason;
        }
        _clearSignedInState();
    }
    emit changed();
}

QCoro::Task<> AuthProvider::signInWithGoogle()
{
    QString failure;
    // Failures on this computer and the cloud's refusals are told as they are; the provider's
    // own failures get the redirect-address advice.
    QString toldAsIs;
    try {
        GoogleSignIn *google = _getWindowsGoogleSignIn();
        try {
            google->signOut(); // never reuse credentials of an earlier sign-in
        } catch (...) {
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(300));

        std::optional<GoogleCredentials> credentials;
        try {
            credentials = co_await google->signIn();
        } catch (const LocalSignInError &e) {
            toldAsIs = e.message();
            throw;
        }
        if (!credentials) {
            Log::line(QStringLiteral("Windows Google Sign-In: No credentials received (Cancelled)"));
            throw AppError(QStringLiteral("Sign in cancelled"));
        }
        Log::line(QStringLiteral("Windows Google Sign-In: Credentials received. ID Token: ")
                  + (credentials->idToken.isEmpty() ? QStringLiteral("false") : QStringLiteral("true"))
                  + QStringLiteral(", Access Token: true"));

        Log::line(QStringLiteral("Windows Google Sign-In: Attempting Firebase login..."));
        // Whatever sync runs belongs to the account being left: abandoned, not waited for.
        co_await accountSync().stopRemoteListeners();
        CloudUser user;
        try {
            user = co_await FirebaseAuth::instance().signInWithGoogle(credentials->idToken, credentials->accessToken);
        } catch (...) {
            toldAsIs = cloudRefusal(Log::currentExceptionText());
            throw;
        }
        if (user.uid.isEmpty()) {
            Log::line(QStringLiteral("Windows Google Sign-In: Firebase user is null"));
            throw AppError(QStringLiteral("Sign in failed - No user received from Firebase"));
        }
        Log::line(QStringLiteral("Windows Google Sign-In: Firebase login success! User: ") + user.email);
        co_await _saveUserToPrefsAndFirestore(user);
    } catch (...) {
        failure = Log::currentExceptionText();
    }
    if (failure.isNull())
        co_return;

    Log::error(QStringLiteral("Windows Google Sign-In error"), failure);
    if (!toldAsIs.isEmpty())
        throw AppError(toldAsIs);
    if (failure.contains(QLatin1String("redirect_uri_mismatch")))
        throw AppError(QStringLiteral("REDIRECT URI MISMATCH: Please add \"") + redirectAddress()
                       + QStringLiteral("\" (no trailing slash) to the authorised redirect URIs of the OAuth client "
                                        "in the Google Cloud Console."));
    throw AppError(QStringLiteral("Google Sign-In failed on ") + systemName() + QStringLiteral(". Please ensure \"")
                   + redirectAddress()
                   + QStringLiteral("\" is among the authorised redirect URIs in the Google Cloud Console."));
}

QCoro::Task<> AuthProvider::_saveUserToPrefsAndFirestore(CloudUser user)
{
    // Local storage switches over in the same step as the cloud sign-in, before anything
    // can open the account's database ahead of the guest copy.
    QStringList copied;
    try {
        copied = AccountStorage::migrateGuestToUid();
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Guest migration error"), e);
    }
    try {
        DatabaseHelper::reset();
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Database reset error"), e);
    }
    try {
        SyncService::instance().adoptGuestChanges(copied);
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Guest migration error"), e);
    }

    Preferences &prefs = Preferences::instance();
    prefs.setBool(kSignedInKey, true);
    prefs.setString(kNameKey, orEmpty(user.displayName));
    prefs.setString(kEmailKey, orEmpty(user.email));
    prefs.setString(kPhotoKey, orEmpty(user.photoUrl));

    try {
        const QString deviceId = DeviceUtils::getUniqueId();
        FirestoreTransforms transforms;
        transforms.serverTimestamps << QStringLiteral("lastLoginAt");
        transforms.arrayUnions.insert(QStringLiteral("devices"), {deviceId});
        QVariantMap fields;
        fields.insert(QStringLiteral("uid"), user.uid);
        fields.insert(QStringLiteral("email"), orNull(user.email));
        fields.insert(QStringLiteral("displayName"), orNull(user.displayName));
        fields.insert(QStringLiteral("photoURL"), orNull(user.photoUrl));
        fields.insert(QStringLiteral("lastDeviceId"), deviceId);
        const QString docPath = QStringLiteral("users/") + user.uid;
        co_await FirestoreClient::mergeDocument(docPath, fields, transforms);
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Firestore user save error"), e);
    }

    m_isSignedIn = true;
    m_userName = user.displayName;
    m_userEmail = user.email;
    m_userPhotoUrl = user.photoUrl;
    emit changed();

    // Listeners and the first sync only once the account's own database is in place.
    accountSync().startRemoteListeners(user.uid);
    try {
        co_await accountSync().initialLoginSync();
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Initial sync error"), e);
    }
}

QCoro::Task<> AuthProvider::signOut()
{
    try {
        co_await accountSync().ensureSyncBeforeLogout();
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Sync: Error during pre-logout sync"), e);
    }
    try {
        _getWindowsGoogleSignIn()->signOut();
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Windows Google Sign-Out error"), e);
    }
    try {
        co_await accountSync().stopRemoteListeners();
        co_await FirebaseAuth::instance().signOut();
    } catch (...) {
        // Ignored: sign-out goes on.
    }

    _clearSignedInState();
    emit changed();

    DatabaseHelper::reset();
}
