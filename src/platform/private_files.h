#pragma once

#include <QString>
#include <functional>

// Everything the app keeps on disk (the shop's records, preferences with the user's e-mail, the
// local cloud's store and key) is its user's alone: folders 0700, files 0600.
namespace PrivateFiles {
// From now on every file and folder this process makes is private (on POSIX, umask 077).
void restrictNewFiles();
// Runs launch with the user's own file mask: a program it starts (a browser, a PDF viewer)
// may outlive the app and should keep the user's usual modes.
bool withUsualMask(const std::function<bool()> &launch);
// Narrows what earlier runs left readable: the application-data and config folders and
// everything under them (their organisation folders too, which hold nothing else).
void narrowAppFolders();
// Narrows one folder tree: folders 0700, files 0600.
void narrowTree(const QString &folder);
} // namespace PrivateFiles
