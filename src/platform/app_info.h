#pragma once

#include <QString>

// The application's own version information, as its package states it.
namespace AppInfo {
QString versionName();   // "1.0.0"
QString buildNumber();   // "1"; may be empty
QString packageName();   // the application's id
// Tests: replaces the answers; empty texts restore the package's.
void setForTests(const QString &versionName, const QString &buildNumber);
} // namespace AppInfo
