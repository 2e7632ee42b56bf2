#pragma once

#include "await_task.h"
#include "seed_bills.h"
#include "stall_meter.h"
#include "two_devices.h"

#include <functional>
#include <memory>

// Device B holding the shop's years of bills: B typed the history and pushed it, its sync then
// pulled once, and devcloud's answers are timed from then on. `ready` runs once, after that.
inline TwoDevices &historyShop(const std::function<void(TwoDevices &)> &ready = {})
{
    static std::unique_ptr<TwoDevices> devices;
    if (!devices) {
        devices = std::make_unique<TwoDevices>();
        benchEnd().push_back([] { devices.reset(); });
        devices->use(TwoDevices::B);
        seedInvoices(historyBills());
        awaitTask(SyncService::instance().pushAllDirtyNow());
        awaitTask(SyncService::instance().fetchAllNow());
        watchTheCloud(devices->cloud());
        if (ready)
            ready(*devices);
    }
    return *devices;
}
