#include "test_env.h"

#include "platform/account_scope.h"
#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/preferences.h"

#include <QDir>
#include <QStandardPaths>

TestEnv::TestEnv()
{
    QStandardPaths::setTestModeEnabled(true);
    AppPaths::setTestRoot(m_dir.path());
    Preferences::useInMemory();
    AccountScope::setUid(QString());
    Clock::reset();
}

TestEnv::~TestEnv()
{
    AccountScope::setUid(QString());
    Clock::reset();
    AppPaths::setTestRoot(QString());
}

QString TestEnv::fixture(const QString &relative)
{
    return QDir(QStringLiteral(TAMRIVO_FIXTURES_DIR)).filePath(relative);
}
