#pragma once

#include <QString>
#include <functional>

// Named moments inside saves at which the crash tests stop the process (a kill between two
// writes that must survive together). Nothing happens unless a handler is installed.
namespace CrashPoints {
inline std::function<void(const QString &name)> &handler()
{
    static std::function<void(const QString &name)> h;
    return h;
}

inline void reach(const QString &name)
{
    if (const auto &h = handler())
        h(name);
}

// Installs the handler every reached point is given to; nullptr removes it.
inline void setHandler(std::function<void(const QString &name)> h) { handler() = std::move(h); }
} // namespace CrashPoints
