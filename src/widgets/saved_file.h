#pragma once

#include <QString>

class QWidget;

// What the user is told about a file written for them: where it lies, and when the system
// could not open it. A failed open never reads as a failed save.
namespace SavedFile {

// The folder holding `path`, as the user reads it.
QString folderOf(const QString &path);
// "<what> saved to <folder>: <file name>", on green; with "Open" when `offerOpen`. A file in
// the temporary folder is said to be only there, with "Save as…" to keep it elsewhere.
void announce(QWidget *context, const QString &what, const QString &path, bool offerOpen);
// Opens the file with the system's application; when nothing opens it, says so on red
// ("No application could open <file name>; it is in <folder>") and answers false.
bool open(QWidget *context, const QString &path);

} // namespace SavedFile
