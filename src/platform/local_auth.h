#pragma once

#include "platform/app_error.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <memory>

// How an authentication request behaves at the operating system's prompt.
struct LocalAuthOptions {
    bool useErrorDialogs = false;      // the system's own error dialogs
    bool stickyAuth = true;            // survives the app going to the background
    bool sensitiveTransaction = true;
    bool biometricOnly = false;        // false: the device PIN or password is accepted
};

// A failure reported by the local-authentication facility itself (not available,
// locked out, not enrolled...).
class LocalAuthPlatformError : public AppError {
public:
    using AppError::AppError;
};

// The operating system's local authentication (PIN, password or biometrics).
class LocalAuth {
public:
    virtual ~LocalAuth() = default;
    virtual QCoro::Task<bool> canCheckBiometrics() = 0;
    virtual QCoro::Task<bool> isDeviceSupported() = 0;
    // True when the user proved who they are; false when refused or cancelled.
    virtual QCoro::Task<bool> authenticate(const QString &reason, const LocalAuthOptions &options) = 0;

    // A new client of the platform's facility (one per caller).
    static std::unique_ptr<LocalAuth> create();
    // Replaces what create() makes (tests); an empty function restores the platform's.
    static void setFactory(std::function<std::unique_ptr<LocalAuth>()> factory);
};

// The desktop without a local-authentication facility: nothing is supported,
// so callers let the user in.
class NoLocalAuth : public LocalAuth {
public:
    QCoro::Task<bool> canCheckBiometrics() override;
    QCoro::Task<bool> isDeviceSupported() override;
    QCoro::Task<bool> authenticate(const QString &reason, const LocalAuthOptions &options) override;
};
