/*
 * Keeps secrets in the system keychain, with a JSON file behind it for when the keychain fails.
 * The keychain store runs one QtKeychain job per operation and turns its errors into exceptions;
 * the fallback store catches these, logs the first and goes on with the file. The file is read
 * afresh for each operation that needs it, and a change rewrites it as a whole. A process-wide
 * slot holds the store in use, which can be swapped for one in memory.
 */
#include "platform/secret_store.h"

#include "platform/log.h"
#include "platform/app_error.h"

#include "platform/app_paths.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <qt6keychain/keychain.h>

namespace {
std::unique_ptr<SecretStore> &storeSlot()
{
    static std::unique_ptr<SecretStore> s;
    return s;
}
} // namespace

SecretStore &SecretStore::instance()
{
    auto &s = storeSlot();
    if (!s)
        s = std::make_unique<FallbackSecretStore>(std::make_unique<KeychainSecretStore>(),
                                                  FallbackSecretStore::defaultFilePath());
    return *s;
}

void SecretStore::setInstance(std::unique_ptr<SecretStore> store)
{
    // Destroys the store that was there, so references from an earlier instance() or install() end
    // here, and no operation on it may still be running.
    storeSlot() = std::move(store);
}

SecretStore &SecretStore::useInMemory()
{
    setInstance(std::make_unique<MemorySecretStore>());
    return *storeSlot();
}

KeychainSecretStore::KeychainSecretStore(const QString &service) : m_service(service) {}

namespace {
// With no keyring service QtKeychain answers "no backend" or, through libsecret, a bare
// "Unknown error" (OtherError).
[[noreturn]] void throwKeychainError(const QKeychain::Job &job, const QString &what)
{
    const QKeychain::Error code = job.error();
    // In FallbackSecretStore the type changes only the wording of the log line; it turns to the
    // file for both.
    if (code == QKeychain::NoBackendAvailable || code == QKeychain::NotImplemented || code == QKeychain::OtherError)
        throw NoKeyringService(what + QStringLiteral(": ") + job.errorString());
    throw AppError(what + QStringLiteral(": ") + job.errorString());
}
} // namespace

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(const QString &key)
{
    // The coroutine may resume from within the job's own finished signal, so the job is released
    // with deleteLater() and not deleted on the spot.
    std::unique_ptr<QKeychain::ReadPasswordJob, void (*)(QObject *)> job(
        new QKeychain::ReadPasswordJob(m_service), [](QObject *o) { o->deleteLater(); });
    // A QtKeychain job deletes itself after finishing by default. Here the pointer above owns it,
    // and its error and text are still read after the signal.
    job->setAutoDelete(false);
    job->setKey(key);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    // A missing entry is an answer, not a failure: the fallback then looks in its file without
    // noting the keychain as unavailable.
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throwKeychainError(*job, QStringLiteral("The system keychain could not be read"));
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
        throwKeychainError(*job, QStringLiteral("The system keychain refused the secret"));
}

QCoro::Task<> KeychainSecretStore::remove(const QString &key)
{
    std::unique_ptr<QKeychain::DeletePasswordJob, void (*)(QObject *)> job(
        new QKeychain::DeletePasswordJob(m_service), [](QObject *o) { o->deleteLater(); });
    job->setAutoDelete(false);
    job->setKey(key);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    // Deleting a secret that is not there counts as success, so remove() can be repeated.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throwKeychainError(*job, QStringLiteral("The system keychain could not delete the secret"));
}

QCoro::Task<std::optional<QString>> MemorySecretStore::read(const QString &key)
{
    if (refuses)
        throw NoKeyringService(QStringLiteral("The system keychain could not be read: no keyring service"));
    // Asked separately because value() gives an empty string for a missing key, which would look
    // like a stored empty secret.
    if (!m_values.contains(key))
        co_return std::nullopt;
    co_return m_values.value(key);
}

QCoro::Task<> MemorySecretStore::write(const QString &key, const QString &value)
{
    if (refuses)
        throw NoKeyringService(QStringLiteral("The system keychain refused the secret: no keyring service"));
    m_values.insert(key, value);
    co_return;
}

QCoro::Task<> MemorySecretStore::remove(const QString &key)
{
    // Unlike read() and write(), a refused remove() ends quietly and leaves the values as they
    // are.
    if (refuses)
        co_return;
    m_values.remove(key);
    co_return;
}

// ---- Fallback -------------------------------------------------------------------------------

FallbackSecretStore::FallbackSecretStore(std::unique_ptr<SecretStore> keychain, const QString &filePath)
    : m_keychain(std::move(keychain)), m_path(filePath)
{
}

QString FallbackSecretStore::defaultFilePath()
{
    return QDir(AppPaths::config()).filePath(QStringLiteral("signin_secrets.json"));
}

FallbackSecretStore &FallbackSecretStore::install(std::unique_ptr<SecretStore> keychain, const QString &filePath)
{
    auto store = std::make_unique<FallbackSecretStore>(std::move(keychain),
                                                       filePath.isEmpty() ? defaultFilePath() : filePath);
    // Taken before the move: the object stays where it is on the heap, so the reference holds
    // until the store is replaced.
    FallbackSecretStore &ref = *store;
    setInstance(std::move(store));
    return ref;
}

