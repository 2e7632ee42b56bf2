#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

class GoogleSignIn;
struct CloudUser;

// The signed-in account: restores it at start-up, runs the desktop Google sign-in and the
// cloud sign-in after it, records the user in the cloud, switches local storage to the
// account and runs its first sync; and signs out again.
class AuthProvider : public QObject {
    Q_OBJECT
public:
    explicit AuthProvider(QObject *parent = nullptr);
    ~AuthProvider() override;

    bool isSignedIn() const { return m_isSignedIn; }
    // Null when unknown.
    QString userName() const { return m_userName; }
    QString userEmail() const { return m_userEmail; }
    QString userPhotoUrl() const { return m_userPhotoUrl; }

    QCoro::Task<> load();
    // Set by load() when a saved sign-in could not be restored (the keychain lost it, the
    // cloud rejected it), and when the cloud ends the session while the app runs: the user is
    // signed out and the sign-in screen says why.
    QString sessionMessage() const { return m_sessionMessage; }
    void clearSessionMessage() { m_sessionMessage.clear(); }
    // Fails with an AppError whose message is meant for the user.
    QCoro::Task<> signInWithGoogle();
    QCoro::Task<> signOut();

    // The sync work around an account switch. The defaults call SyncService; tests replace them.
    struct AccountSync {
        std::function<void(const QString &uid)> startRemoteListeners;
        // Stops the listeners and the operation queue without waiting for a running
        // operation: a pass of the account being left writes nothing once it is left.
        std::function<QCoro::Task<>()> stopRemoteListeners;
        std::function<QCoro::Task<>()> initialLoginSync;
        std::function<QCoro::Task<bool>()> ensureSyncBeforeLogout;
    };
    static void setAccountSync(AccountSync sync);
    static AccountSync defaultAccountSync();

    static const QString kSignedInKey; // "auth_signed_in_v1"
    static const QString kNameKey;     // "auth_name_v1"
    static const QString kEmailKey;    // "auth_email_v1"
    static const QString kPhotoKey;    // "auth_photo_v1"

signals:
    void changed();
    // No browser opened for the sign-in: the user opens this address by hand; the sign-in
    // waits for it.
    void addressToOpenByHand(const QUrl &url);
    // The cloud ended the session while the app ran (the account was disabled or deleted, the
    // sign-in expired): the cloud user is gone already and sessionMessage() says why in plain
    // words; this holder's signed-in state is cleared right after (changed). The account's
    // unsent changes stay in its folder for its next sign-in.
    void sessionEnded(const QString &reason);

private:
    GoogleSignIn *_getWindowsGoogleSignIn();
    QCoro::Task<> _saveUserToPrefsAndFirestore(CloudUser user);
    QString redirectAddress() const;
    void _onSessionEnded(const QString &reason);
    void _clearSignedInState();

    bool m_isSignedIn = false;
    QString m_userName;
    QString m_userEmail;
    QString m_userPhotoUrl;
    QString m_sessionMessage;
    GoogleSignIn *m_googleSignIn = nullptr;
};
