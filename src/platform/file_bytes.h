#pragma once

#include <QByteArray>
#include <QString>

namespace FileBytes {
// The whole file; throws AppError naming the file and the reason when it cannot be read.
QByteArray read(const QString &path);
} // namespace FileBytes
