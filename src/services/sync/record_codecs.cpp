// What every record kind's cloud document shares: the time of the write, the values documents
// are written with, the typed reads of pulled fields and the lenient reading of a document written
// by other hands.
#include "services/sync/record_codecs.h"

#include "models/map_reader.h"
#include "platform/app_error.h"
#include "platform/clock.h"
#include "services/billing/business_invoice_math.h"
#include "services/sync/collections.h"
#include "services/sync/merge_notices.h"
#include "services/sync/sync_copies.h"
#include "utils/format.h"

#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <cmath>
#include <optional>

namespace {
// The marker a document map carries where the cloud puts the time of the write.
struct ServerTimestamp {
    // The struct has no members, so two markers are equal whenever they were made, and maps that
    // differ in nothing else compare equal.
    bool operator==(const ServerTimestamp &) const = default;
};
} // namespace

QVariant CloudTime::serverTimestamp() { return QVariant::fromValue(ServerTimestamp{}); }

bool CloudTime::isServerTimestamp(const QVariant &value)
{
    // The type alone decides, so a real date or a null in the same field is not taken for the
    // marker.
    return value.metaType() == QMetaType::fromType<ServerTimestamp>();
}

namespace DocumentValues {

QVariant of(const std::optional<QDateTime> &v) { return v ? QVariant(*v) : QVariant(); }

// Empty text is written as null, the same as no URL at all, so a document never holds an empty
// string here.
QVariant url(const std::optional<QString> &v) { return v && !v->isEmpty() ? QVariant(*v) : QVariant(); }

bool isEmpty(const QVariant &v)
{
    if (!v.isValid() || v.isNull() || v.metaType() == QMetaType::fromType<std::nullptr_t>())
        return true;
    switch (v.typeId()) {
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return v.toList().isEmpty();
    case QMetaType::QVariantMap:
        return v.toMap().isEmpty();
    default:
        // Zero, false and empty text are values and stay in the document. The check goes one level
        // deep: a map whose only entry is null is not empty.
        return false;
    }
}

void dropEmpty(QVariantMap &map)
{
    for (auto it = map.begin(); it != map.end();) {
        // erase returns the entry after the removed one, so the iterator steps on by itself only
        // when an entry is kept.
        if (isEmpty(it.value()))
            it = map.erase(it);
        else
            ++it;
    }
}

} // namespace DocumentValues

// ---- Typed reads -----------------------------------------------------------------------------

namespace CloudFields {

bool isDocumentId(const QString &id)
{
    // A slash would split the id into further segments of the document's path.
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String("..") || id.contains(QLatin1Char('/')))
        return false;
    // The two ends may overlap, so "__" and "___" are refused along with "__name__".
    if (id.startsWith(QLatin1String("__")) && id.endsWith(QLatin1String("__")))
        return false;
    // The limit counts UTF-8 bytes, not characters: 500 characters of three bytes each just fit,
    // 501 make 1503 bytes and do not.
    return id.toUtf8().size() <= 1500;
}

namespace {
// The key travels with the error as well as in its text: LenientFields::read uses it to find the
// field to set aside, so it must be the document's key or a path made by lineField.
[[noreturn]] void fail(const QString &key, const char *expected)
{
    throw FieldKindError(QStringLiteral("cloud field '%1' must be %2").arg(key, QLatin1String(expected)), key);
}
} // namespace

std::optional<qint64> integer(const QVariantMap &data, const QString &key)
{
    const QVariant v = data.value(key);
    if (MapReader::isAbsent(v))
        return std::nullopt;
    // Integers return before the conversion to double below, which would lose digits beyond 2^53.
    if (MapReader::isInteger(v))
        return v.toLongLong();
    if (!MapReader::isNumber(v))
        fail(key, "a number");
    const std::optional<qint64> whole = MapReader::wholeNumber(v.toDouble());
    if (!whole)
        fail(key, "a finite number within the range of a 64-bit integer");
    return whole;
}

std::optional<QDateTime> date(const QVariantMap &data, const QString &key)
{
    const QVariant v = data.value(key);
    if (MapReader::isAbsent(v))
        return std::nullopt;
    // Text that spells a date is refused too: only a real date-time value passes.
    if (v.typeId() != QMetaType::QDateTime || !v.toDateTime().isValid())
        fail(key, "a timestamp");
    return v.toDateTime().toLocalTime();
}

QDateTime dateOrNow(const QVariantMap &data, const QString &key)
{
    // Only an absent field becomes the present time; a value of another kind still throws from
    // date.
    return date(data, key).value_or(Clock::now());
}

