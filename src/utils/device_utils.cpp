/*
 * Hands out the device id, looking it up in the preferences on each call and creating it there
 * when missing.
 */
#include "utils/device_utils.h"

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/uuid.h"

namespace {
// Kept by earlier versions when the machine id could not be read: already random per user.
const QString kEarlierKey = QStringLiteral("device_fallback_id_v1");
} // namespace

QString DeviceUtils::idKey()
{
    return QStringLiteral("device_id_v1");
}

QString DeviceUtils::getUniqueId()
{
    try {
        Preferences &prefs = Preferences::instance();
        QString id = prefs.stringOr(idKey());
        if (id.isEmpty()) {
            // An id found under the earlier key is copied to the current one, so the installation
            // keeps its identity.
            id = prefs.stringOr(kEarlierKey);
            if (id.isEmpty())
                id = Uuid::v4();
            prefs.setString(idKey(), id);
        }
        return QStringLiteral("windows_") + id;
    } catch (...) {
        // The id returned here is not stored, so it changes with the clock between calls.
        Log::error(QStringLiteral("Error getting unique device ID"), Log::currentExceptionText());
        return QStringLiteral("unknown_device_") + QString::number(Clock::nowMs());
    }
}
