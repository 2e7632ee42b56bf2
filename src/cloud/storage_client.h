#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include "platform/app_error.h"

// Cloud Storage for Firebase over REST (v0) for the signed-in user.
// Every call throws AppError on a network failure or an error answer, except where noted.
// The user's token only ever goes to the configured storage host and bucket, and only for
// objects under the user's own "users/<uid>/"; other URLs are refused (logged) unsent.
namespace StorageClient {
// Uploads the bytes to the object path ("users/<uid>/items/x.jpg") with the content type and
// returns the object's download URL.
QCoro::Task<QString> upload(const QString &objectPath, const QByteArray &bytes, const QByteArray &contentType);

// Thrown by download when the object is not there (deleted meanwhile).
class ObjectNotFound : public AppError {
public:
    using AppError::AppError;
};

// The bytes behind a download URL. Refuses (throws) a URL outside the configured storage host,
// bucket and the signed-in user's own "users/<uid>/" prefix, and an answer over maxBytes (the
// transfer is stopped as soon as it is over). A missing object throws ObjectNotFound.
QCoro::Task<QByteArray> download(const QUrl &downloadUrl, qint64 maxBytes = 10 * 1024 * 1024);

enum class DeleteResult { Deleted, NotFound };
// Deletes the object a download URL names; NotFound when it was already gone. The same URL
// check as download (a refused URL throws).
QCoro::Task<DeleteResult> deleteByUrl(const QUrl &downloadUrl);

// The object path a download URL of the configured bucket names, empty when it names none.
QString objectPathFromUrl(const QUrl &downloadUrl);
// "<storage host>/v0/b/<bucket>/o/<encoded path>?alt=media&token=<token>"
QUrl downloadUrl(const QString &objectPath, const QString &token);
} // namespace StorageClient
