#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

// What another user of the same computer can leave in a folder both share: a folder of theirs,
// open to everyone, made before the app's first start, with links planted at names the app uses.
namespace OtherUser {
// The uid of the other user ("nobody"); a test run as root hands them the folder for real.
constexpr uid_t kUid = 65534;

// Makes the folder with the mode, owned by the other user when the test can give it away.
inline bool makeFolder(const QString &path, mode_t mode)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 || ::chmod(native.constData(), mode) != 0)
        return false;
    if (::getuid() == 0 && ::chown(native.constData(), kUid, kUid) != 0)
        return false;
    return true;
}

inline bool plantLink(const QString &at, const QString &target)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()) == 0;
}

// True when path is a real folder (not a link) of this user that nobody else can enter.
inline bool isOwnPrivateFolder(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}
// The status code of one raw HTTP request to 127.0.0.1:port, sent with system calls only (it
// runs in a child forked to act as the other user); 0 when nothing came back.
inline int httpStatus(quint16 port, const QByteArray &request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return 0;
    if (::write(fd, request.constData(), size_t(request.size())) != request.size())
        return 0;
    char head[13] = {};
    qsizetype got = 0;
    while (got < 12) {
        const ssize_t n = ::read(fd, head + got, size_t(12 - got));
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    return got == 12 ? std::atoi(head + 9) : 0;
}
} // namespace OtherUser
