#include "providers/estimate_provider.h"

#include "platform/log.h"
#include "platform/uuid.h"
#include "services/storage/database_helper.h"
#include "services/sync/sync_service.h"

#include <QRegularExpression>

namespace {
const QString kEstimates = QStringLiteral("estimates");

void reportChange()
{
    SyncService::instance().markDirty(kEstimates);
    SyncService::instance().syncIfOnline();
}

// Value of a number in the "EST-<digits>" form; nothing for any other text.
std::optional<qint64> sequenceOf(const QString &number)
{
    static const QRegularExpression re(QStringLiteral("^EST-(\\d{1,15})$"));
    const QRegularExpressionMatch m = re.match(number.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toLongLong();
}
} // namespace

EstimateProvider::EstimateProvider(QObject *parent) : StateHolder(kEstimates, parent)
{
    loadEstimates();
}

void EstimateProvider::reloadAfterSync() { loadEstimates(true); }

void EstimateProvider::clearData()
{
    m_estimates = QList<Estimate>();
    notifyListeners();
}

void EstimateProvider::loadEstimates(bool silent)
{
    if (!silent && m_estimates.isEmpty()) {
        m_isLoading = true;
        notifyListeners();
    }
    try {
        const QList<Estimate> fetched = DatabaseHelper::instance().getAllEstimates();
        bool same = !m_estimates.isEmpty() && fetched.size() == m_estimates.size();
        for (qsizetype k = 0; same && k < fetched.size(); ++k) {
            const Estimate &a = m_estimates.at(k);
            const Estimate &b = fetched.at(k);
            same = a.id == b.id && a.total == b.total && a.status == b.status && a.estimateNumber == b.estimateNumber;
        }
        if (!same)
            m_estimates = fetched;
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error loading estimates"), e);
    }
    m_isLoading = false;
    notifyListeners();
}

qint64 EstimateProvider::addEstimate(const Estimate &estimate)
{
    try {
        Estimate stored = estimate.copyWith({.syncState = QStringLiteral("new"), .remoteId = Uuid::v4()});
        const qint64 id = DatabaseHelper::instance().insertEstimate(stored);
        stored = stored.copyWith({.id = id});
        m_estimates.append(stored);
        notifyListeners();
        reportChange();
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
        DatabaseHelper::instance().updateEstimate(updated);
        for (qsizetype k = 0; k < m_estimates.size(); ++k) {
            if (m_estimates.at(k).id == updated.id) {
                m_estimates[k] = updated;
                notifyListeners();
                break;
            }
        }
        reportChange();
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error updating estimate"), e);
        throw;
    }
}

void EstimateProvider::deleteEstimate(qint64 id)
{
    try {
        std::optional<QString> remoteId;
        bool held = false;
        for (const Estimate &e : std::as_const(m_estimates)) {
            if (e.id == id) {
                remoteId = e.remoteId;
                held = true;
                break;
            }
        }
        // An estimate that is not loaded still has its cloud document removed.
        if (!held) {
            if (const std::optional<Estimate> stored = DatabaseHelper::instance().getEstimate(id))
                remoteId = stored->remoteId;
        }
        DatabaseHelper::instance().deleteEstimate(id);
        m_estimates.removeIf([id](const Estimate &e) { return e.id == id; });
        notifyListeners();
        if (remoteId && !remoteId->isEmpty()) {
            SyncService::instance().queueDelete(kEstimates, *remoteId);
            reportChange();
        }
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error deleting estimate"), e);
        throw;
    }
}

QString EstimateProvider::generateEstimateNumber() const
{
    // Numbers run on across days and deletions so that no two estimates share one.
    QStringList numbers;
    for (const Estimate &e : m_estimates)
        numbers.append(e.estimateNumber);
    try {
        numbers += DatabaseHelper::instance().getEstimateNumbers();
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error reading estimate numbers"), e);
    }
    qint64 highest = 0;
    for (const QString &n : std::as_const(numbers))
        highest = std::max(highest, sequenceOf(n).value_or(0));
    return QStringLiteral("EST-") + QString::number(highest + 1);
}
