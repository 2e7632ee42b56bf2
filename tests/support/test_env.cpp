#include "test_env.h"

#include "platform/account_scope.h"
#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/connectivity.h"
#include "platform/preferences.h"
#include "platform/pauses.h"
#include "services/sync/sync_service.h"

#include <QDir>
#include <QStandardPaths>

TestEnv::TestEnv()
{
    QStandardPaths::setTestModeEnabled(true);
    AppPaths::setTestRoot(m_dir.path());
    Preferences::useInMemory();
    AccountScope::setUid(QString());
    Clock::reset();
    // Offline unless a test says otherwise, so writes never start a sync on their own.
    FakeConnectivity::install({Connectivity::None});
    SyncService::instance().resetForTesting();
    // Self-closing popups and delayed prompts come and go in a blink.
    Pauses::setScale(0.05);
}

TestEnv::~TestEnv()
{
    AccountScope::setUid(QString());
    Clock::reset();
    AppPaths::setTestRoot(QString());
    Pauses::setScale(1.0);
}

QString TestEnv::fixture(const QString &relative)
{
    return QDir(QStringLiteral(TAMRIVO_FIXTURES_DIR)).filePath(relative);
}
