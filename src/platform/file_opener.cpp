/*
 * Hands a path to the installed handler when there is one, otherwise to the desktop's URL opener
 * as a local-file URL, with that call run inside PrivateFiles::withUsualMask.
 */
#include "platform/file_opener.h"

#include "platform/private_files.h"

#include <QDesktopServices>
#include <QUrl>

namespace {
std::function<bool(const QString &)> &handlerSlot()
{
    static std::function<bool(const QString &)> handler;
    return handler;
}
} // namespace

namespace FileOpener {

bool open(const QString &path)
{
    if (handlerSlot())
        return handlerSlot()(path);
    return PrivateFiles::withUsualMask([&path] { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); });
}

void setHandler(std::function<bool(const QString &)> handler) { handlerSlot() = std::move(handler); }

} // namespace FileOpener
