#pragma once

#include "two_devices.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

// Random work on two counters (A and B) and a third device long offline (C), against a plain
// serial model of the shop: the operations a cashier has, what the model counts while they run,
// and the checks of what the devices and the cloud hold once every counter has synced to rest.
namespace SyncModel {

enum class Kind {
    SellBill, ChangeBill, PayBill, CorrectBill, EditBill, DiscountBill, DeleteBill,
    SellTaxInvoice, PayTaxInvoice, DeleteTaxInvoice, EditTaxInvoice,
    MakeEstimate, ChangeEstimate, ConvertEstimate, DeleteEstimate,
    AddCustomer, EditCustomer, DeleteCustomer, EditItem,
    AddEntry, ChangeEntry, DeleteEntry,
    AdjustStock,
    OutsideEdit,     // a script rewrites a bill's field in the cloud, keeping lastUpdatedBy
    OfflineSyncs, OfflineDeletesBill, // the third device: its copy, and a delete made from it
    Sync
};
inline constexpr int kKinds = int(Kind::Sync) + 1;

// One drawn operation. pick chooses among the records of its kind on the device (modulo their
// number), so an operation stays meaningful whatever was left out before it; a and b are its
// figures. device: 0 A, 1 B, 2 C.
struct Op {
    Kind kind;
    int device;
    quint32 pick;
    int a;
    int b;
};

// The points at which a sync is killed once the cloud has answered, or its pull cut.
const QStringList &crashPoints();
QString describe(const Op &op);
QList<Op> draw(quint32 seed);

// A field one counter set: from what it held to what it wrote, and what its user must be told
// (any of these) when another counter's change replaced it.
struct Edit {
    int device;
    QString entity;
    QString key;
    QString field;
    QString before;
    QString after;
    QStringList said;
    int op = -1; // the op that made it
};

// A bill's paid changed on one counter between two of its syncs that ran whole (op indices;
// -1 the first sync to rest), with no cut sync between them.
struct PaidChange {
    int device;
    QString bill;
    int from;
    int to;
};

struct Conversion {
    int device;
    QString estimate;
    QString estimateNumber;
    QString bill;
    QString billNumber;
};

// What the serial model counts while the operations run.
struct Ledger {
    QMap<QString, double> adjusted; // item -> stock added by hand, less taken by hand
    QMap<QString, qint64> paid;     // bill or tax invoice -> paise of the payments made on any counter
    QSet<QString> corrected;        // bills whose paid a counter set lower: their paid follows the merge
    QList<Edit> edits;
    QList<Conversion> conversions;
    QList<PaidChange> paidChanges;
    // Per counter: each bill's paid in paise after its last sync that ran whole, the op of that
    // sync, and whether a sync was cut since.
    QList<QMap<QString, qint64>> paidAtSync{{}, {}};
    QList<int> lastWholeSync{-1, -1};
    QList<bool> cutSince{false, false};
    QList<QList<int>> cutSyncs{{}, {}};
    QList<QList<int>> wholeSyncs{{}, {}};
    QList<QList<int>> syncs{{}, {}}; // whole or cut
    int offlineCopy = -1;             // the op of the third device's last sync
    QMap<QString, int> staleDeletes;  // bill -> the op of the copy the third device deleted it from
    QMap<QString, int> staleDeleteOps; // bill -> the op of that delete
    QMap<QString, QSet<int>> deletedBy;
    QMap<QString, QString> billNumbers; // bill -> its number, for bills that may go
    QStringList halfStates;           // what a device showed after a cut pull and its next start
};

// Runs one operation on its device as op number `index`; nothing when there is no record for it
// to act on.
void run(const Op &op, int index, TwoDevices &devices, const QStringList &items, Ledger &ledger);
// A whole sync of the device, counted as op number `index`.
void syncWhole(TwoDevices::Device device, int index, TwoDevices &devices, Ledger &ledger);

// The first way the devices and the cloud differ from the model, or nothing. told: what each
// device's user was told.
QString brokenAfterRest(TwoDevices &devices, const QStringList &items, const Ledger &ledger,
                        const QList<QStringList> &told);
// A record shown without what it depends on, on the current device, or nothing.
QString halfStateHere();
// Of those, a tax invoice and its history copy that read apart.
QString copyHalfStateHere();

} // namespace SyncModel
