#pragma once

#include <QString>
#include <functional>

// The identity of this machine, stamped on every cloud write as lastUpdatedBy.
class DeviceUtils {
public:
    // "windows_" followed by the machine id. Never fails: when the machine id is empty or
    // unreadable, a random id made once and kept in the preferences stands in for it, so
    // the identity never collapses to a value shared with other machines or changing per call.
    static QString getUniqueId();

    // The device-information source: returns the platform's machine id, throws when it
    // cannot be read. Replacing it forgets the cached id (tests).
    static void setMachineIdSource(std::function<QString()> source);
    static void resetForTests();

    // Preference key of the stand-in id.
    static QString fallbackIdKey();
};
