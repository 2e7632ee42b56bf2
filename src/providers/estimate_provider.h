#pragma once

#include "models/estimate.h"
#include "providers/state_holder.h"

// The writes of estimates, each reported to the sync service, and their numbering. The
// estimates stay in storage: the list reads them a page at a time and reads again when this
// holder notifies (a write, a sync that brought estimates).
class EstimateProvider : public StateHolder {
    Q_OBJECT
public:
    explicit EstimateProvider(QObject *parent = nullptr);

    // The writes log and rethrow AppError on failure; each joins the save in progress
    // (RecordSave) and is announced once that has committed.
    qint64 addEstimate(const Estimate &estimate);
    // Refused when the estimate is no longer stored.
    void updateEstimate(const Estimate &estimate);
    // False when no estimate had that id (already converted or deleted).
    bool deleteEstimate(qint64 id);
    // "EST-<n>", one above the highest number among the stored estimates and the highest this
    // account ever issued (numbers of deleted or converted estimates stay used).
    QString generateEstimateNumber() const;
    // What a screen says when the estimate it works on is no longer stored.
    static QString goneText() { return QStringLiteral("This estimate was already converted or deleted"); }

    void clearData() override;

protected:
    void reloadAfterSync() override;
};
