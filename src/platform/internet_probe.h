#pragma once

#include "platform/async.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>
#include <memory>

// Whether the internet answers: an HTTPS request of "/generate_204" on a public
// connectivity-check host. One process-wide instance; tests install a double.
class InternetProbe {
public:
    // The host is a preference so it can be moved off a blocked or retired endpoint.
    static inline const QString kHostKey = QStringLiteral("connectivity_probe_host");
    static inline const QString kDefaultHost = QStringLiteral("connectivitycheck.gstatic.com");
    static constexpr int kConnectTimeoutMs = 5000;

    virtual ~InternetProbe() = default;
    // True exactly when the host answered status 204; every failure answers false.
    virtual QCoro::Task<bool> hasInternet() = 0;

    // The host from the preferences (the default when unset or blank).
    static QString host();
    // What the probe asks: the address set at start-up (the local stand-in cloud's, when the
    // app works against it), else https://<host>/generate_204.
    static QUrl probeUrl();
    // An invalid URL goes back to the public endpoint.
    static void setProbeUrl(const QUrl &url);
    static InternetProbe &instance();
    static void setInstance(std::unique_ptr<InternetProbe> probe);
};

class HttpsInternetProbe : public InternetProbe {
public:
    QCoro::Task<bool> hasInternet() override;
};

// Test double: each request waits until the test answers it, oldest first, or takes
// a queued answer at once.
class FakeInternetProbe : public InternetProbe {
public:
    QCoro::Task<bool> hasInternet() override;
    // Answers ready for the next requests.
    QList<bool> queued;
    int requests = 0;
    int pending() const { return int(m_waiting.size()); }
    // Completes the oldest waiting request (false when none waits).
    bool answerOldest(bool online);
    bool answerNewest(bool online);

    static FakeInternetProbe &install();

private:
    QList<Async::Completer<bool>> m_waiting;
};
