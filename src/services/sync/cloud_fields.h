#pragma once

#include "models/map_reader.h"

#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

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
