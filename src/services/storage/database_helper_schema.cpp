#include "services/storage/database_helper.h"

#include "platform/app_error.h"
#include "platform/log.h"
#include "services/storage/database_helper_sql.h"

#include <QList>
#include <QPair>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <utility>

namespace {
using storage_detail::exists;
using storage_detail::run;

// ---- The schema of the current version ----

struct SchemaColumn {
    QString name;
    QString type;
    QString constraint; // "", "NOT NULL", "DEFAULT ...", "PRIMARY KEY ..."

    QString definition() const { return constraint.isEmpty() ? type : type + QLatin1Char(' ') + constraint; }
    // What ALTER TABLE ... ADD COLUMN can add: the type and its default only.
    QString addableDefinition() const
    {
        return constraint.startsWith(QLatin1String("DEFAULT")) ? definition() : type;
    }
};

struct SchemaTable {
    QString name;
    QList<SchemaColumn> columns;
    QString tableConstraint;
};

struct Index {
    QString name;
    QString table;
    QString columns; // one or more, comma-separated
};

QList<SchemaColumn> cols(std::initializer_list<const char *> names, const char *type, const char *constraint = "")
{
    QList<SchemaColumn> out;
    for (const char *n : names)
        out.append({QString::fromLatin1(n), QString::fromLatin1(type), QString::fromLatin1(constraint)});
    return out;
}

QList<SchemaColumn> invoiceColumns()
{
    return cols({"id"}, "INTEGER", "PRIMARY KEY AUTOINCREMENT")
        + cols({"invoiceNumber", "date", "dueDate", "clientName", "clientEmail", "clientPhone", "clientAddress",
                "companyName", "companyEmail", "companyPhone", "companyAddress"},
               "TEXT", "NOT NULL")
        + cols({"subtotal", "taxRate", "taxAmount", "total"}, "REAL", "NOT NULL")
        + cols({"notes", "status"}, "TEXT", "NOT NULL") + cols({"paidAmount", "dueAmount"}, "REAL")
        + cols({"paymentMode", "billType", "rollNo", "className", "registrationNo", "seatNo", "lockerNo",
                "fromTime", "toTime", "feeFromMonth", "feeToMonth", "roomNo", "section", "fathersName",
                "aadharNo", "vehicleNo"},
               "TEXT")
        + cols({"cgstRate", "sgstRate", "cgstAmount", "sgstAmount"}, "REAL") + cols({"clientGstNumber"}, "TEXT")
        + cols({"discountType"}, "TEXT", "DEFAULT 'none'")
        + cols({"discountValue", "discountAmount"}, "REAL", "DEFAULT 0.0") + cols({"printFormat"}, "TEXT")
        + cols({"syncState"}, "TEXT", "DEFAULT 'synced'") + cols({"remoteId"}, "TEXT");
}

QList<SchemaColumn> invoiceItemColumns(const char *parentKey)
{
    return cols({"id"}, "INTEGER", "PRIMARY KEY AUTOINCREMENT") + cols({parentKey}, "INTEGER", "NOT NULL")
        + cols({"description"}, "TEXT", "NOT NULL") + cols({"quantity"}, "INTEGER", "NOT NULL")
        + cols({"quantityReal"}, "REAL") + cols({"quantityType"}, "TEXT", "DEFAULT 'Pcs'")
        + cols({"customQuantityType"}, "TEXT") + cols({"unitPrice", "total"}, "REAL", "NOT NULL")
        + cols({"itemGstRate"}, "REAL") + cols({"hsnSacCode", "itemId"}, "TEXT");
}

QList<SchemaColumn> estimateColumns()
{
    QList<SchemaColumn> out;
    for (SchemaColumn c : invoiceColumns()) {
        if (c.name == QLatin1String("paidAmount") || c.name == QLatin1String("dueAmount")
            || c.name == QLatin1String("paymentMode"))
            continue;
        if (c.name == QLatin1String("invoiceNumber"))
            c.name = QStringLiteral("estimateNumber");
        else if (c.name == QLatin1String("dueDate"))
            c.name = QStringLiteral("expiryDate");
        out.append(c);
    }
    return out;
}

QList<SchemaColumn> transactionColumns()
{
    return cols({"id"}, "INTEGER", "PRIMARY KEY AUTOINCREMENT") + cols({"customerId"}, "TEXT", "NOT NULL")
        + cols({"customerName"}, "TEXT") + cols({"date"}, "TEXT", "NOT NULL") + cols({"amount"}, "REAL", "NOT NULL")
        + cols({"type"}, "TEXT", "NOT NULL") + cols({"note"}, "TEXT") + cols({"invoiceId"}, "INTEGER")
        + cols({"syncState"}, "TEXT", "DEFAULT 'synced'") + cols({"remoteId"}, "TEXT");
}

QList<SchemaColumn> businessInvoiceColumns()
{
    return cols({"id"}, "INTEGER", "PRIMARY KEY AUTOINCREMENT")
        + cols({"businessName", "address", "mobileNo", "email", "gstNo", "panNo"}, "TEXT", "NOT NULL")
        + cols({"stateCode"}, "TEXT")
        + cols({"invoiceType", "invoiceNo", "date", "time", "customerName", "customerAddress", "customerMobile",
                "customerGst"},
               "TEXT", "NOT NULL")
        + cols({"customerState"}, "TEXT")
        + cols({"totalAmount", "totalDiscount", "taxableAmount", "cgstAmount", "sgstAmount", "igstAmount",
                "grandTotal", "totalInWords", "bankName", "bankAccount", "bankIfsc", "bankBranch", "terms"},
               "TEXT", "NOT NULL")
        + cols({"paidAmount", "paymentMode", "balanceAmount", "proprietor", "localLogoPath", "logoUrl",
                "localSignaturePath", "signatureUrl", "website", "upiId", "upiName", "localCustomerPhotoPath",
                "customerPhotoUrl"},
               "TEXT")
        + cols({"syncState"}, "TEXT", "DEFAULT 'synced'") + cols({"remoteId"}, "TEXT");
}

QList<SchemaColumn> businessInvoiceItemColumns()
{
    return cols({"id"}, "INTEGER", "PRIMARY KEY AUTOINCREMENT") + cols({"invoiceId"}, "INTEGER", "NOT NULL")
        + cols({"sno", "description", "hsnSac", "quantity"}, "TEXT", "NOT NULL")
        + cols({"quantityType"}, "TEXT", "DEFAULT 'Pcs'")
        + cols({"rate", "amount", "discount", "taxableValue", "gstRate", "gstAmount", "cgstRate", "cgstAmount",
                "sgstRate", "sgstAmount", "igstRate", "igstAmount", "total"},
               "TEXT", "NOT NULL")
        + cols({"itemId"}, "TEXT");
}

QList<SchemaColumn> itemColumns()
{
    return cols({"id"}, "TEXT", "PRIMARY KEY") + cols({"description"}, "TEXT", "NOT NULL")
        + cols({"price"}, "REAL", "NOT NULL")
        + cols({"type", "customType", "hsnSacCode", "barcode", "localImagePath", "imageUrl"}, "TEXT")
        + cols({"syncState"}, "TEXT", "DEFAULT 'synced'") + cols({"quantity"}, "REAL", "DEFAULT 1.0")
        + cols({"stockQuantity"}, "REAL", "DEFAULT 0.0") + cols({"lowStockAlert"}, "INTEGER")
        + cols({"isFavorite"}, "INTEGER", "DEFAULT 0") + cols({"trackStock"}, "INTEGER", "DEFAULT 1");
}

QList<SchemaColumn> customerColumns()
{
    return cols({"id"}, "TEXT", "PRIMARY KEY")
        + cols({"type", "name", "phone", "address", "createdAt"}, "TEXT", "NOT NULL")
        + cols({"inKhata"}, "INTEGER", "DEFAULT 0")
        + cols({"khataAddedAt", "fathersName", "className", "rollNo", "section", "registrationNo",
                "localPhotoPath", "photoUrl"},
               "TEXT")
        + cols({"syncState"}, "TEXT", "DEFAULT 'synced'") + cols({"isFavorite"}, "INTEGER", "DEFAULT 0");
}

QString cascade(const char *column, const char *parent)
{
    return QStringLiteral("FOREIGN KEY (%1) REFERENCES %2 (id) ON DELETE CASCADE")
        .arg(QLatin1String(column), QLatin1String(parent));
}

// In creation order.
const QList<SchemaTable> &schemaTables()
{
    static const QList<SchemaTable> tables = {
        {QStringLiteral("invoices"), invoiceColumns(), {}},
        {QStringLiteral("invoice_items"), invoiceItemColumns("invoiceId"), cascade("invoiceId", "invoices")},
        {QStringLiteral("estimates"), estimateColumns(), {}},
        {QStringLiteral("estimate_items"), invoiceItemColumns("estimateId"), cascade("estimateId", "estimates")},
        {QStringLiteral("transactions"), transactionColumns(), {}},
        {QStringLiteral("business_invoices"), businessInvoiceColumns(), {}},
        {QStringLiteral("business_invoice_items"), businessInvoiceItemColumns(),
         cascade("invoiceId", "business_invoices")},
        {QStringLiteral("items"), itemColumns(), {}},
        {QStringLiteral("customers"), customerColumns(), {}},
    };
    return tables;
}

const QList<Index> &schemaIndexes()
{
    static const QList<Index> indexes = [] {
        QList<Index> out;
        const std::pair<const char *, const char *> list[] = {
            {"invoices", "date"},          {"invoices", "clientName"},        {"invoices", "invoiceNumber"},
            {"invoices", "remoteId"},      {"invoice_items", "invoiceId"},    {"estimates", "remoteId"},
            {"transactions", "remoteId"},  {"business_invoices", "remoteId"}, {"items", "description"},
            {"items", "barcode"},          {"customers", "name"},             {"customers", "phone"},
            // A page's lines, and the numbers (repeated ones, the next one) of estimates and
            // tax invoices.
            {"estimate_items", "estimateId"}, {"business_invoice_items", "invoiceId"},
            {"estimates", "estimateNumber"},  {"business_invoices", "invoiceNo"},
        };
        for (const auto &[table, column] : list)
            out.append({QStringLiteral("idx_%1_%2").arg(QLatin1String(table), QLatin1String(column)),
                        QString::fromLatin1(table), QString::fromLatin1(column)});
        // The khata's sums per customer and per period, and one customer's ledger, are read from
        // these alone.
        out.append({QStringLiteral("idx_transactions_customer"), QStringLiteral("transactions"),
                    QStringLiteral("customerId, date, type, amount")});
        out.append({QStringLiteral("idx_transactions_date"), QStringLiteral("transactions"),
                    QStringLiteral("date, type, amount")});
        // The tax invoice list's date orders.
        out.append({QStringLiteral("idx_business_invoices_issued"), QStringLiteral("business_invoices"),
                    QLatin1String(DatabaseHelper::kIssuedAtSql) + QStringLiteral(", id")});
        return out;
    }();
    return indexes;
}

// ---- Derived structures over the bills, kept by triggers ----
// They are not part of the versioned schema: any file of the current version gets them when
// it opens, and they can always be rebuilt from the invoices table.

// Names of every derived object; when one is missing all are dropped and made again.
const QStringList &derivedNames()
{
    static const QStringList names = {
        QStringLiteral("invoices_search"),         QStringLiteral("invoices_search_ai"),
        QStringLiteral("invoices_search_au"),      QStringLiteral("invoices_search_ad"),
        QStringLiteral("invoice_figures"),         QStringLiteral("invoice_figures_bi"),
        QStringLiteral("invoice_figures_ai"),      QStringLiteral("invoice_figures_au"),
        QStringLiteral("invoice_figures_ad"),      QStringLiteral("invoice_sequences"),
        QStringLiteral("idx_invoice_sequences_value"), QStringLiteral("invoice_sequences_ai"),
        QStringLiteral("invoice_sequences_au"),    QStringLiteral("invoice_sequences_ad"),
        QStringLiteral("idx_invoices_unsynced"),   QStringLiteral("idx_invoices_date_amounts"),
        QStringLiteral("idx_invoices_total"),      QStringLiteral("idx_invoices_owed"),
        QStringLiteral("invoice_gram_changes"),    QStringLiteral("invoice_gram_totals"),
        QStringLiteral("invoice_gram_changes_bi"), QStringLiteral("invoice_gram_changes_ai"),
        QStringLiteral("invoice_gram_changes_au"), QStringLiteral("invoice_gram_changes_ad"),
        QStringLiteral("invoices_search_terms"),   QStringLiteral("idx_invoices_money"),
        QStringLiteral("invoice_search_held"),     QStringLiteral("invoice_search_waiting"),
        QStringLiteral("invoices_search_held_ai"), QStringLiteral("invoices_search_held_au"),
    };
    return names;
}

// Derived objects of earlier versions: a file holding any of them has all made again, and they
// go (the short-search figures per pair of characters alone, and the triggers that fed them;
// the figures per month of pieces of at most two characters).
const QStringList &retiredNames()
{
    static const QStringList names = {
        QStringLiteral("invoice_gram_log"),    QStringLiteral("invoice_gram_figures"),
        QStringLiteral("invoice_gram_log_bi"), QStringLiteral("invoice_gram_log_ai"),
        QStringLiteral("invoice_gram_log_au"), QStringLiteral("invoice_gram_log_ad"),
        QStringLiteral("invoice_gram_months"),
    };
    return names;
}

// The figures row's changes for one bill entering (sign "+") or leaving (sign "-").
QString figuresChange(const char *row, const char *sign)
{
    return QStringLiteral("UPDATE invoice_figures SET billCount = billCount %2 1, sales = sales %2 %1.total, "
                          "outstanding = outstanding %2 (CASE WHEN %1.dueAmount > 0 THEN %1.dueAmount ELSE 0 END) "
                          "WHERE id = 1;")
        .arg(QLatin1String(row), QLatin1String(sign));
}

// The columns a logged bill change fills, and their values for the bill `row` ("new.", "old.",
// or "" in a SELECT of the bill): its searched texts, what was paid and is owed, the month of
// its date, and its kind, the bits of kGramOwes, kGramNothingPaid and kGramMarkedPaid.
const char *const kGramChangeColumns = "clientName, clientPhone, invoiceNumber, paid, due, month, kind";

QString gramChangeValues(const QString &row)
{
    const QString owed = QStringLiteral("COALESCE(%1dueAmount, %1total - COALESCE(%1paidAmount, 0))").arg(row);
    return QStringLiteral("%1clientName, %1clientPhone, %1invoiceNumber, COALESCE(%1paidAmount, 0), %2, "
                          "substr(%1date, 1, 7), (COALESCE(%2 > 0, 0) * %3) | ((COALESCE(%1paidAmount, 0) = 0) * %4) "
                          "| (COALESCE(%1status LIKE 'paid', 0) * %5)")
        .arg(row, owed)
        .arg(DatabaseHelper::kGramOwes)
        .arg(DatabaseHelper::kGramNothingPaid)
        .arg(DatabaseHelper::kGramMarkedPaid);
}

// One bill entering (sign 1) or leaving (sign -1) the short-search figures.
QString gramLog(const char *row, const char *sign)
{
    return QStringLiteral("INSERT INTO invoice_gram_changes (sign, %1) VALUES (%2, %3);")
        .arg(QLatin1String(kGramChangeColumns), QLatin1String(sign), gramChangeValues(QLatin1String(row) + QLatin1Char('.')));
}

// The index rows of bills: the statement, to which the bills' FROM and WHERE are added.
constexpr const char *kSearchRowsOf =
    "INSERT INTO invoices_search (rowid, clientName, clientPhone, invoiceNumber) "
    "SELECT id, clientName || char(1, 1), clientPhone || char(1, 1), invoiceNumber || char(1, 1)";

// The triggers that keep each bill's number value (sequenceValueSql) as bills are written.
QStringList sequenceTriggersSql()
{
    const QString store = QStringLiteral("INSERT OR REPLACE INTO invoice_sequences (invoiceId, value) VALUES (new.id, %1);")
                              .arg(storage_detail::sequenceValueSql(QStringLiteral("new.")));
    return {
        QStringLiteral("CREATE TRIGGER invoice_sequences_ai AFTER INSERT ON invoices BEGIN %1 END").arg(store),
        QStringLiteral("CREATE TRIGGER invoice_sequences_au AFTER UPDATE OF id, invoiceNumber, billType ON invoices "
                       "BEGIN DELETE FROM invoice_sequences WHERE invoiceId = old.id; %1 END")
            .arg(store),
        QStringLiteral("CREATE TRIGGER invoice_sequences_ad AFTER DELETE ON invoices BEGIN "
                       "DELETE FROM invoice_sequences WHERE invoiceId = old.id; END"),
    };
}

QStringList derivedSql()
{
    const QString owed = QLatin1String(DatabaseHelper::kOwedSql);
    // insertInvoice replaces rows (INSERT OR REPLACE), which fires no delete trigger; the
    // triggers therefore replace by key themselves, and the figures take the replaced row
    // out before the insert.
    // Each text ends in two padding characters, so every place in it starts a term of the
    // index: a text of one or two characters is found through the terms it begins.
    const QString searchRow = QStringLiteral(
        "INSERT OR REPLACE INTO invoices_search (rowid, clientName, clientPhone, invoiceNumber) "
        "VALUES (new.id, new.clientName || char(1, 1), new.clientPhone || char(1, 1), "
        "new.invoiceNumber || char(1, 1));");
    // The index writes out what it holds after every statement that changes it, which costs
    // a bill more than its own row: while invoice_search_held has a row (within one transaction
    // of many bills, DatabaseHelper::batchTransaction), the bills changed are noted instead and
    // their rows written in one statement before it ends.
    const QString live = QStringLiteral("WHEN NOT EXISTS (SELECT 1 FROM invoice_search_held)");
    const QString held = QStringLiteral("WHEN EXISTS (SELECT 1 FROM invoice_search_held)");
    const QString note = QStringLiteral("INSERT OR IGNORE INTO invoice_search_waiting (id) VALUES (%1.id);");
    return QStringList{
        QStringLiteral("CREATE VIRTUAL TABLE invoices_search USING fts5(clientName, clientPhone, invoiceNumber, "
                       "tokenize = 'trigram')"),
        QStringLiteral("CREATE VIRTUAL TABLE invoices_search_terms USING fts5vocab(invoices_search, 'row')"),
        QStringLiteral("CREATE TABLE invoice_search_held (held INTEGER)"),
        QStringLiteral("CREATE TABLE invoice_search_waiting (id INTEGER PRIMARY KEY)"),
        QStringLiteral("CREATE TRIGGER invoices_search_ai AFTER INSERT ON invoices %1 BEGIN %2 END").arg(live, searchRow),
        QStringLiteral("CREATE TRIGGER invoices_search_au AFTER UPDATE OF id, clientName, clientPhone, invoiceNumber "
                       "ON invoices %1 BEGIN DELETE FROM invoices_search WHERE rowid = old.id; %2 END")
            .arg(live, searchRow),
        QStringLiteral("CREATE TRIGGER invoices_search_held_ai AFTER INSERT ON invoices %1 BEGIN %2 END")
            .arg(held, note.arg(QStringLiteral("new"))),
        QStringLiteral("CREATE TRIGGER invoices_search_held_au AFTER UPDATE OF id, clientName, clientPhone, "
                       "invoiceNumber ON invoices %1 BEGIN %2 %3 END")
            .arg(held, note.arg(QStringLiteral("old")), note.arg(QStringLiteral("new"))),
        QStringLiteral("CREATE TRIGGER invoices_search_ad AFTER DELETE ON invoices BEGIN "
                       "DELETE FROM invoices_search WHERE rowid = old.id; END"),

        QStringLiteral("CREATE TABLE invoice_figures (id INTEGER PRIMARY KEY CHECK (id = 1), "
                       "billCount INTEGER NOT NULL, sales REAL NOT NULL, outstanding REAL NOT NULL)"),
        QStringLiteral("CREATE TRIGGER invoice_figures_bi BEFORE INSERT ON invoices "
                       "WHEN new.id IS NOT NULL AND EXISTS (SELECT 1 FROM invoices WHERE id = new.id) BEGIN "
                       "UPDATE invoice_figures SET billCount = billCount - 1, "
                       "sales = sales - (SELECT total FROM invoices WHERE id = new.id), "
                       "outstanding = outstanding - (SELECT CASE WHEN dueAmount > 0 THEN dueAmount ELSE 0 END "
                       "FROM invoices WHERE id = new.id) WHERE id = 1; END"),
        QStringLiteral("CREATE TRIGGER invoice_figures_ai AFTER INSERT ON invoices BEGIN %1 END")
            .arg(figuresChange("new", "+")),
        QStringLiteral("CREATE TRIGGER invoice_figures_au AFTER UPDATE OF total, dueAmount ON invoices BEGIN %1 %2 END")
            .arg(figuresChange("old", "-"), figuresChange("new", "+")),
        QStringLiteral("CREATE TRIGGER invoice_figures_ad AFTER DELETE ON invoices BEGIN %1 END")
            .arg(figuresChange("old", "-")),
        QStringLiteral("INSERT INTO invoice_figures (id, billCount, sales, outstanding) "
                       "SELECT 1, COUNT(*), COALESCE(SUM(total), 0), "
                       "COALESCE(SUM(CASE WHEN dueAmount > 0 THEN dueAmount END), 0) FROM invoices"),

        // Each bill's value is worked out as it is stored, by whichever connection stores it (a
        // pull's worker too), so the next number reads one index entry. NULL marks a value an
        // older file left to work out later (DatabaseHelper::getMaxInvoiceSequence). The values
        // an older rule worked out (every digit, copies too) go with their table.
        QStringLiteral("DROP TABLE IF EXISTS invoice_number_values"),
        QStringLiteral("CREATE TABLE invoice_sequences (invoiceId INTEGER PRIMARY KEY, value INTEGER)"),
        QStringLiteral("CREATE INDEX idx_invoice_sequences_value ON invoice_sequences(value)"),
    } + sequenceTriggersSql() + QStringList{
        QStringLiteral("INSERT INTO invoice_sequences (invoiceId, value) SELECT id, %1 FROM invoices")
            .arg(storage_detail::sequenceValueSql(QString())),

        // The dated figures and sums read this index alone; the push finds its bills through the
        // unsynced one. Pages in the order of amounts or of what is owed walk the other two.
        QStringLiteral("DROP INDEX IF EXISTS idx_invoices_date_total"),
        QStringLiteral("CREATE INDEX idx_invoices_date_amounts ON invoices(date, total, paidAmount, dueAmount)"),
        QStringLiteral("CREATE INDEX idx_invoices_total ON invoices(total)"),
        QStringLiteral("CREATE INDEX idx_invoices_owed ON invoices(%1, date)").arg(owed),
        QStringLiteral("CREATE INDEX idx_invoices_unsynced ON invoices(syncState) WHERE syncState IS NOT 'synced'"),
        QLatin1String(kSearchRowsOf) + QStringLiteral(" FROM invoices"),
        // A search's sums read what each matching bill was paid and owes from here rather than
        // from its whole row.
        QStringLiteral("CREATE INDEX idx_invoices_money ON invoices(id, total, paidAmount, dueAmount)"),

        // Searches of one to three characters match too many bills for an index of places to
        // pay: their counts and sums are kept per piece of up to three characters, month and
        // kind of bill instead, so that a period and a status are summed from them too. Each bill that comes
        // (+1) or goes (-1) is logged here and folded into the figures when they are read
        // (DatabaseHelper::foldSearchFigures), where the characters are worked out.
        QStringLiteral("CREATE TABLE invoice_gram_changes (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "sign INTEGER NOT NULL, clientName TEXT, clientPhone TEXT, invoiceNumber TEXT, paid REAL, "
                       "due REAL, month TEXT, kind INTEGER NOT NULL)"),
        QStringLiteral("CREATE TABLE invoice_gram_totals (gram TEXT NOT NULL, month TEXT NOT NULL, "
                       "kind INTEGER NOT NULL, bills INTEGER NOT NULL, paid REAL NOT NULL, due REAL NOT NULL, "
                       "PRIMARY KEY (gram, month, kind)) WITHOUT ROWID"),
        QStringLiteral("CREATE TRIGGER invoice_gram_changes_bi BEFORE INSERT ON invoices "
                       "WHEN new.id IS NOT NULL AND EXISTS (SELECT 1 FROM invoices WHERE id = new.id) BEGIN "
                       "INSERT INTO invoice_gram_changes (sign, %1) SELECT -1, %2 FROM invoices WHERE id = new.id; END")
            .arg(QLatin1String(kGramChangeColumns), gramChangeValues(QString())),
        QStringLiteral("CREATE TRIGGER invoice_gram_changes_ai AFTER INSERT ON invoices BEGIN %1 END")
            .arg(gramLog("new", "1")),
        QStringLiteral("CREATE TRIGGER invoice_gram_changes_au AFTER UPDATE OF clientName, clientPhone, invoiceNumber, "
                       "total, paidAmount, dueAmount, date, status ON invoices BEGIN %1 %2 END")
            .arg(gramLog("old", "-1"), gramLog("new", "1")),
        QStringLiteral("CREATE TRIGGER invoice_gram_changes_ad AFTER DELETE ON invoices BEGIN %1 END")
            .arg(gramLog("old", "-1")),
        QStringLiteral("INSERT INTO invoice_gram_changes (sign, %1) SELECT 1, %2 FROM invoices")
            .arg(QLatin1String(kGramChangeColumns), gramChangeValues(QString())),
    };
}

const SchemaTable &schemaTable(const QString &name)
{
    for (const SchemaTable &t : schemaTables())
        if (t.name == name)
            return t;
    throw AppError(QStringLiteral("Unknown table %1").arg(name));
}

QString createTableSql(const SchemaTable &t, bool ifNotExists)
{
    QStringList parts;
    for (const SchemaColumn &c : t.columns)
        parts.append(c.name + QLatin1Char(' ') + c.definition());
    if (!t.tableConstraint.isEmpty())
        parts.append(t.tableConstraint);
    return QStringLiteral("CREATE TABLE %1%2 (%3)")
        .arg(ifNotExists ? QStringLiteral("IF NOT EXISTS ") : QString(), t.name, parts.join(QStringLiteral(", ")));
}

// The first columns of a table of the current schema, up to and including `last`.
SchemaTable prefixOf(const QString &name, const QString &last)
{
    SchemaTable t = schemaTable(name);
    QList<SchemaColumn> kept;
    for (const SchemaColumn &c : t.columns) {
        kept.append(c);
        if (c.name == last)
            break;
    }
    t.columns = kept;
    return t;
}

QStringList columnsOf(QSqlDatabase &db, const QString &table)
{
    QSqlQuery q = run(db, QStringLiteral("PRAGMA table_info(%1)").arg(storage_detail::quoted(table)));
    QStringList out;
    while (q.next())
        out.append(q.value(QStringLiteral("name")).toString());
    return out;
}

} // namespace

