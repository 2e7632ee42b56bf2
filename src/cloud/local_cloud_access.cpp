#include "cloud/local_cloud_access.h"

#include "cloud/local_cloud_key.h"

#include <QNetworkRequest>

namespace {
struct GuardedCloud {
    QUrl origin;
    QByteArray session; // empty while unproven
};

GuardedCloud &guarded()
{
    static GuardedCloud g;
    return g;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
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
}

bool isLocalCloud(const QUrl &url)
{
    return guarded().origin.isValid() && sameOrigin(url, guarded().origin);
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
