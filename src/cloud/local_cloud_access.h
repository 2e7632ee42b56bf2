#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QUrl>
#include <functional>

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

// Has the local cloud prove itself again (a devcloud started again has sessions of its own):
// true when it did and its requests carry the new session. Set by whoever runs it.
using Prover = std::function<QCoro::Task<bool>()>;
void setProver(Prover prover);
QCoro::Task<bool> proveAgain();
// True when a local cloud's answer says the request's session is not one of its run.
bool refusedSession(int status, const QByteArray &body);

// True when url is the guarded local cloud's.
bool isLocalCloud(const QUrl &url);
// True when url is the local cloud's and it has not proved itself (yet, or again).
bool awaitingProof(const QUrl &url);
// Adds the session to a request for the local cloud. False when the request must not go: it is
// for the local cloud, which has not proved itself, and it is not the challenge.
bool prepare(QNetworkRequest &request);
} // namespace LocalCloudAccess