QVariantList list(const QVariantMap &data, const QString &key)
{
    const QVariant v = data.value(key);
    if (MapReader::isAbsent(v))
        return {};
    if (v.typeId() != QMetaType::QVariantList && v.typeId() != QMetaType::QStringList)
        fail(key, "a list");
    return v.toList();
}

// The fallback covers absence alone. A number such as 1 is not read as true but throws.
bool flag(const QVariantMap &data, const QString &key, bool fallback)
{
    const QVariant v = data.value(key);
    if (MapReader::isAbsent(v))
        return fallback;
    if (v.typeId() != QMetaType::Bool)
        fail(key, "true or false");
    return v.toBool();
}

QVariantMap mapOf(const QVariant &element, const QString &key)
{
    // The key is only for the error, so a caller reading one line should pass that line's path.
    if (element.typeId() != QMetaType::QVariantMap)
        fail(key, "a list of maps");
    return element.toMap();
}

// Index 2 with field "rate" gives "items.2.rate"; with an empty field it gives "items.2", the line
// itself. linePlace takes both apart again, so the two must keep the same form.
QString lineField(qsizetype index, const QString &field)
{
    const QString line = QStringLiteral("items.") + QString::number(index);
    return field.isEmpty() ? line : line + QLatin1Char('.') + field;
}

std::optional<LinePlace> linePlace(const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('.'));
    // "items.2.rate" has three parts and "items.2" two. Plain "items" is a top-level field, and a
    // fourth part names nothing a line can hold; both give nothing.
    if (parts.size() < 2 || parts.size() > 3 || parts.first() != QLatin1String("items"))
        return std::nullopt;
    bool ok = false;
    const qsizetype index = parts.at(1).toLongLong(&ok);
    if (!ok || index < 0)
        return std::nullopt;
    return LinePlace{parts.first(), index, parts.size() == 3 ? parts.at(2) : QString()};
}

QString text(const QVariantMap &data, const char *key, const QString &fallback)
{
    return MapReader::textOr(data, QLatin1String(key), fallback, kDocument);
}

std::optional<QString> optText(const QVariantMap &data, const char *key)
{
    return MapReader::optionalText(data, QLatin1String(key), kDocument);
}

double real(const QVariantMap &data, const char *key, double fallback)
{
    return MapReader::numberOr(data, QLatin1String(key), fallback, kDocument);
}

std::optional<double> optReal(const QVariantMap &data, const char *key)
{
    return MapReader::optionalNumber(data, QLatin1String(key), kDocument);
}

} // namespace CloudFields

// ---- Lenient reading ---------------------------------------------------------------------------

namespace {
// Of a line's fields only these may read as absent: the others are quantities, prices,
// rates and amounts, and a line without one would be stored as if it were true.
bool lineFieldMayBeEmpty(const QString &field)
{
    static const QSet<QString> plain{QStringLiteral("description"), QStringLiteral("quantityType"),
                                     QStringLiteral("customQuantityType"), QStringLiteral("hsnSacCode"),
                                     QStringLiteral("hsnSac"), QStringLiteral("sno"), QStringLiteral("itemId"),
                                     QStringLiteral("id"), QStringLiteral("invoiceId"), QStringLiteral("estimateId")};
    // An empty name, which stands for a whole line, is not in the set, so a line that is not a map
    // counts as money and costs the whole document.
    return plain.contains(field);
}

// Tells whether an unreadable field makes the reader pass over the whole document instead of
// leaving that field empty.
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
    // The list and the line are copies taken out of the map, so both have to be put back below for
    // the change to count.
    QVariantList lines = readable.value(place.list).toList();
    if (place.index >= lines.size())
        return false;
    QVariantMap line = lines.at(place.index).toMap();
    // A field takes two steps at most. The first failure removes it; if its reader fails on the
    // absence, the second puts empty text there; a third finds that text present and gives up.
    if (line.contains(place.field)) {
        if (again)
            return false;
        line.remove(place.field);
    } else if (again) {
        line.insert(place.field, QString());
    } else {
        // The field was never in the line, so removing it could not change what the reader sees.
        return false;
    }
    lines[place.index] = line;
    readable.insert(place.list, lines);
    return true;
}

// The figures of a document's top level (numbers or text) and of its lines.
QStringList topFigures(const QString &entity)
{
    const CollectionSpec &c = collection(entity);
    return c.moneyFields + c.textMoneyFields + c.signedFigures;
}

