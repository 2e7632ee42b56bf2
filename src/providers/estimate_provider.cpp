/*
 * Stores, edits, deletes and numbers estimates without holding rows itself. Announcements wait in
 * RecordSave::afterCommit until the write has committed. Adding and deleting also raise a kept
 * highest number there, and generateEstimateNumber combines it with the database's maximum so that
 * a deleted estimate's number is not given out again. Converting an estimate into a bill notes the
 * conversion when both have remote ids, then deletes the estimate.
 */
#include "providers/estimate_provider.h"

#include "platform/app_error.h"
#include "platform/log.h"
#include "platform/uuid.h"
#include "providers/record_save.h"
#include "services/storage/account_storage.h"
#include "services/storage/database_helper.h"
#include "services/sync/estimate_conversions.h"
#include "services/sync/sync_service.h"

#include <QPointer>
#include <QRegularExpression>

namespace {
const QString kEstimates = QStringLiteral("estimates");

// Also after the holder is gone: a delete still goes up.
void reportEstimates()
{
    // Marked before the sync is started, so that this run already finds the collection changed.
    SyncService::instance().markDirty(kEstimates);
    SyncService::instance().syncIfOnline();
}

// The highest estimate number this account has issued, kept past deletes and conversions.
const QString kHighestNumberFile = QStringLiteral("highest_estimate_number.txt");

qint64 keptHighest()
{
    // A missing file, text that is no number and a negative number all give 0, which callers treat
    // as "nothing issued yet".
    const std::optional<QString> text = AccountStorage::readJson(kHighestNumberFile);
    return text ? std::max<qint64>(0, text->trimmed().toLongLong()) : 0;
}

// Value of a number in the "EST-<digits>" form; nothing for any other text.
std::optional<qint64> sequenceOf(const QString &number)
{
    // At most 15 digits keeps the value well inside qint64, so the conversion below cannot
    // overflow. "EST-0042" gives 42; "EST-", "est-5" and a number of 16 digits give nothing.
    static const QRegularExpression re(QStringLiteral("^EST-(\\d{1,15})$"));
    const QRegularExpressionMatch m = re.match(number.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toLongLong();
}

// Remembers a number as used, so that no later estimate gets it again.
void keepIssued(const QString &number)
{
    try {
        // A number in another form counts as 0 and is never above the kept value, so it writes
        // nothing. With 12 kept, "EST-9" changes nothing and "EST-15" stores 15. Errors stop here
        // because the estimate is already committed when this runs, and a rethrow would report a
        // failed save.
        const qint64 issued = sequenceOf(number).value_or(0);
        if (issued > keptHighest())
            AccountStorage::writeJson(kHighestNumberFile, QString::number(issued));
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error keeping the estimate number"), e);
    }
}
} // namespace

EstimateProvider::EstimateProvider(QObject *parent) : StateHolder(kEstimates, parent) {}

// The list reads the stored estimates again.
void EstimateProvider::reloadAfterSync() { notifyListeners(); }

void EstimateProvider::clearData() { notifyListeners(); }

qint64 EstimateProvider::addEstimate(const Estimate &estimate)
{
    try {
        Estimate stored = estimate.copyWith({.syncState = QStringLiteral("new"), .remoteId = Uuid::v4()});
        const qint64 id = DatabaseHelper::instance().insertEstimate(stored);
        stored = stored.copyWith({.id = id});
        QPointer<EstimateProvider> self(this);
        // The estimate is captured by value, since the callback may run after this method has
        // returned. The number is kept before the check of the holder, so it counts as used even
        // when the holder is gone.
        RecordSave::afterCommit([self, stored] {
            keepIssued(stored.estimateNumber);
            if (!self)
                return;
            self->notifyListeners();
            reportEstimates();
        });
        return id;
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error adding estimate"), e);
        throw;
    }
}

void EstimateProvider::updateEstimate(const Estimate &estimate)
{
    try {
        const Estimate updated = estimate.copyWith({.syncState = QStringLiteral("updated")});
        // No changed row means the estimate was deleted or converted meanwhile. The throw comes
        // before the callback is queued, so nothing is announced.
        if (DatabaseHelper::instance().updateEstimate(updated) == 0)
            throw AppError(QStringLiteral("This estimate no longer exists"));
        QPointer<EstimateProvider> self(this);
        RecordSave::afterCommit([self] {
            if (!self)
                return;
            self->notifyListeners();
            reportEstimates();
        });
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error updating estimate"), e);
        throw;
    }
}

bool EstimateProvider::deleteEstimate(qint64 id)
{
    try {
        // The stored row names the cloud document.
        const std::optional<Estimate> stored = DatabaseHelper::instance().getEstimate(id);
        // Deleted only after the read above, because the remote id and the number are needed once
        // the row is gone.
        const int removed = DatabaseHelper::instance().deleteEstimate(id);
        const std::optional<QString> remoteId = stored ? stored->remoteId : std::nullopt;
        const QString number = stored ? stored->estimateNumber : QString();
        const bool inCloud = remoteId && !remoteId->isEmpty();
        if (inCloud)
            RecordSave::queueCloudDelete(kEstimates, *remoteId);
        QPointer<EstimateProvider> self(this);
        RecordSave::afterCommit([self, inCloud, number] {
            // Without its row the database maximum no longer covers this number, so it is kept
            // now. This also covers estimates that arrived by sync and never went through
            // addEstimate here. A missing row leaves the text empty, which changes nothing.
            keepIssued(number);
            if (self)
                self->notifyListeners();
            // Outside the check of the holder: the queued cloud delete has to go up even after the
            // holder is destroyed.
            if (inCloud)
                reportEstimates();
        });
        return removed > 0;
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error deleting estimate"), e);
        throw;
    }
}

bool EstimateProvider::convertEstimate(qint64 id, const Invoice &bill)
{
    const std::optional<Estimate> stored = DatabaseHelper::instance().getEstimate(id);
    // A conversion is recorded between two remote ids, so without either of them the estimate is
    // simply deleted.
    if (stored && stored->remoteId && bill.remoteId) {
        const std::optional<EstimateConversions::Conversion> known = EstimateConversions::ofEstimate(*stored->remoteId);
        // Checked before anything is noted or deleted, so a refusal changes nothing here.
        // Converting again into the same bill passes.
        if (known && known->billId != *bill.remoteId)
            throw AppError(EstimateConversions::convertedText(*known));
        EstimateConversions::noteMadeHere({*stored->remoteId, stored->estimateNumber, *bill.remoteId, bill.invoiceNumber});
    }
    return deleteEstimate(id);
}

std::optional<QString> EstimateProvider::convertedText(const Estimate &estimate)
{
    // Conversions are looked up by remote id, so an estimate without one is not known as
    // converted.
    if (!estimate.remoteId)
        return std::nullopt;
    const std::optional<EstimateConversions::Conversion> known = EstimateConversions::ofEstimate(*estimate.remoteId);
    if (!known)
        return std::nullopt;
    return EstimateConversions::convertedText(*known);
}

QString EstimateProvider::generateEstimateNumber() const
{
    // Numbers run on across days and deletions so that no two estimates share one.
    qint64 highest = 0;
    // The two sources are read in separate try blocks, so that a failure of one still leaves the
    // other's number to go by.
    try {
        highest = keptHighest();
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error reading the estimate number"), e);
    }
    try {
        highest = std::max(highest, DatabaseHelper::instance().getMaxEstimateSequence());
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error reading estimate numbers"), e);
    }
    // With 41 kept and 38 the highest stored, the result is "EST-42". The number is not reserved:
    // until an estimate with it is added, a second call gives the same one.
    return QStringLiteral("EST-") + QString::number(highest + 1);
}
