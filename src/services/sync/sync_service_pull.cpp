// The facade's members about cloud documents that the pull, the push and the deletes share.
#include "services/sync/sync_service.h"

#include "platform/preferences.h"

#include <algorithm>

namespace {
// Holds small rules that need no database or network: which ids can name a document, how a
// deletion record is named, and the day limit, read from the preferences.
constexpr int kDefaultMaxOfflineDays = 90;
} // namespace

bool SyncService::isDocumentId(const QString &id)
{
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String("..") || id.contains(QLatin1Char('/')))
        return false;
    if (id.startsWith(QLatin1String("__")) && id.endsWith(QLatin1String("__")))
        return false;
    // Counts UTF-8 bytes, not characters: 600 letters of three bytes each make 1800 and are
    // refused.
    return id.toUtf8().size() <= 1500;
}

QString SyncService::deletionRecordId(const QString &entity, const QString &docId)
{
    return entity + QLatin1Char('_') + docId;
}

QString SyncService::maxOfflineDaysKey() { return QStringLiteral("max_offline_days_v1"); }

int SyncService::maxOfflineDays()
{
    const qint64 days = Preferences::instance().intOr(maxOfflineDaysKey(), kDefaultMaxOfflineDays);
    // A stored 0 or -5 becomes 1.
    return int(std::clamp<qint64>(days, 1, 36500));
}

void SyncService::setPullSlice(qsizetype records) { PullPipeline::setSliceRecords(records); }
