/*
 * Decides whether the internet answers by sending one GET and comparing the status with 204. The
 * address is the override when that is valid, else it is built from the host preference. The
 * process-wide probe is created on first use unless one was installed earlier. The fake parks a
 * request on a completer until a test answers it.
 */
#include "platform/internet_probe.h"

#include "platform/preferences.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {
std::unique_ptr<InternetProbe> &probeSlot()
{
    static std::unique_ptr<InternetProbe> s;
    return s;
}
} // namespace

namespace {
QUrl &probeOverride()
{
    static QUrl url;
    return url;
}
} // namespace

QUrl InternetProbe::probeUrl()
{
    if (probeOverride().isValid())
        return probeOverride();
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host());
    url.setPath(QStringLiteral("/generate_204"));
    return url;
}

void InternetProbe::setProbeUrl(const QUrl &url) { probeOverride() = url; }

QString InternetProbe::host()
{
    const QString stored = Preferences::instance().stringOr(kHostKey).trimmed();
    return stored.isEmpty() ? kDefaultHost : stored;
}

InternetProbe &InternetProbe::instance()
{
    auto &s = probeSlot();
    if (!s)
        s = std::make_unique<HttpsInternetProbe>();
    return *s;
}

// The previous probe is destroyed here, so a reference obtained earlier from instance() or
// install() must not be used afterwards.
void InternetProbe::setInstance(std::unique_ptr<InternetProbe> probe)
{
    probeSlot() = std::move(probe);
}

QCoro::Task<bool> HttpsInternetProbe::hasInternet()
{
    try {
        const QUrl url = probeUrl();
        if (!url.isValid() || url.host().isEmpty())
            co_return false;
        QNetworkAccessManager manager;
        QNetworkRequest request(url);
        request.setTransferTimeout(kConnectTimeoutMs);
        // A redirect is not followed: a network's login page answering 302 stays 302 and counts as
        // no internet.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = manager.get(request); // the manager deletes it
        co_await reply;
        // Without any HTTP response the attribute is empty and reads as 0, so timeouts and refused
        // connections answer false too.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        co_return status == 204;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> FakeInternetProbe::hasInternet()
{
    ++requests;
    // A queued answer is counted in requests but never shows up in pending().
    if (!queued.isEmpty())
        co_return queued.takeFirst();
    Async::Completer<bool> answer;
    m_waiting.append(answer);
    co_return co_await answer;
}

bool FakeInternetProbe::answerOldest(bool online)
{
    if (m_waiting.isEmpty())
        return false;
    m_waiting.takeFirst().complete(online);
    return true;
}

bool FakeInternetProbe::answerNewest(bool online)
{
    if (m_waiting.isEmpty())
        return false;
    m_waiting.takeLast().complete(online);
    return true;
}

FakeInternetProbe &FakeInternetProbe::install()
{
    auto fake = std::make_unique<FakeInternetProbe>();
    // Taken before the move; the object keeps its heap address when ownership passes to the slot.
    FakeInternetProbe &ref = *fake;
    setInstance(std::move(fake));
    return ref;
}
