#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTextStream>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <unistd.h>

// Screens measured as the user meets them after a start: in a fresh process, with the
// database file's pages dropped from the system's page cache first (as after a reboot). The
// bench program runs itself again as the child of each measurement
// ("--child=<case> --root=<folder>"); the child opens the shop kept in <folder>, times its one
// case and prints the milliseconds.
namespace ColdStart {

// Writes the file's pages out and drops them from the page cache.
inline void dropPages(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

inline void dropDatabasePages(const QString &database)
{
    for (const char *suffix : {"", "-wal", "-shm"})
        dropPages(database + QLatin1String(suffix));
}

using Case = std::function<double()>; // runs in the child, answers milliseconds
inline std::map<QString, Case> &cases()
{
    static std::map<QString, Case> all;
    return all;
}

inline QString argument(int argc, char **argv, const char *name)
{
    const QByteArray prefix = QByteArray("--") + name + '=';
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]).startsWith(prefix))
            return QString::fromLocal8Bit(argv[i] + prefix.size());
    return {};
}

// The child's part of main: the case's time on stdout; -1 when this is not a child.
// `openShop` makes what the child keeps until its case has run (the sandbox over the shop).
inline int runChild(int argc, char **argv, const std::function<std::shared_ptr<void>(const QString &root)> &openShop)
{
    const QString name = argument(argc, argv, "child");
    if (name.isEmpty())
        return -1;
    const auto it = cases().find(name);
    if (it == cases().end())
        return 2;
    const std::shared_ptr<void> shop = openShop(argument(argc, argv, "root"));
    const double ms = it->second();
    std::printf("ms=%.3f\n", ms);
    std::fflush(stdout);
    return 0;
}

// One measurement: the shop's database pages dropped, then a fresh process times the case.
inline double timeInChild(const QString &name, const QString &root, const QString &database)
{
    dropDatabasePages(database);
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QStringLiteral("--child=") + name, QStringLiteral("--root=") + root});
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start();
    if (!child.waitForFinished(300000) || child.exitCode() != 0)
        qFatal("the child of %s failed", qPrintable(name));
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    const qsizetype at = out.lastIndexOf(QLatin1String("ms="));
    if (at < 0)
        qFatal("the child of %s gave no time", qPrintable(name));
    return out.mid(at + 3).trimmed().toDouble();
}

} // namespace ColdStart
