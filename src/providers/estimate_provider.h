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
    // The writes log and rethrow AppError on failure.
    qint64 addEstimate(const Estimate &estimate);
    void updateEstimate(const Estimate &estimate);
    void deleteEstimate(qint64 id);
    // "EST-<n>", one above the highest number among the stored and held estimates.
    QString generateEstimateNumber() const;

    void clearData() override;

protected:
    void reloadAfterSync() override;

private:
    QList<Estimate> m_estimates;
    bool m_isLoading = false;
};
