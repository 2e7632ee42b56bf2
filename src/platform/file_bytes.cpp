/*
 * Reads a whole file into memory in one call, turning a failed open into an AppError.
 */
#include "platform/file_bytes.h"

#include "platform/app_error.h"

#include <QFile>

QByteArray FileBytes::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    return file.readAll();
}
