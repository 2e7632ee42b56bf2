#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

// Per synced record, the cloud document as this device last exchanged it (pushed or pulled)
// and the update time the service gave it. A push of an existing document is conditional on
// that time, and when the cloud moved on, the copy is the base of the field-by-field merge.
struct KeptCopy {
    QVariantMap fields;
    QString updateTime; // as the service wrote it
};

namespace SyncCopies {
std::optional<KeptCopy> get(const QString &entity, const QString &docId);
QHash<QString, KeptCopy> getMany(const QString &entity, const QStringList &docIds);
// The update times of the kept copies among these documents (docId -> time).
QHash<QString, QString> updateTimes(const QString &entity, const QStringList &docIds);
// Writes in the caller's transaction, if any.
void put(const QString &entity, const QString &docId, const KeptCopy &copy);
// The same with the fields as Firestore JSON text, as a write sent them
// (FirestoreWriteResult::fieldsText).
void putText(const QString &entity, const QString &docId, const QByteArray &fieldsText, const QString &updateTime);
void remove(const QString &entity, const QString &docId);

// Where the last pull of a collection left off: the time the cloud counted the collection's
// documents at, and how many it had. A later pull asks for the documents changed since; when
// the count has moved by just the new ones among them, nothing was deleted meanwhile.
struct PullMark {
    QString readTime; // as the service wrote it
    qint64 documents = 0;
};
std::optional<PullMark> pullMark(const QString &entity);
void setPullMark(const QString &entity, const PullMark &mark);
// This device deleted one of the collection's documents in the cloud: one fewer is counted.
void noteCloudDelete(const QString &entity);

// A write that went out without its answer being seen. Several may wait for one document,
// all conditional on the same kept copy, so at most one of them is in: the cloud document
// names it by this device's mark (markField). Until the mark is found, or the copy moves on,
// they say what the device had counted when it sent them.
struct PendingWrite {
    QString mark;
    QMap<QString, double> counters; // the local document's counters
    QMap<QString, double> taken;    // item id -> stock the local document takes
    QMap<QString, double> settle;   // item id -> stock this device gives back once the write is in
    // The write's fields as sent (server times and increments left out): found in unseen, the
    // base its resend merges from, so what another counter changed since is kept.
    QVariantMap sent;
};
QList<PendingWrite> pending(const QString &entity, const QString &docId);
QHash<QString, QList<PendingWrite>> pendingMany(const QString &entity, const QStringList &docIds);
// Both write in the caller's transaction, if any.
void addPending(const QString &entity, const QString &docId, const PendingWrite &write);
void clearPending(const QString &entity, const QString &docId);
// The map of a cloud document where each device writes the mark of its last counted write.
inline const QString &markField()
{
    static const QString f = QStringLiteral("syncMarks");
    return f;
}

// The map of a cloud document that names, per device, its change another device's merge
// replaced ({"change": "Rice 5 -> 4", "mark": ...}); that device tells its user once.
inline const QString &replacedField()
{
    static const QString f = QStringLiteral("replacedEdits");
    return f;
}
// The map of a cloud document that names, per field, the device whose write last changed it: a
// change another device's merge replaces is told to that device, whoever wrote the document last.
inline const QString &authorsField()
{
    static const QString f = QStringLiteral("changedBy");
    return f;
}
// The map of a cloud document that names, per counter, the mark of the write that last changed
// it: a counter set back to the figure another device last saw was still changed by it.
inline const QString &counterMarksField()
{
    static const QString f = QStringLiteral("counterMarks");
    return f;
}
// Whether the remote side changed the counter since the base, its figure back where it was
// included; device is this device, whose own write found in the cloud is no change of the other's.
bool counterChanged(const QString &field, const QVariantMap &base, const QVariantMap &remote, const QString &device);
// When both sides changed the lines of a bill, estimate or tax invoice, the merge keeps the
// local ones: what the remote side had changed since the base, as its user would read it
// ("Rice 5 -> 4, Sugar removed"); empty when nothing of the remote side's was replaced.
QString replacedChange(const QString &entity, const QVariantMap &base, const QVariantMap &local,
                       const QVariantMap &remote);
// A document's lines ("items") as their user reads them, in their order: name and quantity.
QList<QPair<QString, QString>> linesRead(const QVariant &lines);

// Fields that several devices change together and that travel as increments of the
// difference since the kept copy ("stockQuantity" of items, "paidAmount" of bills and tax
// invoices: a tax invoice's is text, merged as the sum of both sides' changes).
QStringList counters(const QString &entity);
// A counter's value: a number, numeric text, or 0 when absent.
double counterValue(const QVariant &value);

// Money to the paisa: a figure with float noise (80.30000000000001) as 80.30. A figure beyond
// what a bill can hold stays as it is.
double toPaisa(double rupees);
// The most a bill can hold, in rupees: a figure beyond it in the cloud is passed over.
constexpr double kMostRupees = 1e13;
// A figure in whole paise, held within what a bill can hold (a NaN as 0): the sums and
// differences the merges work out of a few such figures never overflow.
qint64 paiseOf(double rupees);
// The increment that takes a counter the cloud holds at `from` to `to` exactly, as the
// cloud adds it in doubles; nothing when no double does (10.1 + 20.200000000000003 is
// 30.300000000000004, the next step down 30.299999999999997).
std::optional<double> incrementTo(double from, double to);
// A bill's or tax invoice's paid as two devices changed it from the same base, in paise:
// raises (payments taken) add; a lowering (a correction) does not stack, the deepest one
// wins; a raise beside a correction is added to the corrected figure.
qint64 mergedPaid(qint64 base, qint64 local, qint64 remote);
// The money fields of a record, merged or stored in whole paise.
const QStringList &moneyFields(const QString &entity);

// Item id -> stock the document of a bill or tax invoice takes (none for other kinds, for
// Fast Bill and for the bill copies of tax invoices).
QMap<QString, double> stockTaken(const QString &entity, const QVariantMap &document);

// Three-way merge of one document: a field changed on one side only takes that side; changed
// on both, this device's unpushed edit wins (it is the later one to reach the cloud). A
// bill's lines with the figures worked out from them and its notes are one group, merged as
// a whole; its payment apart: counters add both sides' changes to the cloud's value, and the
// due and status follow the merged paid and total. Bookkeeping fields (updatedAt,
// lastUpdatedBy, the marks) come from the cloud, as do fields the local document leaves out
// (a picture whose upload waits).
QVariantMap merge(const QString &entity, const QVariantMap &base, const QVariantMap &local, const QVariantMap &remote);

// Values equal as the cloud keeps them: numbers by value, times to the millisecond, lists and
// maps element by element, absent and null alike.
bool sameValue(const QVariant &a, const QVariant &b);
// The same, a document's lines ("items") compared by what they say (item, quantity, price, tax,
// place) and not by the local row ids a save may number anew.
bool sameContent(const QString &field, const QVariant &a, const QVariant &b);
} // namespace SyncCopies
