/*
 * Hands each push to the collection's own routine and gives those routines one way to upload a
 * picture. An upload reads the whole file into memory, starts through the set uploader or else the
 * image storage service, and is awaited under a time limit; failures are logged and come back as
 * an empty result. The uploader and its limit are read as an upload starts, so changing them
 * affects later uploads only.
 */
#include "services/sync/pusher.h"

#include "platform/app_error.h"
#include "platform/async.h"
#include "platform/log.h"
#include "services/sync/collections.h"
#include "services/sync/image_storage_service.h"
#include "utils/optional_text.h"

#include <QFile>

QCoro::Task<> Pusher::push(const CollectionSpec &collection, QString uid)
{
    return collection.push(*this, std::move(uid));
}

void Pusher::setUploader(Uploader uploader, std::chrono::milliseconds limit)
{
    m_uploader = std::move(uploader);
    m_uploadLimit = limit;
}

// A null uploader is an empty function, which uploadLocalFile takes as the image storage service;
// the default argument brings back the usual limit.
void Pusher::reset() { setUploader(nullptr); }

namespace {
// Owns its arguments, so an upload that outlives its time limit still has them.
QCoro::Task<std::optional<QString>> uploadToStorage(QString name, QString folder, QByteArray bytes)
{
    co_return co_await ImageStorageService::instance().uploadImage(name, folder, bytes);
}
} // namespace

QCoro::Task<std::optional<QString>> Pusher::uploadLocalFile(std::optional<QString> localPath, QString folder,
                                                            QString name)
{
    if (!OptionalText::present(localPath))
        co_return std::nullopt;
    try {
        QFile file(*localPath);
        if (!file.exists())
            co_return std::nullopt;
        // Thrown to the handler at the end of this function, which logs it and returns nothing.
        if (!file.open(QIODevice::ReadOnly))
            throw AppError(file.errorString());
        const QByteArray bytes = file.readAll();
        file.close();
        // No conditional expression here: GCC 12 mishandles one in a coroutine that may throw.
        QCoro::Task<std::optional<QString>> upload;
        if (m_uploader)
            upload = m_uploader(name, folder, bytes);
        else
            upload = uploadToStorage(name, folder, bytes);
        try {
            co_return co_await Async::withTimeout(std::move(upload), m_uploadLimit);
        } catch (const Async::TimeoutError &) {
            Log::line(QStringLiteral("Upload timed out for %1/%2").arg(folder, name));
            co_return std::nullopt;
        }
    } catch (...) {
        Log::error(QStringLiteral("Error reading/uploading local file"), Log::currentExceptionText());
        co_return std::nullopt;
    }
}
