/*
 * Lets a pulled document be decoded although some of its fields are of the wrong kind. read first
 * refuses figures out of range, then runs decode repeatedly, setting aside the field it refused
 * each time, until decode accepts the map or refuses a field that must not be guessed. beyondRange
 * and withinRange share one test of a figure: the first reports where a bad one stands, the second
 * puts the base's value in its place. notice words the outcome for the user.
 */
#include "services/sync/lenient_fields.h"

#include "services/sync/cloud_fields.h"

#include "models/map_reader.h"
#include "services/sync/collections.h"
#include "services/sync/merge_notices.h"
#include "services/sync/sync_copies.h"

#include "services/billing/business_invoice_math.h"

#include <QSet>
#include <QVariantList>
#include <cmath>
#include <optional>

namespace {
// Of a line's fields only these may read as absent: the others are quantities, prices,
// rates and amounts, and a line without one would be stored as if it were true.
bool lineFieldMayBeEmpty(const QString &field)
{
    static const QSet<QString> plain{QStringLiteral("description"), QStringLiteral("quantityType"),
                                     QStringLiteral("customQuantityType"), QStringLiteral("hsnSacCode"),
                                     QStringLiteral("hsnSac"), QStringLiteral("sno"), QStringLiteral("itemId"),
                                     QStringLiteral("id"), QStringLiteral("invoiceId"), QStringLiteral("estimateId")};
    return plain.contains(field);
}

bool moneyOrDate(const QString &entity, const QString &field)
{
    static const QSet<QString> dates{QStringLiteral("date"), QStringLiteral("dueDate"), QStringLiteral("expiryDate"),
                                     QStringLiteral("createdAt"), QStringLiteral("khataAddedAt")};
    // A line that is itself unreadable has a place with an empty field name, which is not among
    // the plain ones, so it counts as money.
    if (const std::optional<CloudFields::LinePlace> line = CloudFields::linePlace(field))
        return !lineFieldMayBeEmpty(line->field);
    // The lines carry the bill's money.
    if (field == QLatin1String("items"))
        return true;
    return SyncCopies::moneyFields(entity).contains(field) || dates.contains(field);
}

// Sets a field inside a line aside: read as absent, or as empty text where the line's reader
// wants text. False when it was set aside already and still does not read.
bool setAsideInLine(QVariantMap &readable, const CloudFields::LinePlace &place, bool again)
{
    QVariantList lines = readable.value(place.list).toList();
    if (place.index >= lines.size())
        return false;
    QVariantMap line = lines.at(place.index).toMap();
    // A description refused as a number is first removed; if its reader then refuses it as absent,
    // it comes back as empty text. A third refusal finds it present again and answers false, which
    // ends the retries in read.
    if (line.contains(place.field)) {
        if (again)
            return false;
        line.remove(place.field);
    } else if (again) {
        line.insert(place.field, QString());
    } else {
        return false;
    }
    // The list and the line are copies, so both have to be written back for the next decode to see
    // the change.
    lines[place.index] = line;
    readable.insert(place.list, lines);
    return true;
}

// The money figures of a document's top level (numbers or text) and of its lines.
QStringList topFigures(const QString &entity)
{
    const CollectionSpec &c = collection(entity);
    return c.moneyFields + c.textMoneyFields;
}

const QStringList &lineFigures(const QString &entity) { return collection(entity).lineMoneyFields; }

// A value of another kind is left to the field's reader.
bool beyond(const QVariant &v)
{
    double figure = 0;
    if (MapReader::isNumber(v))
        figure = v.toDouble();
    else if (v.typeId() == QMetaType::QString)
        figure = BusinessInvoiceMath::readAmount(v.toString());
    else
        return false;
    // NaN compares false with everything, so finiteness is tested apart; abs catches large
    // negative figures, and the limit itself is still allowed.
    return !std::isfinite(figure) || std::abs(figure) > SyncCopies::kMostRupees;
}

QString fieldName(const QString &field)
{
    const std::optional<CloudFields::LinePlace> line = CloudFields::linePlace(field);
    if (!line)
        return MergeNotices::fieldLabel(field);
    const QString name = QStringLiteral("line ") + QString::number(line->index + 1);
    return line->field.isEmpty() ? name : name + QStringLiteral("'s ") + MergeNotices::fieldLabel(line->field);
}
} // namespace

namespace LenientFields {

std::optional<QString> beyondRange(const QString &entity, const QVariantMap &fields)
{
    for (const QString &f : topFigures(entity))
        if (beyond(fields.value(f)))
            return f;
    const QVariant lines = fields.value(QStringLiteral("items"));
    // Lines that are no list, and below a line that is no map, are skipped here: decode is left to
    // refuse them.
    if (lines.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList list = lines.toList();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap line = list.at(i).toMap();
        for (const QString &f : lineFigures(entity))
            if (beyond(line.value(f)))
                return CloudFields::lineField(i, f);
    }
    return std::nullopt;
}

QVariantMap withinRange(const QString &entity, QVariantMap fields, const QVariantMap &base, QStringList &passed)
{
    // Only top-level figures are replaced; one inside a line stays as it is. An infinite
    // paidAmount over a base of 100 becomes 100, and its name is appended to what passed already
    // holds.
    for (const QString &f : topFigures(entity)) {
        if (!beyond(fields.value(f)))
            continue;
        passed << f;
        if (base.contains(f))
            fields.insert(f, base.value(f));
        else
            fields.remove(f);
    }
    return fields;
}

Outcome read(const QString &entity, const QVariantMap &fields, const std::function<void(const QVariantMap &)> &decode)
{
    if (const std::optional<QString> figure = beyondRange(entity, fields))
        throw PassedOver(*figure);
    Outcome out{{}, fields};
    // This ends because each round removes a top-level field or moves a line's field one step,
    // from present to absent to empty text; when neither is possible, it throws.
    for (;;) {
        try {
            decode(out.readable);
            return out;
        } catch (const FieldKindError &e) {
            const QString &field = e.field();
            const std::optional<CloudFields::LinePlace> line = CloudFields::linePlace(field);
            // A top-level field already absent cannot be set aside any further, so decode's own
            // exception goes on to the caller.
            if (!line && !out.readable.contains(field))
                throw;
            if (moneyOrDate(entity, field))
                throw PassedOver(field);
            if (line) {
                const bool again = out.setAside.contains(field);
                if (!setAsideInLine(out.readable, *line, again))
                    throw;
                // A line's field can come round twice but is listed once, so the user is not told
                // of it twice.
                if (!again)
                    out.setAside << field;
                continue;
            }
            out.readable.remove(field);
            out.setAside << field;
        }
    }
}

QString notice(const QString &entity, const QVariantMap &fields, const QString &field, bool passedOver)
{
    return QStringLiteral("%1: its %2 in the cloud could not be read, so %3")
        .arg(MergeNotices::recordName(entity, fields), fieldName(field),
             passedOver ? QStringLiteral("the cloud's version was passed over") : QStringLiteral("it was left empty"));
}

} // namespace LenientFields
