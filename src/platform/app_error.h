#pragma once

#include <QString>
#include <stdexcept>

// The one exception type of the application: carries a readable message.
class AppError : public std::runtime_error {
public:
    explicit AppError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

    // Readable text of any exception.
    static QString textOf(const std::exception &e)
    {
        if (auto *a = dynamic_cast<const AppError *>(&e))
            return a->message();
        return QString::fromUtf8(e.what());
    }

private:
    QString m_message;
};
