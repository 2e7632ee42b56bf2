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
    m_profile = profile;
    AccountStorage::setProfileJson(
        QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(profile.toMap())).toJson(QJsonDocument::Compact)));
    notifyListeners();
    SyncService::instance().markDirty(kProfile);
    SyncService::instance().syncIfOnline();
}

void ProfileProvider::setDefaultPrintFormat(const QString &key)
{
    AccountStorage::setDefaultPrintFormat(key);
    m_defaultPrintFormat = key;
    SyncService::instance().markDirty(kProfile);
    SyncService::instance().syncIfOnline();
    notifyListeners();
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
