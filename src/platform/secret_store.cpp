#include "platform/secret_store.h"

#include "platform/log.h"
#include "platform/app_error.h"

#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>

namespace {
std::unique_ptr<SecretStore> &slot()
{
    static std::unique_ptr<SecretStore> s;
    return s;
}
} // namespace

SecretStore &SecretStore::instance()
{
    auto &s = slot();
    if (!s)
        s = std::make_unique<KeychainSecretStore>();
    return *s;
}

void SecretStore::setInstance(std::unique_ptr<SecretStore> store)
{
    slot() = std::move(store);
}

SecretStore &SecretStore::useInMemory()
{
    setInstance(std::make_unique<MemorySecretStore>());
    return *slot();
}

KeychainSecretStore::KeychainSecretStore(const QString &service) : m_service(service) {}

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(const QString &key)
{
    std::unique_ptr<QKeychain::ReadPasswordJob, void (*)(QObject *)> job(
        new QKeychain::ReadPasswordJob(m_service), [](QObject *o) { o->deleteLater(); });
    job->setAutoDelete(false);
    job->setKey(key);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError) {
        Log::error(QStringLiteral("Keychain read error"), job->errorString());
        co_return std::nullopt;
    }
    co_return job->textData();
}

QCoro::Task<> KeychainSecretStore::write(const QString &key, const QString &value)
{
    std::unique_ptr<QKeychain::WritePasswordJob, void (*)(QObject *)> job(
        new QKeychain::WritePasswordJob(m_service), [](QObject *o) { o->deleteLater(); });
    job->setAutoDelete(false);
    job->setKey(key);
    job->setTextData(value);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    if (job->error() != QKeychain::NoError)
        throw AppError(QStringLiteral("The system keychain refused the secret: ") + job->errorString());
}

QCoro::Task<> KeychainSecretStore::remove(const QString &key)
{
    std::unique_ptr<QKeychain::DeletePasswordJob, void (*)(QObject *)> job(
        new QKeychain::DeletePasswordJob(m_service), [](QObject *o) { o->deleteLater(); });
    job->setAutoDelete(false);
    job->setKey(key);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        Log::error(QStringLiteral("Keychain delete error"), job->errorString());
}

QCoro::Task<std::optional<QString>> MemorySecretStore::read(const QString &key)
{
    if (!m_values.contains(key))
        co_return std::nullopt;
    co_return m_values.value(key);
}

QCoro::Task<> MemorySecretStore::write(const QString &key, const QString &value)
{
    m_values.insert(key, value);
    co_return;
}

QCoro::Task<> MemorySecretStore::remove(const QString &key)
{
    m_values.remove(key);
    co_return;
}
