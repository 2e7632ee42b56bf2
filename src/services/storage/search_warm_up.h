#pragma once

#include <QString>

// The bill search index and the indexes of its sums read ahead in worker threads, each on a
// read-only connection of its own, as soon as an account's database opens: the first search
// after a start then finds their pages in the system's cache instead of reading them from the
// disk one by one while the user waits. The GUI thread never waits for them, but for stop().
namespace SearchWarmUp {
void start(const QString &databasePath);
// Asks a read still running to end and waits until it has (the file is let go of whole).
void stop();
} // namespace SearchWarmUp
