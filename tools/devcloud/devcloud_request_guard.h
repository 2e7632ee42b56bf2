#pragma once

#include "devcloud.h"

#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <functional>
#include <optional>

class QTcpSocket;

// The listening socket of devcloud's HTTP server. It reads the head of every request on a
// connection before the server reads its body, and answers a request that may not be served
// (no key, a body over its limit, a body of unknown length) itself and closes the connection:
// the server would otherwise keep the whole body in memory before any handler saw it.
class DevCloudRequestGuard : public QTcpServer {
    Q_OBJECT
public:
    // Method, path and headers of a request; no body.
    using Head = DevRequest;
    // A refusal for the head, sent on that connection, or none to let it through.
    using Admit = std::function<std::optional<DevResponse>(const Head &head, const QTcpSocket &connection)>;
    // The most body bytes a request of that head may carry.
    using BodyLimit = std::function<qint64(const Head &head)>;

    DevCloudRequestGuard(Admit admit, BodyLimit limit, QObject *parent = nullptr);

    // A request head larger than this is refused.
    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;

    // Where one connection stands: its next bytes are a head, or the body of the head before.
    class Connection;

protected:
    void incomingConnection(qintptr handle) override;

private:
    void followServer();

    Admit m_admit;
    BodyLimit m_limit;
    QList<QPointer<Connection>> m_new;
};
