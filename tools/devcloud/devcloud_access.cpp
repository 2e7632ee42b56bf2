/*
 * Decides which requests may pass when the cloud has a key, and keeps the one-time consent codes.
 * A client posts a nonce to openSession() and gets a proof made with the key, plus the instance
 * value; later requests carry a session value that hasSession() recomputes from the key, the
 * instance and the nonce. No sessions are stored, whereas consent codes live in a map with their
 * expiry times.
 */
#include "devcloud_access.h"

#include "cloud/local_cloud_key.h"
#include "platform/loopback_peer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <cctype>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {
// The app's nonce: base64url of 16 to 64 random bytes.
bool acceptableNonce(const QByteArray &nonce)
{
    // Unpadded base64url turns 16 bytes into 22 characters and 64 bytes into 86. The "=" of padded
    // text is refused below, and so is ".", which lets hasSession() split at the first dot.
    if (nonce.size() < 22 || nonce.size() > 86)
        return false;
    for (char c : nonce) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'))
            return false;
    }
    return true;
}
} // namespace

// The instance is drawn anew for each object and goes into each session value, so sessions are
// bound to this object's lifetime; stopping and restarting the listener keeps them.
DevCloudAccess::DevCloudAccess() : m_instance(LocalCloudKey::randomBytes(24).toBase64(LocalCloudKey::kBase64)) {}

bool DevCloudAccess::isOpen(const QByteArray &method, const QString &path)
{
    // The first two need the exact method and path. The consent page is open to any method and to
    // any path that begins with its prefix.
    return (method == "GET" && path == QLatin1String("/generate_204"))
        || (method == "POST" && path == QLatin1String(LocalCloudKey::kSessionPath))
        || isConsentPage(path);
}

bool DevCloudAccess::isConsentPage(const QString &path)
{
    return path.startsWith(QLatin1String("/o/oauth2/v2/auth"));
}

bool DevCloudAccess::ownersProgram(const QTcpSocket &connection)
{
#ifdef Q_OS_LINUX
    // The two ports identify the peer's end of the connection. When no user is found for it, the
    // answer is false.
    const std::optional<uint> peer = LoopbackPeer::uidOf(connection.peerPort(), connection.localPort());
    return peer && *peer == uint(::getuid());
#else
    Q_UNUSED(connection);
    return true;
#endif
}

DevResponse DevCloudAccess::refusedToAnotherUser()
{
    return DevResponse::error(403, QStringLiteral("This sign-in page belongs to another user of this computer"),
                              QStringLiteral("PERMISSION_DENIED"));
}

qint64 DevCloudAccess::bodyLimit(const QByteArray &method, const QString &path)
{
    // Open requests come without a session, so they get the smallest limit, 64 KiB. Storage paths
    // may take 64 MiB and the rest 11 MiB.
    if (isOpen(method, path))
        return 64 * 1024;
    if (path.startsWith(QLatin1String("/v0/b/")))
        return 64LL * 1024 * 1024;
    return 11 * 1024 * 1024;
}

DevResponse DevCloudAccess::refused()
{
    return DevResponse::error(401, QString::fromLatin1(LocalCloudKey::kRefusal),
                              QStringLiteral("UNAUTHENTICATED"));
}

DevResponse DevCloudAccess::openSession(const DevRequest &r, quint16 port) const
{
    // A body that is not JSON, or has no nonce, ends as an empty string and is refused by the
    // length check.
    const QByteArray nonce =
        QJsonDocument::fromJson(r.body).object().value(QLatin1String("nonce")).toString().toLatin1();
    if (!acceptableNonce(nonce))
        return DevResponse::error(400, QStringLiteral("A nonce of 16 to 64 random bytes (base64url) is needed"),
                                  QStringLiteral("INVALID_ARGUMENT"));
    return DevResponse::json(200, QJsonObject{{QStringLiteral("proof"),
                                               QString::fromLatin1(LocalCloudKey::proof(m_key, port, nonce))},
                                              {QStringLiteral("instance"), QString::fromLatin1(m_instance)}});
}

bool DevCloudAccess::hasSession(const DevRequest &r) const
{
    const QByteArray sent = r.header(LocalCloudKey::kSessionHeader);
    const qsizetype dot = sent.indexOf('.');
    // A missing header gives -1 and an empty nonce gives 0; both are refused.
    if (dot <= 0 || !acceptableNonce(sent.left(dot)))
        return false;
    return LocalCloudKey::sameBytes(sent, LocalCloudKey::session(m_key, m_instance, sent.left(dot)));
}

void DevCloudAccess::dropExpiredCodes(qint64 now)
{
    // erase() returns the next entry, so the iterator moves on only when nothing was removed. A
    // code is already expired at its exact expiry time.
    for (auto it = m_consentCodes.begin(); it != m_consentCodes.end();) {
        if (it.value() <= now)
            it = m_consentCodes.erase(it);
        else
            ++it;
    }
}

QString DevCloudAccess::issueConsentCode(qint64 nowMs)
{
    dropExpiredCodes(nowMs);
    const QString code = QString::fromLatin1(LocalCloudKey::randomBytes(24).toBase64(LocalCloudKey::kBase64));
    m_consentCodes.insert(code, nowMs + kConsentCodeMinutes * 60 * 1000);
    return code;
}

// Looks without using the code up, so it can be asked repeatedly; takeConsentCode() is what spends
// it.
bool DevCloudAccess::consentCodeValid(const QString &code, qint64 nowMs)
{
    dropExpiredCodes(nowMs);
    return !code.isEmpty() && m_consentCodes.contains(code);
}

bool DevCloudAccess::takeConsentCode(const QString &code, qint64 nowMs)
{
    // Removal makes the code single-use: a second call with it returns false.
    return consentCodeValid(code, nowMs) && m_consentCodes.remove(code) > 0;
}
