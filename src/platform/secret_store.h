#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <memory>
#include <optional>

// Secrets (the cloud refresh token) live in the system keychain, never in preferences or files.
// Tests use the in-memory store: no keychain daemon runs there.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The stored secret, or nothing when absent or unreadable.
    virtual QCoro::Task<std::optional<QString>> read(const QString &key) = 0;
    // Throws AppError when the secret could not be stored.
    virtual QCoro::Task<> write(const QString &key, const QString &value) = 0;
    virtual QCoro::Task<> remove(const QString &key) = 0;

    static SecretStore &instance(); // the system keychain unless replaced
    static void setInstance(std::unique_ptr<SecretStore> store);
    static SecretStore &useInMemory();
};

class KeychainSecretStore : public SecretStore {
public:
    explicit KeychainSecretStore(const QString &service = QStringLiteral("Tamrivo"));
    QCoro::Task<std::optional<QString>> read(const QString &key) override;
    QCoro::Task<> write(const QString &key, const QString &value) override;
    QCoro::Task<> remove(const QString &key) override;

private:
    QString m_service;
};

class MemorySecretStore : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(const QString &key) override;
    QCoro::Task<> write(const QString &key, const QString &value) override;
    QCoro::Task<> remove(const QString &key) override;
    // For tests: what is stored right now.
    const QHash<QString, QString> &contents() const { return m_values; }

private:
    QHash<QString, QString> m_values;
};
