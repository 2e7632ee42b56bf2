#include "services/storage/account_storage.h"

#include "platform/account_scope.h"
#include "platform/app_paths.h"
#include "platform/crash_points.h"
#include "platform/file_bytes.h"
#include "platform/log.h"
#include "services/storage/database_helper.h"
#include "platform/app_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

const QString AccountStorage::kDatabaseFile = QStringLiteral("invoice_database.db");
const QString AccountStorage::kProfileFile = QStringLiteral("shop_profile.json");
const QString AccountStorage::kDefaultPrintFormatFile = QStringLiteral("default_print_format.txt");
const QString AccountStorage::kFavoriteBillTypesFile = QStringLiteral("favorite_bill_types.json");
const QString AccountStorage::kLastUsedTemplateFile = QStringLiteral("last_used_invoice_template.json");
const QString AccountStorage::kHindiTemplateFile = QStringLiteral("hindi_invoice_template.json");
const QString AccountStorage::kItemsFile = QStringLiteral("items.json");
const QString AccountStorage::kCustomersFile = QStringLiteral("customers.json");

namespace {

QString accountsRoot()
{
    return QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("accounts"));
}

// The account id comes from the cloud; it must stay one folder name under accounts/.
void requireSafeFolderName(const QString &id)
{
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String("..")
        || id.contains(QLatin1Char('/')) || id.contains(QLatin1Char('\\'))
        || id.contains(QLatin1Char(':')) || id.contains(QChar(0)))
        throw AppError(QStringLiteral("Invalid account id for a folder name: \"%1\"").arg(id));
}

// An account's folders and files are its user's alone: they hold the shop's records and the
// cloud's picture addresses with their download tokens.
constexpr QFileDevice::Permissions kPrivateFile =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
constexpr QFileDevice::Permissions kPrivateFolder =
    kPrivateFile | QFileDevice::ExeOwner | QFileDevice::ExeUser;

void makeFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        throw AppError(QStringLiteral("Cannot create folder %1").arg(path));
    QFile::setPermissions(accountsRoot(), kPrivateFolder);
    QFile::setPermissions(path, kPrivateFolder);
}

// Folders and files made before they were kept private are made so the first time the folder
// is opened in a run.
void keepPrivate(const QString &dir)
{
    static QSet<QString> done;
    if (done.contains(dir))
        return;
    done.insert(dir);
    // A link is left as it is: narrowing it would change whatever it points at.
    const auto narrow = [](const QString &path, QFileDevice::Permissions mode) {
        if (!QFileInfo(path).isSymLink())
            QFile::setPermissions(path, mode);
    };
    narrow(accountsRoot(), kPrivateFolder);
    if (QFileInfo(dir).isSymLink())
        return;
    narrow(dir, kPrivateFolder);
    const QDir folder(dir);
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks))
        narrow(folder.filePath(name), kPrivateFile);
}

// Temporary file, then rename: a crash mid-write never leaves a half-written file.
void writeAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw AppError(QStringLiteral("Cannot write %1: %2").arg(path, f.errorString()));
    if (f.write(bytes) != bytes.size() || !f.commit())
        throw AppError(QStringLiteral("Cannot write %1: %2").arg(path, f.errorString()));
    // The folder is private already; the file is made so as well.
    QFile::setPermissions(path, kPrivateFile);
}

void copyAtomically(const QString &from, const QString &to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Cannot read %1: %2").arg(from, in.errorString()));
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly))
        throw AppError(QStringLiteral("Cannot write %1: %2").arg(to, out.errorString()));
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
            throw AppError(QStringLiteral("Cannot read %1: %2").arg(from, in.errorString()));
        if (out.write(chunk) != chunk.size())
            throw AppError(QStringLiteral("Cannot write %1: %2").arg(to, out.errorString()));
    }
    if (!out.commit())
        throw AppError(QStringLiteral("Cannot write %1: %2").arg(to, out.errorString()));
    QFile::setPermissions(to, kPrivateFile);
}

// A write stopped by a crash leaves its temporary file ("<file>.<6 letters or digits>") beside
// the file. Cleared once per folder and run, the first time the folder is opened; every write
// here is synchronous, so no write of this run can be under way then.
void removeStaleTemporaryFiles(const QString &dir)
{
    static QSet<QString> cleared;
    if (cleared.contains(dir))
        return;
    cleared.insert(dir);
    static const QRegularExpression temporary(QStringLiteral("^(.+)\\.[A-Za-z0-9]{6}$"));
    static const QStringList ours{AccountStorage::kDatabaseFile,         AccountStorage::kProfileFile,
                                  AccountStorage::kDefaultPrintFormatFile, AccountStorage::kFavoriteBillTypesFile,
                                  AccountStorage::kLastUsedTemplateFile,   AccountStorage::kHindiTemplateFile,
                                  AccountStorage::kItemsFile,              AccountStorage::kCustomersFile};
    const QDir folder(dir);
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch m = temporary.match(name);
        if (m.hasMatch() && ours.contains(m.captured(1)))
            QFile::remove(folder.filePath(name));
    }
}

std::optional<QString> nullIfEmpty(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

} // namespace

QString AccountStorage::_accountId()
{
    const QString id = AccountScope::current();
    requireSafeFolderName(id);
    return id;
}

