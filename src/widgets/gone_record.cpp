#include "widgets/gone_record.h"

#include "services/sync/sync_service.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"

#include <QPointer>
#include <QWidget>

namespace GoneRecord {

void watch(QWidget *screen, const QStringList &stages, std::function<std::optional<bool>()> exists,
           std::function<QString()> notice)
{
    QObject::connect(
        &SyncService::instance(), &SyncService::syncStream, screen,
        [screen, stages, exists = std::move(exists), notice = std::move(notice)](const QString &stage) {
            if (stages.contains(stage) && exists() == false)
                leave(screen, notice());
        },
        Qt::QueuedConnection);
}

void leave(QWidget *screen, const QString &notice)
{
    // The screen follows no more syncs: its record is gone.
    QObject::disconnect(&SyncService::instance(), &SyncService::syncStream, screen, nullptr);
    Navigator *nav = Navigator::of(screen);
    // The message lives on the window, past the screen it speaks of.
    SnackBar::show(nav ? static_cast<QWidget *>(nav) : screen, notice, SnackBar::Kind::Warning);
    if (!nav || !nav->popScreen(screen))
        screen->setEnabled(false);
}

QString deletedElsewhere(const QString &record)
{
    return record + QStringLiteral(" was deleted on another device");
}

} // namespace GoneRecord
