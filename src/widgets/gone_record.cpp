#include "widgets/gone_record.h"

#include "platform/log.h"
#include "services/sync/sync_service.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"
#include "widgets/typed_work.h"

#include <QPointer>
#include <QWidget>

namespace GoneRecord {

void follow(QObject *owner, const QStringList &stages, std::function<bool()> exists, std::function<void()> gone)
{
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(
        &SyncService::instance(), &SyncService::syncStream, owner,
        [connection, stages, exists = std::move(exists), gone = std::move(gone)](const QString &stage) {
            if (!stages.contains(stage))
                return;
            try {
                if (exists())
                    return;
            } catch (const std::exception &e) {
                Log::error(QStringLiteral("Error reading the open record"), e);
                return; // shown as it was
            }
            // Followed no more: the record is gone.
            QObject::disconnect(*connection);
            gone();
        },
        Qt::QueuedConnection);
}

void watch(QWidget *screen, const QStringList &stages, std::function<bool()> exists,
           std::function<QString()> notice)
{
    follow(screen, stages, std::move(exists), [screen, notice = std::move(notice)] { leave(screen, notice()); });
}

void leave(QWidget *screen, const QString &notice)
{
    // The screen follows no more syncs: its record is gone.
    QObject::disconnect(&SyncService::instance(), &SyncService::syncStream, screen, nullptr);
    tell(screen, notice);
    Navigator *nav = Navigator::of(screen);
    if (!nav || !nav->popScreen(screen))
        screen->setEnabled(false);
}

void tell(QWidget *widget, const QString &notice)
{
    Navigator *nav = Navigator::of(widget);
    // The message lives on the window, past the screen it speaks of; said once when a form
    // and the screen under it close for the same record.
    QWidget *window = nav ? static_cast<QWidget *>(nav) : widget;
    // A form that lost typed work says more than the screen under it: the longer notice stays.
    const QString plain = notice.section(QStringLiteral("; "), 0, 0);
    if (notice == plain && SnackBar::visibleMessage(window).startsWith(plain + QStringLiteral("; ")))
        return;
    SnackBar::withdraw(window, plain);
    SnackBar::withdraw(window, notice);
    // Typed work that went unsaved is said until the user closes the message.
    SnackBar::show(window, notice, SnackBar::Kind::Warning,
                   notice == plain ? 4000 : SnackBar::kUntilDismissed);
}

QString deletedElsewhere(const QString &record)
{
    return record + QStringLiteral(" was deleted on another counter");
}

QString deletedElsewhere(const QString &record, const QWidget *form)
{
    if (!TypedWork::in(form))
        return deletedElsewhere(record);
    return deletedElsewhere(record) + QStringLiteral("; what was typed here was not saved");
}

} // namespace GoneRecord
