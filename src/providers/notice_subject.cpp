/*
 * Turns the wording of a notice into a record kind and key, and turns that pair back into a label
 * or a stored id. Two fixed sentences are tried first, then the text is cut down to its opening
 * words and matched against a table of prefixes. Nothing is looked up while parsing, so a subject
 * can name a record that is not stored here; only storedId() asks the database, afresh on each
 * call.
 */
#include "providers/notice_subject.h"

#include "services/storage/database_helper.h"

#include <QSqlQuery>
#include <array>

namespace {

struct SubjectHead {
    const char *prefix;
    NoticeSubject::Kind kind;
};

// How notices start their record's name, longest first where one starts another.
constexpr std::array<SubjectHead, 6> kSubjectHeads{{{"Tax invoice ", NoticeSubject::Kind::TaxInvoice},
                                                    {"Bill ", NoticeSubject::Kind::Bill},
                                                    {"Estimate ", NoticeSubject::Kind::Estimate},
                                                    {"Customer ", NoticeSubject::Kind::Customer},
                                                    {"Item ", NoticeSubject::Kind::Item},
                                                    {"Khata entry ", NoticeSubject::Kind::Khata}}};

// The record's name ends where the sentence about it begins.
QString subjectHead(const QString &text)
{
    qsizetype end = text.size();
    for (const char *verb : {" was ", " is ", ": ", " removed"}) {
        const qsizetype at = text.indexOf(QLatin1String(verb));
        // The earliest marker wins, whatever its place in the list. In "Khata entry for Meena
        // Kumari removed: ..." the ": " is found first, then " removed" moves the end back to just
        // after the name.
        if (at > 0 && at < end)
            end = at;
    }
    return text.left(end);
}

} // namespace

NoticeSubject NoticeSubject::of(const QString &text)
{
    // A second conversion leaves the bill made here to open: the estimate is gone.
    static const QString converted = QStringLiteral(" was also converted on another counter: bill ");
    // Has to run before the prefix table, which would answer with the estimate. "Estimate 012 was
    // also converted on another counter: bill 031 here" gives Bill with key "031"; without a
    // number before " here" the text falls through to the table.
    if (const qsizetype at = text.indexOf(converted); text.startsWith(QLatin1String("Estimate ")) && at > 0) {
        const qsizetype from = at + converted.size();
        const qsizetype here = text.indexOf(QLatin1String(" here"), from);
        if (here > from)
            return {Kind::Bill, text.mid(from, here - from)};
    }
    // "More than one bill has the number 001"
    static const QString repeated = QStringLiteral("More than one bill has the number ");
    if (text.startsWith(repeated))
        return {Kind::Bill, text.mid(repeated.size())};
    const QString head = subjectHead(text);
    for (const SubjectHead &h : kSubjectHeads) {
        const QLatin1String prefix(h.prefix);
        // A prefix with nothing after it is passed over, so the table never yields an empty key.
        if (!head.startsWith(prefix) || head.size() == prefix.size())
            continue;
        if (h.kind != Kind::Khata)
            return {h.kind, head.mid(prefix.size())};
        // "Khata entry of ₹250.00 for Meena Kumari", "Khata entry for Meena Kumari"
        const qsizetype forAt = head.indexOf(QLatin1String("for "));
        // The 4 skips "for " itself. The first "for " counts, so "Khata entry for Meena Kumari"
        // finds it at 12 and takes the key from 16. An entry that names nobody ends as Kind::None.
        if (forAt >= 0 && head.size() > forAt + 4)
            return {Kind::Khata, head.mid(forAt + 4)};
    }
    return {};
}

QString NoticeSubject::name() const
{
    switch (kind) {
    case Kind::Bill: return QStringLiteral("Bill ") + key;
    case Kind::Estimate: return QStringLiteral("Estimate ") + key;
    case Kind::TaxInvoice: return QStringLiteral("Tax invoice ") + key;
    case Kind::Customer: return QStringLiteral("Customer ") + key;
    case Kind::Item: return QStringLiteral("Item ") + key;
    case Kind::Khata: return QStringLiteral("Khata of ") + key;
    case Kind::None: break;
    }
    return {};
}

std::optional<QString> NoticeSubject::storedId() const
{
    QString sql;
    switch (kind) {
    // Where several bills share a number, the highest id is taken.
    case Kind::Bill: sql = QStringLiteral("SELECT id FROM invoices WHERE invoiceNumber = ? ORDER BY id DESC LIMIT 1"); break;
    case Kind::Estimate: sql = QStringLiteral("SELECT id FROM estimates WHERE estimateNumber = ? ORDER BY id DESC LIMIT 1"); break;
    case Kind::TaxInvoice: sql = QStringLiteral("SELECT id FROM business_invoices WHERE invoiceNo = ? ORDER BY id DESC LIMIT 1"); break;
    case Kind::Customer:
    // A khata subject's key is the customer's name, so both kinds lead to the customer's row.
    case Kind::Khata: sql = QStringLiteral("SELECT id FROM customers WHERE name = ? LIMIT 1"); break;
    case Kind::Item: sql = QStringLiteral("SELECT id FROM items WHERE description = ? LIMIT 1"); break;
    case Kind::None: return std::nullopt;
    }
    std::optional<QString> found;
    DatabaseHelper::instance().forEachRow(sql, {key}, [&found](const QSqlQuery &q) { found = q.value(0).toString(); });
    return found;
}
