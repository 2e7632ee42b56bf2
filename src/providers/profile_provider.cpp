#include "providers/profile_provider.h"

#include "platform/log.h"
#include "services/storage/account_storage.h"
#include "services/sync/sync_service.h"
#include "platform/app_error.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace {
const QString kProfile = QStringLiteral("profile");
}

ProfileProvider::ProfileProvider(QObject *parent)
    : StateHolder(kProfile, parent)
{
}

std::optional<ShopProfile> ProfileProvider::loadProfile()
{
    if (const std::optional<QString> text = AccountStorage::getProfileJson()) {
        try {
            QJsonParseError err;
            const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &err);
            if (err.error != QJsonParseError::NoError)
                throw AppError(err.errorString());
            if (!doc.isObject())
                throw AppError(QStringLiteral("not a JSON object"));
            m_profile = ShopProfile::fromMap(doc.object().toVariantMap());
        } catch (const std::exception &e) {
            // A damaged file must not stop the app from starting: treat it as no profile.
            Log::error(QStringLiteral("Error reading shop profile"), e);
            m_profile.reset();
        }
    }
    m_defaultPrintFormat = AccountStorage::getDefaultPrintFormat();
    notifyListeners();
    return m_profile;
}

void ProfileProvider::saveProfile(const ShopProfile &profile)
{
    std::optional<ShopProfile> before;
    if (const std::optional<QString> text = AccountStorage::getProfileJson()) {
        const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
        if (doc.isObject())
            before = ShopProfile::fromMap(doc.object().toVariantMap());
    }
    // The flag first: a crash after the file is written still leaves it to go up.
    SyncService::instance().markDirty(kProfile);
    AccountStorage::setProfileJson(
        QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(profile.toMap())).toJson(QJsonDocument::Compact)));
    m_profile = profile;
    // A picture the file no longer names leaves the cloud once the file stops naming it.
    if (before) {
        for (const auto &[old, now] : {std::pair{before->logoUrl, profile.logoUrl},
                                       std::pair{before->signatureUrl, profile.signatureUrl}}) {
            if (old && !old->isEmpty() && old != now)
                SyncService::instance().queueStorageDelete(*old);
        }
    }
    notifyListeners();
    SyncService::instance().syncIfOnline();
}

void ProfileProvider::setDefaultPrintFormat(const QString &key)
{
    SyncService::instance().markDirty(kProfile); // before the file, as for the profile
    AccountStorage::setDefaultPrintFormat(key);
    m_defaultPrintFormat = key;
    SyncService::instance().syncIfOnline();
    notifyListeners();
}

void ProfileProvider::storeFavoriteBillTypes(const QStringList &types)
{
    // The favourites travel with the cloud profile; the flag before the file, as for it.
    SyncService::instance().markDirty(kProfile);
    AccountStorage::setFavoriteBillTypes(types);
}

bool ProfileProvider::isProfileComplete() const
{
    return m_profile && !m_profile->name.trimmed().isEmpty() && !m_profile->address.trimmed().isEmpty()
        && !m_profile->phone.trimmed().isEmpty() && !m_profile->proprietor.trimmed().isEmpty();
}

void ProfileProvider::clearData()
{
    m_profile.reset();
    m_defaultPrintFormat.reset();
    notifyListeners();
}

void ProfileProvider::reloadAfterSync()
{
    try {
        loadProfile();
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error loading shop profile"), e);
    }
}
