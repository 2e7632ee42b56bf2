#pragma once

#include "platform/local_auth.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <memory>
#include <optional>

// The app lock: the global on/off preference and the operating system's local
// authentication. Each user of the lock holds its own instance; the time of the
// last successful unlock is shared by all of them.
class AppLockService {
public:
    static inline const QString kPreferenceKey = QStringLiteral("app_lock_enabled");
    static inline const QString kReason = QStringLiteral("Please authenticate to access the app");

    AppLockService();
    ~AppLockService();
    AppLockService(const AppLockService &) = delete;
    AppLockService &operator=(const AppLockService &) = delete;

    QCoro::Task<bool> isAppLockEnabled();
    // The same setting read at once, for decisions that must precede the first frame.
    static bool isAppLockEnabledNow();
    QCoro::Task<void> setAppLockEnabled(bool enabled);
    // True at once when the device has no local authentication; false when the
    // user is refused or the facility reports an error; other errors reach the caller.
    QCoro::Task<bool> authenticate();
    QCoro::Task<bool> canCheckBiometrics();

    // Local time of the last successful authenticate(), for the whole process.
    static std::optional<QDateTime> lastAuthenticatedAt();
    static void resetLastAuthenticatedAt();

private:
    std::unique_ptr<LocalAuth> m_auth;
};
