/*
 * Compares versions of a record, held as field maps, and words what a delete took from them. The
 * comparison in changes() serves all of it: noteWritten stores its result under the time of the
 * write, toldHere gathers the stored rows later than the deleted copy and adds unsent work, and
 * toldToDeleter compares the shown version with the cloud's. Paid amounts go a separate way, as
 * differences in paise, and only for collections that count them. An empty result means there is
 * nothing to store or tell.
 */
#include "services/sync/delete_losses.h"
#include "services/sync/deletion_records.h"

#include "cloud/firestore_client.h"
#include "services/billing/paise.h"
#include "services/storage/own_changes_table.h"
#include "services/sync/merge_notices.h"
#include "services/sync/own_payments.h"
#include "services/sync/sync_copies.h"
#include "services/sync/sync_service.h"
#include "services/sync/tax_invoice_copies.h"
#include "utils/format.h"

#include <algorithm>

namespace {
const QString kPaidField = QStringLiteral("paidAmount");
const QString kLines = QStringLiteral("items");

// "a, b and c".
QString joinedWithAnd(const QStringList &parts)
{
    // An empty list gives an empty string here, so last() below is reached only with two parts or
    // more.
    if (parts.size() <= 1)
        return parts.value(0);
    return parts.mid(0, parts.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + parts.last();
}

QString lineText(const QPair<QString, QString> &line) { return line.first + QStringLiteral(" x ") + line.second; }

// A line's price, which the name and quantity leave out.
QString priceOf(const QVariant &line)
{
    const QVariantMap m = line.toMap();
    // The presence of the key decides, not its value: a line with an empty unitPrice does not fall
    // back to rate.
    const QVariant price = m.contains(QStringLiteral("unitPrice")) ? m.value(QStringLiteral("unitPrice"))
                                                                   : m.value(QStringLiteral("rate"));
    return Money::screen(Paise::rupees(SyncCopies::paiseOf(SyncCopies::counterValue(price))));
}

QStringList lineChanges(const QVariant &before, const QVariant &after)
{
    const QList<QPair<QString, QString>> was = SyncCopies::linesRead(before);
    const QList<QPair<QString, QString>> now = SyncCopies::linesRead(after);
    // The raw lists are needed for the price, but the loop checks its index against the lists from
    // linesRead. Both must hold the same lines in the same order.
    const QVariantList wasLines = before.toList();
    const QVariantList nowLines = after.toList();
    QStringList out;
    for (qsizetype i = 0; i < std::max(was.size(), now.size()); ++i) {
        const QString line = QStringLiteral("line %1").arg(i + 1);
        if (i >= now.size()) {
            out << QStringLiteral("%1 (removed: %2)").arg(line, lineText(was.at(i)));
        } else if (i >= was.size()) {
            out << QStringLiteral("%1 (added: %2)").arg(line, lineText(now.at(i)));
        } else if (was.at(i).first != now.at(i).first) {
            // With another name the whole line is shown on both sides, so a quantity that changed
            // too is still seen.
            out << QStringLiteral("%1 (%2 -> %3)").arg(line, lineText(was.at(i)), lineText(now.at(i)));
        } else if (was.at(i).second != now.at(i).second) {
            out << QStringLiteral("%1 (%2 -> %3)").arg(line, was.at(i).second, now.at(i).second);
        } else if (const QString p = priceOf(wasLines.at(i)), q = priceOf(nowLines.at(i)); p != q) {
            // Reached only when name and quantity agree. The prices are compared as the text the
            // user would read.
            out << QStringLiteral("%1 (price %2 -> %3)").arg(line, p, q);
        }
    }
    return out;
}

qint64 paidOf(const QVariantMap &fields) { return SyncCopies::paiseOf(SyncCopies::counterValue(fields.value(kPaidField))); }

bool hasPaid(const QString &entity) { return SyncCopies::counters(entity).contains(kPaidField); }

} // namespace

namespace DeleteLosses {

QStringList changes(const QString &entity, const QVariantMap &before, const QVariantMap &after)
{
    QStringList out;
    if ((before.contains(kLines) || after.contains(kLines)) && !SyncCopies::sameValue(before.value(kLines), after.value(kLines)))
        out << lineChanges(before.value(kLines), after.value(kLines));
    // Fields of both versions are taken, so one that was added or dropped is compared with an
    // empty value. Sorting the joined keys gives the same wording order each time.
    QStringList fields = before.keys() + after.keys();
    fields.removeDuplicates();
    std::sort(fields.begin(), fields.end());
    for (const QString &field : std::as_const(fields)) {
        if (field == kLines || !MergeNotices::isTold(entity, field)
            || SyncCopies::sameValue(before.value(field), after.value(field)))
            continue;
        // Two times of one day read alike: no change anyone could see.
        const QString was = MergeNotices::valueText(entity, field, before.value(field));
        const QString now = MergeNotices::valueText(entity, field, after.value(field));
        if (was != now)
            out << QStringLiteral("%1 (%2 -> %3)").arg(MergeNotices::fieldLabel(field), was, now);
    }
    return out;
}

void noteWritten(const QString &entity, const QString &docId, const QString &writtenAt, const QVariantMap &base,
                 const QVariantMap &written)
{
    // Without a write time the row could not be placed before or after another counter's copy, so
    // nothing is noted.
    if (writtenAt.isEmpty() || TaxInvoiceCopies::isCopyDocument(entity, written))
        return;
    const QStringList made = changes(entity, base, written);
    if (made.isEmpty())
        return;
    const QDateTime at = FirestoreValue::parseTimestamp(writtenAt);
    // Old rows go only when there is a new one to put. At the default of 90 days, a write on day
    // 200 removes this record's rows from before day 110. A time that cannot be parsed skips this
    // step, but the row is still stored.
    if (at.isValid())
        OwnEditsTable::removeBefore(entity, docId,
                                    at.addDays(-DeletionRecords::maxOfflineDays()).toUTC().toString(Qt::ISODateWithMs));
    OwnEditsTable::put(entity, docId, {writtenAt, made});
}

QString toldHere(const QString &entity, const QString &docId, const QString &record, const QString &seenAt,
                 const QVariantMap &kept, const QVariantMap &unsent)
{
    if (TaxInvoiceCopies::isCopyDocument(entity, unsent.isEmpty() ? kept : unsent))
        return {};
    QStringList mine;
    // A row at or before seenAt was already in the copy the other counter deleted from, so only
    // later ones count as lost. Without seenAt every stored row counts.
    for (const OwnEditsTable::Row &row : OwnEditsTable::rows(entity, docId))
        if (seenAt.isEmpty() || OwnPayments::later(row.writtenAt, seenAt))
            mine << row.changes;
    QList<OwnPayments::Change> paid = hasPaid(entity) ? OwnPayments::since(entity, docId, seenAt) : QList<OwnPayments::Change>();
    // Unsent work is read from the difference between the two versions. The paid amount is added
    // as its own pair: 50000 kept and 70000 unsent adds a change from 50000 to 70000 paise.
    if (!unsent.isEmpty()) {
        mine << changes(entity, kept, unsent);
        if (hasPaid(entity) && paidOf(kept) != paidOf(unsent))
            paid.append({paidOf(kept), paidOf(unsent)});
    }
    QStringList parts;
    // The count is of single changes, not of writes: one row holding two changes already reads
    // "your changes of".
    if (!mine.isEmpty())
        parts << (mine.size() == 1 ? QStringLiteral("your change of ") : QStringLiteral("your changes of "))
                     + mine.join(QStringLiteral(", "));
    parts << OwnPayments::phrases(paid);
    if (parts.isEmpty())
        return {};
    return QStringLiteral("%1 was deleted on another counter; %2 went with it").arg(record, joinedWithAnd(parts));
}

QString toldToDeleter(const QString &entity, const QString &record, const QVariantMap &shown, const QVariantMap &cloud,
                      const QString &device)
{
    if (TaxInvoiceCopies::isCopyDocument(entity, cloud))
        return {};
    // What this device wrote itself is no news to it.
    QVariantMap theirs = cloud;
    const QVariantMap authors = cloud.value(SyncCopies::authorsField()).toMap();
    // The authors map names the device that wrote each field. Putting the shown value back into
    // this device's own fields makes both sides equal, so changes() passes over them.
    for (auto it = authors.cbegin(); it != authors.cend(); ++it)
        if (it.value().toString() == device)
            theirs.insert(it.key(), shown.value(it.key()));
    const QStringList made = changes(entity, shown, theirs);
    // The sign picks the wording. Shown 50000 and cloud 70000 give 20000, told as a payment of 200
    // rupees; cloud 30000 gives -20000, told as a correction to 300 rupees, the resulting amount
    // and not the difference.
    const qint64 taken = hasPaid(entity) ? paidOf(cloud) - paidOf(shown) : 0;
    QStringList parts;
    if (!made.isEmpty())
        parts << (made.size() == 1 ? QStringLiteral("a change of %1 made") : QStringLiteral("changes of %1 made"))
                     .arg(made.join(QStringLiteral(", ")));
    if (taken > 0)
        parts << QStringLiteral("a payment of %1 taken").arg(Money::screen(Paise::rupees(taken)));
    else if (taken < 0)
        parts << QStringLiteral("a correction of its paid to %1 made").arg(Money::screen(Paise::rupees(paidOf(cloud))));
    if (parts.isEmpty())
        return {};
    // Counts changes rather than phrases: two changed fields make a single phrase but still need
    // "they".
    const bool one = made.size() + (taken != 0 ? 1 : 0) == 1;
    return QStringLiteral("%1 also had %2 on another counter; %3 went with the %4")
        .arg(record, joinedWithAnd(parts), one ? QStringLiteral("it") : QStringLiteral("they"),
             MergeNotices::nounOf(entity));
}

// Drops the rows noteWritten stored; the payments toldHere reads through OwnPayments are not
// touched here.
void forget(const QString &entity, const QString &docId)
{
    OwnEditsTable::removeAll(entity, docId);
}

} // namespace DeleteLosses
