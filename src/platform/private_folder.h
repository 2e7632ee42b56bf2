#pragma once

#include <QByteArray>
#include <QString>

// Folders and files of this user's own in a place other users share, such as the system's
// temporary folder, where anyone may make a folder or plant a link at a name the app uses.
class PrivateFolder {
public:
    // "<shared>/<name>" when it is this user's alone: made here 0700, or found as a real folder
    // (not a link) of this user with mode 0700. Empty when anyone else could have made it or can
    // enter it: such a folder is never used, nor changed.
    static QString claim(const QString &shared, const QString &name);
    // A new folder "<shared>/<stem>-XXXXXX" with a random name, 0700; empty on failure.
    static QString makeFresh(const QString &shared, const QString &stem);
    // claim(), else a random folder made once per process for that shared place.
    static QString claimOrFresh(const QString &shared, const QString &name);

    // Writes the bytes as the file at path, replacing an older file there: into a new file of a
    // random name in the same folder, renamed over the path. A link at the path is replaced,
    // never written through, and a reader never sees half a file. Throws AppError.
    static void write(const QString &path, const QByteArray &bytes);
};
