#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// Images of the signed-in user in cloud file storage: users/<uid>/<folder>/<name>.jpg.
// One process-wide instance; the sync service uploads, downloads and deletes through it.
class ImageStorageService {
public:
    static ImageStorageService &instance();

    // The download URL of the uploaded image, or nothing (not signed in, or the upload failed;
    // both logged).
    QCoro::Task<std::optional<QString>> uploadImage(const QString &name, const QString &folder,
                                                    const QByteArray &bytes);
    // Deletes the file behind a download URL. Always completes normally; failures are logged.
    QCoro::Task<> deleteImage(const QString &downloadUrl);
    // Like deleteImage, but tells whether the file is gone (deleted now or already missing);
    // false for any other failure, so the caller can keep the URL for a later try.
    QCoro::Task<bool> deleteImageReportingResult(const QString &downloadUrl);
    // The bytes behind a download URL of the user's own images, or nothing (logged).
    QCoro::Task<std::optional<QByteArray>> downloadImage(const QString &downloadUrl);

private:
    ImageStorageService() = default;
};
