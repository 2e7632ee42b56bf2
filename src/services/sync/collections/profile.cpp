// The shop profile: its cloud document, push, pull and description in the registry. Its logo and
// signature are uploaded, then its one document.
#include "services/sync/collections/profile.h"

#include "models/map_reader.h"
#include "models/shop_profile.h"
#include "platform/preferences.h"
#include "services/storage/account_storage.h"
#include "services/sync/account_guard.h"
#include "services/sync/collections.h"
#include "services/sync/merge_notices.h"
#include "services/sync/own_writes.h"
#include "services/sync/pull_pipeline.h"
#include "services/sync/push_kinds.h"
#include "services/sync/pusher.h"
#include "services/sync/sync_notices.h"
#include "services/sync/told_once.h"
#include "utils/device_utils.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace PushKinds;
using MapReader::of;

// ---- Cloud documents -----------------------------------------------------------------------

// The profile's own map with its two local paths as null: other devices' paths mean nothing
// here. No updatedAt on this document.
QVariantMap RecordCodec<ShopProfile>::toDocument(const ShopProfile &profile, const QStringList &favoriteBillTypes,
                                                 const std::optional<QString> &defaultPrintFormat)
{
    QVariantMap doc;
    const QVariantMap fields = profile.toMap();
    for (auto it = fields.begin(); it != fields.end(); ++it)
        doc.insert(it.key(), DocumentValues::isEmpty(it.value()) ? QVariant() : it.value());
    doc.insert(QStringLiteral("localLogoPath"), QVariant());
    doc.insert(QStringLiteral("localSignaturePath"), QVariant());
    doc.insert(QStringLiteral("favoriteBillTypes"), favoriteBillTypes);
    doc.insert(QStringLiteral("defaultPrintFormat"), of(defaultPrintFormat));
    doc.insert(QStringLiteral("logoBase64"), QVariant());
    doc.insert(QStringLiteral("signature"), QVariant());
    return doc;
}

namespace {
void writeProfile(const ShopProfile &profile)
{
    AccountStorage::setProfileJson(
        QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(profile.toMap())).toJson(QJsonDocument::Compact)));
}

} // namespace

// ---- Pull ----------------------------------------------------------------------------------
// One document into the account's files; a field of an unexpected kind keeps this device's.

namespace {
// The stored profile; an unreadable file counts as none, as it does for the profile screen.
std::optional<ShopProfile> heldProfile()
{
    const std::optional<QString> text = AccountStorage::getProfileJson();
    if (!text)
        return std::nullopt;
    try {
        QJsonParseError error;
        const QJsonDocument json = QJsonDocument::fromJson(text->toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !json.isObject())
            throw AppError(QStringLiteral("shop profile file is not a JSON object"));
        return ShopProfile::fromMap(json.object().toVariantMap());
    } catch (...) {
        Log::error(QStringLiteral("Sync: Error reading local profile"), Log::currentExceptionText());
        return std::nullopt;
    }
}

// Passed over when it is this device's last write of the profile (its update time as noted).
QCoro::Task<> applyProfile(PullPipeline &pipeline, QVariantMap data, QString updateTime, QString deviceId, QString uid)
{
    const std::optional<ShopProfile> local = heldProfile();
    if (local && !deviceId.isEmpty() && OwnWrites::profileWrittenHere(updateTime)) {
        Log::line(QStringLiteral("Sync: Skipping profile (last updated by this device)"));
        co_return;
    }
    const ShopProfile held = local.value_or(ShopProfile{});
    // A field of another kind (a console edit, a script) keeps this device's value; the rest
    // of the cloud's profile is taken, and the user is told of it once.
    const QString version = ToldOnce::versionOf(data);
    const auto keptHere = [&](const QString &field) {
        Log::line(QStringLiteral("Sync: profile: field %1 of an unexpected kind").arg(field));
        pipeline.notices().once(QStringLiteral("profile/shop: ") + field, version,
                       QStringLiteral("Shop profile: its %1 in the cloud could not be read, so the one on this device was kept")
                           .arg(MergeNotices::fieldLabel(field)));
    };
    QVariantMap readable = data;
    const QVariantMap heldFields = held.toMap();
    for (auto it = heldFields.cbegin(); it != heldFields.cend(); ++it) {
        const QVariant v = data.value(it.key());
        if (MapReader::isAbsent(v) || MapReader::isText(v))
            continue;
        readable.insert(it.key(), it.value());
        keptHere(it.key());
    }
    ShopProfile profile = ShopProfile::fromMap(readable);
    const QString folder = QStringLiteral("profile");
    profile.localLogoPath = co_await PullPipeline::resolveImage(profile.logoUrl, held.logoUrl, held.localLogoPath, folder,
                                                  QStringLiteral("logo"),
                                                  QStringLiteral("Sync: Downloading/Refreshing logo..."));
    profile.localSignaturePath = co_await PullPipeline::resolveImage(profile.signatureUrl, held.signatureUrl, held.localSignaturePath,
                                                       folder, QStringLiteral("signature"),
                                                       QStringLiteral("Sync: Downloading/Refreshing signature..."));
    AccountGuard::check(uid);
    // Files already holding what the cloud has are left as they are.
    const QString text =
        QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(profile.toMap())).toJson(QJsonDocument::Compact));
    if (AccountStorage::getProfileJson() != text)
        AccountStorage::setProfileJson(text);

    const QVariant format = data.value(QStringLiteral("defaultPrintFormat"));
    if (MapReader::isText(format) && !format.toString().isEmpty()
        && AccountStorage::getDefaultPrintFormat() != format.toString())
        AccountStorage::setDefaultPrintFormat(format.toString());
    else if (!MapReader::isAbsent(format) && !MapReader::isText(format))
        keptHere(QStringLiteral("defaultPrintFormat"));
    const QVariant favorites = data.value(QStringLiteral("favoriteBillTypes"));
    if (favorites.typeId() == QMetaType::QVariantList || favorites.typeId() == QMetaType::QStringList) {
        QStringList names;
        for (const QVariant &name : favorites.toList())
            names.append(name.toString());
        if (AccountStorage::getFavoriteBillTypes() != names)
            AccountStorage::setFavoriteBillTypes(names);
    } else if (!MapReader::isAbsent(favorites)) {
        keptHere(QStringLiteral("favoriteBillTypes"));
    }
}

