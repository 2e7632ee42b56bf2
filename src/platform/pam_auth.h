#pragma once

#include "platform/local_auth.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

// Local authentication on Linux: the user's own login password, checked by the system's PAM
// stack under the service "tamrivo" (PAM falls back to its "other" stack where no file of ours
// is installed). Whatever the stack adds, a fingerprint reader for example, works too.
// PAM is loaded when first needed; without it the device reports no local authentication.
class PamLocalAuth : public LocalAuth {
public:
    static inline const QString kService = QStringLiteral("tamrivo");

    // Asks the user for the password in the app's own window: (reason, problem with the last
    // answer or empty) -> the password, or none when cancelled.
    using PasswordPrompt = std::function<QCoro::Task<std::optional<QString>>(QString reason, QString problem)>;
    static void setPasswordPrompt(PasswordPrompt prompt);
    static bool hasPasswordPrompt();

    // True when the PAM library could be loaded.
    static bool isPamAvailable();

    QCoro::Task<bool> canCheckBiometrics() override;
    QCoro::Task<bool> isDeviceSupported() override;
    QCoro::Task<bool> authenticate(const QString &reason, const LocalAuthOptions &options) override;

    // One check of `password` for the user running the app, off the event loop; the text of
    // PAM's refusal in `problem`. Throws LocalAuthPlatformError when PAM cannot be used.
    static QCoro::Task<bool> check(QByteArray password, QString *problem = nullptr);

    // Wrong answers in a row; after every third one the next answer waits `pauseMs`.
    static int failuresInARow();
    static void resetFailures();

    // Tests: a PAM configuration folder of their own (Linux-PAM 1.4+), the library to load,
    // and the pause after three wrong answers. Empty values restore the system's.
    static void setConfigFolder(const QString &folder);
    static void setLibraryName(const QString &name);
    static void setPauseMs(int ms);
};
