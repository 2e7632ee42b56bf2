#pragma once

#include "models/bill_type_fields.h"
#include "models/map_reader.h"
#include "utils/format.h"

#include <QLatin1String>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

// The fields invoices and estimates share, and those their lines share, as lists in member
// order. An entry is FIELD(type, name, initial, rule): the member's type and name (the name is
// also its key in rows, maps and cloud documents), its initial value, and the rule fromMap reads
// it by: a static function of the record's reading rules (BillReads, or the record's own where
// the two records read a field differently). Adding a shared field is one line here.
//
// The records keep their own fields (lines, payment block, print format) between the groups,
// which follow the members' order, and name their number and second date in the head.

// Who the bill is from and to.
#define TAMRIVO_BILL_PARTY_FIELDS(FIELD)                 \
    FIELD(QString, clientName, {}, text)                 \
    FIELD(QString, clientEmail, {}, text)                \
    FIELD(QString, clientPhone, {}, text)                \
    FIELD(QString, clientAddress, {}, text)              \
    FIELD(QString, companyName, {}, text)                \
    FIELD(QString, companyEmail, {}, text)               \
    FIELD(QString, companyPhone, {}, text)               \
    FIELD(QString, companyAddress, {}, text)

// The totals, notes and status, and the GST split.
#define TAMRIVO_BILL_FIGURE_FIELDS(FIELD)                              \
    FIELD(double, subtotal, 0, amount)                                 \
    FIELD(double, taxRate, 0, amount)                                  \
    FIELD(double, taxAmount, 0, amount)                                \
    FIELD(double, total, 0, amount)                                    \
    FIELD(QString, notes, {}, text)                                    \
    FIELD(QString, status, {}, text)                                   \
    FIELD(std::optional<double>, cgstRate, {}, optionalNumber)         \
    FIELD(std::optional<double>, sgstRate, {}, optionalNumber)         \
    FIELD(std::optional<double>, cgstAmount, {}, optionalNumber)       \
    FIELD(std::optional<double>, sgstAmount, {}, optionalNumber)       \
    FIELD(std::optional<QString>, clientGstNumber, {}, optionalText)

// The bill type, the detail fields of models/bill_type_fields.h (each given to DETAIL by name),
// and the discount.
#define TAMRIVO_BILL_KIND_FIELDS(FIELD, DETAIL)                        \
    FIELD(std::optional<QString>, billType, {}, optionalText)          \
    TAMRIVO_BILL_TYPE_FIELDS(DETAIL)                                   \
    FIELD(QString, discountType, QStringLiteral("none"), textOr)       \
    FIELD(double, discountValue, 0, discountFigure)                    \
    FIELD(double, discountAmount, 0, discountFigure)

// This device's bookkeeping: whether the record waits to be pushed, and its cloud document.
#define TAMRIVO_BILL_STATE_FIELDS(FIELD)                               \
    FIELD(QString, syncState, QStringLiteral("synced"), textOr)        \
    FIELD(std::optional<QString>, remoteId, {}, optionalText)

// What a line holds after its own id and its bill's.
#define TAMRIVO_BILL_LINE_FIELDS(FIELD)                                  \
    FIELD(QString, description, {}, text)                                \
    FIELD(double, quantity, 0, quantity)                                 \
    FIELD(QString, quantityType, QStringLiteral("Pcs"), textOr)          \
    FIELD(std::optional<QString>, customQuantityType, {}, optionalText)  \
    FIELD(double, unitPrice, 0, amount)                                  \
    FIELD(double, total, 0, amount)                                      \
    FIELD(std::optional<double>, itemGstRate, {}, optionalNumber)        \
    FIELD(std::optional<QString>, hsnSacCode, {}, optionalText)          \
    FIELD(std::optional<QString>, itemId, {}, optionalText)

// Declares a group as members of a record.
#define TAMRIVO_BILL_MEMBER(type, name, initial, rule) type name = initial;
// The head of a bill: its id, number, date and second date (the record names its number and
// second date: invoiceNumber and dueDate, estimateNumber and expiryDate), then the parties.
#define TAMRIVO_BILL_HEAD_MEMBERS(number, secondDate) \
    std::optional<qint64> id;                         \
    QString number;                                   \
    QDateTime date;                                   \
    QDateTime secondDate;                             \
    TAMRIVO_BILL_PARTY_FIELDS(TAMRIVO_BILL_MEMBER)
