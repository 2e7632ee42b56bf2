#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

class QWidget;

// File choosers over the toolkit's file dialog, opened without blocking.
// Tests queue the next chosen file instead.
namespace FilePicker {
// Queues the path the next picker answers with; an empty path answers "cancelled".
void setNextFile(const QString &path);
void clearNextFiles();
int pendingFiles();

QCoro::Task<std::optional<QString>> openFile(QWidget *context, const QString &caption,
                                             const QString &filter = {});
QCoro::Task<std::optional<QString>> pickImage(QWidget *context,
                                              const QString &caption = QStringLiteral("Select image"));
QCoro::Task<std::optional<QString>> saveFile(QWidget *context, const QString &caption,
                                             const QString &suggestedPath, const QString &filter = {});
QCoro::Task<std::optional<QString>> pickDirectory(QWidget *context, const QString &caption);
} // namespace FilePicker
