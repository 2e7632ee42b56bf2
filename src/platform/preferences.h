#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// Key-value preferences store: bools, texts and lists of texts.
// One process-wide instance; tests install an in-memory one.
class Preferences {
public:
    virtual ~Preferences() = default;

    virtual std::optional<bool> getBool(const QString &key) const = 0;
    virtual std::optional<QString> getString(const QString &key) const = 0;
    virtual std::optional<QStringList> getStringList(const QString &key) const = 0;
    virtual void setBool(const QString &key, bool value) = 0;
    virtual void setString(const QString &key, const QString &value) = 0;
    virtual void setStringList(const QString &key, const QStringList &value) = 0;
    virtual void remove(const QString &key) = 0;
    virtual bool contains(const QString &key) const = 0;

    bool boolOr(const QString &key, bool fallback) const { return getBool(key).value_or(fallback); }
    QString stringOr(const QString &key, const QString &fallback = {}) const { return getString(key).value_or(fallback); }
    QStringList stringListOr(const QString &key) const { return getStringList(key).value_or(QStringList{}); }
    // Whole numbers (counters, times in milliseconds): kept as their decimal text; a value
    // that is absent or not a whole number reads as none.
    std::optional<qint64> getInt(const QString &key) const
    {
        const std::optional<QString> text = getString(key);
        bool ok = false;
        const qint64 value = text ? text->trimmed().toLongLong(&ok) : 0;
        return ok ? std::optional<qint64>(value) : std::nullopt;
    }
    qint64 intOr(const QString &key, qint64 fallback) const { return getInt(key).value_or(fallback); }
    void setInt(const QString &key, qint64 value) { setString(key, QString::number(value)); }

    // The process-wide store; a QSettings-backed one is created on first use.
    static Preferences &instance();
    // Replaces the process-wide store (tests, start-up). Takes ownership.
    static void setInstance(std::unique_ptr<Preferences> prefs);
    // Installs a fresh in-memory store and returns it.
    static Preferences &useInMemory();
};

// Stored in an INI file under the application's config folder.
class SettingsPreferences : public Preferences {
public:
    explicit SettingsPreferences(const QString &filePath = {});
    ~SettingsPreferences() override;
    std::optional<bool> getBool(const QString &key) const override;
    std::optional<QString> getString(const QString &key) const override;
    std::optional<QStringList> getStringList(const QString &key) const override;
    void setBool(const QString &key, bool value) override;
    void setString(const QString &key, const QString &value) override;
    void setStringList(const QString &key, const QStringList &value) override;
    void remove(const QString &key) override;
    bool contains(const QString &key) const override;
    QString filePath() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

class MemoryPreferences : public Preferences {
public:
    std::optional<bool> getBool(const QString &key) const override;
    std::optional<QString> getString(const QString &key) const override;
    std::optional<QStringList> getStringList(const QString &key) const override;
    void setBool(const QString &key, bool value) override;
    void setString(const QString &key, const QString &value) override;
    void setStringList(const QString &key, const QStringList &value) override;
    void remove(const QString &key) override;
    bool contains(const QString &key) const override;

private:
    QHash<QString, bool> m_bools;
    QHash<QString, QString> m_strings;
    QHash<QString, QStringList> m_lists;
};
