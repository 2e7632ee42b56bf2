#pragma once

// The per-user key of the local cloud and what is made with it. The app and the devcloud
// program both include this header (devcloud links no app library), so it needs Qt Core only.

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QString>
#include <optional>

namespace LocalCloudKey {

constexpr qsizetype kBytes = 32;
// The header every request to a keyed devcloud carries: "<app nonce>.<mac>".
inline constexpr char kSessionHeader[] = "X-Devcloud-Session";
// The only path a keyed devcloud answers without a session: the challenge.
inline constexpr char kSessionPath[] = "/devcloud/session";
// Where the app, holding a session, asks for a one-time code for the consent page.
inline constexpr char kConsentCodePath[] = "/devcloud/consent-code";
// What a devcloud answers, with 401, to a request without a session of its current run.
inline constexpr char kRefusal[] = "This local cloud answers only the Tamrivo of the user who started it";
// The consent page's query item carrying that code.
inline constexpr char kConsentCodeItem[] = "devcloud_code";

inline constexpr auto kBase64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

inline QByteArray randomBytes(qsizetype n)
{
    QByteArray raw(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        raw[i] = char(QRandomGenerator::system()->generate() & 0xff);
    return raw;
}

// The key kept in path (32 bytes, the file and its folder the user's alone), made when the file
// is missing or not a key. Nothing, with error set, when it can be neither read nor made.
inline std::optional<QByteArray> readOrMake(const QString &path, QString *error)
{
    const QFileDevice::Permissions ownerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly)) {
        const QByteArray key = existing.read(kBytes + 1);
        existing.close();
        if (key.size() == kBytes) {
            if (!QFileInfo(path).isSymLink())
                QFile::setPermissions(path, ownerFile);
            return key;
        }
    }
    const QString folder = QFileInfo(path).absolutePath();
    // A folder made here is the owner's alone; one that was there (a shared folder, say) keeps
    // its mode: the key file itself is owner-only.
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder)) {
            *error = QStringLiteral("Cannot create folder ") + folder;
            return std::nullopt;
        }
        QFile::setPermissions(folder, ownerFile | QFileDevice::ExeOwner);
    }
    // Written through a link, the key would land wherever the link's maker chose.
    if (QFileInfo(path).isSymLink()) {
        *error = path + QStringLiteral(" is a link, not a key file");
        return std::nullopt;
    }
    const QByteArray key = randomBytes(kBytes);
    QSaveFile out(path);
    // Owner-only before the key is written into it.
    if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(ownerFile) || out.write(key) != kBytes
        || !out.commit()) {
        *error = QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + out.errorString();
        return std::nullopt;
    }
    QFile::setPermissions(path, ownerFile);
    return key;
}

inline QByteArray mac(const QByteArray &key, const QByteArray &message)
{
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256).toBase64(kBase64);
}

// The answer to the app's challenge: bound to the port the app asked, so a program on another
// port cannot relay a devcloud's answer as its own.
inline QByteArray proof(const QByteArray &key, quint16 port, const QByteArray &appNonce)
{
    return mac(key, "tamrivo local cloud proof\n" + QByteArray::number(port) + '\n' + appNonce);
}

// The session header value for one app nonce and one devcloud run: good for that run only.
inline QByteArray session(const QByteArray &key, const QByteArray &cloudInstance, const QByteArray &appNonce)
{
    return appNonce + '.' + mac(key, "tamrivo local cloud session\n" + cloudInstance + '\n' + appNonce);
}

inline bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace LocalCloudKey
