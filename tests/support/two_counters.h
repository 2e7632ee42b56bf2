#pragma once

#include "sync_test_names.h"
#include "two_devices.h"

#include "models/estimate.h"
#include "services/sync/sync_service.h"
#include "models/invoice.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <initializer_list>
#include <memory>
#include <optional>

// A shop working on two counters (TwoDevices): writes through the state holders, each device
// offline between its syncs (so a save starts no sync of its own), and the checks that both
// counters and the cloud hold one truth.
namespace TwoCounters {

constexpr double kOpening = 1000000;
// The current device's database (db()) and the collections' names (kBills, ...).
using namespace SyncTestNames;

void setOnline(bool online);
// Runs a full sync of the current device, which must complete; the device is offline after.
void syncNow();
void syncOffline();
// Syncs the devices in the order given, ending on the first device of the list's last turn.
void syncInTurns(TwoDevices &devices, std::initializer_list<TwoDevices::Device> order);

double stockOf(const QString &itemId);
QString newStockedItem(const QString &name, double stock, bool track = true);
// A bill of `quantity` of the item, saved as the bill form saves it (taking its stock).
Invoice sell(const QString &itemId, double quantity, const QString &number = QStringLiteral("001"));
Invoice billOnThisDevice(const QString &remoteId);
void resave(Invoice bill);
double cloudStock(TwoDevices &devices, const QString &itemId);

struct Line {
    QString itemId;
    double quantity;
    double price;
};
// The bill's lines replaced by these, its figures and due worked out again as the form does.
void setLines(Invoice &bill, const QList<Line> &lines);
// A bill of the lines, saved as the bill form saves it (taking their stock); total = lines.
Invoice sellLines(const QList<Line> &lines, const QString &number = QStringLiteral("001"));
// The bill with its lines replaced, as the form saves an edit (stock follows).
void editLines(const QString &remoteId, const QList<Line> &lines, const QString &notes);
// A part-payment recorded on the bill as its detail screen records one.
void pay(const QString &remoteId, double amount);

// Syncs the devices in this order ("ABAB", the same device again is the same session); what each
// was told, of the notices holding `about`.
QList<QStringList> syncAndListen(TwoDevices &devices, const QString &order, const QString &about);
// The current device's sync, cut once the named collection is pulled (it reports Failed).
SyncOutcome syncCutAfter(const QString &collection);
// Meena Kumari in the khata with one debit entry of `amount`; her id.
QString customerWithAnEntry(double amount);
// One more debit entry of `amount` for her, as the khata screen saves one.
void lendToMeena(const QString &customerId, double amount);

// An estimate of `quantity` of the item at 50, for Sunita Deshpande.
Estimate estimateOf(const QString &itemId, double quantity, const QString &number);
// The same saved as its form saves a new one; its remote id.
QString estimate(const QString &itemId, double quantity, const QString &number = QStringLiteral("EST-1"));
// The estimate converted as its bill form saves the conversion: the bill (taking its stock) and
// the estimate's delete in one save. The bill, or nothing when the save was refused (the
// estimate is gone or known as converted).
std::optional<Invoice> convert(const QString &estimateRemoteId, const QString &number);
// Estimate EST-1 of a steel tumbler synced to both counters, then converted on A into bill 001
// and synced; B is in use, not yet told. The estimate's remote id.
QString estimateConvertedOnA(TwoDevices &devices);

// A tax invoice of `quantity` of the item at 10, saved as its form saves a new one (taking
// the stock, with its history copy); its remote id.
QString sellOnTaxInvoice(const QString &itemId, double quantity, const QString &number = QStringLiteral("TI-1"));
// The tax invoice's one line set to `quantity` at 10, as its form saves an edit (stock follows,
// and its history copy).
void editTaxInvoice(const QString &remoteId, double quantity);
// The tax invoice and its history copy on this device as the user reads them ("3 x 10 = 30.00,
// paid 0.00"); the copy's empty when there is none.
QPair<QString, QString> taxInvoiceAndCopy(const QString &remoteId);
// A tax invoice's payment as its form records one: paid and balance as text.
void payTaxInvoice(const QString &remoteId, double amount);
// The bill ("invoices") or tax invoice ("business_invoices") deleted as its screen deletes it,
// its stock given back (and a tax invoice's history copy with it).
void deleteOnThisDevice(const QString &entity, const QString &remoteId);
// The ids of the cloud collection's documents, sorted.
QStringList cloudIds(TwoDevices &devices, const QString &entity);

QMap<QString, double> takenBy(const QList<QVariantMap> &billDocuments);
// The bills of the current device, as the documents the push builds (lines with their item).
QList<QVariantMap> localBillDocuments();
QList<QVariantMap> cloudBillDocuments(TwoDevices &devices);
// A bill's lines, figures and payment as the user sees them, to compare the two devices and
// the cloud: "2x50 3x10 | total 80 | paid 30 due 50 Pending | notes".
QString billText(const QVariantMap &doc);

// Faults of the cloud or the device between a write and its answer, armed for one write.
struct WriteFault {
    enum Kind { None, Killed, AnswerLost };
    Kind kind = None;
    QString entity; // "items", "invoices"
    bool fired = false;
};
void arm(TwoDevices &devices, const std::shared_ptr<WriteFault> &fault);
void disarm(TwoDevices &devices);

// One truth: on each device and in the cloud every item's stock is the opening stock less what
// the bills there take, and both devices hold the cloud's bills. Fails with the first difference.
QString oneTruthBroken(TwoDevices &devices, const QStringList &items);
} // namespace TwoCounters
