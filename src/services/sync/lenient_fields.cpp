#include "services/sync/lenient_fields.h"

#include "models/map_reader.h"
#include "services/sync/merge_notices.h"
#include "services/sync/sync_copies.h"

#include <QSet>

namespace {
bool moneyOrDate(const QString &entity, const QString &field)
{
    static const QSet<QString> dates{QStringLiteral("date"), QStringLiteral("dueDate"), QStringLiteral("expiryDate"),
                                     QStringLiteral("createdAt"), QStringLiteral("khataAddedAt")};
    return SyncCopies::moneyFields(entity).contains(field) || dates.contains(field);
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
            if (!out.readable.contains(field))
                throw;
            if (moneyOrDate(entity, field))
                throw PassedOver(field);
            out.readable.remove(field);
            out.setAside << field;
        }
    }
}

QString notice(const QString &entity, const QVariantMap &fields, const QString &field)
{
    return QStringLiteral("%1: its %2 in the cloud could not be read, so %3")
        .arg(MergeNotices::recordName(entity, fields), MergeNotices::fieldLabel(field),
             moneyOrDate(entity, field) ? QStringLiteral("the cloud's version was passed over")
                                        : QStringLiteral("it was left empty"));
}

} // namespace LenientFields
