/*
 * Plays several machines of one account in a single process by swapping process-wide state. The
 * constructor installs a preferences object with one store per device, a fake wifi connection and
 * the cloud sign-in, then makes A current through use(). A switch first stops sync and drops the
 * database connection, and only then points AppPaths and the preferences at the next device, so
 * the old device's work ends against its own folder and store.
 */
#include "two_devices.h"

#include "await_task.h"
#include "cloud/firestore_client.h"
#include "platform/app_paths.h"
#include "platform/connectivity.h"
#include "platform/preferences.h"
#include "services/storage/database_helper.h"
#include "services/sync/sync_service.h"
#include "utils/device_utils.h"

#include <QDir>
#include <array>

// The process-wide preferences while the fixture lives: every call goes to the current
// device's store.
class DevicePreferences : public Preferences {
public:
    // Indexed by TwoDevices::Device (A = 0, B = 1, C = 2), so a further device in that enum needs
    // a larger array here.
    std::array<MemoryPreferences, 3> stores;
    int current = 0;

    std::optional<bool> getBool(const QString &key) const override { return stores[current].getBool(key); }
    std::optional<QString> getString(const QString &key) const override { return stores[current].getString(key); }
    std::optional<QStringList> getStringList(const QString &key) const override
    {
        return stores[current].getStringList(key);
    }
    void setBool(const QString &key, bool value) override { stores[current].setBool(key, value); }
    void setString(const QString &key, const QString &value) override { stores[current].setString(key, value); }
    void setStringList(const QString &key, const QStringList &value) override
    {
        stores[current].setStringList(key, value);
    }
    void remove(const QString &key) override { stores[current].remove(key); }
    bool contains(const QString &key) const override { return stores[current].contains(key); }
};

TwoDevices::TwoDevices(const QString &email, bool sameMachine)
{
    auto prefs = std::make_unique<DevicePreferences>();
    // Taken before the move, which leaves prefs empty; Preferences owns the object from the next
    // line on.
    m_prefs = prefs.get();
    Preferences::setInstance(std::move(prefs));
    FakeConnectivity::install({QStringLiteral("wifi")});
    // Each device's user keeps its own id; a second folder of the same user keeps A's.
    m_prefs->stores[A].setString(DeviceUtils::idKey(), QStringLiteral("device-a"));
    m_prefs->stores[B].setString(DeviceUtils::idKey(), sameMachine ? QStringLiteral("device-a")
                                                                  : QStringLiteral("device-b"));
    m_prefs->stores[C].setString(DeviceUtils::idKey(), QStringLiteral("device-c"));

    FirebaseAuth::instance().installAccountScope();
    m_uid = m_cloud.signIn(email).uid;
    use(A);
}

TwoDevices::~TwoDevices()
{
    // Sync and the database go first, while the current device's preferences are still installed;
    // useInMemory() then replaces them for whatever test runs next.
    SyncService::instance().stopRemoteListeners();
    SyncService::instance().resetForTesting();
    DatabaseHelper::reset();
    Preferences::useInMemory();
}

namespace {
QString folderOf(TwoDevices::Device device)
{
    // The enum value picks the letter: B is 1, so "abc"[1] gives "device-b".
    return QStringLiteral("device-") + QLatin1Char("abc"[device]);
}
} // namespace

// Built from the device's folder name, not from its preferences: with sameMachine, B's stored id
// is A's, so compare B's writes with deviceId(A).
QString TwoDevices::deviceId(Device device) { return QStringLiteral("windows_") + folderOf(device); }

QString TwoDevices::root(Device device) const { return QDir(m_env.root()).filePath(folderOf(device)); }

void TwoDevices::use(Device device)
{
    SyncService &sync = SyncService::instance();
    sync.stopRemoteListeners();
    sync.resetForTesting();
    DatabaseHelper::reset();
    m_current = device;
    QDir().mkpath(root(device));
    AppPaths::setTestRoot(root(device));
    m_prefs->current = device;
}

std::optional<QVariantMap> TwoDevices::cloudDocument(const QString &relativePath)
{
    return awaitTask(FirestoreClient::getDocument(QStringLiteral("users/") + m_uid + QLatin1Char('/') + relativePath));
}
