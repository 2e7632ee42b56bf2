#include "platform/async.h"

#include "platform/log.h"

namespace Async {

namespace {
QCoro::Task<> guarded(QCoro::Task<> task, QString what)
{
    try {
        co_await task;
    } catch (...) {
        Log::error(what, Log::currentExceptionText());
    }
}
} // namespace

void deleteAfterDelivery(QObject *object)
{
    QMetaObject::invokeMethod(object, &QObject::deleteLater, Qt::QueuedConnection);
}

void startDetached(QCoro::Task<> task, const QString &what)
{
    guarded(std::move(task), what);
}

} // namespace Async
