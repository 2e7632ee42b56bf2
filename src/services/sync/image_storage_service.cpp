/*
 * Compresses and uploads images, and downloads or deletes them by URL, through StorageClient.
 * Standard exceptions from its transfers end here: they are logged and become an empty optional or
 * false, so a caller tests the result instead of catching. deleteImage runs
 * deleteImageReportingResult and drops its answer.
 */
#include "services/sync/image_storage_service.h"

#include "cloud/firebase_auth.h"
#include "cloud/storage_client.h"
#include "platform/log.h"
#include "platform/app_error.h"
#include "utils/image_utils.h"

#include <QUrlQuery>

namespace {
const QString kDeleteError = QStringLiteral("Error deleting image from Firebase Storage");
} // namespace

ImageStorageService &ImageStorageService::instance()
{
    static ImageStorageService service;
    return service;
}

QCoro::Task<std::optional<QString>> ImageStorageService::uploadImage(const QString &name, const QString &folder,
                                                                     const QByteArray &bytes)
{
    const QString uid = FirebaseAuth::instance().uid();
    if (uid.isEmpty()) {
        Log::line(QStringLiteral("Cannot upload image: User not logged in"));
        co_return std::nullopt;
    }
    try {
        const QByteArray compressed = ImageUtils::compressBytes(bytes);
        // The name comes without its extension: uid u1, folder logos and name 7 make
        // users/u1/logos/7.jpg. The same folder and name give the same path again.
        const QString path = QStringLiteral("users/") + uid + QLatin1Char('/') + folder + QLatin1Char('/') + name
            + QStringLiteral(".jpg");
        // The reference parameters are last read before this suspension; from here on only locals
        // are used, so the caller's strings and bytes need not outlive it.
        const QString url = co_await StorageClient::upload(path, compressed, QByteArrayLiteral("image/jpeg"));
        Log::line(QStringLiteral("Successfully uploaded image to ") + path + QStringLiteral(": ") + Log::url(url));
        co_return url;
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error uploading image to storage"), e);
    }
    co_return std::nullopt;
}

QCoro::Task<> ImageStorageService::deleteImage(const QString &downloadUrl)
{
    co_await deleteImageReportingResult(downloadUrl);
}

QCoro::Task<bool> ImageStorageService::deleteImageReportingResult(const QString &downloadUrl)
{
    // A text that names no file of the configured storage can never be deleted here: keeping
    // it queued would only retry it at every sync.
    if (StorageClient::objectPathFromUrl(QUrl(downloadUrl)).isEmpty()) {
        Log::error(kDeleteError, QStringLiteral("not a file of this app's cloud storage"));
        co_return true;
    }
    try {
        const auto result = co_await StorageClient::deleteByUrl(QUrl(downloadUrl));
        // Any result but Deleted is taken as a missing file, which is logged yet still answers
        // true.
        if (result == StorageClient::DeleteResult::Deleted)
            co_return true;
        Log::error(kDeleteError, QStringLiteral("the file does not exist"));
        co_return true; // gone already: nothing left to retry
    } catch (const std::exception &e) {
        Log::error(kDeleteError, e);
    }
    // Reached only after an exception, the one outcome for which the URL is worth keeping.
    co_return false;
}

QCoro::Task<std::optional<QByteArray>> ImageStorageService::downloadImage(const QString &downloadUrl)
{
    try {
        co_return co_await StorageClient::download(QUrl(downloadUrl));
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error downloading image from Firebase Storage"), e);
    }
    co_return std::nullopt;
}