#define TAMRIVO_BILL_FIGURE_MEMBERS TAMRIVO_BILL_FIGURE_FIELDS(TAMRIVO_BILL_MEMBER)
#define TAMRIVO_BILL_KIND_MEMBERS TAMRIVO_BILL_KIND_FIELDS(TAMRIVO_BILL_MEMBER, TAMRIVO_BILL_TYPE_MEMBER)
#define TAMRIVO_BILL_STATE_MEMBERS TAMRIVO_BILL_STATE_FIELDS(TAMRIVO_BILL_MEMBER)
#define TAMRIVO_BILL_LINE_MEMBERS TAMRIVO_BILL_LINE_FIELDS(TAMRIVO_BILL_MEMBER)

#define TAMRIVO_BILL_VISIT(type, name, initial, rule) fn(QLatin1String(#name), r.name);
#define TAMRIVO_BILL_VISIT_DETAIL(name) fn(QLatin1String(#name), r.name);

// Visits what a bill carries to the cloud and into the invoice made of it: the party, figure
// and kind groups, calling fn(key, field) with each member (const when the record is).
template <typename Record, typename Fn>
void forEachBillField(Record &r, Fn &&fn)
{
    TAMRIVO_BILL_PARTY_FIELDS(TAMRIVO_BILL_VISIT)
    TAMRIVO_BILL_FIGURE_FIELDS(TAMRIVO_BILL_VISIT)
    TAMRIVO_BILL_KIND_FIELDS(TAMRIVO_BILL_VISIT, TAMRIVO_BILL_VISIT_DETAIL)
}

// Visits the state group the same way.
template <typename Record, typename Fn>
void forEachBillStateField(Record &r, Fn &&fn)
{
    TAMRIVO_BILL_STATE_FIELDS(TAMRIVO_BILL_VISIT)
}

// Visits a line's shared fields the same way.
template <typename Line, typename Fn>
void forEachLineField(Line &r, Fn &&fn)
{
    TAMRIVO_BILL_LINE_FIELDS(TAMRIVO_BILL_VISIT)
}

#undef TAMRIVO_BILL_VISIT
#undef TAMRIVO_BILL_VISIT_DETAIL

// A field as a map or document value: optionals empty become null.
template <typename T>
QVariant billFieldValue(const T &field)
{
    return QVariant(field);
}
template <typename T>
QVariant billFieldValue(const std::optional<T> &field)
{
    return field ? QVariant(*field) : QVariant();
}

#define TAMRIVO_BILL_COPY(type, name, initial, rule) to.name = from.name;
#define TAMRIVO_BILL_COPY_DETAIL(name) to.name = from.name;

// Gives `to` the fields forEachBillField visits (an estimate's to the invoice made of it).
template <typename From, typename To>
void copyBillFields(const From &from, To &to)
{
    TAMRIVO_BILL_PARTY_FIELDS(TAMRIVO_BILL_COPY)
    TAMRIVO_BILL_FIGURE_FIELDS(TAMRIVO_BILL_COPY)
    TAMRIVO_BILL_KIND_FIELDS(TAMRIVO_BILL_COPY, TAMRIVO_BILL_COPY_DETAIL)
}

// Gives `to` the shared fields of a line.
template <typename From, typename To>
void copyLineFields(const From &from, To &to)
{
    TAMRIVO_BILL_LINE_FIELDS(TAMRIVO_BILL_COPY)
}

#undef TAMRIVO_BILL_COPY
#undef TAMRIVO_BILL_COPY_DETAIL

// The reading rules the records share. Each takes the map, the key, the field's initial value
// and the record kind for errors.
struct BillReads {
    static QString text(const QVariantMap &m, const QString &key, const QString &, const char *record)
    {
        return MapReader::requiredText(m, key, record);
    }
    // Absent reads as the initial value.
    static QString textOr(const QVariantMap &m, const QString &key, const QString &initial, const char *record)
    {
        return MapReader::textOr(m, key, initial, record);
    }
    static double amount(const QVariantMap &m, const QString &key, double, const char *)
    {
        return MapReader::amount(m, key);
    }
    static std::optional<double> optionalNumber(const QVariantMap &m, const QString &key, const std::optional<double> &,
                                                const char *record)
    {
        return MapReader::optionalNumber(m, key, record);
    }
    static std::optional<QString> optionalText(const QVariantMap &m, const QString &key,
                                               const std::optional<QString> &, const char *record)
    {
        return MapReader::optionalText(m, key, record);
    }
};

