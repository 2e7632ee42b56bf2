#pragma once

#include "platform/app_error.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

// Pulled documents with a field of an unexpected kind (written by a console edit, a script or
// an older version: a number where text belongs, "yesterday" as a date, an amount as text).
namespace LenientFields {

// A money or date field of an unexpected kind: the document is passed over as a whole, since
// a guessed amount or day would be stored as if true.
class PassedOver : public AppError {
public:
    explicit PassedOver(const QString &field)
        : AppError(QStringLiteral("cloud field '%1' is of an unexpected kind").arg(field)), m_field(field)
    {
    }
    const QString &field() const { return m_field; }

private:
    QString m_field;
};

// Runs decode on the document's fields. A figure beyond what a bill can hold throws PassedOver
// before decode runs (beyondRange). Each field decode refuses as of the wrong kind is read
// as absent (a text a line's reader requires, as empty text) and decode runs again; a money or
// date field, a line's quantity, price, rate or amount, a line that is not a map and lines that
// are not a list throw PassedOver. A field decode refuses as absent throws as it was.
struct Outcome {
    QStringList setAside;
    QVariantMap readable; // the fields decode took
};
Outcome read(const QString &entity, const QVariantMap &fields, const std::function<void(const QVariantMap &)> &decode);

// What the user is told of one field ("Bill 001: its client name in the cloud could not be
// read, so it was left empty"; passed over: "..., so the cloud's version was passed over").
QString notice(const QString &entity, const QVariantMap &fields, const QString &field, bool passedOver);

// The first money figure of the document (an amount, a paid, a line's price or total, as a
// number or as text) beyond what a bill can hold (SyncCopies::kMostRupees) or not finite, by
// its place ("paidAmount", "items.2.unitPrice"); nothing when all are in range.
std::optional<QString> beyondRange(const QString &entity, const QVariantMap &fields);
// The cloud's fields with each top-level figure beyond range replaced by the base's (absent
// when the base lacks it), so a merge keeps the other side's; the replaced ones in `passed`.
QVariantMap withinRange(const QString &entity, QVariantMap fields, const QVariantMap &base, QStringList &passed);

} // namespace LenientFields
