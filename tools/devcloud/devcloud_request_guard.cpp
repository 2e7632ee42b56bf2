/*
 * Watches accepted connections by peeking at their bytes, so a request that passes stays in the
 * socket for the HTTP server to read. A Connection hangs on the socket and alternates between
 * collecting a head and counting off the body behind it; a complete head goes through the admit
 * callback and then the length checks. The scheme rests on slot order: the first readyRead slot
 * must run before the server's and the second after it, which is why incomingConnection and
 * followServer connect them at different times.
 */
#include "devcloud_request_guard.h"

#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <sys/socket.h>

namespace {
// How long the rest of a refused request is read and dropped.
constexpr int kLingerMs = 2000;

QByteArray statusText(int status)
{
    switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    default: return "Error";
    }
}

QByteArray wireForm(const DevResponse &r)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + statusText(r.status) + "\r\n";
    if (!r.contentType.isEmpty())
        out += "Content-Type: " + r.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\nConnection: close\r\n\r\n";
    return out + r.body;
}

// Method, path and headers of a head ending in CRLF CRLF; none when it is not HTTP.
std::optional<DevRequest> parsedHead(const QByteArray &head)
{
    // Splitting at LF leaves a CR on the lines, which trimmed() removes. "GET /a HTTP/1.1" gives
    // three fields; a doubled space would add an empty fourth, and the head is rejected.
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1."))
        return std::nullopt;
    DevRequest r;
    r.method = requestLine[0];
    const QUrl url = QUrl::fromEncoded(requestLine[1]);
    // The query string is left out, so the callbacks decide by the decoded path: "/a%20b?c=1"
    // becomes "/a b".
    r.path = url.path(QUrl::FullyDecoded);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return std::nullopt;
        r.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return r;
}
} // namespace

class DevCloudRequestGuard::Connection : public QObject {
public:
    Connection(QTcpSocket *socket, const DevCloudRequestGuard &guard) : QObject(socket), m_socket(socket), m_guard(guard)
    {
        // Before the server's own reading, which is connected after this.
        connect(socket, &QTcpSocket::readyRead, this, &Connection::beforeServer);
    }
    // After the server's reading: what it left unread is seen already.
    void followServer()
    {
        connect(m_socket, &QTcpSocket::readyRead, this, [this] { m_seen = m_socket->bytesAvailable(); });
    }

private:
    void beforeServer()
    {
        if (m_refused) {
            m_socket->readAll();
            return;
        }
        // The first m_seen bytes were examined on an earlier call but not yet read by the server.
        // With 40 of those and 90 available, the last 50 are fresh.
        QByteArray fresh = m_socket->peek(m_socket->bytesAvailable()).mid(m_seen);
        m_seen += fresh.size();
        while (!fresh.isEmpty() && !m_refused) {
            // A body is counted, not kept. With 10 bytes left and 25 fresh, 10 are skipped and the
            // other 15 begin the next head.
            if (m_bodyLeft > 0) {
                const qint64 taken = qMin<qint64>(m_bodyLeft, fresh.size());
                m_bodyLeft -= taken;
                fresh = fresh.mid(taken);
                continue;
            }
            m_head += fresh;
            fresh.clear();
            const qsizetype end = m_head.indexOf("\r\n\r\n");
            if (end < 0) {
                // An unfinished head waits in m_head for more bytes. The limit bounds that buffer
                // when the blank line never comes.
                if (m_head.size() > kMaxHeadBytes)
                    refuse(DevResponse::error(431, QStringLiteral("The request's head is too large"), QStringLiteral("INVALID_ARGUMENT")));
                break;
            }
            fresh = m_head.mid(end + 4);
            const QByteArray head = m_head.left(end + 4);
            m_head.clear();
            // The blank line counts towards the size: an end of 65532 makes 65536 bytes, which
            // still passes.
            if (end + 4 > kMaxHeadBytes) {
                refuse(DevResponse::error(431, QStringLiteral("The request's head is too large"), QStringLiteral("INVALID_ARGUMENT")));
                break;
            }
            startBody(head);
        }
    }

    void startBody(const QByteArray &headBytes)
    {
        const std::optional<DevRequest> head = parsedHead(headBytes);
        if (!head) {
            refuse(DevResponse::error(400, QStringLiteral("Not an HTTP request"), QStringLiteral("INVALID_ARGUMENT")));
            return;
        }
        // Asked before the length checks, so a request that is both refused here and too large
        // gets this answer.
        if (std::optional<DevResponse> refusal = m_guard.m_admit(*head, *m_socket)) {
            refuse(*refusal);
            return;
        }
        // Without a declared length the end of the body, and so the start of the next head, could
        // not be found by counting.
        if (!head->header("Transfer-Encoding").isEmpty()) {
            refuse(DevResponse::error(411, QStringLiteral("A request body needs a Content-Length"), QStringLiteral("INVALID_ARGUMENT")));
            return;
        }
        const QByteArray length = head->header("Content-Length");
        bool ok = true;
        // No Content-Length means no body, and the next byte belongs to a new head.
        const qint64 size = length.isEmpty() ? 0 : length.toLongLong(&ok);
        if (!ok || size < 0) {
            refuse(DevResponse::error(400, QStringLiteral("Content-Length is not a number"), QStringLiteral("INVALID_ARGUMENT")));
            return;
        }
        if (size > m_guard.m_limit(*head)) {
            refuse(DevResponse::error(413, QStringLiteral("The request's body is larger than this service takes"), QStringLiteral("INVALID_ARGUMENT")));
            return;
        }
        m_bodyLeft = size;
    }

    // Answers and closes the connection; nothing more of it reaches the server. What the client
    // goes on sending is read and dropped for a while: a socket closed with unread bytes is
    // reset, and the client could lose the answer with it.
    void refuse(const DevResponse &response)
    {
        m_refused = true;
        // Empties the socket before the server's slot runs for this same signal, so the server
        // finds nothing to read.
        m_socket->readAll();
        m_socket->write(wireForm(response));
        // Only the sending half is shut, once the answer has left the buffer: the client sees its
        // end while its own bytes can still be drained.
        connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
            if (m_socket->bytesToWrite() == 0)
                ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
        });
        QTimer::singleShot(kLingerMs, m_socket, &QTcpSocket::abort);
    }

    QTcpSocket *m_socket;
    const DevCloudRequestGuard &m_guard;
    QByteArray m_head;
    qint64 m_bodyLeft = 0;
    qint64 m_seen = 0;
    bool m_refused = false;
};

DevCloudRequestGuard::DevCloudRequestGuard(Admit admit, BodyLimit limit, QObject *parent)
    : QTcpServer(parent), m_admit(std::move(admit)), m_limit(std::move(limit))
{
}

void DevCloudRequestGuard::incomingConnection(qintptr handle)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    // Must come before addPendingConnection: Qt runs slots in the order they were connected, and
    // the Connection's has to be first.
    m_new.append(new Connection(socket, *this));
    addPendingConnection(socket);
    // QTcpServer tells its listeners (the HTTP server) next; it connects its reading then.
    if (m_new.size() == 1)
        connect(this, &QTcpServer::newConnection, this, &DevCloudRequestGuard::followServer, Qt::UniqueConnection);
}

void DevCloudRequestGuard::followServer()
{
    // The list is emptied before the walk, so a connection gets its second slot only once. An
    // entry is null when its socket was destroyed in the meantime.
    for (const QPointer<Connection> &c : std::exchange(m_new, {}))
        if (c)
            c->followServer();
}
