#include "fake_local_auth.h"

#include <QCoro/QCoroSignal>

std::shared_ptr<FakeLocalAuthState> FakeLocalAuthState::install()
{
    auto state = std::make_shared<FakeLocalAuthState>();
    LocalAuth::setFactory([state] { return std::make_unique<FakeLocalAuth>(state); });
    return state;
}

void FakeLocalAuthState::uninstall() { LocalAuth::setFactory({}); }

QCoro::Task<bool> FakeLocalAuth::canCheckBiometrics() { co_return m_state->biometrics; }
QCoro::Task<bool> FakeLocalAuth::isDeviceSupported() { co_return m_state->deviceSupported; }

QCoro::Task<bool> FakeLocalAuth::authenticate(const QString &reason, const LocalAuthOptions &options)
{
    auto state = m_state;
    ++state->requests;
    state->lastReason = reason;
    state->lastOptions = options;
    if (state->failure == FakeLocalAuthState::Failure::Platform)
        throw LocalAuthPlatformError(QStringLiteral("LockedOut"));
    if (state->failure == FakeLocalAuthState::Failure::Other)
        throw AppError(QStringLiteral("prompt crashed"));
    if (!state->answers.isEmpty())
        co_return state->answers.dequeue();
    ++state->pending;
    const bool ok = co_await qCoro(state.get(), &FakeLocalAuthState::answered);
    --state->pending;
    co_return ok;
}
