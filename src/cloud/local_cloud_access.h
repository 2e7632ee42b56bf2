#pragma once

#include <QByteArray>
#include <QUrl>

class QNetworkRequest;

// What the app may send to the local cloud it started or found. Until that cloud has proved it
// holds the user's key, nothing goes to its address but the challenge; afterwards every request
// to it carries the session made with the key. Addresses of any other host are left alone.
namespace LocalCloudAccess {
// The local cloud lives at origin (scheme, host, port) and has not proved itself (yet, or again).
void guard(const QUrl &origin);
// It proved the key; its requests carry this session.
void admit(const QUrl &origin, const QByteArray &session);
// No local cloud is guarded any more.
void release();

// True when url is the guarded local cloud's.
bool isLocalCloud(const QUrl &url);
// Adds the session to a request for the local cloud. False when the request must not go: it is
// for the local cloud, which has not proved itself, and it is not the challenge.
bool prepare(QNetworkRequest &request);
} // namespace LocalCloudAccess
