#include "platform/app_paths.h"

#include <QDir>
#include <QStandardPaths>

namespace {
QString &rootSlot()
{
    static QString root;
    return root;
}

QString ensure(const QString &path)
{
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
    if (!rootSlot().isEmpty())
        return underRoot(QStringLiteral("tmp"));
    return ensure(QDir(QDir::tempPath()).filePath(QStringLiteral("tamrivo")));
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
