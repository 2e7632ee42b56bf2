#include "platform/local_auth.h"

#include "platform/pam_auth.h"

namespace {
std::function<std::unique_ptr<LocalAuth>()> &factory()
{
    static std::function<std::unique_ptr<LocalAuth>()> f;
    return f;
}
} // namespace

std::unique_ptr<LocalAuth> LocalAuth::create()
{
    if (factory())
        return factory()();
    // The login password through PAM, once the app can ask for it in its window; without
    // PAM the device has no local authentication.
    if (PamLocalAuth::hasPasswordPrompt() && PamLocalAuth::isPamAvailable())
        return std::make_unique<PamLocalAuth>();
    return std::make_unique<NoLocalAuth>();
}

void LocalAuth::setFactory(std::function<std::unique_ptr<LocalAuth>()> f)
{
    factory() = std::move(f);
}

QCoro::Task<bool> NoLocalAuth::canCheckBiometrics() { co_return false; }
QCoro::Task<bool> NoLocalAuth::isDeviceSupported() { co_return false; }

QCoro::Task<bool> NoLocalAuth::authenticate(const QString &, const LocalAuthOptions &)
{
    throw LocalAuthPlatformError(QStringLiteral("NotAvailable: no local authentication on this device"));
    co_return false;
}