QString AccountStorage::baseDir()
{
    const QString dir = QDir(accountsRoot()).filePath(_accountId());
    if (!QFileInfo::exists(dir))
        makeFolder(dir);
    keepPrivate(dir);
    removeStaleTemporaryFiles(dir);
    return dir;
}

void AccountStorage::makePrivateFile(const QString &path)
{
    QFile file(path);
    if (!file.exists()) {
        if (!file.open(QIODevice::WriteOnly))
            throw AppError(QStringLiteral("Cannot create %1: %2").arg(path, file.errorString()));
        file.close();
    }
    if (!file.setPermissions(kPrivateFile))
        throw AppError(QStringLiteral("Cannot keep %1 private: %2").arg(path, file.errorString()));
}

QString AccountStorage::databasePath()
{
    return QDir(baseDir()).filePath(kDatabaseFile);
}

QString AccountStorage::_file(const QString &name)
{
    const QString path = QDir(baseDir()).filePath(name);
    if (!QFileInfo::exists(path))
        makePrivateFile(path);
    return path;
}

std::optional<QString> AccountStorage::readJson(const QString &name)
{
    return nullIfEmpty(FileBytes::read(_file(name)));
}

void AccountStorage::writeJson(const QString &name, const QString &text)
{
    writeAtomically(_file(name), text.toUtf8());
    CrashPoints::reach(QStringLiteral("written ") + name);
}

std::optional<QString> AccountStorage::getProfileJson() { return readJson(kProfileFile); }
void AccountStorage::setProfileJson(const QString &text) { writeJson(kProfileFile, text); }

std::optional<QString> AccountStorage::getDefaultPrintFormat() { return readJson(kDefaultPrintFormatFile); }
void AccountStorage::setDefaultPrintFormat(const QString &key) { writeJson(kDefaultPrintFormatFile, key); }

QStringList AccountStorage::getFavoriteBillTypes()
{
    const std::optional<QString> text = readJson(kFavoriteBillTypesFile);
    if (!text)
        return {};
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray())
        return {};
    QStringList out;
    for (const QJsonValue &v : doc.array()) {
        if (!v.isString())
            return {};
        out.append(v.toString());
    }
    return out;
}

void AccountStorage::setFavoriteBillTypes(const QStringList &types)
{
    writeJson(kFavoriteBillTypesFile,
              QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(types)).toJson(QJsonDocument::Compact)));
}

std::optional<QString> AccountStorage::getLastUsedInvoiceTemplate() { return readJson(kLastUsedTemplateFile); }
void AccountStorage::setLastUsedInvoiceTemplate(const QString &text) { writeJson(kLastUsedTemplateFile, text); }

std::optional<QString> AccountStorage::getHindiInvoiceTemplate() { return readJson(kHindiTemplateFile); }
void AccountStorage::setHindiInvoiceTemplate(const QString &text) { writeJson(kHindiTemplateFile, text); }

std::optional<QString> AccountStorage::getItemsJson() { return readJson(kItemsFile); }
void AccountStorage::setItemsJson() { writeJson(kItemsFile, QString()); }

std::optional<QString> AccountStorage::getCustomersJson() { return readJson(kCustomersFile); }
void AccountStorage::setCustomersJson() { writeJson(kCustomersFile, QString()); }

QStringList AccountStorage::migrateGuestToUid()
{
    const QString uid = AccountScope::uid();
    QStringList moved;
    if (uid.isEmpty())
        return moved;
    requireSafeFolderName(uid);
    const QString guestDir = QDir(accountsRoot()).filePath(QStringLiteral("guest"));
    const QString accountDir = QDir(accountsRoot()).filePath(uid);
    if (!QFileInfo(guestDir).isDir() || uid == QLatin1String("guest"))
        return moved;
    if (!QFileInfo::exists(accountDir))
        makeFolder(accountDir);

    const QString names[] = {kCustomersFile, kItemsFile,    kProfileFile,
                             kDefaultPrintFormatFile, kDatabaseFile, kFavoriteBillTypesFile};
    for (const QString &name : names) {
        const QString from = QDir(guestDir).filePath(name);
        const QString to = QDir(accountDir).filePath(name);
        if (!QFileInfo(from).isFile())
            continue;
        const QFileInfo target(to);
        if (target.exists() && target.size() > 0)
            continue;
        // A file that fails stays the guest's; the others still move.
        try {
            // A database moves only while no connection has it open and with its log written
            // back, so the moved file holds every commit and nothing writes to the old place.
            if (name == kDatabaseFile) {
                DatabaseHelper::closeAndCheckpoint(from);
                DatabaseHelper::closeConnectionTo(to);
                QFile::remove(to + QStringLiteral("-wal"));
                QFile::remove(to + QStringLiteral("-shm"));
            }
            // Moved, not copied: the guest's work goes to this account alone, so an account
            // signing in later on this computer starts from its own data.
            if (target.exists() && !QFile::remove(to))
                throw AppError(QStringLiteral("Cannot replace %1").arg(to));
            if (QFile::rename(from, to)) {
                moved << name;
                continue;
            }
            copyAtomically(from, to);
            moved << name;
            if (!QFile::remove(from))
                throw AppError(QStringLiteral("Cannot remove %1 after copying it").arg(from));
        } catch (const std::exception &e) {
            Log::error(QStringLiteral("Guest migration error"), e);
        }
    }
    return moved;
}
