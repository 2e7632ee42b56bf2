#pragma once

#include "models/estimate.h"
#include "providers/state_holder.h"

#include <QList>

// Every estimate of the account with its lines, held whole (no paging), and its writes,
// each reported to the sync service.
class EstimateProvider : public StateHolder {
    Q_OBJECT
public:
    explicit EstimateProvider(QObject *parent = nullptr);

    // Newest date first as loaded; estimates added since the last load stand at the end.
    const QList<Estimate> &estimates() const { return m_estimates; }
    bool isLoading() const { return m_isLoading; }

    // Never throws: failures are logged and the list stays as it was.
    void loadEstimates(bool silent = false);
    // The writes log and rethrow AppError on failure; each joins the save in progress
    // (RecordSave) and the held list follows once that has committed.
    qint64 addEstimate(const Estimate &estimate);
    // Refused when the estimate is no longer stored.
    void updateEstimate(const Estimate &estimate);
    // False when no estimate had that id (already converted or deleted).
    bool deleteEstimate(qint64 id);
    // "EST-<n>", one above the highest number among the stored and held estimates and the
    // highest this account ever issued (numbers of deleted or converted estimates stay used).
    QString generateEstimateNumber() const;

    void clearData() override;

protected:
    void reloadAfterSync() override;

private:
    QList<Estimate> m_estimates;
    bool m_isLoading = false;
};
