/*
 * Hands texts and files to the user through the clipboard and the file manager, behind one
 * replaceable process-wide object. The slot in shareSlot() owns that object: instance() fills it
 * with a DesktopShare on first use, and setInstance() swaps it. RecordingShare sends both its
 * calls through take(), which logs them and answers or fails as told.
 */
#include "platform/share.h"

#include "platform/file_opener.h"
#include "platform/app_error.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>

namespace {
std::unique_ptr<Share> &shareSlot()
{
    static std::unique_ptr<Share> s;
    return s;
}

QClipboard &clipboard()
{
    // QGuiApplication::clipboard() needs a GUI application; under a plain QCoreApplication, or
    // none, this throws instead.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        throw AppError(QStringLiteral("no clipboard available"));
    return *QGuiApplication::clipboard();
}
} // namespace

Share &Share::instance()
{
    auto &s = shareSlot();
    if (!s)
        s = std::make_unique<DesktopShare>();
    return *s;
}

void Share::setInstance(std::unique_ptr<Share> share)
{
    // The previous instance is destroyed here, so references to it end; a null share makes the
    // next instance() build a DesktopShare again.
    shareSlot() = std::move(share);
}

QString DesktopShare::shareText(const QString &text, const QString &)
{
    clipboard().setText(text);
    return QStringLiteral("Copied to the clipboard: paste it wherever you want to share it.");
}

QString DesktopShare::shareFiles(const QStringList &paths, const QString &, const QString &text)
{
    if (paths.isEmpty())
        throw AppError(QStringLiteral("nothing to share"));
    QStringList absolute;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        // A folder fails this too. The clipboard is written only after the loop, so one bad path
        // leaves it untouched.
        if (!info.isFile())
            throw AppError(QStringLiteral("%1 does not exist").arg(path));
        absolute << info.absoluteFilePath();
    }
    QString copied = absolute.join(QLatin1Char('\n'));
    // Text "Hi" with /a/x.pdf gives "Hi", a line break, then /a/x.pdf.
    if (!text.isEmpty())
        copied = text + QLatin1Char('\n') + copied;
    clipboard().setText(copied);
    const QString folder = QFileInfo(absolute.first()).absolutePath();
    const QString name = QFileInfo(absolute.first()).fileName();
    if (FileOpener::open(folder))
        return QStringLiteral("%1 is in the folder just opened; its path is copied to the clipboard.").arg(name);
    // Both values go into one arg() call, so a "%2" inside a file name is not replaced.
    return QStringLiteral("%1 is saved in %2; its path is copied to the clipboard.").arg(name, folder);
}

QString RecordingShare::take(Call call)
{
    calls.append(std::move(call));
    if (!failure.isEmpty()) {
        // Copied and cleared before the throw, so a set failure hits one call, which is recorded
        // all the same.
        const QString f = failure;
        failure.clear();
        throw AppError(f);
    }
    return answer;
}

QString RecordingShare::shareText(const QString &text, const QString &subject)
{
    return take({text, subject, {}, {}});
}

QString RecordingShare::shareFiles(const QStringList &paths, const QString &mimeType, const QString &text)
{
    return take({text, {}, paths, mimeType});
}

RecordingShare &RecordingShare::install()
{
    auto fake = std::make_unique<RecordingShare>();
    // Taken before the move; it stays valid until setInstance() replaces the double.
    RecordingShare &ref = *fake;
    setInstance(std::move(fake));
    return ref;
}
