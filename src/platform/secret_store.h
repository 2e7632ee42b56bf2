#pragma once

#include "platform/app_error.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <memory>
#include <optional>

// The keychain failed because no keyring service answers (as opposed to refusing one secret).
class NoKeyringService : public AppError {
public:
    using AppError::AppError;
};

// Secrets (the cloud refresh token and the signed-in user) live in the system keychain. Where
// no keychain answers (a desktop without a keyring service), they are kept in one file of the
// config folder that only the user may read (FallbackSecretStore); never in preferences.
// Tests use the in-memory store: no keychain daemon runs there.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The stored secret, or nothing when absent or unreadable.
    virtual QCoro::Task<std::optional<QString>> read(const QString &key) = 0;
    // Throws AppError when the secret could not be stored.
    virtual QCoro::Task<> write(const QString &key, const QString &value) = 0;
    virtual QCoro::Task<> remove(const QString &key) = 0;

    static SecretStore &instance(); // the keychain with its file fallback unless replaced
    static void setInstance(std::unique_ptr<SecretStore> store);
    static SecretStore &useInMemory();
};

// The system keychain. Unlike the interface's read and remove, these throw AppError when the
// keychain itself fails (as opposed to holding no such secret), so the fallback can tell.
class KeychainSecretStore : public SecretStore {
public:
    explicit KeychainSecretStore(const QString &service = QStringLiteral("Tamrivo"));
    QCoro::Task<std::optional<QString>> read(const QString &key) override;
    QCoro::Task<> write(const QString &key, const QString &value) override;
    QCoro::Task<> remove(const QString &key) override;

private:
    QString m_service;
};

// The keychain first; when it refuses, a JSON file (mode 0600) in the config folder. A secret
// the keychain takes is removed from the file, and the file goes once it holds nothing.
class FallbackSecretStore : public SecretStore {
public:
    FallbackSecretStore(std::unique_ptr<SecretStore> keychain, const QString &filePath);
    QCoro::Task<std::optional<QString>> read(const QString &key) override;
    QCoro::Task<> write(const QString &key, const QString &value) override;
    QCoro::Task<> remove(const QString &key) override;

    // <config folder>/signin_secrets.json
    static QString defaultFilePath();
    // Replaces the process-wide store with this fallback over the given keychain (tests give a double).
    static FallbackSecretStore &install(std::unique_ptr<SecretStore> keychain, const QString &filePath = {});

private:
    QHash<QString, QString> readFile() const;
    void writeFile(const QHash<QString, QString> &values) const;
    void noteKeychainUnavailable(const std::exception &why);

    std::unique_ptr<SecretStore> m_keychain;
    QString m_path;
    bool m_toldUnavailable = false;
};

class MemorySecretStore : public SecretStore {
public:
    // A keychain that refuses everything, as one without a keyring service does.
    bool refuses = false;
    QCoro::Task<std::optional<QString>> read(const QString &key) override;
    QCoro::Task<> write(const QString &key, const QString &value) override;
    QCoro::Task<> remove(const QString &key) override;
    // For tests: what is stored right now.
    const QHash<QString, QString> &contents() const { return m_values; }

private:
    QHash<QString, QString> m_values;
};