QString storage_detail::sequenceValueSql(const QString &row)
{
    // Invoice::sequenceOf in SQL: the ASCII digits the number ends in, 0 when there are none or
    // they pass a 64-bit integer; a tax invoice's copy counts 0 (its series is its own).
    const QString number = QStringLiteral("COALESCE(%1invoiceNumber, '')").arg(row);
    const QString digits = QStringLiteral("substr(%1, length(rtrim(%1, '0123456789')) + 1)").arg(number);
    const QString significant = QStringLiteral("ltrim(%1, '0')").arg(digits);
    return QStringLiteral("(CASE WHEN upper(%1billType) IN ('TAX INVOICE', 'BILL OF SUPPLY', 'CASH MEMO') THEN 0 "
                          "WHEN length(%2) > 19 OR (length(%2) = 19 AND %2 > '9223372036854775807') THEN 0 "
                          "ELSE CAST(%3 AS INTEGER) END)")
        .arg(row, significant, digits);
}

void DatabaseHelper::_onCreate(QSqlDatabase &db, int)
{
    for (const SchemaTable &t : schemaTables()) {
        run(db, createTableSql(t, false));
        for (const Index &i : schemaIndexes())
            if (i.table == t.name)
                run(db, QStringLiteral("CREATE INDEX %1 ON %2(%3)").arg(i.name, i.table, i.columns));
    }
    _createNameSearch(db);
    _createKhataFigures(db);
}

