#pragma once

#include "devcloud.h"

#include <QHash>

class QTcpSocket;

// The owner's gate of a devcloud started with a key: a request is served only when it carries
// a session made with the key, or, for the consent page the browser opens, a one-time code the
// owner's app asked for. Without a key (the tests' in-process cloud) every request is served.
class DevCloudAccess {
public:
    DevCloudAccess();
    void setKey(const QByteArray &key) { m_key = key; }
    bool keyed() const { return !m_key.isEmpty(); }

    // The challenge: {"nonce"} in, {"proof", "instance"} out. Open to anyone; only the key's
    // holder can check the proof or make the session from it.
    DevResponse openSession(const DevRequest &r, quint16 port) const;
    bool hasSession(const DevRequest &r) const;

    // A code for one sign-in on the consent page, good for kConsentCodeMinutes from nowMs (the
    // cloud's clock, in milliseconds).
    QString issueConsentCode(qint64 nowMs);
    bool consentCodeValid(const QString &code, qint64 nowMs);
    // Valid, and gone once taken.
    bool takeConsentCode(const QString &code, qint64 nowMs);

    // Served without a session: the reachability probe, the challenge and the consent page,
    // which checks its one-time code itself.
    static bool isOpen(const QByteArray &method, const QString &path);
    // The most body bytes a request may carry: an open one a small form; a picture 64 MiB (the
    // app sends far smaller ones); any other a Firestore request, whose own limit (10 MiB) the
    // service answers itself.
    static qint64 bodyLimit(const QByteArray &method, const QString &path);

    static DevResponse refused();

    static bool isConsentPage(const QString &path);
    // True when the program at the other end of the connection runs as this cloud's user.
    static bool ownersProgram(const QTcpSocket &connection);
    static DevResponse refusedToAnotherUser();
    static constexpr int kConsentCodeMinutes = 5;

private:
    void dropExpiredCodes(qint64 nowMs);
    QByteArray m_key;
    QByteArray m_instance; // random per run: a session of an earlier run is not taken
    QHash<QString, qint64> m_consentCodes; // code -> expiry (ms since the epoch)
};
