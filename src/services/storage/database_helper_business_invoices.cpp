#include "services/storage/database_helper.h"
#include "services/storage/row_texts.h"

#include "models/invoice_template.h"

#include <QHash>

// Operations on the tables "business_invoices" and "business_invoice_items".

namespace {
const QString kBusinessInvoices = QStringLiteral("business_invoices");
const QString kBusinessLines = QStringLiteral("business_invoice_items");

// Bound values per statement, well below SQLite's limit on host parameters (999 in older builds).
constexpr int kMaxBoundValues = 500;

void writeLines(DatabaseHelper &db, qint64 key, const QList<invoice_template::InvoiceItem> &lines)
{
    for (const invoice_template::InvoiceItem &line : lines) {
        QVariantMap row = line.toMap();
        row.remove(QStringLiteral("id"));
        row.insert(QStringLiteral("invoiceId"), key);
        db.insert(kBusinessLines, RowTexts::withEmptyTexts(row));
    }
}

QList<invoice_template::InvoiceItem> linesOf(DatabaseHelper &db, qint64 key)
{
    QList<invoice_template::InvoiceItem> out;
    for (const QVariantMap &row : db.query(kBusinessLines, QStringLiteral("invoiceId = ?"), {key}, QStringLiteral("id ASC")))
        out.append(invoice_template::InvoiceItem::fromMap(row));
    return out;
}
} // namespace

QList<InvoiceTemplate> DatabaseHelper::getAllBusinessInvoices()
{
    const QList<QVariantMap> rows = query(kBusinessInvoices, {}, {}, QStringLiteral("id DESC"));
    if (rows.isEmpty())
        return {};

    // The lines of all invoices in a few IN queries, each within the bound-value limit.
    QHash<qint64, QList<invoice_template::InvoiceItem>> linesByInvoice;
    for (qsizetype start = 0; start < rows.size(); start += kMaxBoundValues) {
        QVariantList keys;
        QStringList marks;
        for (qsizetype k = start; k < std::min<qsizetype>(rows.size(), start + kMaxBoundValues); ++k) {
            keys.append(rows.at(k).value(QStringLiteral("id")));
            marks.append(QStringLiteral("?"));
        }
        const QList<QVariantMap> lineRows = query(
            kBusinessLines, QStringLiteral("invoiceId IN (%1)").arg(marks.join(QStringLiteral(", "))), keys,
            QStringLiteral("id ASC"));
        for (const QVariantMap &lineRow : lineRows) {
            const invoice_template::InvoiceItem line = invoice_template::InvoiceItem::fromMap(lineRow);
            linesByInvoice[line.invoiceId.value_or(0)].append(line);
        }
    }

    QList<InvoiceTemplate> out;
    out.reserve(rows.size());
    for (const QVariantMap &row : rows) {
        InvoiceTemplate invoice = InvoiceTemplate::fromMap(row);
        if (invoice.id)
            invoice.items = linesByInvoice.value(*invoice.id);
        out.append(invoice);
    }
    return out;
}

qint64 DatabaseHelper::insertBusinessInvoice(const InvoiceTemplate &invoice)
{
    return transaction([&] {
        const qint64 key = insert(kBusinessInvoices, RowTexts::withEmptyTexts(invoice.toMap()), /*replace=*/true);
        // The lines of a replaced invoice go with it.
        remove(kBusinessLines, QStringLiteral("invoiceId = ?"), {key});
        writeLines(*this, key, invoice.items);
        return key;
    });
}

int DatabaseHelper::updateBusinessInvoice(const InvoiceTemplate &invoice)
{
    if (!invoice.id)
        return 0;
    const qint64 key = *invoice.id;
    return transaction([&] {
        const int changed = update(kBusinessInvoices, RowTexts::withEmptyTexts(invoice.toMap()), QStringLiteral("id = ?"), {key});
        // Lines only for a stored row, so none are left without an invoice.
        if (changed > 0) {
            remove(kBusinessLines, QStringLiteral("invoiceId = ?"), {key});
            writeLines(*this, key, invoice.items);
        }
        return changed;
    });
}

void DatabaseHelper::deleteBusinessInvoice(qint64 id)
{
    transaction([&] {
        remove(kBusinessLines, QStringLiteral("invoiceId = ?"), {id});
        remove(kBusinessInvoices, QStringLiteral("id = ?"), {id});
    });
}

std::optional<InvoiceTemplate> DatabaseHelper::getBusinessInvoice(qint64 id)
{
    const QList<QVariantMap> rows = query(kBusinessInvoices, QStringLiteral("id = ?"), {id});
    if (rows.isEmpty())
        return std::nullopt;
    InvoiceTemplate invoice = InvoiceTemplate::fromMap(rows.first());
    invoice.items = linesOf(*this, id);
    return invoice;
}

std::optional<InvoiceTemplate> DatabaseHelper::getBusinessInvoiceByRemoteId(const QString &remoteId)
{
    const QList<QVariantMap> rows = query(kBusinessInvoices, QStringLiteral("remoteId = ?"), {remoteId}, {}, 1);
    if (rows.isEmpty())
        return std::nullopt;
    InvoiceTemplate invoice = InvoiceTemplate::fromMap(rows.first());
    if (invoice.id)
        invoice.items = linesOf(*this, *invoice.id);
    return invoice;
}

bool DatabaseHelper::hasUnsyncedBusinessInvoices()
{
    const QList<QVariantMap> rows =
        rawQuery(QStringLiteral("SELECT COUNT(*) as c FROM business_invoices WHERE syncState <> 'synced'"));
    return !rows.isEmpty() && rows.first().value(QStringLiteral("c")).toLongLong() > 0;
}
