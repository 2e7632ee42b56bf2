#pragma once

#include <QString>
#include <functional>

// Opens files with the system's default application for their type.
namespace FileOpener {
// False when the system reports that nothing could open the file.
bool open(const QString &path);
// Tests: replaces the system opener; an empty function restores it.
void setHandler(std::function<bool(const QString &path)> handler);
} // namespace FileOpener
