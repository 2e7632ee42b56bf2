#pragma once

#include <QString>

// The identity of this installation for the signed-in OS user, stamped on every cloud write
// as lastUpdatedBy.
class DeviceUtils {
public:
    // "windows_" followed by a random id made on first use and kept in the user's preferences:
    // two users of one computer (each with preferences of their own) are two devices, and the
    // id stays the same across runs. Never fails: when the preferences cannot keep it, a
    // time-based id stands in.
    static QString getUniqueId();

    // Preference key of the kept id.
    static QString idKey();
};
