/*
 * Gives the app folders and files of its own inside a place that others can write to. A folder of
 * a fixed name is accepted only after its owner and mode are checked; otherwise a random one is
 * made and remembered for the life of the process. Files are written under a temporary name and
 * renamed into place. Folder functions report failure with an empty string, while write() throws.
 */
#include "platform/private_folder.h"

#include "platform/app_error.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
#ifdef Q_OS_UNIX
bool isOwnPrivateFolder(const QByteArray &path)
{
    struct stat st {};
    // lstat() looks at a link itself, so a link fails the directory test whatever it points at.
    // Any group or other bit refuses the folder: 0755 & 077 is 055, while 0700 & 077 is 0.
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
        && (st.st_mode & 077) == 0;
}
#endif
} // namespace

QString PrivateFolder::claim(const QString &shared, const QString &name)
{
    const QString path = QDir(shared).filePath(name);
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    ::mkdir(native.constData(), 0700);
    // The result of mkdir() is not looked at, as it also fails when the folder exists; this check
    // decides in both cases.
    return isOwnPrivateFolder(native) ? path : QString();
#else
    return QDir().mkpath(path) ? path : QString();
#endif
}

QString PrivateFolder::makeFresh(const QString &shared, const QString &stem)
{
#ifdef Q_OS_UNIX
    // mkdtemp() writes the random letters over the X's in this buffer, so it must be a modifiable
    // copy, and it then holds the final name.
    QByteArray pattern = QFile::encodeName(QDir(shared).filePath(stem + QStringLiteral("-XXXXXX")));
    if (!::mkdtemp(pattern.data()))
        return {};
    return QFile::decodeName(pattern);
#else
    const QString path = QDir(shared).filePath(stem + QLatin1Char('-') + QString::number(qint64(QDateTime::currentMSecsSinceEpoch())));
    return QDir().mkpath(path) ? path : QString();
#endif
}

QString PrivateFolder::claimOrFresh(const QString &shared, const QString &name)
{
    const QString claimed = claim(shared, name);
    if (!claimed.isEmpty())
        return claimed;
    static QMutex mutex;
    static QHash<QString, QString> fresh;
    QMutexLocker lock(&mutex);
    // Keyed by the shared place alone: after a fallback for name "a", a fallback for "b" in the
    // same place returns the same "a-" folder. The lock is held while the folder is made, so two
    // threads cannot each make one.
    QString &made = fresh[shared];
#ifdef Q_OS_UNIX
    // A cleaner of the temporary folder may have taken it since.
    if (!made.isEmpty() && !isOwnPrivateFolder(QFile::encodeName(made)))
        made.clear();
#endif
    // A failed attempt leaves the entry empty, so the next call tries again.
    if (made.isEmpty())
        made = makeFresh(shared, name);
    return made;
}

void PrivateFolder::write(const QString &path, const QByteArray &bytes)
{
    const QString folder = QFileInfo(path).absolutePath();
    // In the target's own folder, since rename() cannot move a file across file systems.
    QTemporaryFile file(QDir(folder).filePath(QStringLiteral(".") + QFileInfo(path).fileName() + QStringLiteral(".XXXXXX")));
    if (!file.open())
        throw AppError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    // flush() hands Qt's buffer to the system; without it the fsync() below could miss part of the
    // bytes.
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw AppError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
#ifdef Q_OS_UNIX
    // On the disk before the rename, as the save it replaced made sure: a crash right after
    // never leaves an empty picture under the final name.
    if (::fsync(file.handle()) != 0)
        throw AppError(QStringLiteral("Cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
#endif
#ifndef Q_OS_UNIX
    QFile::remove(path);
#endif
    // rename() replaces whatever the name held, a link included, without following it.
    if (std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        throw AppError(QStringLiteral("Cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    // Up to here a throw lets the destructor delete the temporary file. Now that file lives under
    // its final name.
    file.setAutoRemove(false);
}
