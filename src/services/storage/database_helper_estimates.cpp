/*
 * Stores estimates and their lines in two tables and reads them back either in full or without
 * lines. Inserts and updates write the estimate row and its lines in one transaction, with
 * writeLines() putting the lines under the row's key. getAllEstimates(), getEstimate() and
 * getEstimateByRemoteId() attach the lines. getEstimatesPage() and getEstimatesByKeys() do not,
 * and getEstimateItems() can then supply them for one estimate.
 */
#include "services/storage/database_helper.h"
#include "services/storage/short_search.h"
#include "services/storage/row_texts.h"

#include "models/estimate.h"

// Operations on the tables "estimates" and "estimate_items".

namespace {
const QString kEstimates = QStringLiteral("estimates");
const QString kEstimateLines = QStringLiteral("estimate_items");

// Lines get fresh keys under the estimate's row id; their own ids are never written.
void writeLines(DatabaseHelper &db, qint64 key, const QList<EstimateItem> &lines)
{
    for (const EstimateItem &line : lines) {
        QVariantMap row = line.toMap();
        row.remove(QStringLiteral("id"));
        row.insert(QStringLiteral("estimateId"), key);
        // Both quantity columns get the record's own value, replacing whatever toMap() put under
        // these names.
        row.insert(QStringLiteral("quantity"), line.quantity);
        row.insert(QStringLiteral("quantityReal"), line.quantity);
        db.insert(kEstimateLines, RowTexts::withEmptyTexts(row));
    }
}
} // namespace

qint64 DatabaseHelper::insertEstimate(const Estimate &estimate)
{
    return transaction([&] {
        // The lines need the key that the insert returns, as a new estimate may have no id yet.
        const qint64 key = insert(kEstimates, RowTexts::withEmptyTexts(estimate.toMap()));
        writeLines(*this, key, estimate.items);
        return key;
    });
}

int DatabaseHelper::updateEstimate(const Estimate &estimate)
{
    if (!estimate.id)
        return 0;
    const qint64 key = *estimate.id;
    return transaction([&] {
        const int changed = update(kEstimates, RowTexts::withEmptyTexts(estimate.toMap()), QStringLiteral("id = ?"), {key});
        // Lines only for a stored row: lines without an estimate would later join whichever
        // estimate is stored under that id.
        if (changed > 0) {
            // Replacing the whole set saves matching old lines with new ones: dropped lines vanish
            // and the rest get new ids.
            remove(kEstimateLines, QStringLiteral("estimateId = ?"), {key});
            writeLines(*this, key, estimate.items);
        }
        return changed;
    });
}

int DatabaseHelper::deleteEstimate(qint64 id)
{
    // Foreign keys are not enforced, so the lines go explicitly.
    return transaction([&] {
        // The result counts estimates, not lines, so it is 0 for an unknown id. Lines found under
        // such an id are removed all the same.
        const int removed = remove(kEstimates, QStringLiteral("id = ?"), {id});
        remove(kEstimateLines, QStringLiteral("estimateId = ?"), {id});
        return removed;
    });
}

QList<Estimate> DatabaseHelper::getAllEstimates()
{
    // Every line in one query, not one query per estimate.
    QHash<qint64, QList<EstimateItem>> lines;
    // Rows are appended as they arrive, so the order by id within an estimate becomes the order of
    // its list.
    for (const QVariantMap &row : query(kEstimateLines, {}, {}, QStringLiteral("estimateId ASC, id ASC")))
        lines[row.value(QStringLiteral("estimateId")).toLongLong()].append(EstimateItem::fromMap(row));
    QList<Estimate> out;
    for (const QVariantMap &row : query(kEstimates, {}, {}, QStringLiteral("date DESC"))) {
        Estimate e = Estimate::fromMap(row);
        if (e.id)
            e.items = lines.value(*e.id);
        out.append(e);
    }
    return out;
}

QList<Estimate> DatabaseHelper::getEstimatesPage(const QString &search, int limit, int offset)
{
    QString where;
    QVariantList args;
    if (!search.isEmpty()) {
        // instr, not LIKE: "%" and "_" typed are plain characters.
        where = QStringLiteral("instr(lower(clientName), ?) > 0 OR instr(lower(clientPhone), ?) > 0 "
                               "OR instr(lower(estimateNumber), ?) > 0");
        args << search << search << search;
    }
    QList<Estimate> out;
    // The id breaks ties between estimates of the same date, so that successive offsets neither
    // repeat nor skip one while the table stays unchanged.
    for (const QVariantMap &row : query(kEstimates, where, args, QStringLiteral("date DESC, id DESC"), limit, offset))
        out.append(Estimate::fromMap(row));
    return out;
}

QList<Estimate> DatabaseHelper::getEstimatesByKeys(const QStringList &ids)
{
    QList<Estimate> out;
    for (const QVariantMap &row : ShortSearch::byIds(*this, QStringLiteral("SELECT * FROM ") + kEstimates, ids))
        out.append(Estimate::fromMap(row));
    return out;
}

QList<EstimateItem> DatabaseHelper::getEstimateItems(qint64 estimateId)
{
    QList<EstimateItem> out;
    for (const QVariantMap &row : query(kEstimateLines, QStringLiteral("estimateId = ?"), {estimateId}, QStringLiteral("id ASC")))
        out.append(EstimateItem::fromMap(row));
    return out;
}

std::optional<Estimate> DatabaseHelper::getEstimate(qint64 id)
{
    const QList<QVariantMap> rows = query(kEstimates, QStringLiteral("id = ?"), {id});
    if (rows.isEmpty())
        return std::nullopt;
    Estimate e = Estimate::fromMap(rows.first());
    e.items = getEstimateItems(id);
    return e;
}

std::optional<Estimate> DatabaseHelper::getEstimateByRemoteId(const QString &remoteId)
{
    const QList<QVariantMap> rows = query(kEstimates, QStringLiteral("remoteId = ?"), {remoteId}, {}, 1);
    if (rows.isEmpty())
        return std::nullopt;
    Estimate e = Estimate::fromMap(rows.first());
    // Lines refer to the local id, not to the remote one used for the lookup.
    if (e.id)
        e.items = getEstimateItems(*e.id);
    return e;
}

// Finds the highest number among estimates named EST- plus digits alone. " EST-0042 " is trimmed,
// substr() from the fifth character leaves 0042 and the cast gives 42, while EST-12a and a bare
// EST- are left out. The length limit of 19 allows 15 digits after the prefix, which fits a 64-bit
// integer. Without a match MAX gives NULL, which converts to 0.
qint64 DatabaseHelper::getMaxEstimateSequence()
{
    const QList<QVariantMap> rows = rawQuery(QStringLiteral(
        "SELECT MAX(CAST(substr(n, 5) AS INTEGER)) AS value FROM (SELECT trim(estimateNumber) AS n FROM estimates) "
        "WHERE n GLOB 'EST-[0-9]*' AND substr(n, 5) NOT GLOB '*[^0-9]*' AND length(n) <= 19"));
    return rows.isEmpty() ? 0 : rows.first().value(QStringLiteral("value")).toLongLong();
}

bool DatabaseHelper::hasUnsyncedEstimates()
{
    // An estimate whose syncState is NULL is not counted, as NULL <> 'synced' is unknown.
    const QList<QVariantMap> rows =
        rawQuery(QStringLiteral("SELECT COUNT(*) as c FROM estimates WHERE syncState <> 'synced'"));
    return !rows.isEmpty() && rows.first().value(QStringLiteral("c")).toLongLong() > 0;
}
