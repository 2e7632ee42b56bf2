/*
 * Opens the toolkit's file dialogs as coroutines that yield one path, or nothing when the user
 * cancels. Each chooser builds a dialog on the heap, gives it the context's window as parent and
 * hands it to runDialog(), which schedules its deletion. runDialog() first looks in a queue shared
 * by the whole process: a queued path becomes the answer and no dialog opens.
 */
#include "widgets/file_picker.h"

#include "platform/app_paths.h"
#include "widgets/system_dialog.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QQueue>

namespace {
QQueue<QString> &files()
{
    static QQueue<QString> q;
    return q;
}

QCoro::Task<std::optional<QString>> runDialog(QFileDialog *dialog)
{
    if (!files().isEmpty()) {
        // One entry is used up per call, oldest first. The caller has already built the dialog, so
        // it has to be released on this path too.
        const QString next = files().dequeue();
        dialog->deleteLater();
        if (next.isEmpty())
            co_return std::nullopt;
        co_return next;
    }
    SystemDialog::prepare(dialog);
    // Closing must not delete the dialog, because selectedFiles() is read after `finished` has
    // fired.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setWindowModality(Qt::WindowModal);
    // The dialog is destroyed along with its parent window if that goes during the wait, so this
    // pointer is tested before the dialog is used again.
    QPointer<QFileDialog> guard(dialog);
    dialog->open();
    const int code = co_await qCoro(dialog, &QFileDialog::finished);
    if (!guard)
        co_return std::nullopt;
    const QStringList chosen = dialog->selectedFiles();
    dialog->deleteLater();
    if (code != QDialog::Accepted || chosen.isEmpty())
        co_return std::nullopt;
    co_return chosen.first();
}
// Pickers start in the user's documents folder, not wherever the program was started.
QString startFolder()
{
    const QString folder = AppPaths::documents();
    QDir().mkpath(folder);
    return folder;
}
} // namespace

namespace FilePicker {

void setNextFile(const QString &path) { files().enqueue(path); }
void clearNextFiles() { files().clear(); }
int pendingFiles() { return int(files().size()); }

QCoro::Task<std::optional<QString>> openFile(QWidget *context, const QString &caption, const QString &filter)
{
    auto *d = new QFileDialog(context ? context->window() : nullptr, caption, startFolder(), filter);
    d->setFileMode(QFileDialog::ExistingFile);
    d->setAcceptMode(QFileDialog::AcceptOpen);
    co_return co_await runDialog(d);
}

QCoro::Task<std::optional<QString>> pickImage(QWidget *context, const QString &caption)
{
    co_return co_await openFile(context, caption,
                                QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.bmp *.gif)"));
}

QCoro::Task<std::optional<QString>> saveFile(QWidget *context, const QString &caption,
                                             const QString &suggestedPath, const QString &filter)
{
    // A bare file name is suggested inside the documents folder.
    const QString suggested = suggestedPath.isEmpty() || QDir::isAbsolutePath(suggestedPath)
        ? suggestedPath
        : QDir(startFolder()).filePath(suggestedPath);
    // With a documents folder of /home/u/Documents, "bill.pdf" has become
    // /home/u/Documents/bill.pdf by now; an absolute path arrives unchanged, and an empty one
    // opens the folder with no name filled in.
    auto *d = new QFileDialog(context ? context->window() : nullptr, caption,
                              suggested.isEmpty() ? startFolder() : suggested, filter);
    d->setAcceptMode(QFileDialog::AcceptSave);
    d->setFileMode(QFileDialog::AnyFile);
    if (!suggested.isEmpty())
        d->selectFile(suggested);
    co_return co_await runDialog(d);
}

QCoro::Task<std::optional<QString>> pickDirectory(QWidget *context, const QString &caption)
{
    auto *d = new QFileDialog(context ? context->window() : nullptr, caption, startFolder());
    d->setFileMode(QFileDialog::Directory);
    d->setOption(QFileDialog::ShowDirsOnly, true);
    co_return co_await runDialog(d);
}

} // namespace FilePicker
