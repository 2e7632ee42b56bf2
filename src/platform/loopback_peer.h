#pragma once

#include <QFile>
#include <QList>
#include <QtGlobal>
#include <optional>

// The user running the program at the other end of a TCP connection on this computer's
// loopback interface. On Linux the kernel lists every socket with its owner in /proc/net/tcp
// and tcp6; elsewhere nothing is known.
namespace LoopbackPeer {

// The owner of the open socket connected from peerPort to ownPort (both loopback ports).
inline std::optional<uint> uidOf(quint16 peerPort, quint16 ownPort)
{
#ifdef Q_OS_LINUX
    const auto portOf = [](const QByteArray &address) {
        const qsizetype colon = address.lastIndexOf(':');
        bool ok = false;
        const uint port = address.mid(colon + 1).toUInt(&ok, 16);
        return ok && colon > 0 ? port : 0u;
    };
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine(); // the column titles
        while (!file.atEnd()) {
            const QList<QByteArray> columns = file.readLine().simplified().split(' ');
            // sl local_address rem_address st tx:rx tr:when retrnsmt uid ...
            if (columns.size() < 8)
                continue;
            // Only an open connection: one closed already is listed without its owner.
            if (columns[3] == "01" && portOf(columns[1]) == peerPort && portOf(columns[2]) == ownPort) {
                bool ok = false;
                const uint uid = columns[7].toUInt(&ok);
                if (ok)
                    return uid;
            }
        }
    }
#else
    Q_UNUSED(peerPort);
    Q_UNUSED(ownPort);
#endif
    return std::nullopt;
}

} // namespace LoopbackPeer
