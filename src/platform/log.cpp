#include "platform/log.h"

#include "platform/app_error.h"

#include <QDebug>

namespace Log {
void line(const QString &text) { qDebug().noquote() << text; }

void error(const QString &what, const QString &err) { line(what + QStringLiteral(": ") + err); }

void error(const QString &what, const std::exception &e) { error(what, AppError::textOf(e)); }

QString currentExceptionText()
{
    try {
        throw;
    } catch (const std::exception &e) {
        return AppError::textOf(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
} // namespace Log
