/*
 * Decides what a synced document becomes when this device and the cloud have both changed it, and
 * keeps the rows that decision rests on. Kept copies, pull marks and unanswered writes go through
 * the storage tables, while the merge touches no storage and works on decoded maps only. The
 * collection's description says which fields are counters, lines, payment or money, so an entity
 * without one merges plainly, field by field. Paid amounts are merged in whole paise. Values are
 * compared through sameValue, so a different number type, or a null in place of an absent field,
 * is not taken for an edit.
 */
#include "services/sync/sync_copies.h"

#include "cloud/firestore_client.h"
#include "services/billing/business_invoice_math.h"
#include "services/billing/paise.h"
#include "services/storage/sync_copies_table.h"
#include "services/sync/collections.h"
#include "utils/format.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <limits>

namespace {

// A kept copy as stored.
KeptCopy copyOf(const SyncCopiesTable::Copy &stored)
{
    KeptCopy c;
    // Text that is not JSON gives an empty object here, not an exception; the catch below is for
    // fields the decoder rejects. The update time is kept either way.
    const QJsonObject fields = QJsonDocument::fromJson(stored.fieldsText.toUtf8()).object();
    try {
        c.fields = FirestoreValue::decodeFields(fields);
    } catch (...) {
        c.fields.clear(); // an unreadable copy merges as if every field changed on both sides
    }
    c.updateTime = stored.updateTime;
    return c;
}

bool isNull(const QVariant &v)
{
    // A missing key read with value() gives an invalid variant, so absent fields and stored nulls
    // both end up here as null.
    return !v.isValid() || v.isNull() || v.metaType() == QMetaType::fromType<std::nullptr_t>();
}

bool isNumber(const QVariant &v)
{
    // Text that reads as a number is not a number here; numberOr0 deals with that case.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool isList(const QVariant &v)
{
    return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList;
}

const QString kPaid = QStringLiteral("paidAmount");

// The collection's description; one of no collection has no counters, groups or figures.
const CollectionSpec &specOf(const QString &entity)
{
    // Static because callers such as lineGroup hand out references into the description, which
    // must outlive the call.
    static const CollectionSpec none;
    const CollectionSpec *c = findCollection(entity);
    return c ? *c : none;
}

const QStringList &lineGroup(const QString &entity) { return specOf(entity).lineGroup; }

double numberOr0(const QVariant &v)
{
    if (isNumber(v))
        return v.toDouble();
    // Amounts may be kept as text, as tax invoices do. Null and other types count as 0, which lets
    // a side without a counter take part in the sums.
    if (v.typeId() == QMetaType::QString)
        return BusinessInvoiceMath::readAmount(v.toString());
    return 0;
}

// A line's keys that name rows of one device's database: a save may number them anew.
bool isRowKey(const QString &key)
{
    return key == QLatin1String("id") || key == QLatin1String("invoiceId") || key == QLatin1String("estimateId");
}

QVariant lineContent(const QVariant &lines)
{
    // Anything but a list comes back as it is, so missing lines still differ from an empty list.
    if (!isList(lines))
        return lines;
    QVariantList out;
    for (const QVariant &line : lines.toList()) {
        QVariantMap m = line.toMap();
        m.removeIf([](const auto &e) { return isRowKey(e.key()); });
        out.append(m);
    }
    return out;
}

// Lines are compared by what they say, never by the local row ids they carry.
bool sameField(const QString &field, const QVariant &a, const QVariant &b)
{
    // A line saved anew with id 9 instead of 7 and nothing else different is the same line. Order
    // still counts, because lists are compared by position.
    if (field == QLatin1String("items"))
        return SyncCopies::sameValue(lineContent(a), lineContent(b));
    return SyncCopies::sameValue(a, b);
}

bool changed(const QVariantMap &from, const QVariantMap &to, const QStringList &fields)
{
    // A field absent from both maps reads as null twice and is no change.
    for (const QString &f : fields) {
        if (!sameField(f, from.value(f), to.value(f)))
            return true;
    }
    return false;
}

void setField(QVariantMap &out, const QString &field, const QVariant &value)
{
    // The key stays in the map with an empty value, so the merged document says the field is empty
    // instead of leaving it out.
    if (isNull(value))
        out.insert(field, QVariant());
    else
        out.insert(field, value);
}
} // namespace

namespace SyncCopies {

bool sameContent(const QString &field, const QVariant &a, const QVariant &b) { return sameField(field, a, b); }

} // namespace SyncCopies

namespace SyncCopies {

std::optional<KeptCopy> get(const QString &entity, const QString &docId)
{
    const std::optional<SyncCopiesTable::Copy> stored = SyncCopiesTable::copy(entity, docId);
    return stored ? std::optional<KeptCopy>(copyOf(*stored)) : std::nullopt;
}

QHash<QString, KeptCopy> getMany(const QString &entity, const QStringList &docIds)
{
    QHash<QString, KeptCopy> out;
    const QHash<QString, SyncCopiesTable::Copy> stored = SyncCopiesTable::copies(entity, docIds);
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        out.insert(it.key(), copyOf(it.value()));
    return out;
}

QHash<QString, QString> updateTimes(const QString &entity, const QStringList &docIds)
{
    return SyncCopiesTable::updateTimes(entity, docIds);
}

void put(const QString &entity, const QString &docId, const KeptCopy &copy)
{
    putText(entity, docId, FirestoreValue::encodeFieldsText(copy.fields), copy.updateTime);
}

void putText(const QString &entity, const QString &docId, const QByteArray &fieldsText, const QString &updateTime)
{
    SyncCopiesTable::put(entity, docId, fieldsText, updateTime);
}

void remove(const QString &entity, const QString &docId) { SyncCopiesTable::remove(entity, docId); }

std::optional<PullMark> pullMark(const QString &entity)
{
    const std::optional<PullMarksTable::Mark> stored = PullMarksTable::mark(entity);
    return stored ? std::optional<PullMark>(PullMark{stored->readTime, stored->documents}) : std::nullopt;
}

void setPullMark(const QString &entity, const PullMark &mark)
{
    PullMarksTable::put(entity, {mark.readTime, mark.documents});
}

void noteCloudDelete(const QString &entity) { PullMarksTable::countDelete(entity); }

QStringList counters(const QString &entity) { return specOf(entity).counters; }

double counterValue(const QVariant &value) { return numberOr0(value); }

double toPaisa(double rupees) { return Paise::exact(rupees) ? Paise::rupees(Paise::of(rupees)) : rupees; }

qint64 paiseOf(double rupees)
{
    // Clamping would not bound a NaN, since every comparison with it is false, so it is dealt with
    // first. An infinity is held at kMostRupees.
    if (std::isnan(rupees))
        return 0;
    return Paise::of(std::clamp(rupees, -kMostRupees, kMostRupees));
}

std::optional<double> incrementTo(double from, double to)
{
    double step = to - from;
    // Near values subtract exactly; far apart, the rounded step is nudged toward a sum that lands.
    for (int i = 0; i < 4 && from + step != to; ++i)
        step = std::nextafter(step, from + step < to ? INFINITY : -INFINITY);
    // Tested again because four nudges may still miss; a step that does not land exactly is never
    // returned, and the caller has to handle getting none.
    return from + step == to ? std::optional<double>(step) : std::nullopt;
}

bool counterChanged(const QString &field, const QVariantMap &base, const QVariantMap &remote, const QString &device)
{
    if (!sameValue(base.value(field), remote.value(field)))
        return true;
    // The figure is where the base had it, say 5 to 3 and back to 5, so only the mark can tell. It
    // counts as the other side's change when it is set, differs from the base's mark for this
    // counter, and is not the mark this device left under its own name.
    const QString mark = remote.value(counterMarksField()).toMap().value(field).toString();
    return !mark.isEmpty() && mark != base.value(counterMarksField()).toMap().value(field).toString()
        && mark != remote.value(markField()).toMap().value(device).toString();
}

qint64 mergedPaid(qint64 base, qint64 local, qint64 remote)
{
    // Worked out wide: figures from anywhere never overflow, and the result is held in range.
    using Wide = __int128;
    // Base 10000, local 8000, remote 13000: the corrected figure falls to 8000, the remote raise
    // of 3000 is added, and 11000 results. With 8000 and 7000 there is no raise, and the deeper
    // correction leaves 7000.
    Wide corrected = base;
    if (local < base)
        corrected = std::min<Wide>(corrected, local);
    if (remote < base)
        corrected = std::min<Wide>(corrected, remote);
    // Raises are measured from the base and not from the corrected figure: a payment of 3000 stays
    // 3000 whatever the other side corrected.
    const Wide sum = corrected + std::max<Wide>(Wide(local) - base, 0) + std::max<Wide>(Wide(remote) - base, 0);
    return qint64(std::clamp<Wide>(sum, 0, std::numeric_limits<qint64>::max()));
}

const QStringList &moneyFields(const QString &entity) { return specOf(entity).moneyFields; }

QMap<QString, double> stockTaken(const QString &entity, const QVariantMap &document)
{
    const CollectionSpec &c = specOf(entity);
    return c.stockTaken ? c.stockTaken(document) : QMap<QString, double>();
}

namespace {
QJsonObject numbersJson(const QMap<QString, double> &numbers)
{
    QJsonObject o;
    for (auto it = numbers.cbegin(); it != numbers.cend(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

QMap<QString, double> numbersOf(const QJsonValue &v)
{
    QMap<QString, double> out;
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it)
        out.insert(it.key(), it.value().toDouble());
    return out;
}

QList<PendingWrite> pendingOf(const QString &text)
{
    QList<PendingWrite> out;
    // Unreadable or empty text gives an empty array and so no attempts. Only the sent fields are
    // guarded on their own: an attempt whose fields fail to decode still counts, with its mark and
    // its counters.
    for (const QJsonValue &v : QJsonDocument::fromJson(text.toUtf8()).array()) {
        const QJsonObject o = v.toObject();
        PendingWrite w{o.value(QLatin1String("mark")).toString(), numbersOf(o.value(QLatin1String("counters"))),
                       numbersOf(o.value(QLatin1String("taken"))), numbersOf(o.value(QLatin1String("settle"))), {}};
        try {
            w.sent = FirestoreValue::decodeFields(o.value(QLatin1String("sent")).toObject());
        } catch (...) {
            w.sent.clear(); // resent as an older version did
        }
        out.append(w);
    }
    return out;
}
} // namespace

QList<PendingWrite> pending(const QString &entity, const QString &docId)
{
    return pendingMany(entity, {docId}).value(docId);
}

QHash<QString, QList<PendingWrite>> pendingMany(const QString &entity, const QStringList &docIds)
{
    QHash<QString, QList<PendingWrite>> out;
    // Most pushes have none: one look at the table first.
    if (!PendingWritesTable::any(entity))
        return out;
    // The table is read for the whole entity and narrowed here; the set spares a scan of docIds
    // for each stored row.
    const QSet<QString> wanted(docIds.cbegin(), docIds.cend());
    const QHash<QString, QString> stored = PendingWritesTable::all(entity);
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        if (wanted.contains(it.key()))
            out.insert(it.key(), pendingOf(it.value()));
    return out;
}

void addPending(const QString &entity, const QString &docId, const PendingWrite &write)
{
    // Earlier attempts are kept and the new one goes after them, since any of them may be the one
    // the cloud took; losing its mark would leave that write unrecognised.
    QJsonArray attempts = QJsonDocument::fromJson(PendingWritesTable::attempts(entity, docId).toUtf8()).array();
    QJsonObject attempt{{QStringLiteral("mark"), write.mark},
                        {QStringLiteral("counters"), numbersJson(write.counters)},
                        {QStringLiteral("taken"), numbersJson(write.taken)},
                        {QStringLiteral("settle"), numbersJson(write.settle)}};
    // When left out, pendingOf reads the missing key as an empty object.
    if (!write.sent.isEmpty())
        attempt.insert(QStringLiteral("sent"), FirestoreValue::encodeFields(write.sent));
    attempts.append(attempt);
    PendingWritesTable::put(entity, docId, QString::fromUtf8(QJsonDocument(attempts).toJson(QJsonDocument::Compact)));
}

void clearPending(const QString &entity, const QString &docId) { PendingWritesTable::remove(entity, docId); }

bool sameValue(const QVariant &a, const QVariant &b)
{
    // Must come first: {a: 1, b: null} equals {a: 1}, because the missing b reads as null, while a
    // null against any real value differs.
    if (isNull(a) || isNull(b))
        return isNull(a) && isNull(b);
    if (isNumber(a) && isNumber(b))
        return a.toDouble() == b.toDouble();
    // Instants are compared, so one moment written in two time zones is equal.
    if (a.typeId() == QMetaType::QDateTime && b.typeId() == QMetaType::QDateTime)
        return a.toDateTime().toMSecsSinceEpoch() == b.toDateTime().toMSecsSinceEpoch();
    // A string list and a variant list with the same strings are equal, as both kinds convert to a
    // variant list.
    if (isList(a) && isList(b)) {
        const QVariantList x = a.toList();
        const QVariantList y = b.toList();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i) {
            if (!sameValue(x.at(i), y.at(i)))
                return false;
        }
        return true;
    }
    if (a.typeId() == QMetaType::QVariantMap && b.typeId() == QMetaType::QVariantMap) {
        const QVariantMap x = a.toMap();
        const QVariantMap y = b.toMap();
        // Keys of both maps are walked, so a key only one of them holds is compared with null and
        // not passed over.
        QSet<QString> keys(x.keyBegin(), x.keyEnd());
        keys.unite(QSet<QString>(y.keyBegin(), y.keyEnd()));
        for (const QString &k : keys) {
            if (!sameValue(x.value(k), y.value(k)))
                return false;
        }
        return true;
    }
    return a == b;
}

QList<QPair<QString, QString>> linesRead(const QVariant &lines)
{
    QList<QPair<QString, QString>> out;
    for (const QVariant &v : lines.toList()) {
        const QVariantMap line = v.toMap();
        const QVariant q = line.value(QStringLiteral("quantity"));
        // Number and text quantities are brought to one spelling, so 5 and 5.0 both read "5", and
        // 15 digits hide float noise (0.30000000000000004 reads "0.3"). Text that does not parse
        // is shown as it stands.
        const std::optional<double> n = isNumber(q) ? std::optional<double>(q.toDouble()) : Numbers::parse(q.toString());
        out.append({line.value(QStringLiteral("description")).toString(), n ? QString::number(*n, 'g', 15) : q.toString()});
    }
    return out;
}

QString replacedChange(const QString &entity, const QVariantMap &base, const QVariantMap &local,
                       const QVariantMap &remote)
{
    const QStringList &lines = lineGroup(entity);
    // Something is replaced only if both sides moved away from the base and ended up different;
    // two devices making the same edit replace nothing. The whole line group is tested, not just
    // the items.
    if (lines.isEmpty() || !changed(base, local, lines) || !changed(base, remote, lines)
        || !changed(local, remote, lines))
        return {};
    const QString items = QStringLiteral("items");
    const QList<QPair<QString, QString>> before = linesRead(base.value(items));
    const QList<QPair<QString, QString>> after = linesRead(remote.value(items));
    // Additions and new quantities come in the remote's order, then removals in the base's. Base
    // Rice 5, Sugar 2 against remote Rice 4 gives "Rice 5 -> 4, Sugar removed".
    QStringList said;
    QMap<QString, QString> was;
    for (const auto &line : before)
        was.insert(line.first, line.second);
    QSet<QString> named;
    for (const auto &line : after) {
        named.insert(line.first);
        const auto old = was.constFind(line.first);
        if (old == was.constEnd())
            said << QStringLiteral("%1 %2 added").arg(line.first, line.second);
        else if (old.value() != line.second)
            said << QStringLiteral("%1 %2 -> %3").arg(line.first, old.value(), line.second);
    }
    for (const auto &line : before)
        if (!named.contains(line.first))
            said << QStringLiteral("%1 removed").arg(line.first);
    if (!said.isEmpty())
        return said.join(QStringLiteral(", "));
    // The same lines in another order: the change as a whole. Notes, discounts and rates
    // alone are told field by field.
    return sameField(items, base.value(items), remote.value(items)) ? QString() : QStringLiteral("the lines");
}

QVariantMap merge(const QString &entity, const QVariantMap &base, const QVariantMap &local, const QVariantMap &remote)
{
    const QStringList fromCloud{QStringLiteral("updatedAt"), QStringLiteral("lastUpdatedBy"), markField(),
                                replacedField(), counterMarksField()};
    const CollectionSpec &spec = specOf(entity);
    const QStringList counterFields = spec.counters;
    const QStringList &lines = spec.lineGroup;
    const QStringList &payment = spec.paymentGroup;
    // A field that only the base still has was removed on both sides, so it is not brought back.
    QSet<QString> keys(local.keyBegin(), local.keyEnd());
    keys.unite(QSet<QString>(remote.keyBegin(), remote.keyEnd()));

    QVariantMap out;
    const auto takeGroup = [&](const QStringList &group, const QVariantMap &side) {
        // A field the chosen side lacks is set empty, not filled from the other side, so a group
        // never mixes the two.
        for (const QString &f : group) {
            if (keys.contains(f))
                setField(out, f, side.value(f));
        }
    };
    // The lines and their figures come whole from one side: the later edit when both changed.
    takeGroup(lines, changed(base, local, lines) ? local : remote);
    // A payment recorded on either side is kept whole; on both, the side with more paid.
    if (!payment.isEmpty()) {
        // With neither side changed the remote's group is taken, and on equal paid amounts the
        // local one. Where the paid amount is also a counter, the loop below overwrites it with
        // the merged sum, and this choice stands for the rest of the group.
        const bool localPaid = changed(base, local, payment);
        const bool remotePaid = changed(base, remote, payment);
        const bool localWins =
            localPaid && (!remotePaid || numberOr0(local.value(kPaid)) >= numberOr0(remote.value(kPaid)));
        takeGroup(payment, localWins ? local : remote);
    }
    // Counters add the changes of both sides to the cloud's value; a side without the field
    // counts it as 0. A tax invoice keeps its amounts as text.
    const bool textAmounts = !spec.textMoneyFields.isEmpty();
    for (const QString &c : counterFields) {
        const QVariant l = local.value(c);
        const QVariant r = remote.value(c);
        if (!local.contains(c) && !remote.contains(c))
            continue;
        // A local value that is neither number nor null cannot be added up where amounts are
        // numbers: the cloud's value stands, or the counter is left out if the cloud has none.
        if (!textAmounts && !isNumber(l) && !isNull(l)) {
            if (remote.contains(c))
                out.insert(c, r);
            continue;
        }
        // Stock of 10 in the base, 8 here and 7 in the cloud gives 7 + 8 - 10 = 5: both sales are
        // counted.
        double v = numberOr0(r) + numberOr0(l) - numberOr0(base.value(c));
        // The plain sum would stack two corrections of the same payment, so the paid amount goes
        // through mergedPaid instead.
        if (c == kPaid)
            v = Paise::rupees(mergedPaid(paiseOf(numberOr0(base.value(c))), paiseOf(numberOr0(l)),
                                         paiseOf(numberOr0(r))));
        if (textAmounts)
            out.insert(c, BusinessInvoiceMath::amountText(v));
        else
            out.insert(c, v);
    }
    for (const QString &field : std::as_const(keys)) {
        // These are settled above; going on would overwrite them field by field and split a group
        // between the sides.
        if (lines.contains(field) || payment.contains(field) || counterFields.contains(field))
            continue;
        if (fromCloud.contains(field)) {
            if (remote.contains(field))
                out.insert(field, remote.value(field));
            continue;
        }
        const QVariant l = local.value(field);
        const QVariant r = remote.value(field);
        const QVariant b = base.value(field);
        // With base A, local A and remote B the result is B; with local C it is C. A field the
        // local document lacks is never taken as deleted, but one it holds as null where the base
        // had a value is an edit and wins.
        if (!local.contains(field) || sameValue(l, b))
            setField(out, field, r);
        else
            setField(out, field, l); // changed here only, or on both sides: this device's edit
    }
    // What is due (and a bill's status) follows the merged paid and total, unless one side had both.
    if (!spec.dueField.isEmpty() && out.contains(kPaid)) {
        // Has to follow the loops above, since it reads the merged paid amount and total.
        const QString &total = spec.totalField;
        bool kept = false;
        for (const QVariantMap *side : {&local, &remote}) {
            // A side whose paid amount and total equal the merged ones already has the due and
            // status that go with them, so they are copied, the local side being tried first.
            if (!kept && paiseOf(numberOr0(side->value(kPaid))) == paiseOf(numberOr0(out.value(kPaid)))
                && sameValue(side->value(total), out.value(total))) {
                setField(out, spec.dueField, side->value(spec.dueField));
                if (!spec.statusField.isEmpty())
                    setField(out, spec.statusField, side->value(spec.statusField));
                kept = true;
            }
        }
        if (!kept && textAmounts) {
            out.insert(spec.dueField, BusinessInvoiceMath::due(out.value(total).toString(), out.value(kPaid).toString()));
        } else if (!kept) {
            // Total 100, paid 20 in the base, 50 here and 40 in the cloud: the merged paid is 20 +
            // 30 + 20 = 70, so 3000 paise are owed and the status is "Pending". An overpaid bill
            // owes 0 and is "Paid".
            const qint64 owed =
                std::max<qint64>(paiseOf(numberOr0(out.value(total))) - paiseOf(numberOr0(out.value(kPaid))), 0);
            out.insert(spec.dueField, Paise::rupees(owed));
            if (!spec.statusField.isEmpty())
                out.insert(spec.statusField, owed > 0 ? QStringLiteral("Pending") : QStringLiteral("Paid"));
        }
    }
    // Whatever either side held, what is merged is in whole paise.
    for (const QString &f : spec.moneyFields) {
        // Only doubles can carry float noise; integers have no fraction, and amounts kept as text
        // stay as written.
        const QVariant v = out.value(f);
        if (isNumber(v) && v.typeId() == QMetaType::Double)
            out.insert(f, toPaisa(v.toDouble()));
    }
    return out;
}

} // namespace SyncCopies
