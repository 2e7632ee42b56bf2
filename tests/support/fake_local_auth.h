#pragma once

#include "platform/async.h"
#include "platform/local_auth.h"

#include <QObject>
#include <QQueue>
#include <memory>
#include <vector>

// Test double of the operating system's local authentication. Shared state lets a
// test steer every client the services create.
class FakeLocalAuthState : public QObject {
    Q_OBJECT
public:
    bool biometrics = false;
    bool deviceSupported = true;
    // Answers of the next requests; when empty a request waits for answer().
    QQueue<bool> answers;
    // Thrown by the next request instead of answering (platform or other error).
    enum class Failure { None, Platform, Other } failure = Failure::None;
    int requests = 0;
    int pending = 0;
    QString lastReason;
    LocalAuthOptions lastOptions;

    // Completes the waiting requests with a result.
    void answer(bool ok);
    // A prompt still open when the test lets its state go is dismissed (refused).
    ~FakeLocalAuthState() override;

    // Installs a factory whose clients share one fresh state; returns it.
    static std::shared_ptr<FakeLocalAuthState> install();
    static void uninstall();

private:
    friend class FakeLocalAuth;
    std::vector<Async::Completer<bool>> m_prompts;
};

class FakeLocalAuth : public LocalAuth {
public:
    explicit FakeLocalAuth(std::shared_ptr<FakeLocalAuthState> state) : m_state(std::move(state)) {}
    QCoro::Task<bool> canCheckBiometrics() override;
    QCoro::Task<bool> isDeviceSupported() override;
    QCoro::Task<bool> authenticate(const QString &reason, const LocalAuthOptions &options) override;

private:
    std::shared_ptr<FakeLocalAuthState> m_state;
};
