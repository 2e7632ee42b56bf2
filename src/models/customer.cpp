/*
 * Turns customer records into JSON objects and back, and makes changed copies of them. Reading
 * goes through small typed helpers with one convention: a key that is absent or null gives the
 * fallback, while a value of the wrong type throws an AppError naming the key. A list is decoded
 * entry by entry through the same reader, so one bad entry fails the whole list and no partial
 * result comes back.
 */
#include "models/customer.h"

#include "platform/app_error.h"
#include "utils/format.h"
#include "utils/optional_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {

// Being noreturn, it lets the readers below go on after a failed check as if the value had the
// right type. A bad phone reads "Customer: 'phone' must be text or null".
[[noreturn]] void fail(const QString &key, const char *expected)
{
    throw AppError(QStringLiteral("Customer: '%1' must be %2").arg(key, QLatin1String(expected)));
}

// Numbers are not converted: 42 under a text key throws. An empty string counts as present and
// stays distinct from null.
std::optional<QString> jsonOptionalText(const QJsonObject &json, const QString &key)
{
    const QJsonValue v = json.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        fail(key, "text or null");
    return v.toString();
}

// The fallback replaces only an absent or null value, so a stored "" for type stays "" and does
// not become "Customer".
QString jsonTextOr(const QJsonObject &json, const QString &key, const QString &fallback)
{
    return jsonOptionalText(json, key).value_or(fallback);
}

std::optional<QDateTime> optionalDate(const QJsonObject &json, const QString &key)
{
    const std::optional<QString> text = jsonOptionalText(json, key);
    if (!text)
        return std::nullopt;
    const std::optional<QDateTime> dt = Dates::parseIso(*text);
    // Text that does not parse is an error, not a missing date, so a damaged value cannot quietly
    // turn into the caller's fallback.
    if (!dt)
        fail(key, "an ISO-8601 date");
    return dt;
}

// Accepts JSON booleans only; 0, 1 and "true" all throw.
bool boolOr(const QJsonObject &json, const QString &key, bool fallback)
{
    const QJsonValue v = json.value(key);
    if (v.isUndefined() || v.isNull())
        return fallback;
    if (!v.isBool())
        fail(key, "true or false");
    return v.toBool();
}

// T must come out the same from both arguments, so an optional member such as khataAddedAt needs a
// nested optional as its change. An empty outer optional leaves the field as it is, while a set
// outer one holding an empty inner one clears it.
template <typename T>
void apply(T &field, const std::optional<T> &change)
{
    if (change)
        field = *change;
}

} // namespace

Customer Customer::fromJson(const QJsonObject &json)
{
    Customer c;
    c.id = jsonTextOr(json, QStringLiteral("id"), QString());
    c.type = jsonTextOr(json, QStringLiteral("type"), QStringLiteral("Customer"));
    c.name = jsonTextOr(json, QStringLiteral("name"), QString());
    c.phone = jsonTextOr(json, QStringLiteral("phone"), QString());
    c.address = jsonTextOr(json, QStringLiteral("address"), QString());
    // A record without a creation date gets the fixed epoch instant and not the current time, so
    // reading it again gives the same value.
    c.createdAt = optionalDate(json, QStringLiteral("createdAt"))
                      .value_or(QDateTime::fromMSecsSinceEpoch(0).toLocalTime());
    c.inKhata = boolOr(json, QStringLiteral("inKhata"), false);
    c.khataAddedAt = optionalDate(json, QStringLiteral("khataAddedAt"));
    c.fathersName = jsonOptionalText(json, QStringLiteral("fathersName"));
    c.className = jsonOptionalText(json, QStringLiteral("className"));
    c.rollNo = jsonOptionalText(json, QStringLiteral("rollNo"));
    c.section = jsonOptionalText(json, QStringLiteral("section"));
    c.registrationNo = jsonOptionalText(json, QStringLiteral("registrationNo"));
    c.localPhotoPath = jsonOptionalText(json, QStringLiteral("localPhotoPath"));
    c.photoUrl = jsonOptionalText(json, QStringLiteral("photoUrl"));
    c.syncState = jsonTextOr(json, QStringLiteral("syncState"), QStringLiteral("synced"));
    c.isFavorite = boolOr(json, QStringLiteral("isFavorite"), false);
    return c;
}

// Writes the same keys fromJson reads, including those whose optional is empty. A member added to
// one of the two must be added to the other, or it is lost on a round trip.
QJsonObject Customer::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("type"), type);
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("phone"), phone);
    o.insert(QStringLiteral("address"), address);
    o.insert(QStringLiteral("createdAt"), Dates::toIso(createdAt));
    o.insert(QStringLiteral("inKhata"), inKhata);
    // A default QJsonValue is null, which keeps the key in the object and reads back as an empty
    // optional.
    o.insert(QStringLiteral("khataAddedAt"), khataAddedAt ? QJsonValue(Dates::toIso(*khataAddedAt)) : QJsonValue());
    o.insert(QStringLiteral("fathersName"), OptionalText::json(fathersName));
    o.insert(QStringLiteral("className"), OptionalText::json(className));
    o.insert(QStringLiteral("rollNo"), OptionalText::json(rollNo));
    o.insert(QStringLiteral("section"), OptionalText::json(section));
    o.insert(QStringLiteral("registrationNo"), OptionalText::json(registrationNo));
    o.insert(QStringLiteral("localPhotoPath"), OptionalText::json(localPhotoPath));
    o.insert(QStringLiteral("photoUrl"), OptionalText::json(photoUrl));
    o.insert(QStringLiteral("syncState"), syncState);
    o.insert(QStringLiteral("isFavorite"), isFavorite);
    return o;
}

QList<Customer> Customer::decodeList(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Empty text fails here as invalid JSON; an empty list has to be written as "[]".
    if (error.error != QJsonParseError::NoError)
        throw AppError(QStringLiteral("Customer list is not valid JSON: ") + error.errorString());
    if (!doc.isArray())
        throw AppError(QStringLiteral("Customer list is not a JSON array"));
    QList<Customer> out;
    for (const QJsonValue &v : doc.array()) {
        if (!v.isObject())
            throw AppError(QStringLiteral("Customer list holds an entry that is not an object"));
        out.append(fromJson(v.toObject()));
    }
    return out;
}

Customer Customer::copyWith(const Changes &c) const
{
    // Starting from a full copy carries over id and createdAt, which no change below touches.
    Customer out = *this;
    apply(out.type, c.type);
    apply(out.name, c.name);
    apply(out.phone, c.phone);
    apply(out.address, c.address);
    // This flag and the date after it change independently: turning inKhata off keeps the old
    // khataAddedAt unless the caller clears that as well.
    apply(out.inKhata, c.inKhata);
    apply(out.khataAddedAt, c.khataAddedAt);
    apply(out.fathersName, c.fathersName);
    apply(out.className, c.className);
    apply(out.rollNo, c.rollNo);
    apply(out.section, c.section);
    apply(out.registrationNo, c.registrationNo);
    apply(out.localPhotoPath, c.localPhotoPath);
    apply(out.photoUrl, c.photoUrl);
    apply(out.syncState, c.syncState);
    apply(out.isFavorite, c.isFavorite);
    return out;
}
