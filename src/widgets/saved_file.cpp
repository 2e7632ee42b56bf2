/*
 * Tells the user where a written file lies and offers the next step as a snack bar button. A file
 * in the temporary folder gets a button that starts a copying coroutine, and the finished copy is
 * announced in turn. For a file elsewhere the button, if asked for, hands the path to the system's
 * opener. The buttons act long after the announcing call has returned, so they hold the widget
 * weakly and do nothing once it is gone.
 */
#include "widgets/saved_file.h"

#include "platform/async.h"
#include "platform/file_opener.h"
#include "platform/log.h"
#include "services/printing/printing_helper.h"
#include "widgets/file_picker.h"
#include "widgets/snack_bar.h"

#include <QCoro/QCoroTask>
#include <QFile>

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>

namespace SavedFile {

QString folderOf(const QString &path) { return QDir::toNativeSeparators(QFileInfo(path).absolutePath()); }

namespace {

// Copies a file the user wants to keep to a place they choose, and says where it went.
QCoro::Task<void> saveAs(QPointer<QWidget> context, QString what, QString path)
{
    const QFileInfo info(path);
    // The filter follows the file's own suffix: "report.pdf" gives "PDF (*.pdf)", and a name
    // without a suffix leaves it empty.
    const QString filter = info.suffix().isEmpty()
        ? QString()
        : QStringLiteral("%1 (*.%2)").arg(info.suffix().toUpper(), info.suffix());
    const std::optional<QString> chosen = co_await FilePicker::saveFile(context, QStringLiteral("Save as"), info.fileName(), filter);
    // The widget may have been destroyed while the dialog was open, so it is checked again after
    // the wait. No choice or an empty one ends quietly.
    if (!context || !chosen || chosen->isEmpty())
        co_return;
    const QString target = *chosen;
    // Must come before the removal below: with the file chosen as its own target, that would
    // delete the source before it is copied.
    if (QFileInfo(target).absoluteFilePath() == info.absoluteFilePath())
        co_return;
    // QFile::copy refuses to write over an existing file, so the old one has to go first.
    QFile::remove(target); // the dialog asked before replacing it
    if (!QFile::copy(path, target)) {
        SnackBar::showError(context, QStringLiteral("Could not save ") + QFileInfo(target).fileName(),
                            QStringLiteral("the folder %1 does not take it").arg(folderOf(target)));
        co_return;
    }
    // Going through announce again means that a target in the temporary folder gets the warning
    // and the button once more.
    announce(context, what, target, false);
}

} // namespace

void announce(QWidget *context, const QString &what, const QString &path, bool offerOpen)
{
    QPointer<QWidget> guard(context);
    // A file in the temporary folder may be gone tomorrow: said, with a way to keep it.
    if (PrintingHelper::isTemporary(path)) {
        const QString text = QStringLiteral("%1 is only in a temporary folder, which may be emptied: %2 in %3")
                                 .arg(what, QFileInfo(path).fileName(), folderOf(path));
        // Ten seconds on screen, to leave time to reach the button.
        SnackBar::show(context, text, SnackBar::Kind::Warning,
                       SnackBar::Action{QStringLiteral("Save as…"),
                                        [guard, what, path] {
                                            if (guard)
                                                Async::startDetached(saveAs(guard, what, path),
                                                                     QStringLiteral("Error saving ") + what);
                                        }},
                       10000);
        return;
    }
    const QString text = QStringLiteral("%1 saved to %2: %3").arg(what, folderOf(path), QFileInfo(path).fileName());
    if (!offerOpen) {
        SnackBar::show(context, text, SnackBar::Kind::Success);
        return;
    }
    SnackBar::show(context, text, SnackBar::Kind::Success, SnackBar::Action{QStringLiteral("Open"), [guard, path] {
                       if (guard)
                           open(guard, path);
                   }});
}

// An exception and a plain false from the opener end in the same message; the exception's own
// details go to the log only. Without a widget the failure is just logged.
bool open(QWidget *context, const QString &path)
{
    bool opened = false;
    try {
        opened = FileOpener::open(path);
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error opening ") + path, e);
    }
    if (!opened) {
        Log::line(QStringLiteral("No application opened ") + path);
        if (context)
            SnackBar::show(context,
                           QStringLiteral("No application could open %1; it is in %2")
                               .arg(QFileInfo(path).fileName(), folderOf(path)),
                           SnackBar::Kind::Error);
    }
    return opened;
}

} // namespace SavedFile