void DatabaseHelper::_onUpgrade(QSqlDatabase &db, int oldVersion, int newVersion)
{
    Log::line(QStringLiteral("Database upgrade from %1 to %2").arg(oldVersion).arg(newVersion));
    const auto add = [&](const QString &table, const QList<SchemaColumn> &columns) {
        for (const SchemaColumn &c : columns)
            _safeAddColumn(db, table, c.name, c.definition());
    };
    const QString invoices = QStringLiteral("invoices");
    const QString invoiceItems = QStringLiteral("invoice_items");

    if (oldVersion < 2)
        add(invoices, cols({"paidAmount", "dueAmount"}, "REAL")
                          + cols({"paymentMode", "billType", "rollNo", "className", "registrationNo", "seatNo",
                                  "lockerNo", "fromTime", "toTime", "feeFromMonth", "feeToMonth", "roomNo",
                                  "section", "fathersName"},
                                 "TEXT"));
    if (oldVersion < 3)
        add(invoices, cols({"discountType"}, "TEXT", "DEFAULT 'none'")
                          + cols({"discountValue", "discountAmount"}, "REAL", "DEFAULT 0.0"));
    if (oldVersion < 4)
        add(invoiceItems, cols({"quantityType"}, "TEXT", "DEFAULT 'Pcs'") + cols({"customQuantityType"}, "TEXT"));
    if (oldVersion < 5)
        add(invoices, cols({"aadharNo", "vehicleNo"}, "TEXT"));
    if (oldVersion < 6) {
        add(invoices, cols({"cgstRate", "sgstRate", "cgstAmount", "sgstAmount"}, "REAL")
                          + cols({"clientGstNumber"}, "TEXT"));
        add(invoiceItems, cols({"itemGstRate"}, "REAL"));
    }
    if (oldVersion < 7)
        run(db, createTableSql(prefixOf(QStringLiteral("transactions"), QStringLiteral("invoiceId")), true));
    if (oldVersion < 10) {
        add(invoices, cols({"syncState"}, "TEXT", "DEFAULT 'synced'"));
        add(QStringLiteral("transactions"), cols({"syncState"}, "TEXT", "DEFAULT 'synced'"));
    }
    if (oldVersion < 11) {
        add(invoiceItems, cols({"quantityReal"}, "REAL"));
        try {
            run(db, QStringLiteral("UPDATE invoice_items SET quantityReal = quantity;"));
        } catch (const std::exception &) {
            // Lines without a copied quantity still read their INTEGER quantity.
        }
    }
    if (oldVersion < 12)
        add(invoiceItems, cols({"hsnSacCode"}, "TEXT"));
    if (oldVersion < 13)
        add(invoiceItems, cols({"itemId"}, "TEXT"));
    if (oldVersion < 15) {
        SchemaTable first = prefixOf(QStringLiteral("business_invoices"), QStringLiteral("proprietor"));
        first.columns += cols({"logoBase64", "signature", "website", "upiId", "upiName"}, "TEXT")
            + cols({"syncState"}, "TEXT", "DEFAULT 'synced'");
        run(db, createTableSql(first, true));
        run(db, createTableSql(schemaTable(QStringLiteral("business_invoice_items")), true));
    }
    if (oldVersion < 20) {
        add(QStringLiteral("business_invoices"), cols({"logoUrl", "signatureUrl", "customerPhotoUrl"}, "TEXT"));
        add(QStringLiteral("items"), cols({"imageUrl"}, "TEXT"));
        add(QStringLiteral("customers"), cols({"photoUrl"}, "TEXT"));
    }
    if (oldVersion < 21) {
        for (const char *table : {"invoices", "estimates", "transactions", "business_invoices"}) {
            const QString t = QString::fromLatin1(table);
            _safeAddColumn(db, t, QStringLiteral("remoteId"), QStringLiteral("TEXT"));
            _safeCreateIndex(db, t, QStringLiteral("remoteId"));
        }
    }
    if (oldVersion < 22) {
        run(db, createTableSql(schemaTable(QStringLiteral("items")), true));
        add(QStringLiteral("items"), cols({"localImagePath", "imageUrl"}, "TEXT")
                                         + cols({"syncState"}, "TEXT", "DEFAULT 'synced'")
                                         + cols({"quantity"}, "REAL", "DEFAULT 1.0")
                                         + cols({"stockQuantity"}, "REAL", "DEFAULT 0.0")
                                         + cols({"lowStockAlert"}, "INTEGER")
                                         + cols({"isFavorite"}, "INTEGER", "DEFAULT 0")
                                         + cols({"trackStock"}, "INTEGER", "DEFAULT 1"));
        run(db, createTableSql(schemaTable(QStringLiteral("customers")), true));
        add(QStringLiteral("customers"), cols({"localPhotoPath", "photoUrl"}, "TEXT")
                                             + cols({"syncState"}, "TEXT", "DEFAULT 'synced'")
                                             + cols({"isFavorite"}, "INTEGER", "DEFAULT 0"));
        run(db, createTableSql(schemaTable(QStringLiteral("estimates")), true));
        run(db, createTableSql(schemaTable(QStringLiteral("estimate_items")), true));
        add(QStringLiteral("business_invoices"),
            cols({"localLogoPath", "localSignaturePath", "localCustomerPhotoPath"}, "TEXT"));
        add(invoices, cols({"printFormat"}, "TEXT"));
    }
    if (oldVersion < 23) {
        // The tables may still lack columns that _completeSchema adds after the steps.
        _completeSchema(db);
        _createNameSearch(db);
    }
    // The khata's indexes come with _completeSchema.
    if (oldVersion < 24) {
        _localizeEntryDates(db);
        _createKhataFigures(db);
    }
    // 25: the indexes of estimate and tax invoice lines and numbers, with _completeSchema.
}

