#include "platform/private_files.h"

#include "platform/app_paths.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {
constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner
    | QFileDevice::ReadUser | QFileDevice::WriteUser;
constexpr QFileDevice::Permissions kPrivateFolder = kPrivateFile | QFileDevice::ExeOwner | QFileDevice::ExeUser;

#ifdef Q_OS_UNIX
mode_t &usualMask()
{
    static mode_t mask = 022;
    return mask;
}
#endif

// The organisation folder above the app's own ("Tamrivo/Tamrivo") holds nothing but the app's.
// A folder already the owner's alone keeps everything beneath it from other users, and the walk
// below leaves its top folder for last: so only a first start after an older version (or a
// folder someone opened since) walks the tree, not every start of a shop with years of pictures.
void narrowWithOrganisationFolder(const QString &folder)
{
    constexpr QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QFileInfo top(folder);
    if (!top.isDir() || (top.permissions() & others))
        PrivateFiles::narrowTree(folder);
    const QFileInfo parent(QFileInfo(folder).absolutePath());
    if (parent.fileName() == QCoreApplication::organizationName() && !QCoreApplication::organizationName().isEmpty()
        && !parent.isSymLink())
        QFile::setPermissions(parent.absoluteFilePath(), kPrivateFolder);
}
} // namespace

namespace PrivateFiles {

void restrictNewFiles()
{
#ifdef Q_OS_UNIX
    const mode_t previous = ::umask(077);
    if (previous != 077)
        usualMask() = previous;
#endif
}

bool withUsualMask(const std::function<bool()> &launch)
{
#ifdef Q_OS_UNIX
    const mode_t ours = ::umask(usualMask());
    const bool launched = launch();
    ::umask(ours);
    return launched;
#else
    return launch();
#endif
}

void narrowTree(const QString &folder)
{
    // A link is left as it is: narrowing it would change whatever it points at.
    if (!QFileInfo(folder).isDir() || QFileInfo(folder).isSymLink())
        return;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        if (entry.isSymLink())
            continue;
        QFile::setPermissions(entry.filePath(), entry.isDir() ? kPrivateFolder : kPrivateFile);
    }
    // Last, so a walk cut short is walked again at the next start.
    QFile::setPermissions(folder, kPrivateFolder);
}

void narrowAppFolders()
{
    narrowWithOrganisationFolder(AppPaths::applicationSupport());
    narrowWithOrganisationFolder(AppPaths::config());
}

} // namespace PrivateFiles
