#pragma once

#include "platform/app_error.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>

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

// Runs decode on the document's fields. Each field decode refuses as of the wrong kind is read
// as absent (a text a line's reader requires, as empty text) and decode runs again; a money or
// date field, a line's quantity, price, rate or amount, a line that is not a map and lines that
// are not a list throw PassedOver. A field decode refuses as absent throws as it was.
struct Outcome {
    QStringList setAside;
    QVariantMap readable; // the fields decode took
};
Outcome read(const QString &entity, const QVariantMap &fields, const std::function<void(const QVariantMap &)> &decode);

// What the user is told of one field ("Bill 001: its client name in the cloud could not be
// read, so it was left empty").
QString notice(const QString &entity, const QVariantMap &fields, const QString &field);

} // namespace LenientFields
