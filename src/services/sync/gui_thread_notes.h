#pragma once

#include <QList>

#include <functional>

// Notices, flags and preferences belong to the GUI thread. A pull's slice stores in the
// storage worker, so what its merges would tell or mark there is kept and run on the GUI
// thread once the slice has ended, in the order it came.
namespace GuiThreadNotes {

using Note = std::function<void()>;

// On a thread that collects (Collect), keeps note and answers true: the caller leaves the rest
// to it. Elsewhere answers false, and the caller goes on itself.
bool kept(Note note);

// While it lives, what kept() is handed on this thread is gathered; its end hands it to `into`.
class Collect {
public:
    explicit Collect(QList<Note> &into);
    ~Collect();
    Collect(const Collect &) = delete;
    Collect &operator=(const Collect &) = delete;

private:
    QList<Note> &m_into;
    QList<Note> m_kept;
    QList<Note> *m_outer;
};

// Runs the notes in order on the calling (GUI) thread.
void run(QList<Note> notes);

} // namespace GuiThreadNotes