void DatabaseHelper::_safeAddColumn(QSqlDatabase &db, const QString &table, const QString &column,
                                    const QString &definition)
{
    try {
        if (columnsOf(db, table).contains(column))
            return;
        run(db, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                    .arg(storage_detail::quoted(table), storage_detail::quoted(column), definition));
        Log::line(QStringLiteral("Sync: Added column %1 to %2").arg(column, table));
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Sync: Error adding column %1 to %2").arg(column, table), e);
    }
}

void DatabaseHelper::_safeCreateIndex(QSqlDatabase &db, const QString &table, const QString &column)
{
    try {
        run(db, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_%1_%2 ON %1(%2)").arg(table, column));
        Log::line(QStringLiteral("Sync: Created index for %1 on %2").arg(column, table));
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Sync: Error creating index for %1 on %2").arg(column, table), e);
    }
}

void DatabaseHelper::_completeSchema(QSqlDatabase &db)
{
    // The upgrade steps skip what they cannot add (a table that did not exist yet, an index
    // on it); files that went through them would otherwise miss parts of the schema.
    for (const SchemaTable &t : schemaTables()) {
        if (!exists(db, QStringLiteral("table"), t.name)) {
            run(db, createTableSql(t, true));
            continue;
        }
        const QStringList present = columnsOf(db, t.name);
        for (const SchemaColumn &c : t.columns)
            if (!present.contains(c.name))
                _safeAddColumn(db, t.name, c.name, c.addableDefinition());
    }
    for (const Index &i : schemaIndexes())
        if (!exists(db, QStringLiteral("index"), i.name))
            run(db, QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2(%3)").arg(i.name, i.table, i.columns));

    QStringList missing;
    for (const SchemaTable &t : schemaTables()) {
        const QStringList present = columnsOf(db, t.name);
        for (const SchemaColumn &c : t.columns)
            if (!present.contains(c.name))
                missing.append(t.name + QLatin1Char('.') + c.name);
    }
    if (!missing.isEmpty())
        throw AppError(QStringLiteral("Database upgrade could not add %1").arg(missing.join(QStringLiteral(", "))));
}

bool DatabaseHelper::_holdSearchIndex()
{
    if (!_derivedReady || _searchHeld())
        return false;
    write(QStringLiteral("INSERT INTO invoice_search_held (held) VALUES (1)"));
    _searchHeld() = true;
    return true;
}

void DatabaseHelper::_writeHeldSearchRows()
{
    write(QStringLiteral("DELETE FROM invoices_search WHERE rowid IN (SELECT id FROM invoice_search_waiting)"));
    write(QLatin1String(kSearchRowsOf)
          + QStringLiteral(" FROM invoices WHERE id IN (SELECT id FROM invoice_search_waiting)"));
    write(QStringLiteral("DELETE FROM invoice_search_waiting"));
    write(QStringLiteral("DELETE FROM invoice_search_held"));
    _searchHeld() = false;
}

void DatabaseHelper::_completeDerived(QSqlDatabase &db)
{
    // Type and name of each derived object present; the query is done with before any DROP,
    // which SQLite refuses while a statement reads the schema.
    QList<QPair<QString, QString>> present;
    bool retired = false;
    {
        QSqlQuery q = run(db, QStringLiteral("SELECT type, name FROM sqlite_master WHERE name IN ('%1')")
                                  .arg((derivedNames() + retiredNames()).join(QStringLiteral("', '"))));
        while (q.next()) {
            present.append({q.value(0).toString(), q.value(1).toString()});
            retired = retired || retiredNames().contains(present.last().second);
        }
    }
    if (present.size() == derivedNames().size() && !retired) {
        _renewSequenceTriggers(db);
        return;
    }
    bool anyBill = false;
    {
        QSqlQuery q = run(db, QStringLiteral("SELECT EXISTS (SELECT 1 FROM invoices)"));
        anyBill = q.next() && q.value(0).toBool();
    }
    if (anyBill)
        Log::line(QStringLiteral("Database: building the bill search index and figures"));
    QStringList statements;
    for (const auto &[type, name] : std::as_const(present))
        statements.append(QStringLiteral("DROP %1 IF EXISTS %2").arg(type.toUpper(), name));
    _runTogether(db, statements + derivedSql());
}

void DatabaseHelper::_runTogether(QSqlDatabase &db, const QStringList &statements)
{
    _beginTransaction(db);
    try {
        for (const QString &sql : statements)
            run(db, sql);
        _commitTransaction(db);
    } catch (...) {
        _rollbackTransaction(db);
        throw;
    }
}

void DatabaseHelper::_renewSequenceTriggers(QSqlDatabase &db)
{
    // An earlier version's triggers noted each bill's number value as still to work out (NULL),
    // and the next number worked them out on the window's thread: they give way to triggers
    // that work the value out as the bill is stored. The values left go in a fill of their own.
    {
        QSqlQuery q = run(db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND "
                                             "name = 'invoice_sequences_ai' AND sql NOT LIKE '%rtrim%'"));
        if (!q.next())
            return;
    }
    QStringList statements;
    for (const char *name : {"invoice_sequences_ai", "invoice_sequences_au", "invoice_sequences_ad"})
        statements.append(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QLatin1String(name)));
    _runTogether(db, statements + sequenceTriggersSql());
}
