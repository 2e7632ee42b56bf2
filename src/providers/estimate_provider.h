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
    // The estimate turned into the saved bill: deleted as above, and noted as converted into
    // it, so no counter converts it again unseen. Refused (AppError) when it is known as
    // converted into another bill.
    bool convertEstimate(qint64 id, const Invoice &bill);
    // "EST-<n>", one above the highest number among the stored estimates and the highest this
    // account ever issued (numbers of deleted or converted estimates stay used).
    QString generateEstimateNumber() const;
    // What a screen says when the estimate it works on is no longer stored.
    static QString goneText() { return QStringLiteral("This estimate was already converted or deleted"); }
    // What a screen says of an estimate known as converted into a bill (here or on another
    // counter), or nothing when it may be converted.
    static std::optional<QString> convertedText(const Estimate &estimate);

    void clearData() override;

protected:
    void reloadAfterSync() override;
};
