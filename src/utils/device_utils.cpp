#include "utils/device_utils.h"

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/uuid.h"

#include <QSysInfo>
#include <optional>

namespace {
struct DeviceInfo {
    std::function<QString()> source;
    std::optional<QString> machineId; // read once per run
};

DeviceInfo &deviceInfo()
{
    static DeviceInfo d;
    return d;
}

QString systemMachineId()
{
    // Linux: /etc/machine-id; Windows: the MachineGuid the system keeps in its registry.
    return QString::fromLatin1(QSysInfo::machineUniqueId());
}

QString storedFallbackId()
{
    auto &prefs = Preferences::instance();
    QString id = prefs.stringOr(DeviceUtils::fallbackIdKey());
    if (id.isEmpty()) {
        id = Uuid::v4();
        prefs.setString(DeviceUtils::fallbackIdKey(), id);
    }
    return id;
}
} // namespace

QString DeviceUtils::fallbackIdKey()
{
    return QStringLiteral("device_fallback_id_v1");
}

QString DeviceUtils::getUniqueId()
{
    auto &d = deviceInfo();
    if (!d.machineId) {
        try {
            d.machineId = d.source ? d.source() : systemMachineId();
        } catch (...) {
            Log::error(QStringLiteral("Error getting unique device ID"), Log::currentExceptionText());
            d.machineId = QString();
        }
    }
    if (!d.machineId->isEmpty())
        return QStringLiteral("windows_") + *d.machineId;
    try {
        return QStringLiteral("windows_") + storedFallbackId();
    } catch (...) {
        Log::error(QStringLiteral("Error getting unique device ID"), Log::currentExceptionText());
        return QStringLiteral("unknown_device_") + QString::number(Clock::nowMs());
    }
}

void DeviceUtils::setMachineIdSource(std::function<QString()> source)
{
    deviceInfo().source = std::move(source);
    deviceInfo().machineId.reset();
}

void DeviceUtils::resetForTests()
{
    setMachineIdSource(nullptr);
}