void FallbackSecretStore::noteKeychainUnavailable(const std::exception &why)
{
    // One line per store object: later failures are not logged, even when their cause differs.
    if (m_toldUnavailable)
        return;
    m_toldUnavailable = true;
    // A desktop without a keyring is a normal case: one plain line, no error text.
    if (dynamic_cast<const NoKeyringService *>(&why))
        Log::line(QStringLiteral("No keyring service: the sign-in is kept in a file only you can read"));
    else
        Log::line(QStringLiteral("The system keychain is unavailable (") + AppError::textOf(why)
                  + QStringLiteral("); the sign-in is kept in a file only you can read"));
}

// A file that is missing, cannot be opened or is not a JSON object gives an empty set, not an
// error. Values that are not strings are skipped: {"a":"x","b":5} gives only "a".
QHash<QString, QString> FallbackSecretStore::readFile() const
{
    QHash<QString, QString> values;
    QFile f(m_path);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return values;
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (it.value().isString())
            values.insert(it.key(), it.value().toString());
    }
    return values;
}

// Replaces the whole file, so callers pass the complete set, read with readFile() and then
// changed. Throws AppError when the new file cannot be put in place.
void FallbackSecretStore::writeFile(const QHash<QString, QString> &values) const
{
    if (values.isEmpty()) {
        QFile::remove(m_path);
        return;
    }
    QJsonObject o;
    for (auto it = values.begin(); it != values.end(); ++it)
        o.insert(it.key(), it.value());
    const QByteArray bytes = QJsonDocument(o).toJson(QJsonDocument::Compact);
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    // Beside the final file, so that the rename stays within one file system.
    const QString temp = m_path + QStringLiteral(".tmp");
#ifdef Q_OS_UNIX
    // Created owner-only from the start: the secret is never readable by others, not even
    // for a moment.
    const QByteArray tempName = QFile::encodeName(temp);
    ::unlink(tempName.constData());
    // O_EXCL makes the open fail if anything has the name again after the unlink, a link included.
    // O_CLOEXEC keeps the descriptor from programs started meanwhile.
    const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        throw AppError(QStringLiteral("Cannot write %1: %2").arg(temp, QString::fromLocal8Bit(std::strerror(errno))));
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    qsizetype written = 0;
    while (written < bytes.size()) {
        // write() may take only part: if 300 of 500 bytes go, the next round starts at offset 300
        // with 200 left. An interrupted call is repeated from the same offset.
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Saved first, because close() and unlink() may change errno.
            const QString why = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            ::unlink(tempName.constData());
            throw AppError(QStringLiteral("Cannot write %1: %2").arg(temp, why));
        }
        written += n;
    }
    ::fsync(fd);
    ::close(fd);
    // The rename swaps the complete new file in at once; until then the old one stays as it was.
    if (::rename(tempName.constData(), QFile::encodeName(m_path).constData()) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(tempName.constData());
        throw AppError(QStringLiteral("Cannot write %1: %2").arg(m_path, why));
    }
#else
    QFile f(temp);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw AppError(QStringLiteral("Cannot write %1: %2").arg(temp, f.errorString()));
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(bytes);
    f.close();
    // QFile::rename() does not overwrite, so the old file has to go first.
    QFile::remove(m_path);
    if (!QFile::rename(temp, m_path))
        throw AppError(QStringLiteral("Cannot write %1").arg(m_path));
#endif
}

// The keychain's value wins. The file is consulted both when the keychain fails and when it works
// but lacks the key, so a secret saved while it was unavailable is still found. Reading does not
// move it over; the next successful write does. The key is used again after the wait, so the
// caller must keep the string alive until the task ends.
QCoro::Task<std::optional<QString>> FallbackSecretStore::read(const QString &key)
{
    try {
        std::optional<QString> kept = co_await m_keychain->read(key);
        if (kept)
            co_return kept;
    } catch (const std::exception &e) {
        noteKeychainUnavailable(e);
    }
    const QHash<QString, QString> values = readFile();
    if (!values.contains(key))
        co_return std::nullopt;
    co_return values.value(key);
}

QCoro::Task<> FallbackSecretStore::write(const QString &key, const QString &value)
{
    std::exception_ptr refused;
    try {
        co_await m_keychain->write(key, value);
    } catch (const std::exception &) {
        refused = std::current_exception();
    }
    QHash<QString, QString> values = readFile();
    // With "a" and "b" in the file, writing "a" leaves only "b"; with "a" alone the file is
    // deleted. The second test also deletes an existing file from which no values could be read.
    if (!refused) {
        // The keychain holds it now: nothing of it stays in the file.
        if (values.remove(key) > 0 || (values.isEmpty() && QFile::exists(m_path)))
            writeFile(values);
        co_return;
    }
    try {
        // Rethrown only to reach the exception object for the log; the handler right below catches
        // it.
        std::rethrow_exception(refused);
    } catch (const std::exception &e) {
        noteKeychainUnavailable(e);
    }
    values.insert(key, value);
    // If this throws too, the secret is stored nowhere and the caller gets the file's error, not
    // the keychain's.
    writeFile(values);
}

QCoro::Task<> FallbackSecretStore::remove(const QString &key)
{
    try {
        co_await m_keychain->remove(key);
    } catch (const std::exception &e) {
        noteKeychainUnavailable(e);
    }
    // Done whether or not the keychain succeeded, as the secret may be in either place. A keychain
    // failure is noted, not thrown, and the file is rewritten only if it held the key.
    QHash<QString, QString> values = readFile();
    if (values.remove(key) > 0)
        writeFile(values);
}
