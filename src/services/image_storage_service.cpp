/*
 * Answers image requests through one shared instance without touching the bytes or addresses
 * given: upload and download yield nullopt, the reporting delete yields false, and the plain
 * delete simply completes.
 */
#include "services/image_storage_service.h"

// Filled in with the storage client; declared now so the sync code can be written against it.
ImageStorageService &ImageStorageService::instance()
{
    // Built on the first call; the language makes concurrent first calls wait for that one
    // construction.
    static ImageStorageService service;
    return service;
}

QCoro::Task<std::optional<QString>> ImageStorageService::uploadImage(const QString &name, const QString &folder,
                                                                     const QByteArray &bytes)
{
    Q_UNUSED(name);
    Q_UNUSED(folder);
    Q_UNUSED(bytes);
    co_return std::nullopt;
}

QCoro::Task<> ImageStorageService::deleteImage(const QString &downloadUrl)
{
    Q_UNUSED(downloadUrl);
    co_return;
}

QCoro::Task<bool> ImageStorageService::deleteImageReportingResult(const QString &downloadUrl)
{
    Q_UNUSED(downloadUrl);
    co_return false;
}

QCoro::Task<std::optional<QByteArray>> ImageStorageService::downloadImage(const QString &downloadUrl)
{
    Q_UNUSED(downloadUrl);
    co_return std::nullopt;
}