// The account's own profile in the cloud (its fields and update time), taken here in place of the
// guest's that came in with the sign-in.
QCoro::Task<> takeProfile(PullPipeline &pipeline, QVariantMap fields, QString updateTime, QString uid)
{
    return applyProfile(pipeline, std::move(fields), std::move(updateTime), QString(), std::move(uid));
}

QCoro::Task<> pullProfile(PullPipeline &pipeline, QString uid)
{
    const CollectionSpec &profile = collection(QStringLiteral("profile"));
    const QString deviceId = DeviceUtils::getUniqueId();
    const std::optional<FirestoreDocument> document =
        co_await FirestoreClient::fetchDocument(QStringLiteral("users/") + uid + QStringLiteral("/profile/shop"));
    AccountGuard::check(uid);
    if (!document)
        co_return;
    if (!document->error.isEmpty()) {
        PullPipeline::logBadDocument(profile, QStringLiteral("shop"), document->error);
        co_return;
    }
    try {
        co_await applyProfile(pipeline, document->fields, document->updateTimeText, deviceId, uid);
    } catch (const AccountChangedError &) {
        throw;
    } catch (...) {
        PullPipeline::logBadDocument(profile, QStringLiteral("shop"));
        co_return;
    }
    pipeline.completed(profile);
}
} // namespace

// ---- Push ----------------------------------------------------------------------------------
// The guest's profile never replaces the account's; the pictures go up before the document.

namespace {
QCoro::Task<> pushProfile(Pusher &pusher, QString uid)
{
    if (uid.isEmpty())
        co_return;
    const QString entity = QStringLiteral("profile");
    // The guest's shop carried into an account never replaces the account's own: when the
    // cloud has a profile, that one comes down instead.
    Preferences &prefs = Preferences::instance();
    if (prefs.boolOr(LocalChanges::guestProfileKey(), false)) {
        const std::optional<FirestoreDocument> cloud =
            co_await FirestoreClient::fetchDocument(QStringLiteral("users/") + uid + QStringLiteral("/profile/shop"));
        AccountGuard::check(uid);
        if (cloud) {
            Log::line(QStringLiteral("Sync: The account has a profile; the guest's is not pushed"));
            if (cloud->error.isEmpty())
                co_await takeProfile(pusher.host().pullPipeline(), cloud->fields, cloud->updateTimeText, uid);
            prefs.remove(LocalChanges::guestProfileKey());
            SyncService::instance().markDirty(entity, false);
            pusher.host().pushCompleted(entity);
            co_return;
        }
        prefs.remove(LocalChanges::guestProfileKey());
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
                co_await pusher.uploadLocalFile(path, QStringLiteral("shop_profile"), p.name + msNow());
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
        pusher.host().pushCompleted(entity);
    } catch (const AccountChangedError &) {
        throw;
    } catch (...) {
        const QString error = Log::currentExceptionText();
        Log::error(QStringLiteral("Sync: Error pushing profile"), error);
        SyncService::instance().syncNotices().refused(entity, error);
    }
}
} // namespace

// ---- The collection ----------------------------------------------------------------------------

namespace {
QString profileName(const QVariantMap &) { return QStringLiteral("Shop profile"); }
} // namespace

// Each collection names only the fields it has.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
const CollectionSpec &profileCollection()
{
    static const CollectionSpec spec{
        .name = QStringLiteral("profile"),
        .noun = QStringLiteral("shop profile"),
        .logKind = QStringLiteral("profile"),
        .userPlural = QStringLiteral("the shop profile"),
        .singleDocument = true,
        .push = &pushProfile,
        .pull = &pullProfile,
        .nameOf = &profileName};
    return spec;
}
#pragma GCC diagnostic pop
