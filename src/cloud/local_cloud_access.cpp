/*
 * Holds one process-wide pair of origin and session and lets requests through according to it. A
 * guarded origin starts with an empty session, and admitting it replaces the pair as a whole, so a
 * session never outlives its origin. Requests to other origins pass unchanged.
 */
#include "cloud/local_cloud_access.h"

#include "cloud/local_cloud_key.h"

#include <QNetworkRequest>

namespace {
struct GuardedCloud {
    QUrl origin;
    QByteArray session; // empty while unproven
};

LocalCloudAccess::Prover &proverSlot()
{
    static LocalCloudAccess::Prover prover;
    return prover;
}

GuardedCloud &guarded()
{
    static GuardedCloud g;
    return g;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    // A missing port counts as 80, so an origin without one matches the same origin with 80
    // written out.
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port(80) == b.port(80);
}
} // namespace

namespace LocalCloudAccess {

void guard(const QUrl &origin)
{
    guarded() = GuardedCloud{origin, {}};
}

void admit(const QUrl &origin, const QByteArray &session)
{
    guarded() = GuardedCloud{origin, session};
}

void release()
{
    guarded() = GuardedCloud{};
    // The prover goes too, so proveAgain answers false until setProver is called again.
    proverSlot() = nullptr;
}

void setProver(Prover prover) { proverSlot() = std::move(prover); }

QCoro::Task<bool> proveAgain()
{
    if (!proverSlot())
        co_return false;
    // The copy keeps the callable alive while its task is suspended, even if release empties the
    // slot meanwhile.
    const Prover prover = proverSlot();
    co_return co_await prover();
}

bool refusedSession(int status, const QByteArray &body)
{
    return status == 401 && body.contains(LocalCloudKey::kRefusal);
}

bool isLocalCloud(const QUrl &url)
{
    return guarded().origin.isValid() && sameOrigin(url, guarded().origin);
}

bool awaitingProof(const QUrl &url)
{
    return isLocalCloud(url) && guarded().session.isEmpty() && url.path() != QLatin1String(LocalCloudKey::kSessionPath);
}

bool prepare(QNetworkRequest &request)
{
    if (!isLocalCloud(request.url()))
        return true;
    if (guarded().session.isEmpty())
        return request.url().path() == QLatin1String(LocalCloudKey::kSessionPath);
    request.setRawHeader(LocalCloudKey::kSessionHeader, guarded().session);
    return true;
}

} // namespace LocalCloudAccess
