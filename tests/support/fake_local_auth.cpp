/*
 * Answers biometric prompts from a state that the test and the fake clients share. A request is
 * recorded first, then it throws, takes a queued answer, or waits until answer() or the state's
 * destructor completes it.
 */
#include "fake_local_auth.h"

std::shared_ptr<FakeLocalAuthState> FakeLocalAuthState::install()
{
    auto state = std::make_shared<FakeLocalAuthState>();
    // The factory holds the state too, so it lives at least until the factory is replaced or
    // uninstalled.
    LocalAuth::setFactory([state] { return std::make_unique<FakeLocalAuth>(state); });
    return state;
}

void FakeLocalAuthState::uninstall() { LocalAuth::setFactory({}); }

void FakeLocalAuthState::answer(bool ok)
{
    // The list is emptied before completing, since a resumed caller may ask again and add a new
    // prompt.
    const auto prompts = std::move(m_prompts);
    m_prompts.clear();
    for (const auto &prompt : prompts)
        prompt.complete(ok);
}

FakeLocalAuthState::~FakeLocalAuthState() { answer(false); }

QCoro::Task<bool> FakeLocalAuth::canCheckBiometrics() { co_return m_state->biometrics; }
QCoro::Task<bool> FakeLocalAuth::isDeviceSupported() { co_return m_state->deviceSupported; }

QCoro::Task<bool> FakeLocalAuth::authenticate(const QString &reason, const LocalAuthOptions &options)
{
    auto state = m_state;
    ++state->requests;
    state->lastReason = reason;
    state->lastOptions = options;
    // The failure is not cleared here, so later requests throw as well until the test resets it.
    if (state->failure == FakeLocalAuthState::Failure::Platform)
        throw LocalAuthPlatformError(QStringLiteral("LockedOut"));
    if (state->failure == FakeLocalAuthState::Failure::Other)
        throw AppError(QStringLiteral("prompt crashed"));
    if (!state->answers.isEmpty())
        co_return state->answers.dequeue();
    ++state->pending;
    Async::Completer<bool> prompt;
    state->m_prompts.push_back(prompt);
    // The open prompt does not keep the state alive: when the test lets it go, it is dismissed.
    const std::weak_ptr<FakeLocalAuthState> watched = state;
    state.reset();
    const bool ok = co_await prompt;
    if (const auto alive = watched.lock())
        --alive->pending;
    co_return ok;
}
