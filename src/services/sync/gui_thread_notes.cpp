/*
 * A thread-local pointer names the list kept() fills; each Collect sets it and puts the former one
 * back, so collectors nest when they end in reverse order.
 */
#include "services/sync/gui_thread_notes.h"

#include <utility>

namespace GuiThreadNotes {

namespace {
thread_local QList<Note> *t_collecting = nullptr;
} // namespace

bool kept(Note note)
{
    if (!t_collecting)
        return false;
    t_collecting->append(std::move(note));
    return true;
}

Collect::Collect(QList<Note> &into) : m_into(into), m_outer(std::exchange(t_collecting, &m_kept)) {}

Collect::~Collect()
{
    t_collecting = m_outer;
    m_into.append(std::move(m_kept));
}

void run(QList<Note> notes)
{
    for (const Note &note : notes)
        note();
}

} // namespace GuiThreadNotes
