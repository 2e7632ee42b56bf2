/*
 * Runs the operating system's local authentication and keeps the on/off setting of the lock in
 * Preferences. A successful authenticate() stamps a variable that belongs to the process, so it
 * outlives the instance that set it and is lost at a restart. authenticate() does not consult the
 * setting, so a caller that depends on it reads it first.
 */
#include "services/shell/app_lock_service.h"

#include "platform/clock.h"
#include "platform/preferences.h"

namespace {
std::optional<QDateTime> g_lastAuthenticatedAt;
}

AppLockService::AppLockService() : m_auth(LocalAuth::create()) {}
AppLockService::~AppLockService() = default;

std::optional<QDateTime> AppLockService::lastAuthenticatedAt() { return g_lastAuthenticatedAt; }
void AppLockService::resetLastAuthenticatedAt() { g_lastAuthenticatedAt.reset(); }

bool AppLockService::isAppLockEnabledNow() { return Preferences::instance().boolOr(kPreferenceKey, false); }

QCoro::Task<bool> AppLockService::isAppLockEnabled() { co_return isAppLockEnabledNow(); }

QCoro::Task<void> AppLockService::setAppLockEnabled(bool enabled)
{
    Preferences::instance().setBool(kPreferenceKey, enabled);
    co_return;
}

QCoro::Task<bool> AppLockService::authenticate()
{
    try {
        const bool biometrics = co_await m_auth->canCheckBiometrics();
        // The short circuit awaits isDeviceSupported() only when biometrics are absent, so a
        // device without them can still count as supported.
        const bool supported = biometrics || co_await m_auth->isDeviceSupported();
        if (!supported)
            co_return true;
        LocalAuthOptions options;
        options.useErrorDialogs = false;
        options.stickyAuth = true;
        options.sensitiveTransaction = true;
        options.biometricOnly = false;
        const bool ok = co_await m_auth->authenticate(kReason, options);
        // A refusal leaves the earlier time in place; only resetLastAuthenticatedAt() clears it.
        if (ok)
            g_lastAuthenticatedAt = Clock::now();
        co_return ok;
    } catch (const LocalAuthPlatformError &) {
        co_return false;
    }
}

QCoro::Task<bool> AppLockService::canCheckBiometrics()
{
    try {
        if (co_await m_auth->canCheckBiometrics())
            co_return true;
        co_return co_await m_auth->isDeviceSupported();
    } catch (const LocalAuthPlatformError &) {
        co_return false;
    }
}
