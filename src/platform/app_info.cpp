/*
 * Answers the application's version, build and package id. A pair set by tests wins for version
 * and build; otherwise the version set on QCoreApplication comes before the one defined at build
 * time.
 */
#include "platform/app_info.h"

#include <QCoreApplication>
#include <optional>

#ifndef TAMRIVO_VERSION
#define TAMRIVO_VERSION "0.0.0"
#endif
#ifndef TAMRIVO_BUILD_NUMBER
#define TAMRIVO_BUILD_NUMBER "1"
#endif

namespace {
std::optional<std::pair<QString, QString>> &overrideSlot()
{
    static std::optional<std::pair<QString, QString>> o;
    return o;
}
} // namespace

namespace AppInfo {

QString versionName()
{
    if (overrideSlot())
        return overrideSlot()->first;
    const QString set = QCoreApplication::applicationVersion().trimmed();
    return set.isEmpty() ? QStringLiteral(TAMRIVO_VERSION) : set;
}

QString buildNumber()
{
    if (overrideSlot())
        return overrideSlot()->second;
    return QStringLiteral(TAMRIVO_BUILD_NUMBER);
}

QString packageName() { return QStringLiteral("com.tamrivo.app"); }

void setForTests(const QString &name, const QString &build)
{
    // Both texts must be empty to clear the override; with only one empty, the pair is stored and
    // that text is answered as empty.
    if (name.isEmpty() && build.isEmpty())
        overrideSlot().reset();
    else
        overrideSlot() = std::make_pair(name, build);
}

} // namespace AppInfo
