#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

// What a merge of two devices' changes of one record tells their users: the changes of the
// other device that lost to this device's, and a paid amount changed on both. The texts are
// written as the counter that reads them sees it ("here" is that counter).
namespace MergeNotices {

// The record as its user knows it: "Bill 012", "Estimate EST-3", "Tax invoice TI-1",
// "Customer Meena Kumari", "Item Rice 5 kg", "Khata entry of ₹250.00 for Meena Kumari".
QString recordName(const QString &entity, const QVariantMap &fields);
// What a record of the collection is called in a sentence: "bill", "tax invoice", "entry".
QString nounOf(const QString &entity);
// A document field as its user reads it ("clientGstNumber" -> "client GST number").
QString fieldLabel(const QString &field);
// Whether a change of the field is told as such: not row ids, bookkeeping, pictures, counters
// or the figures worked out from the lines (told with the lines).
bool isTold(const QString &entity, const QString &field);
// A field's value as its user reads it: "Ravi K." in quotes, "12 Mar 2026", "₹50.00", empty.
QString valueText(const QString &entity, const QString &field, const QVariant &value);

// The fields the remote side changed since the base that the merge did not keep (lines are
// told as a whole by SyncCopies::replacedChange; paid by paidClash), each told to the remote
// side: "Bill 001 was also changed on another counter; that version was kept: your client
// name "Ravi K." was not (now "Ravi Kumar")".
QStringList lostFields(const QString &entity, const QVariantMap &base, const QVariantMap &remote,
                       const QVariantMap &merged);
// The same for replaced lines ("Rice 5 -> 4").
QString lostLines(const QString &record, const QString &change);

// A bill's or tax invoice's paid changed on both sides since the base, in paise (the remote
// side's perhaps back at the base's figure: SyncCopies::counterChanged).
struct PaidClash {
    qint64 base = 0;
    qint64 local = 0;
    qint64 remote = 0;
    qint64 merged = 0;
    qint64 total = 0;
    // The notice for one side: the local counter's (here = local), or the remote one's.
    QString text(const QString &record, bool toLocal) const;
};
std::optional<PaidClash> paidClash(const QString &entity, const QVariantMap &base, const QVariantMap &local,
                                   const QVariantMap &remote, const QVariantMap &merged, const QString &device);

} // namespace MergeNotices
