#pragma once

// What every record kind's cloud document shares: the time of the write, the typed reads of a
// pulled document's fields, the lenient reading of one written by other hands, and the values the
// kinds' documents are written with. Each kind's own codec (RecordCodec<Record>) is declared
// beside its collection, in collections/<name>.h.
#include "models/map_reader.h"
#include "platform/app_error.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

// The time of a write as the cloud sets it: a document map carries this marker in such a field,
// and the write turns it into a server-time transform.
namespace CloudTime {
QVariant serverTimestamp();
bool isServerTimestamp(const QVariant &value);
} // namespace CloudTime

// A record kind's cloud document. toDocument leaves out lastUpdatedBy, which the push stamps
// once per run, and carries updatedAt as CloudTime's marker. fromDocument reads a document
// under its key (remote id, or an item's or customer's id) and throws AppError on a field of
// the wrong kind (CloudFields); pictures keep the document's URLs until the pull resolves them.
template <typename Record>
struct RecordCodec;

// Values the kinds' documents are written with.
namespace DocumentValues {
QVariant of(const std::optional<QDateTime> &v);
// A URL field: an empty text names no file, so it goes up as null.
QVariant url(const std::optional<QString> &v);
// Null, invalid, or an empty list or map.
bool isEmpty(const QVariant &v);
// Leaves out the empty values of a map of its own (not shared, so nothing is copied).
void dropEmpty(QVariantMap &map);
} // namespace DocumentValues

// Typed reads of pulled cloud document fields beyond MapReader's text and number rules.
// Absent and null count alike; a value of another kind throws AppError naming the key.
namespace CloudFields {
// The record kind errors name for a pulled document.
inline constexpr const char *kDocument = "cloud document";
// The sync state of a row that matches the cloud.
inline const QString kSynced = QStringLiteral("synced");
// Whether the text can name a cloud document: not empty, no "/", not "." or "..", not
// "__...__", at most 1,500 bytes.
bool isDocumentId(const QString &id);

// A text field, or the fallback when absent.
QString text(const QVariantMap &data, const char *key, const QString &fallback = QStringLiteral(""));
std::optional<QString> optText(const QVariantMap &data, const char *key);
// A number field, or the fallback when absent.
double real(const QVariantMap &data, const char *key, double fallback = 0);
std::optional<double> optReal(const QVariantMap &data, const char *key);
// A number truncated toward zero, or nothing.
std::optional<qint64> integer(const QVariantMap &data, const QString &key);
// A timestamp as local time, or nothing.
std::optional<QDateTime> date(const QVariantMap &data, const QString &key);
// A timestamp as local time, or the current time.
QDateTime dateOrNow(const QVariantMap &data, const QString &key);
QVariantList list(const QVariantMap &data, const QString &key);
bool flag(const QVariantMap &data, const QString &key, bool fallback);
// A list element read as a string-keyed map.
QVariantMap mapOf(const QVariant &element, const QString &key);

// A field inside a bill's line goes by its place in errors: "items.0.quantity"; a line that
// is not a map, "items.0".
QString lineField(qsizetype index, const QString &field = QString());
struct LinePlace {
    QString list;
    qsizetype index = 0;
    QString field; // empty: the line itself
};
std::optional<LinePlace> linePlace(const QString &path);

// Reads the index'th line of "items"; a field of another kind inside it is named by its place.
template <typename Read>
auto inLine(qsizetype index, Read &&read) -> decltype(read())
{
    try {
        return read();
    } catch (const FieldKindError &e) {
        const QString field = e.field() == QLatin1String("items") ? QString() : e.field();
        throw FieldKindError(e.message(), lineField(index, field));
    }
}
} // namespace CloudFields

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
