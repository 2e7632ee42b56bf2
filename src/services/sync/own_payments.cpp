/*
 * Records this device's changes to a paid amount in OwnPaymentsTable and reads them back when a
 * deletion has to be explained. note adds an entry after each write, since picks those newer than
 * a given copy, and phrases words them. Times are compared as text through later.
 */
#include "services/sync/own_payments.h"
#include "services/sync/deletion_records.h"

#include "cloud/firestore_client.h"
#include "services/billing/paise.h"
#include "services/storage/own_changes_table.h"
#include "services/sync/sync_service.h"
#include "utils/format.h"

#include <utility>

namespace OwnPayments {
namespace {
QString money(qint64 paise) { return Money::screen(Paise::rupees(paise)); }

// "2026-03-01T10:00:00.5Z" -> "2026-03-01T10:00:00" and "500000000": both compare as text.
std::pair<QString, QString> parts(const QString &time)
{
    QString t = time;
    if (t.endsWith(QLatin1Char('Z')))
        t.chop(1);
    const qsizetype dot = t.indexOf(QLatin1Char('.'));
    // Without a fraction the time gets nine zeros, so "10:00:00Z" sorts before "10:00:00.5Z"; as
    // raw text, "Z" would sort after ".".
    if (dot < 0)
        return {t, QString(9, QLatin1Char('0'))};
    return {t.left(dot), t.mid(dot + 1).leftJustified(9, QLatin1Char('0'))};
}
} // namespace

bool later(const QString &a, const QString &b)
{
    return parts(a) > parts(b);
}

void note(const QString &entity, const QString &docId, const QString &writtenAt, qint64 before, qint64 after)
{
    if (before == after || writtenAt.isEmpty())
        return;
    const QDateTime written = FirestoreValue::parseTimestamp(writtenAt);
    // Age is measured from the new write's time, not this device's clock. If that time cannot be
    // parsed, nothing is cleared but the entry is still stored.
    if (written.isValid()) {
        const QString oldest = written.addDays(-DeletionRecords::maxOfflineDays()).toUTC().toString(Qt::ISODateWithMs);
        for (const OwnPaymentsTable::Row &row : OwnPaymentsTable::rows(entity, docId))
            if (later(oldest, row.writtenAt))
                OwnPaymentsTable::remove(entity, docId, row.writtenAt);
    }
    OwnPaymentsTable::put(entity, docId, {writtenAt, before, after});
}

QList<Change> since(const QString &entity, const QString &docId, const QString &seenAt)
{
    QList<Change> out;
    // The comparison is strict: a change written exactly at seenAt was already in that copy.
    for (const OwnPaymentsTable::Row &row : OwnPaymentsTable::rows(entity, docId))
        if (seenAt.isEmpty() || later(row.writtenAt, seenAt))
            out.append({row.paidBefore, row.paidAfter});
    return out;
}

QStringList phrases(const QList<Change> &changes)
{
    QStringList taken;
    std::optional<qint64> correctedTo;
    for (const Change &c : changes) {
        // Raises are listed one by one, but of several reductions only the last counts, as it
        // replaced the earlier ones. Changes 0 to 700, 700 to 1200 and 1200 to 300 give payments
        // of ₹7.00 and ₹5.00 and a correction to ₹3.00.
        if (c.after > c.before)
            taken << money(c.after - c.before);
        else if (c.after < c.before)
            correctedTo = c.after;
    }
    QStringList out;
    if (taken.size() == 1)
        out << QStringLiteral("the payment of %1 taken here").arg(taken.first());
    else if (taken.size() > 1)
        out << QStringLiteral("the payments of %1 and %2 taken here")
                   .arg(taken.mid(0, taken.size() - 1).join(QStringLiteral(", ")), taken.last());
    if (correctedTo)
        out << QStringLiteral("the correction of its paid to %1 made here").arg(money(*correctedTo));
    return out;
}

void forget(const QString &entity, const QString &docId)
{
    OwnPaymentsTable::removeAll(entity, docId);
}

} // namespace OwnPayments
