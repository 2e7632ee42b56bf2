/*
 * Turns the outcome of a merge into sentences for the users on both sides. The comparing functions
 * take field maps of one record: base is the state both sides started from, remote the other
 * device's, merged the result. isTold filters the fields, fieldLabel and valueText put them into
 * words, and lostFields builds one notice per lost field. Paid amounts take their own path:
 * paidClash decides whether both sides changed the figure, and the struct it returns words the
 * notice for either side.
 */
#include "services/sync/merge_notices.h"

#include "models/map_reader.h"
#include "services/billing/paise.h"
#include "services/sync/collections.h"
#include "services/sync/sync_copies.h"
#include "utils/format.h"

#include <QDateTime>
#include <QSet>
#include <cmath>

namespace MergeNotices {

// Fields no user edits as such: row ids, bookkeeping, pictures (their uploads have their own
// rules) and the figures worked out from the lines, which are told with the lines.
bool isTold(const QString &entity, const QString &field)
{
    // A new figure worked out from the lines must be added here, or lostFields would tell it
    // separately beside the notice about the lines.
    static const QSet<QString> fields{
        QStringLiteral("id"),           QStringLiteral("invoiceId"),     QStringLiteral("estimateId"),
        QStringLiteral("remoteId"),     QStringLiteral("updatedAt"),     QStringLiteral("lastUpdatedBy"),
        QStringLiteral("createdAt"),    QStringLiteral("hasImage"),      QStringLiteral("items"),
        QStringLiteral("subtotal"),     QStringLiteral("taxAmount"),     QStringLiteral("total"),
        QStringLiteral("cgstAmount"),   QStringLiteral("sgstAmount"),    QStringLiteral("igstAmount"),
        QStringLiteral("discountAmount"), QStringLiteral("totalAmount"), QStringLiteral("totalDiscount"),
        QStringLiteral("taxableAmount"), QStringLiteral("grandTotal"),   QStringLiteral("totalInWords"),
        QStringLiteral("dueAmount"),    QStringLiteral("balanceAmount"), QStringLiteral("paymentMode"),
        QStringLiteral("signature"),    QStringLiteral("syncState")};
    if (fields.contains(field) || field == SyncCopies::markField() || field == SyncCopies::replacedField()
        || field == SyncCopies::authorsField() || field == SyncCopies::counterMarksField())
        return false;
    // Picture fields are caught by how their names end, so a new text field ending in "Url",
    // "Base64" or "Path" would be left out of the notices too.
    if (field.endsWith(QLatin1String("Url")) || field.endsWith(QLatin1String("Base64"))
        || field.endsWith(QLatin1String("Path")))
        return false;
    // A bill's status follows its payment; counters are told by their own rules.
    if (const CollectionSpec *c = findCollection(entity); c && !c->statusField.isEmpty() && field == c->statusField)
        return false;
    return !SyncCopies::counters(entity).contains(field);
}

QString fieldLabel(const QString &field)
{
    static const QSet<QString> upper{QStringLiteral("gst"), QStringLiteral("hsn"), QStringLiteral("sac"),
                                     QStringLiteral("upi"), QStringLiteral("pan"), QStringLiteral("cgst"),
                                     QStringLiteral("sgst"), QStringLiteral("igst")};
    QStringList words;
    QString word;
    for (const QChar c : field) {
        // A capital closes the word before it, so "clientGstNumber" gives client, gst and number,
        // and gst is raised to GST below. A run of capitals falls apart: "clientGST" would read
        // "client g s t".
        if (c.isUpper() && !word.isEmpty()) {
            words << word;
            word.clear();
        }
        word += c.toLower();
    }
    if (!word.isEmpty())
        words << word;
    for (QString &w : words)
        if (upper.contains(w))
            w = w.toUpper();
    return words.join(QLatin1Char(' '));
}

QString valueText(const QString &entity, const QString &field, const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QStringLiteral("empty");
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
    // Converted to local time before the day is taken, since a moment near midnight can fall on
    // another date in UTC.
    if (v.typeId() == QMetaType::QDateTime)
        return Dates::format(v.toDateTime().toLocalTime(), QStringLiteral("dd MMM yyyy"));
    // Amounts of money get the screen format; other numbers get up to 15 significant digits, so a
    // computed 0.1 + 0.2 reads 0.3 without its binary tail.
    if (MapReader::isNumber(v))
        return SyncCopies::moneyFields(entity).contains(field) ? Money::screen(v.toDouble())
                                                               : QString::number(v.toDouble(), 'g', 15);
    // An empty string reads the same as a missing value, so lostFields, which compares these
    // texts, reports no loss between the two.
    if (v.typeId() == QMetaType::QString)
        return v.toString().isEmpty() ? QStringLiteral("empty") : QLatin1Char('"') + v.toString() + QLatin1Char('"');
    return QStringLiteral("another value");
}

} // namespace MergeNotices

