#include "services/sync/estimate_conversions.h"

#include "platform/account_scope.h"
#include "platform/preferences.h"
#include "services/storage/database_helper.h"
#include "services/sync/gui_thread_notes.h"
#include "services/sync/sync_copies.h"

#include <QSqlQuery>

namespace EstimateConversions {
namespace {
const QString kFrom = QStringLiteral("convertedFrom");
const QString kFromNumber = QStringLiteral("convertedFromNumber");
const QString kInto = QStringLiteral("convertedInto");
const QString kIntoNumber = QStringLiteral("convertedIntoNumber");

std::optional<Conversion> one(const QString &where, const QString &key)
{
    std::optional<Conversion> found;
    DatabaseHelper::instance().forEachRow(
        QStringLiteral("SELECT estimateId, estimateNumber, billId, billNumber FROM estimate_conversions WHERE %1 = ? "
                       "LIMIT 1")
            .arg(where),
        {key}, [&found](const QSqlQuery &q) {
            found = Conversion{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                               q.value(3).toString()};
        });
    return found;
}
} // namespace

void note(const Conversion &c)
{
    if (c.estimateId.isEmpty() || c.billId.isEmpty())
        return;
    DatabaseHelper::instance().write(QStringLiteral("INSERT OR IGNORE INTO estimate_conversions (estimateId, "
                                                    "estimateNumber, billId, billNumber) VALUES (?, ?, ?, ?)"),
                                     {c.estimateId, c.estimateNumber, c.billId, c.billNumber});
}

namespace {
QString madeHereKey() { return AccountScope::key(QStringLiteral("estimates_converted_here_v1")); }
constexpr qsizetype kMadeHereKept = 500;
} // namespace

void noteMadeHere(const Conversion &c)
{
    note(c);
    Preferences &prefs = Preferences::instance();
    QStringList made = prefs.stringListOr(madeHereKey());
    if (c.estimateId.isEmpty() || made.contains(c.estimateId))
        return;
    made.append(c.estimateId);
    prefs.setStringList(madeHereKey(), made.mid(std::max<qsizetype>(0, made.size() - kMadeHereKept)));
}

void noteArrival(const Conversion &pulled, std::function<void(const QString &)> tell)
{
    const std::optional<Conversion> known = ofEstimate(pulled.estimateId);
    if (!known || known->billId == pulled.billId)
        return;
    Conversion here = *known;
    if (here.estimateNumber.isEmpty())
        here.estimateNumber = pulled.estimateNumber;
    // Preferences belong to the GUI thread; a counter that only saw both bills come is not told.
    const GuiThreadNotes::Note told = [here, pulled, tell = std::move(tell)] {
        if (Preferences::instance().stringListOr(madeHereKey()).contains(here.estimateId))
            tell(secondConversionText(here, pulled));
    };
    if (!GuiThreadNotes::kept(told))
        told();
}

std::optional<Conversion> ofEstimate(const QString &estimateId)
{
    return one(QStringLiteral("estimateId"), estimateId);
}

std::optional<Conversion> ofBill(const QString &billId)
{
    return one(QStringLiteral("billId"), billId);
}

void addToBill(QVariantMap &billDocument, const Conversion &c)
{
    billDocument.insert(kFrom, c.estimateId);
    billDocument.insert(kFromNumber, c.estimateNumber);
}

std::optional<Conversion> fromBill(const QVariantMap &billDocument, const QString &billId)
{
    const QVariant from = billDocument.value(kFrom);
    if (from.typeId() != QMetaType::QString || from.toString().isEmpty())
        return std::nullopt;
    return Conversion{from.toString(), billDocument.value(kFromNumber).toString(), billId,
                      billDocument.value(QStringLiteral("invoiceNumber")).toString()};
}

void addToDeletionRecord(QVariantMap &record, const Conversion &c)
{
    record.insert(kInto, c.billId);
    record.insert(kIntoNumber, c.billNumber);
}

std::optional<Conversion> fromDeletionRecord(const QVariantMap &record, const QString &estimateId)
{
    const QVariant into = record.value(kInto);
    if (into.typeId() != QMetaType::QString || into.toString().isEmpty())
        return std::nullopt;
    return Conversion{estimateId, QString(), into.toString(), record.value(kIntoNumber).toString()};
}

int mendAtStart()
{
    DatabaseHelper &db = DatabaseHelper::instance();
    Preferences &prefs = Preferences::instance();
    const QString read = AccountScope::key(QStringLiteral("estimate_conversions_read_v1"));
    int removed = 0;
    db.transaction([&] {
        if (!prefs.boolOr(read, false)) {
            QStringList named;
            db.forEachRow(QStringLiteral("SELECT docId FROM sync_copies WHERE entity = 'invoices' AND fields LIKE ?"),
                          {QStringLiteral("%\"") + kFrom + QStringLiteral("\"%")},
                          [&named](const QSqlQuery &q) { named << q.value(0).toString(); });
            const QHash<QString, KeptCopy> copies = SyncCopies::getMany(QStringLiteral("invoices"), named);
            for (auto it = copies.cbegin(); it != copies.cend(); ++it)
                if (const std::optional<Conversion> c = fromBill(it->fields, it.key()))
                    note(*c);
        }
        QList<qint64> ids;
        db.forEachRow(QStringLiteral("SELECT e.id FROM estimates e JOIN estimate_conversions c ON e.remoteId = "
                                     "c.estimateId WHERE e.syncState IS NULL OR e.syncState = 'synced'"),
                      {}, [&ids](const QSqlQuery &q) { ids << q.value(0).toLongLong(); });
        for (qint64 id : std::as_const(ids))
            removed += db.deleteEstimate(id) > 0 ? 1 : 0;
    });
    prefs.setBool(read, true);
    return removed;
}

QString secondConversionText(const Conversion &here, const Conversion &there)
{
    return QStringLiteral("Estimate %1 was also converted on another counter: bill %2 here, bill %3 there. Both bills "
                          "stay: delete one if the estimate was sold once")
        .arg(here.estimateNumber, here.billNumber, there.billNumber);
}

QString convertedText(const Conversion &c)
{
    return QStringLiteral("Estimate %1 was already converted into bill %2").arg(c.estimateNumber, c.billNumber);
}

} // namespace EstimateConversions
