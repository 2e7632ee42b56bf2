#pragma once

#include "devcloud.h"

#include <QHash>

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

    static DevResponse refused();
    static constexpr int kConsentCodeMinutes = 5;

private:
    void dropExpiredCodes(qint64 nowMs);
    QByteArray m_key;
    QByteArray m_instance; // random per run: a session of an earlier run is not taken
    QHash<QString, qint64> m_consentCodes; // code -> expiry (ms since the epoch)
};