const QStringList &lineFigures(const QString &entity) { return collection(entity).lineMoneyFields; }

// How a figure of the document may read: money held as text must read as a number, and money
// is never below zero but for what is still due (an overpaid bill's).
struct FigureRule {
    bool text = false;
    // Line figures are checked with these defaults: they may be negative, and text that is no
    // number is left to their reader.
    bool mayBeNegative = true;
};

FigureRule topRule(const QString &entity, const QString &field)
{
    const CollectionSpec &c = collection(entity);
    const bool text = c.textMoneyFields.contains(field);
    // Besides the signed figures, the collection's due field may fall below zero.
    return {text, c.signedFigures.contains(field) || field == c.dueField};
}

// A value of another kind is left to the field's reader.
bool beyond(const QVariant &v, FigureRule rule = {})
{
    double figure = 0;
    if (MapReader::isNumber(v)) {
        figure = v.toDouble();
    } else if (v.typeId() == QMetaType::QString) {
        QString t = v.toString().trimmed();
        // Grouping commas go before parsing, so "1,250.50" is read as 1250.5.
        t.remove(QLatin1Char(','));
        const std::optional<double> read = Numbers::parse(t);
        // A word where a tax invoice keeps its money as text.
        if (!read && rule.text && !t.isEmpty())
            return true;
        // Empty text, and words where no number is demanded, count as zero and so stay within
        // range.
        figure = read.value_or(0.0);
    } else {
        return false;
    }
    // Finiteness is tested first because NaN compares false with both limits and would pass them.
    return !std::isfinite(figure) || std::abs(figure) > SyncCopies::kMostRupees || (!rule.mayBeNegative && figure < 0);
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

// Returns the first figure out of range, the top level before the lines, as a plain key or a path
// such as "items.0.rate"; nothing when all figures pass.
std::optional<QString> beyondRange(const QString &entity, const QVariantMap &fields)
{
    for (const QString &f : topFigures(entity))
        if (beyond(fields.value(f), topRule(entity, f)))
            return f;
    const QVariant lines = fields.value(QStringLiteral("items"));
    if (lines.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList list = lines.toList();
    for (qsizetype i = 0; i < list.size(); ++i) {
        // An element that is not a map has no figures to check; decoding decides what becomes of
        // it.
        if (list.at(i).typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap line = list.at(i).toMap();
        for (const QString &f : lineFigures(entity))
            if (beyond(line.value(f)))
                return CloudFields::lineField(i, f);
    }
    return std::nullopt;
}

// Works on the top level only; line figures are not looked at. Each figure out of range goes back
// to its value in base, or leaves the map when base has none, and its name is added to passed,
// which is not cleared first.
QVariantMap withinRange(const QString &entity, QVariantMap fields, const QVariantMap &base, QStringList &passed)
{
    for (const QString &f : topFigures(entity)) {
        if (!beyond(fields.value(f), topRule(entity, f)))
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
    // Checked before decoding because a figure out of range is still a number and would decode
    // without an error.
    if (const std::optional<QString> figure = beyondRange(entity, fields))
        throw PassedOver(*figure);
    Outcome out{{}, fields};
    // Decodes again after each field set aside, so decode may run several times and must start
    // afresh on each call. The loop ends because every turn removes a top-level field or moves a
    // line's field one step on, and a field with no step left throws.
    for (;;) {
        try {
            decode(out.readable);
            return out;
        } catch (const FieldKindError &e) {
            const QString &field = e.field();
            const std::optional<CloudFields::LinePlace> line = CloudFields::linePlace(field);
            // The field is already gone and its reader still fails, so another turn would change
            // nothing; the error goes to the caller.
            if (!line && !out.readable.contains(field))
                throw;
            // Must come before anything is set aside: an amount or date read as absent would be
            // stored as if the document had said so.
            if (moneyOrDate(entity, field))
                throw PassedOver(field);
            if (line) {
                // A line's field listed already has been removed once, so this turn tries empty
                // text; it stays listed only once.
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

// The field may be a top-level key or a line path; passedOver must tell how read ended: true for
// PassedOver, false for a field in setAside.
QString notice(const QString &entity, const QVariantMap &fields, const QString &field, bool passedOver)
{
    return QStringLiteral("%1: its %2 in the cloud could not be read, so %3")
        .arg(MergeNotices::recordName(entity, fields), fieldName(field),
             passedOver ? QStringLiteral("the cloud's version was passed over") : QStringLiteral("it was left empty"));
}

} // namespace LenientFields
