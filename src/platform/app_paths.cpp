/*
 * Resolves the folders the application writes to and creates them on the way, so a caller gets a
 * path it can use at once. Each folder function looks at the shared test root first: when one is
 * set the answer lies in a subfolder of it, otherwise at the platform's standard location. The
 * root is read on every call, so a path fetched before setTestRoot keeps pointing at the old
 * place.
 */
#include "platform/app_paths.h"

#include "platform/private_folder.h"

#include <QDir>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {
QString &rootSlot()
{
    static QString root;
    return root;
}

QString ensure(const QString &path)
{
    // A failed mkpath is not reported here: the path comes back either way, and the caller notices
    // when it opens something in it.
    if (!path.isEmpty())
        QDir().mkpath(path);
    return path;
}

QString underRoot(const QString &name)
{
    return ensure(QDir(rootSlot()).filePath(name));
}

QString standard(QStandardPaths::StandardLocation loc, const QString &fallback)
{
    QString p = QStandardPaths::writableLocation(loc);
    if (p.isEmpty())
        p = fallback;
    return ensure(p);
}
QString userId()
{
#ifdef Q_OS_UNIX
    return QString::number(::getuid());
#else
    QString user = qEnvironmentVariable("USERNAME");
    // The name becomes part of one folder name, so separators must go: "DOM\ann" gives "DOMann"
    // instead of a nested path.
    return user.remove(QLatin1Char('\\')).remove(QLatin1Char('/'));
#endif
}
} // namespace

namespace AppPaths {

QString applicationSupport()
{
    if (!rootSlot().isEmpty())
        return underRoot(QStringLiteral("support"));
    return standard(QStandardPaths::AppDataLocation,
                    QDir::home().filePath(QStringLiteral(".local/share/Tamrivo")));
}

QString documents()
{
    if (!rootSlot().isEmpty())
        return underRoot(QStringLiteral("documents"));
    return standard(QStandardPaths::DocumentsLocation, QDir::home().filePath(QStringLiteral("Documents")));
}

QString temporary()
{
    // Other users share the system's temporary folder: the app writes only into a folder there
    // that is this user's alone. Under test the root's "tmp" stands for the shared folder.
    const QString shared = rootSlot().isEmpty() ? QDir::tempPath() : underRoot(QStringLiteral("tmp"));
    return PrivateFolder::claimOrFresh(shared, QStringLiteral("tamrivo-") + userId());
}

QString downloads()
{
    if (!rootSlot().isEmpty())
        return underRoot(QStringLiteral("downloads"));
    return standard(QStandardPaths::DownloadLocation, QDir::home().filePath(QStringLiteral("Downloads")));
}

QString config()
{
    if (!rootSlot().isEmpty())
        return underRoot(QStringLiteral("config"));
    return standard(QStandardPaths::AppConfigLocation,
                    QDir::home().filePath(QStringLiteral(".config/Tamrivo")));
}

void setTestRoot(const QString &root) { rootSlot() = root; }
QString testRoot() { return rootSlot(); }

} // namespace AppPaths
