#include "widgets/saved_file.h"

#include "platform/file_opener.h"
#include "platform/log.h"
#include "widgets/snack_bar.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>

namespace SavedFile {

QString folderOf(const QString &path) { return QDir::toNativeSeparators(QFileInfo(path).absolutePath()); }

void announce(QWidget *context, const QString &what, const QString &path, bool offerOpen)
{
    const QString text = QStringLiteral("%1 saved to %2: %3").arg(what, folderOf(path), QFileInfo(path).fileName());
    if (!offerOpen) {
        SnackBar::show(context, text, SnackBar::Kind::Success);
        return;
    }
    QPointer<QWidget> guard(context);
    SnackBar::show(context, text, SnackBar::Kind::Success, SnackBar::Action{QStringLiteral("Open"), [guard, path] {
                       if (guard)
                           open(guard, path);
                   }});
}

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
