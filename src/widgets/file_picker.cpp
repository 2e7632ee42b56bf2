#include "widgets/file_picker.h"

#include <QCoro/QCoroSignal>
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
        const QString next = files().dequeue();
        dialog->deleteLater();
        if (next.isEmpty())
            co_return std::nullopt;
        co_return next;
    }
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setWindowModality(Qt::WindowModal);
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
} // namespace

namespace FilePicker {

void setNextFile(const QString &path) { files().enqueue(path); }
void clearNextFiles() { files().clear(); }
int pendingFiles() { return int(files().size()); }

QCoro::Task<std::optional<QString>> openFile(QWidget *context, const QString &caption, const QString &filter)
{
    auto *d = new QFileDialog(context ? context->window() : nullptr, caption, QString(), filter);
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
    auto *d = new QFileDialog(context ? context->window() : nullptr, caption, suggestedPath, filter);
    d->setAcceptMode(QFileDialog::AcceptSave);
    d->setFileMode(QFileDialog::AnyFile);
    if (!suggestedPath.isEmpty())
        d->selectFile(suggestedPath);
    co_return co_await runDialog(d);
}

QCoro::Task<std::optional<QString>> pickDirectory(QWidget *context, const QString &caption)
{
    auto *d = new QFileDialog(context ? context->window() : nullptr, caption);
    d->setFileMode(QFileDialog::Directory);
    d->setOption(QFileDialog::ShowDirsOnly, true);
    co_return co_await runDialog(d);
}

} // namespace FilePicker
