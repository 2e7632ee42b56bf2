/*
 * Writes file bytes into a folder, then either opens the result in a system application or returns
 * its path. Paths start from joinPath, which creates the folder and flattens the name, and the
 * bytes go out through PrivateFolder. The folders and the print dialog sit in process-wide slots
 * that the setters replace, so a look-up sees what was installed last. Opening falls back to the
 * dialog, while saving falls back from one folder to the next.
 */
#include "services/printing/printing_helper.h"

#include "platform/app_paths.h"
#include "platform/file_opener.h"
#include "platform/log.h"
#include "platform/private_folder.h"
#include "platform/app_error.h"
#include "utils/format.h"

#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

namespace {

// Being a function-local static, the slot is built on first use, whatever the order of static
// initialisation; callers share it through the reference.
PrintingHelper::PrintDialog &dialogSlot()
{
    static PrintingHelper::PrintDialog dialog;
    return dialog;
}

PrintingHelper::Folders &foldersSlot()
{
    static PrintingHelper::Folders folders;
    return folders;
}

// The three look-ups each test their own replacement, so Folders with only `temporary` set leaves
// downloads and documents on the AppPaths ones.
QString downloadsFolder()
{
    auto &f = foldersSlot().downloads;
    return f ? f() : AppPaths::downloads();
}

QString documentsFolder()
{
    auto &f = foldersSlot().documents;
    return f ? f() : AppPaths::documents();
}

QString temporaryFolder()
{
    auto &f = foldersSlot().temporary;
    return f ? f() : AppPaths::temporary();
}

QString joinPath(const QString &folder, const QString &fileName)
{
    // An empty folder is refused before QDir sees it, because QDir takes an empty path as the
    // current directory and the file would land there.
    if (folder.isEmpty())
        throw AppError(QStringLiteral("No folder to write to"));
    if (!QDir().mkpath(folder))
        throw AppError(QStringLiteral("Cannot create folder ") + folder);
    return QDir(folder).filePath(PrintingHelper::flatFileName(fileName));
}

} // namespace

// "INV/7.pdf" becomes "INV_7.pdf". ".." has two dots in two characters and an empty name compares
// 0 with 0, so both go on to FileNames::safe.
QString PrintingHelper::flatFileName(const QString &fileName)
{
    // Separators become "_" so the file lies directly in its folder; characters Windows
    // refuses in names are cleaned the same way.
    static const QString refused = QStringLiteral("/\\:*?\"<>|");
    QString name = fileName;
    for (QChar &c : name)
        if (c.unicode() < 32 || refused.contains(c))
            c = QLatin1Char('_');
    // Only a name of dots (or none) could still name the folder or its parent.
    if (name.count(QLatin1Char('.')) == name.size())
        name = FileNames::safe(name);
    return name;
}

QString PrintingHelper::platformName()
{
    const QString kernel = QSysInfo::kernelType();
    if (kernel == QLatin1String("winnt"))
        return QStringLiteral("Windows");
    if (kernel == QLatin1String("darwin"))
        return QStringLiteral("macOS");
    if (kernel == QLatin1String("linux"))
        return QStringLiteral("Linux");
    return QSysInfo::prettyProductName();
}

void PrintingHelper::setPrintDialog(PrintDialog dialog) { dialogSlot() = std::move(dialog); }

void PrintingHelper::setFolders(Folders folders) { foldersSlot() = std::move(folders); }

// The leading :: picks the file-local look-up; without it the function would call itself without
// end.
QString PrintingHelper::documentsFolder() { return ::documentsFolder(); }

QString PrintingHelper::writeTempFile(const QByteArray &bytes, const QString &fileName)
{
    const QString path = joinPath(temporaryFolder(), fileName);
    PrivateFolder::write(path, bytes);
    return path;
}

QCoro::Task<void> PrintingHelper::printPdf(QByteArray bytes, QString fileName)
{
    // co_await is not allowed inside a catch handler, so the outcome is kept in this flag and the
    // dialog is awaited after the try block.
    bool opened = false;
    try {
        const QString path = writeTempFile(bytes, fileName);
        // The opener reports a missing PDF application as a result, not an error.
        if (!FileOpener::open(path))
            throw AppError(QStringLiteral("No application could open ") + path);
        opened = true;
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error opening PDF on ") + PrintingHelper::platformName(), e);
    }
    if (opened)
        co_return;
    if (!dialogSlot())
        throw AppError(QStringLiteral("No print dialog available"));
    co_await dialogSlot()(bytes, fileName);
}

QCoro::Task<std::optional<QString>> PrintingHelper::downloadPdf(QByteArray bytes, QString fileName)
{
    try {
        co_return saveDownload(bytes, fileName);
    } catch (const std::exception &) {
        // Each failed folder is logged already.
    }
    co_return std::nullopt;
}

// Compares the parent folder as cleaned text: with /tmp/app as the temporary folder,
// /tmp/app/a.pdf matches and /tmp/app/x/a.pdf does not. An unknown folder counts as no match.
bool PrintingHelper::isTemporary(const QString &path)
{
    QString temporary;
    try {
        temporary = temporaryFolder();
    } catch (const std::exception &) {
        return false;
    }
    if (temporary.isEmpty())
        return false;
    // Files are written straight into it.
    return QFileInfo(path).absolutePath() == QDir::cleanPath(QFileInfo(temporary).absoluteFilePath());
}

QString PrintingHelper::saveDownload(const QByteArray &bytes, const QString &fileName)
{
    // A folder that cannot be named or written passes the file on to the next one.
    const std::pair<QString (*)(), const char *> folders[] = {
        {&downloadsFolder, "downloads"}, {&documentsFolder, "documents"}, {&temporaryFolder, "temporary"}};
    // Thrown as it stands when every folder comes back empty, since those are skipped without a
    // log entry; otherwise the text of the last exception replaces it.
    QString failure = QStringLiteral("No folder to write to");
    for (const auto &[lookUp, what] : folders) {
        QString folder;
        try {
            folder = lookUp();
        } catch (const std::exception &e) {
            Log::error(QStringLiteral("Error getting %1 directory").arg(QLatin1String(what)), e);
            failure = AppError::textOf(e);
            continue;
        }
        if (folder.isEmpty())
            continue;
        try {
            const QString path = joinPath(folder, fileName);
            PrivateFolder::write(path, bytes);
            return path;
        } catch (const std::exception &e) {
            Log::error(QStringLiteral("Error downloading PDF"), e);
            failure = AppError::textOf(e);
        }
    }
    throw AppError(failure);
}

QString PrintingHelper::saveKeepingOld(const QString &folder, const QByteArray &bytes, const QString &fileName)
{
    const QString first = joinPath(folder, fileName);
    const QFileInfo info(first);
    // Only the last dot splits the name, so "a.b.pdf" gives "a.b" and ".pdf" and the number goes
    // before the extension. With "bill.pdf" and "bill (2).pdf" present, n = 2 is found taken and n
    // = 3 gives "bill (3).pdf".
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QString path = first;
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = QDir(folder).filePath(QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix));
    PrivateFolder::write(path, bytes);
    return path;
}