namespace {
using MergeNotices::fieldLabel;
using MergeNotices::valueText;

qint64 paise(const QVariant &v) { return SyncCopies::paiseOf(SyncCopies::counterValue(v)); }

QString rupees(qint64 p) { return Money::screen(Paise::rupees(p)); }

} // namespace

namespace MergeNotices {

QString recordName(const QString &entity, const QVariantMap &f) { return collection(entity).recordName(f); }

QString nounOf(const QString &entity) { return collection(entity).noun; }

QStringList lostFields(const QString &entity, const QVariantMap &base, const QVariantMap &remote,
                       const QVariantMap &merged)
{
    QStringList out;
    const QString record = recordName(entity, merged);
    // A change is lost when the remote value differs from both base and merged: base "Ravi",
    // remote "Ravi K.", merged "Ravi Kumar". Equal to base means the remote side left the field
    // alone; equal to merged means its change was kept. The loop walks the remote map's keys, so a
    // field absent there yields no notice.
    for (auto it = remote.cbegin(); it != remote.cend(); ++it) {
        const QString &field = it.key();
        if (!isTold(entity, field) || SyncCopies::sameValue(it.value(), base.value(field))
            || SyncCopies::sameValue(it.value(), merged.value(field)))
            continue;
        // Two times of one day, or figures equal to the paisa, read alike: nobody could see what went.
        const QString yours = valueText(entity, field, it.value());
        const QString kept = valueText(entity, field, merged.value(field));
        if (yours == kept)
            continue;
        // The four texts go in through one arg call, which fills the places in a single pass. With
        // chained calls, a "%3" typed by a user into a name would be taken for a place to fill.
        out << QStringLiteral("%1 was also changed on another counter; that version was kept: your %2 %3 was not (now %4)")
                   .arg(record, fieldLabel(field), yours, kept);
    }
    return out;
}

QString lostLines(const QString &record, const QString &change)
{
    return record
        + QStringLiteral(" was also changed on another counter; that version was kept: your change %1 was not").arg(change);
}

QString PaidClash::text(const QString &record, bool toLocal) const
{
    // The figures are swapped for the remote reader, so "here" is the counter where the text is
    // read.
    const qint64 here = toLocal ? local : remote;
    const qint64 there = toLocal ? remote : local;
    QString outcome = QStringLiteral("paid ") + rupees(merged);
    // Measured on the merged figure: 11000 paise paid on a total of 10000 reads "paid ₹110.00,
    // ₹10.00 to return". When both are equal, neither addition appears.
    if (merged > total)
        outcome += QStringLiteral(", %1 to return").arg(rupees(merged - total));
    else if (merged < total)
        outcome += QStringLiteral(", %1 due").arg(rupees(total - merged));
    // Two raises may be one payment entered at both counters, which the figures cannot show, so
    // the user is asked to check.
    if (here > base && there > base)
        return QStringLiteral("%1 was also paid on another counter: %2 here, %3 there: %4. Correct it if this was one payment")
            .arg(record, rupees(here - base), rupees(there - base), outcome);
    // With base 5000, a value of 8000 reads "₹30.00 taken" and one of 3000 reads "paid set to
    // ₹30.00". A value equal to base takes the second form as well.
    const auto side = [this](qint64 value) {
        return value > base ? rupees(value - base) + QStringLiteral(" taken") : QStringLiteral("paid set to ") + rupees(value);
    };
    return QStringLiteral("%1 was also corrected on another counter: %2 here, %3 there: %4")
        .arg(record, side(here), side(there), outcome);
}

std::optional<PaidClash> paidClash(const QString &entity, const QVariantMap &base, const QVariantMap &local,
                                   const QVariantMap &remote, const QVariantMap &merged, const QString &device)
{
    const QString paid = QStringLiteral("paidAmount");
    const CollectionSpec &spec = collection(entity);
    if (!spec.counters.contains(paid))
        return std::nullopt;
    PaidClash c;
    c.base = paise(base.value(paid));
    c.local = paise(local.value(paid));
    c.remote = paise(remote.value(paid));
    // The local side is compared by figure, but the remote side by counterChanged, because a
    // remote amount that was changed and set back equals base and would look untouched.
    if (c.local == c.base || !SyncCopies::counterChanged(paid, base, remote, device))
        return std::nullopt;
    c.merged = paise(merged.value(paid));
    c.total = paise(merged.value(spec.totalField));
    return c;
}

} // namespace MergeNotices
