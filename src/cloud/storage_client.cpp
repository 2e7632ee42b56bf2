#include "cloud/storage_client.h"

#include "utils/app_error.h"

// Filled in with the full client; declared now so the sync code can be written against it.
namespace StorageClient {

QCoro::Task<QString> upload(const QString &objectPath, const QByteArray &bytes, const QByteArray &contentType)
{
    Q_UNUSED(objectPath);
    Q_UNUSED(bytes);
    Q_UNUSED(contentType);
    throw AppError(QStringLiteral("Storage: upload is not available yet"));
    co_return QString();
}

QCoro::Task<QByteArray> download(const QUrl &downloadUrl, qint64 maxBytes)
{
    Q_UNUSED(downloadUrl);
    Q_UNUSED(maxBytes);
    throw AppError(QStringLiteral("Storage: download is not available yet"));
    co_return QByteArray();
}

QCoro::Task<DeleteResult> deleteByUrl(const QUrl &downloadUrl)
{
    Q_UNUSED(downloadUrl);
    throw AppError(QStringLiteral("Storage: delete is not available yet"));
    co_return DeleteResult::NotFound;
}

QString objectPathFromUrl(const QUrl &downloadUrl)
{
    Q_UNUSED(downloadUrl);
    return {};
}

} // namespace StorageClient
