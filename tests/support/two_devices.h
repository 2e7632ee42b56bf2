#pragma once

#include "cloud_fixture.h"
#include "test_env.h"

#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

class DevicePreferences;

// Two machines with the app installed, both signed in to the same devcloud account, in one
// test process. Each device has its own folders (AppPaths test root: its account folder,
// database and documents folder with the local images), its own preferences (dirty flags,
// pending deletes, its device id), so each stamps and recognises its own writes.
//
// One device is current at a time; A is current after construction. use() switches: the
// database connection is reset (the next access opens the device's database), SyncService is
// put back to its first state (queue, listeners, stand-ins, flags' write counters) and the
// device's preferences (with its device id) take effect. State holders made before a switch keep
// what they loaded: make new ones after use().
//
// Connectivity reports "wifi", so syncNow runs. Typical use:
//     TwoDevices devices;
//     ... write on A through DatabaseHelper or a state holder ...
//     awaitTask(SyncService::instance().syncNow());
//     devices.use(TwoDevices::B);
//     awaitTask(SyncService::instance().syncNow());
//     ... check B's database ...
class TwoDevices {
public:
    // C, a third machine of the same account, for work that needs one (a device long offline).
    enum Device { A = 0, B = 1, C = 2 };

    // With sameMachine, B is a second app folder of A's user (a reinstall that kept the
    // preferences): both have A's device id.
    explicit TwoDevices(const QString &email = QStringLiteral("asha@example.com"), bool sameMachine = false);
    ~TwoDevices();

    void use(Device device);
    Device current() const { return m_current; }

    // The shared account.
    QString uid() const { return m_uid; }
    // "windows_device-a", "windows_device-b", "windows_device-c": what each device writes as lastUpdatedBy (the
    // ids the fixture puts in each device's preferences).
    static QString deviceId(Device device);
    // The device's folder root (application support, documents, ... below it).
    QString root(Device device) const;

    DevCloud &cloud() { return m_cloud.cloud(); }
    CloudFixture &cloudFixture() { return m_cloud; }

    // Fields of the cloud document users/<uid>/<relativePath> ("invoices/<remoteId>",
    // "profile/shop"), or nothing when it does not exist. Server timestamps read as QDateTime.
    std::optional<QVariantMap> cloudDocument(const QString &relativePath);

private:
    TestEnv m_env;
    CloudFixture m_cloud;
    DevicePreferences *m_prefs = nullptr; // owned by Preferences while the fixture lives
    QString m_uid;
    Device m_current = A;
};
