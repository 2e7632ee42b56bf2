#include "platform/preferences.h"

#include "platform/app_paths.h"

#include <QDir>
#include <QLockFile>
#include <QSettings>

namespace {
std::unique_ptr<Preferences> &preferencesSlot()
{
    static std::unique_ptr<Preferences> s;
    return s;
}

// Typed values are tagged so a bool and a text under one key never get confused.
const QString kBoolTag = QStringLiteral("b:");
const QString kStringTag = QStringLiteral("s:");

// Every write takes the file's lock. A run killed just as it made the lock file leaves it
// empty, without the process id that shows the holder gone, and each write of the next run
// would then wait out the lock's stale time (half a minute) with the window frozen. An
// empty lock no process holds is cleared at start; a lock naming its holder is left to the
// lock's own check.
void clearEmptyLock(const QString &settingsPath)
{
    QLockFile lock(settingsPath + QStringLiteral(".lock"));
    qint64 pid = 0;
    QString host;
    QString app;
    if (QFileInfo::exists(lock.fileName()) && !lock.getLockInfo(&pid, &host, &app))
        lock.removeStaleLockFile(); // refused while a running process holds the file
}
} // namespace

Preferences &Preferences::instance()
{
    auto &s = preferencesSlot();
    if (!s)
        s = std::make_unique<SettingsPreferences>();
    return *s;
}

void Preferences::setInstance(std::unique_ptr<Preferences> prefs)
{
    preferencesSlot() = std::move(prefs);
}

Preferences &Preferences::useInMemory()
{
    setInstance(std::make_unique<MemoryPreferences>());
    return *preferencesSlot();
}

struct SettingsPreferences::Impl {
    std::unique_ptr<QSettings> settings;
};

SettingsPreferences::SettingsPreferences(const QString &filePath) : d(std::make_unique<Impl>())
{
    QString path = filePath;
    if (path.isEmpty())
        path = QDir(AppPaths::config()).filePath(QStringLiteral("preferences.ini"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    clearEmptyLock(path);
    d->settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
}

SettingsPreferences::~SettingsPreferences()
{
    d->settings->sync();
}

QString SettingsPreferences::filePath() const { return d->settings->fileName(); }

std::optional<bool> SettingsPreferences::getBool(const QString &key) const
{
    const QVariant v = d->settings->value(key);
    if (!v.isValid())
        return std::nullopt;
    const QString s = v.toString();
    if (!s.startsWith(kBoolTag))
        return std::nullopt;
    return s.mid(kBoolTag.size()) == QLatin1String("1");
}

std::optional<QString> SettingsPreferences::getString(const QString &key) const
{
    const QVariant v = d->settings->value(key);
    if (!v.isValid() || v.typeId() == QMetaType::QStringList)
        return std::nullopt;
    const QString s = v.toString();
    if (!s.startsWith(kStringTag))
        return std::nullopt;
    return s.mid(kStringTag.size());
}

std::optional<QStringList> SettingsPreferences::getStringList(const QString &key) const
{
    const QString listKey = key + QStringLiteral("__list");
    // Stored as a count plus entries so empty lists and commas survive.
    if (!d->settings->contains(listKey + QStringLiteral("/size")))
        return std::nullopt;
    d->settings->beginGroup(listKey);
    const int n = d->settings->value(QStringLiteral("size"), 0).toInt();
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << d->settings->value(QString::number(i)).toString();
    d->settings->endGroup();
    return out;
}

void SettingsPreferences::setBool(const QString &key, bool value)
{
    d->settings->setValue(key, kBoolTag + (value ? QStringLiteral("1") : QStringLiteral("0")));
    d->settings->sync();
}

void SettingsPreferences::setString(const QString &key, const QString &value)
{
    d->settings->setValue(key, kStringTag + value);
    d->settings->sync();
}

void SettingsPreferences::setStringList(const QString &key, const QStringList &value)
{
    const QString listKey = key + QStringLiteral("__list");
    d->settings->remove(listKey);
    d->settings->beginGroup(listKey);
    d->settings->setValue(QStringLiteral("size"), value.size());
    for (int i = 0; i < value.size(); ++i)
        d->settings->setValue(QString::number(i), value.at(i));
    d->settings->endGroup();
    d->settings->sync();
}

void SettingsPreferences::remove(const QString &key)
{
    d->settings->remove(key);
    d->settings->remove(key + QStringLiteral("__list"));
    d->settings->sync();
}

bool SettingsPreferences::contains(const QString &key) const
{
    return d->settings->contains(key) || d->settings->contains(key + QStringLiteral("__list/size"));
}

std::optional<bool> MemoryPreferences::getBool(const QString &key) const
{
    auto it = m_bools.constFind(key);
    if (it == m_bools.cend())
        return std::nullopt;
    return *it;
}

std::optional<QString> MemoryPreferences::getString(const QString &key) const
{
    auto it = m_strings.constFind(key);
    if (it == m_strings.cend())
        return std::nullopt;
    return *it;
}

std::optional<QStringList> MemoryPreferences::getStringList(const QString &key) const
{
    auto it = m_lists.constFind(key);
    if (it == m_lists.cend())
        return std::nullopt;
    return *it;
}

void MemoryPreferences::setBool(const QString &key, bool value)
{
    remove(key);
    m_bools.insert(key, value);
}

void MemoryPreferences::setString(const QString &key, const QString &value)
{
    remove(key);
    m_strings.insert(key, value);
}

void MemoryPreferences::setStringList(const QString &key, const QStringList &value)
{
    remove(key);
    m_lists.insert(key, value);
}

void MemoryPreferences::remove(const QString &key)
{
    m_bools.remove(key);
    m_strings.remove(key);
    m_lists.remove(key);
}

bool MemoryPreferences::contains(const QString &key) const
{
    return m_bools.contains(key) || m_strings.contains(key) || m_lists.contains(key);
}
