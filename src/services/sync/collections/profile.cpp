// The push of the shop profile: its logo and signature uploaded, then its one document.
#include "services/sync/pusher.h"

#include "services/sync/push_kinds.h"
#include "services/sync/account_guard.h"
#include "models/shop_profile.h"
#include "platform/preferences.h"
#include "services/storage/account_storage.h"
#include "services/sync/own_writes.h"
#include "services/sync/record_codecs.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace PushKinds;

namespace {
void writeProfile(const ShopProfile &profile)
{
    AccountStorage::setProfileJson(
        QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(profile.toMap())).toJson(QJsonDocument::Compact)));
}

} // namespace

QCoro::Task<> Pusher::pushProfile(QString uid)
{
    if (uid.isEmpty())
        co_return;
    const QString entity = QStringLiteral("profile");
    // The guest's shop carried into an account never replaces the account's own: when the
    // cloud has a profile, that one comes down instead.
    Preferences &prefs = Preferences::instance();
    if (prefs.boolOr(SyncService::guestProfileKey(), false)) {
        const std::optional<FirestoreDocument> cloud =
            co_await FirestoreClient::fetchDocument(QStringLiteral("users/") + uid + QStringLiteral("/profile/shop"));
        AccountGuard::check(uid);
        if (cloud) {
            Log::line(QStringLiteral("Sync: The account has a profile; the guest's is not pushed"));
            if (cloud->error.isEmpty())
                co_await m_host.takeCloudProfile(cloud->fields, cloud->updateTimeText, uid);
            prefs.remove(SyncService::guestProfileKey());
            SyncService::instance().markDirty(entity, false);
            m_host.pushCompleted(entity);
            co_return;
        }
        prefs.remove(SyncService::guestProfileKey());
    }
    const std::optional<QString> fileText = AccountStorage::getProfileJson();
    const std::optional<ShopProfile> profile = readProfile();
    if (!profile)
        co_return;
    const QString device = DeviceUtils::getUniqueId();

    ShopProfile working = *profile;
    bool uploadFailed = false;
    QStringList uploadedNow;
    QStringList waitingPictures; // their cloud fields stay until the upload succeeds
    struct Picture {
        std::optional<QString> ShopProfile::*path;
        std::optional<QString> ShopProfile::*url;
        QString name;
    };
    const Picture pictures[] = {
        {&ShopProfile::localLogoPath, &ShopProfile::logoUrl, QStringLiteral("logo_")},
        {&ShopProfile::localSignaturePath, &ShopProfile::signatureUrl, QStringLiteral("signature_")},
    };
    for (const Picture &p : pictures) {
        const std::optional<QString> path = working.*p.path;
        const std::optional<QString> url = working.*p.url;
        if (present(path) && !present(url)) {
            const std::optional<QString> uploaded =
                co_await uploadLocalFile(path, QStringLiteral("shop_profile"), p.name + msNow());
            AccountGuard::check(uid);
            if (uploaded) {
                working.*p.url = *uploaded;
                uploadedNow << *uploaded;
            } else {
                uploadFailed = true;
                waitingPictures << (p.url == &ShopProfile::logoUrl ? QStringLiteral("logoUrl")
                                                                    : QStringLiteral("signatureUrl"));
            }
        } else if (path && path->isEmpty() && present(url)) {
            // Removed (an empty path) while the file still named the URL.
            SyncService::instance().queueStorageDelete(*url);
            working.*p.url = std::nullopt;
        }
        // No path at all beside a URL is a download refused or failed here: the URL stays.
    }
    if (working != *profile) {
        if (AccountStorage::getProfileJson() != fileText) {
            dropUploads(uploadedNow); // saved again meanwhile: that version goes up next time
            co_return;
        }
        writeProfile(working);
    }

    QVariantMap doc = RecordCodec<ShopProfile>::toDocument(working, AccountStorage::getFavoriteBillTypes(),
                                             AccountStorage::getDefaultPrintFormat());
    doc.insert(QStringLiteral("lastUpdatedBy"), device);
    for (const QString &field : std::as_const(waitingPictures))
        doc.remove(field);
    try {
        // Known by its update time as this device's own, so the pull passes it over.
        OwnWrites::noteProfileWritten(co_await TrackedWriter::writeDocument(uid, QStringLiteral("profile/shop"), doc));
        if (!uploadFailed)
            SyncService::instance().markDirty(entity, false);
        m_host.pushCompleted(entity);
    } catch (const AccountChangedError &) {
        throw;
    } catch (...) {
        const QString error = Log::currentExceptionText();
        Log::error(QStringLiteral("Sync: Error pushing profile"), error);
        SyncService::noteRefused(entity, error);
    }
}
