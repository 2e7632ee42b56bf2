#include "services/sync/lenient_fields.h"

#include "services/sync/cloud_fields.h"

#include "models/map_reader.h"
#include "services/sync/merge_notices.h"
#include "services/sync/sync_copies.h"

#include <QSet>
#include <QVariantList>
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
    if (line.contains(place.field)) {
        if (again)
            return false;
        line.remove(place.field);
    } else if (again) {
        line.insert(place.field, QString());
    } else {
        return false;
    }
    lines[place.index] = line;
    readable.insert(place.list, lines);
    return true;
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

Outcome read(const QString &entity, const QVariantMap &fields, const std::function<void(const QVariantMap &)> &decode)
{
    Outcome out{{}, fields};
    for (;;) {
        try {
            decode(out.readable);
            return out;
        } catch (const FieldKindError &e) {
            const QString &field = e.field();
            const std::optional<CloudFields::LinePlace> line = CloudFields::linePlace(field);
            if (!line && !out.readable.contains(field))
                throw;
            if (moneyOrDate(entity, field))
                throw PassedOver(field);
            if (line) {
                const bool again = out.setAside.contains(field);
                if (!setAsideInLine(out.readable, *line, again))
                    throw;
                if (!again)
                    out.setAside << field;
                continue;
            }
            out.readable.remove(field);
            out.setAside << field;
        }
    }
}

QString notice(const QString &entity, const QVariantMap &fields, const QString &field)
{
    return QStringLiteral("%1: its %2 in the cloud could not be read, so %3")
        .arg(MergeNotices::recordName(entity, fields), fieldName(field),
             moneyOrDate(entity, field) ? QStringLiteral("the cloud's version was passed over")
                                        : QStringLiteral("it was left empty"));
}

} // namespace LenientFields