#define TAMRIVO_BILL_READ(type, name, initial, rule) r.name = Reads::rule(m, QStringLiteral(#name), r.name, record);
#define TAMRIVO_BILL_READ_DETAIL(name) r.name = Reads::optionalText(m, QStringLiteral(#name), r.name, record);

// Reads into a record fresh from its default constructor (so a field's current value is its
// initial one), in member order. Reads holds the rules: BillReads and the record's own.
// The head: id, number (under numberKey), date, second date (under secondKey), the parties.
template <typename Reads, typename Bill>
void readBillHead(Bill &r, const QVariantMap &m, QLatin1String numberKey, QString Bill::*number,
                  QLatin1String secondKey, QDateTime Bill::*secondDate, const char *record)
{
    r.id = MapReader::optionalInt(m, QStringLiteral("id"), record);
    r.*number = MapReader::requiredText(m, numberKey, record);
    r.date = MapReader::requiredDate(m, QStringLiteral("date"), record);
    r.*secondDate = MapReader::requiredDate(m, secondKey, record);
    TAMRIVO_BILL_PARTY_FIELDS(TAMRIVO_BILL_READ)
}
// The figures.
template <typename Reads, typename Record>
void readBillFigures(Record &r, const QVariantMap &m, const char *record)
{
    TAMRIVO_BILL_FIGURE_FIELDS(TAMRIVO_BILL_READ)
}
// The kind, the print format (by the record's rule Reads::printFormat) and the state.
template <typename Reads, typename Record>
void readBillTail(Record &r, const QVariantMap &m, const char *record)
{
    TAMRIVO_BILL_KIND_FIELDS(TAMRIVO_BILL_READ, TAMRIVO_BILL_READ_DETAIL)
    r.printFormat = Reads::printFormat(m, QStringLiteral("printFormat"), r.printFormat, record);
    TAMRIVO_BILL_STATE_FIELDS(TAMRIVO_BILL_READ)
}
// A line: its id, its bill's id under `ownerKey`, and the shared fields.
template <typename Reads, typename Line>
Line lineFromMap(const QVariantMap &m, QLatin1String ownerKey, std::optional<qint64> Line::*owner, const char *record)
{
    Line r;
    r.id = MapReader::optionalInt(m, QStringLiteral("id"), record);
    r.*owner = MapReader::optionalInt(m, ownerKey, record);
    TAMRIVO_BILL_LINE_FIELDS(TAMRIVO_BILL_READ)
    return r;
}

#undef TAMRIVO_BILL_READ
#undef TAMRIVO_BILL_READ_DETAIL

// Adds fields to a map under their keys, as billFieldValue gives them.
struct BillFieldInserter {
    QVariantMap &map;
    template <typename T>
    void operator()(QLatin1String key, const T &field) const
    {
        map.insert(key, billFieldValue(field));
    }
};

// The row map of a bill: `own` (the fields only its record has) with its id, date, print
// format, and the shared groups.
template <typename Bill>
QVariantMap billMap(const Bill &b, QVariantMap own)
{
    const BillFieldInserter insert{own};
    insert(QLatin1String("id"), b.id);
    own.insert(QStringLiteral("date"), Dates::toIso(b.date));
    insert(QLatin1String("printFormat"), b.printFormat);
    forEachBillField(b, insert);
    forEachBillStateField(b, insert);
    return MapReader::withEmptyTexts(std::move(own));
}

// The row map of a line: its id, its bill's id under `ownerKey`, and the shared fields with the
// quantity also under "quantityReal".
template <typename Line>
QVariantMap lineMap(const Line &l, QLatin1String ownerKey, std::optional<qint64> Line::*owner)
{
    QVariantMap map;
    const BillFieldInserter insert{map};
    insert(QLatin1String("id"), l.id);
    insert(ownerKey, l.*owner);
    insert(QLatin1String("quantityReal"), l.quantity);
    forEachLineField(l, insert);
    return MapReader::withEmptyTexts(std::move(map));
}
