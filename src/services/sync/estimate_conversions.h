#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

// What this device knows of estimates turned into bills: per estimate (by its cloud id), the bill
// made of it, here or on another counter (its pulled bill names it). An estimate known as converted
// is not converted again here, and a second conversion is told to both counters that made one
// (the later one when its delete reaches the cloud, the earlier one when the later bill arrives);
// both bills stay, the user decides.
namespace EstimateConversions {

struct Conversion {
    QString estimateId; // the estimate's cloud id
    QString estimateNumber;
    QString billId; // the bill's cloud id
    QString billNumber;
};

// Writes in the caller's transaction, if any. A conversion already known of the estimate stays.
void note(const Conversion &conversion);
// The same for a conversion made on this counter, which is remembered as made here.
void noteMadeHere(const Conversion &conversion);
// A pulled bill made of an estimate that this counter converted into another bill: `tell` gets
// the notice, as the other counter got it ("... bill <ours> here, bill <pulled> there"). Call it
// before noting the pulled conversion; on the storage worker the telling waits for the GUI
// thread (GuiThreadNotes).
void noteArrival(const Conversion &pulled, std::function<void(const QString &event, const QString &line)> tell);
std::optional<Conversion> ofEstimate(const QString &estimateId);
// An estimate known as converted goes when it is synced: its bill holds what it was. One with
// unpushed changes stays, and is never converted again. Whether it went.
bool removeConverted(const QString &estimateId);
std::optional<Conversion> ofBill(const QString &billId);

// The bill's cloud document names its estimate ("convertedFrom", "convertedFromNumber"), and the
// estimate's record of deletion the bill ("convertedInto", "convertedIntoNumber").
void addToBill(QVariantMap &billDocument, const Conversion &conversion);
std::optional<Conversion> fromBill(const QVariantMap &billDocument, const QString &billId);
void addToDeletionRecord(QVariantMap &record, const Conversion &conversion);
std::optional<Conversion> fromDeletionRecord(const QVariantMap &record, const QString &estimateId);

// At start, before the screens open: what a pull cut short by an older version left half done is
// finished. Bills already here that name their estimate (once per account: their kept copies) are
// noted, and the synced estimates known as converted go. How many went.
int mendAtStart();

// A conversion of the estimate here after another counter's reached the cloud: "Estimate EST-3 was
// also converted on another counter: bill 002 here, bill 001 there. Both bills stay: delete one if
// the estimate was sold once".
QString secondConversionText(const Conversion &here, const Conversion &there);
// Its event (SyncNotices::eventKey): the estimate and its two bills, whichever counter is here.
QString secondConversionEvent(const Conversion &here, const Conversion &there);
// The refusal of a conversion of an estimate known as converted: "Estimate EST-3 was already
// converted into bill 001".
QString convertedText(const Conversion &conversion);

} // namespace EstimateConversions
