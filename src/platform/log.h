#pragma once

#include <QString>
#include <exception>

// Plain debug logging, no levels and no file: "<what failed>: <error>".
namespace Log {
void line(const QString &text);
void error(const QString &what, const QString &error);
void error(const QString &what, const std::exception &e);
// Text of the exception currently being handled (inside a catch block).
QString currentExceptionText();
} // namespace Log
