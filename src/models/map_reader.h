#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

#include "platform/app_error.h"

// A field whose value is of another kind than the record wants (a number where text belongs,
// "yesterday" as a date); it names the field.
class FieldKindError : public AppError {
public:
    FieldKindError(const QString &message, const QString &field) : AppError(message), m_field(field) {}
    const QString &field() const { return m_field; }

private:
    QString m_field;
};

// Typed reads of database rows (QVariantMap). Missing keys and SQL NULL count alike as absent.
// Every failure throws AppError naming the record kind and the key.
namespace MapReader {

bool isAbsent(const QVariant &v);
bool isNumber(const QVariant &v); // integers and floating point; bool is not a number
bool isInteger(const QVariant &v);
bool isText(const QVariant &v);

// Text that must be present.
QString requiredText(const QVariantMap &m, const QString &key, const char *record);
// Text or absent; any other kind fails.
std::optional<QString> optionalText(const QVariantMap &m, const QString &key, const char *record);
// Text, or the fallback when absent; any other kind fails.
QString textOr(const QVariantMap &m, const QString &key, const QString &fallback, const char *record);
// Integer or absent; any other kind fails.
std::optional<qint64> optionalInt(const QVariantMap &m, const QString &key, const char *record);
// Number or absent; any other kind fails.
std::optional<double> optionalNumber(const QVariantMap &m, const QString &key, const char *record);
// Number, or the fallback when absent; any other kind fails.
double numberOr(const QVariantMap &m, const QString &key, double fallback, const char *record);
// The number truncated toward zero when the result fits a 64-bit integer; nothing for NaN,
// infinities and numbers beyond that range (converting those is undefined behaviour).
std::optional<qint64> wholeNumber(double value);
// Lenient amount: a number, else numeric text, else 0.
double amount(const QVariantMap &m, const QString &key);
// Lenient optional amount: a number, else numeric text, else nothing.
std::optional<double> optionalAmount(const QVariantMap &m, const QString &key);
// ISO-8601 text that must be present and parse.
QDateTime requiredDate(const QVariantMap &m, const QString &key, const char *record);

// A field name given as a C string.
inline QString key(const char *name) { return QString::fromLatin1(name); }

// Map value helpers for the writers.
// A null QString is bound as SQL NULL; texts of records are written as text even when empty.
QVariantMap withEmptyTexts(QVariantMap map);
inline QVariant of(const std::optional<QString> &v) { return v ? QVariant(*v) : QVariant(); }
// A cell read as text whatever its kind; SQL NULL is none.
inline std::optional<QString> textOf(const QVariant &v) { return v.isNull() ? std::nullopt : std::optional<QString>(v.toString()); }
inline QVariant of(const std::optional<double> &v) { return v ? QVariant(*v) : QVariant(); }
inline QVariant of(const std::optional<qint64> &v) { return v ? QVariant(*v) : QVariant(); }

} // namespace MapReader
