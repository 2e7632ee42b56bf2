#include "widgets/gone_record.h"

#include "platform/log.h"
#include "services/sync/sync_service.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"

#include <QPointer>
#include <QWidget>

namespace GoneRecord {

void watch(QWidget *screen, const QStringList &stages, std::function<bool()> exists,
           std::function<QString()> notice)
{
    QObject::connect(
        &SyncService::instance(), &SyncService::syncStream, screen,
        [screen, stages, exists = std::move(exists), notice = std::move(notice)](const QString &stage) {
            if (!stages.contains(stage))
                return;
            try {
                if (exists())
                    return;
            } catch (const std::exception &e) {
                Log::error(QStringLiteral("Error reading the open record"), e);
                return; // shown as it was
            }
            leave(screen, notice());
        },
        Qt::QueuedConnection);
}

void leave(QWidget *screen, const QString &notice)
{
    // The screen follows no more syncs: its record is gone.
    QObject::disconnect(&SyncService::instance(), &SyncService::syncStream, screen, nullptr);
    Navigator *nav = Navigator::of(screen);
    // The message lives on the window, past the screen it speaks of; said once when a form
    // and the screen under it close for the same record.
    QWidget *window = nav ? static_cast<QWidget *>(nav) : screen;
    SnackBar::withdraw(window, notice);
    SnackBar::show(window, notice, SnackBar::Kind::Warning);
    if (!nav || !nav->popScreen(screen))
        screen->setEnabled(false);
}

QString deletedElsewhere(const QString &record)
{
    return record + QStringLiteral(" was deleted on another device");
}

} // namespace GoneRecord
