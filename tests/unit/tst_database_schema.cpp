/*
 * Checks the SQLite file that DatabaseHelper keeps: its schema when new, upgrades, refusal of
 * newer files, rebuilding of derived tables, statement reuse and error texts. The wanted schema is
 * spelled out in expectedTables(), expectedIndexes() and withDerivedTables(), and the actual one
 * is read through Inspector, a second connection to the same file. Creation, upgrade and rebuild
 * happen when the helper opens its connection, so tests prepare or alter the file first and then
 * make a first call. LogCapture records Qt messages, which tell which of those steps ran. The
 * helper is one object shared by all tests, so cleanup() resets it before the environment goes.
 */
#include "platform/account_scope.h"
#include "platform/app_paths.h"
#include "services/storage/account_storage.h"
#include "services/storage/database_helper.h"
#include "models/transaction_entry.h"
#include "test_env.h"
#include "test_main.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

namespace tst_database_schema {

namespace {

// A Qt message handler is a plain function and cannot carry state, so its target list is kept
// here. While this is null, messages are dropped.
QStringList *g_log = nullptr;

void captureMessage(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    // Messages are not passed on to the previous handler, so nothing logged during a capture
    // reaches the usual output.
    if (g_log)
        g_log->append(msg);
}

// Collects every debug line while alive.
struct LogCapture {
    QStringList lines;
    // The handler found at construction; putting it back in the destructor lets captures be
    // stacked.
    QtMessageHandler previous;
    // lines is declared first and therefore exists before the handler is installed. A message that
    // arrives before g_log is set is dropped.
    LogCapture() : previous(qInstallMessageHandler(captureMessage)) { g_log = &lines; }
    ~LogCapture()
    {
        // Cleared before the handler is swapped back, so that no message is appended to a list
        // about to be destroyed. An outer capture collects nothing more after an inner one ends.
        g_log = nullptr;
        qInstallMessageHandler(previous);
    }
    // Compares only the beginning of a line, so an expected text can stop before a part that
    // varies, such as the database's own error message.
    bool has(const QString &prefix) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(prefix); });
    }
};

// Group of columns sharing a declaration.
void add(QStringList &out, const QString &decl, const QStringList &names)
{
    // Appends in the given order: the names a and b with REAL become "a REAL" and "b REAL". New
    // files are compared column by column in table order, so groups with the same declaration stay
    // separate calls when other columns lie between them.
    for (const QString &n : names)
        out.append(n + QLatin1Char(' ') + decl);
}

// Shorthand for lists of plain ASCII names, so that each column need not be wrapped in
// QStringLiteral.
QStringList S(std::initializer_list<const char *> names)
{
    QStringList out;
    for (const char *n : names)
        out.append(QString::fromLatin1(n));
    return out;
}

// The current schema, column by column: "name TYPE [PK] [NOT NULL] [DEFAULT x]".
QMap<QString, QStringList> expectedTables()
{
    // Keyed by table name. The keys are also the list of tables that withDerivedTables() extends,
    // so a table added here is expected in every schema check.
    QMap<QString, QStringList> t;
    const QString text = QStringLiteral("TEXT"), textNN = QStringLiteral("TEXT NOT NULL");
    const QString real = QStringLiteral("REAL"), realNN = QStringLiteral("REAL NOT NULL");

    // A reference into the map; each table's list is completed before the next key is created.
    QStringList &inv = t[QStringLiteral("invoices")];
    add(inv, QStringLiteral("INTEGER PK"), S({"id"}));
    add(inv, textNN, S({"invoiceNumber", "date", "dueDate", "clientName", "clientEmail", "clientPhone",
                        "clientAddress", "companyName", "companyEmail", "companyPhone", "companyAddress"}));
    add(inv, realNN, S({"subtotal", "taxRate", "taxAmount", "total"}));
    add(inv, textNN, S({"notes", "status"}));
    add(inv, real, S({"paidAmount", "dueAmount"}));
    add(inv, text, S({"paymentMode", "billType", "rollNo", "className", "registrationNo", "seatNo", "lockerNo",
                      "fromTime", "toTime", "feeFromMonth", "feeToMonth", "roomNo", "section", "fathersName",
                      "aadharNo", "vehicleNo"}));
    add(inv, real, S({"cgstRate", "sgstRate", "cgstAmount", "sgstAmount"}));
    add(inv, text, S({"clientGstNumber"}));
    // A default is written just as SQLite reports it, as SQL text: a string keeps its quotes and a
    // number its written form, 0.0 and not 0.
    add(inv, QStringLiteral("TEXT DEFAULT 'none'"), S({"discountType"}));
    add(inv, QStringLiteral("REAL DEFAULT 0.0"), S({"discountValue", "discountAmount"}));
    add(inv, text, S({"printFormat"}));
    add(inv, QStringLiteral("TEXT DEFAULT 'synced'"), S({"syncState"}));
    add(inv, text, S({"remoteId"}));

    // Follows invoices closely, but has expiryDate in place of dueDate and no paidAmount,
    // dueAmount or paymentMode.
    QStringList &est = t[QStringLiteral("estimates")];
    add(est, QStringLiteral("INTEGER PK"), S({"id"}));
    add(est, textNN, S({"estimateNumber", "date", "expiryDate", "clientName", "clientEmail", "clientPhone",
                        "clientAddress", "companyName", "companyEmail", "companyPhone", "companyAddress"}));
    add(est, realNN, S({"subtotal", "taxRate", "taxAmount", "total"}));
    add(est, textNN, S({"notes", "status"}));
    add(est, text, S({"billType", "rollNo", "className", "registrationNo", "seatNo", "lockerNo", "fromTime",
                      "toTime", "feeFromMonth", "feeToMonth", "roomNo", "section", "fathersName", "aadharNo",
                      "vehicleNo"}));
    add(est, real, S({"cgstRate", "sgstRate", "cgstAmount", "sgstAmount"}));
    add(est, text, S({"clientGstNumber"}));
    add(est, QStringLiteral("TEXT DEFAULT 'none'"), S({"discountType"}));
    add(est, QStringLiteral("REAL DEFAULT 0.0"), S({"discountValue", "discountAmount"}));
    add(est, text, S({"printFormat"}));
    add(est, QStringLiteral("TEXT DEFAULT 'synced'"), S({"syncState"}));
    add(est, text, S({"remoteId"}));

    // Both line tables share one shape and differ only in the parent column: invoiceId gives
    // invoice_items, estimateId gives estimate_items.
    for (const char *parent : {"invoiceId", "estimateId"}) {
        QStringList &lines = t[QLatin1String(parent) == QLatin1String("invoiceId") ? QStringLiteral("invoice_items")
                                                                                    : QStringLiteral("estimate_items")];
        add(lines, QStringLiteral("INTEGER PK"), S({"id"}));
        add(lines, QStringLiteral("INTEGER NOT NULL"), S({parent}));
        add(lines, textNN, S({"description"}));
        add(lines, QStringLiteral("INTEGER NOT NULL"), S({"quantity"}));
        // Nullable and kept beside the required integer quantity, so both columns have to stay in
        // the schema.
        add(lines, real, S({"quantityReal"}));
        add(lines, QStringLiteral("TEXT DEFAULT 'Pcs'"), S({"quantityType"}));
        add(lines, text, S({"customQuantityType"}));
        add(lines, realNN, S({"unitPrice", "total"}));
        add(lines, real, S({"itemGstRate"}));
        add(lines, text, S({"hsnSacCode", "itemId"}));
    }

    // Dates are text here, so sorting and period filters are right only while every date is
    // written in one form; an upgrade test covers rows that came in other forms.
    QStringList &tx = t[QStringLiteral("transactions")];
    add(tx, QStringLiteral("INTEGER PK"), S({"id"}));
    add(tx, textNN, S({"customerId"}));
    add(tx, text, S({"customerName"}));
    add(tx, textNN, S({"date"}));
    add(tx, realNN, S({"amount"}));
    add(tx, textNN, S({"type"}));
    add(tx, text, S({"note"}));
    add(tx, QStringLiteral("INTEGER"), S({"invoiceId"}));
    add(tx, QStringLiteral("TEXT DEFAULT 'synced'"), S({"syncState"}));
    add(tx, text, S({"remoteId"}));

    // Amounts and rates of business invoices are text, unlike the REAL columns of invoices, so SQL
    // sums over them would rely on SQLite's conversion.
    QStringList &bi = t[QStringLiteral("business_invoices")];
    add(bi, QStringLiteral("INTEGER PK"), S({"id"}));
    add(bi, textNN, S({"businessName", "address", "mobileNo", "email", "gstNo", "panNo"}));
    add(bi, text, S({"stateCode"}));
    add(bi, textNN, S({"invoiceType", "invoiceNo", "date", "time", "customerName", "customerAddress",
                       "customerMobile", "customerGst"}));
    add(bi, text, S({"customerState"}));
    add(bi, textNN, S({"totalAmount", "totalDiscount", "taxableAmount", "cgstAmount", "sgstAmount", "igstAmount",
                       "grandTotal", "totalInWords", "bankName", "bankAccount", "bankIfsc", "bankBranch", "terms"}));
    add(bi, text, S({"paidAmount", "paymentMode", "balanceAmount", "proprietor", "localLogoPath", "logoUrl",
                     "localSignaturePath", "signatureUrl", "website", "upiId", "upiName", "localCustomerPhotoPath",
                     "customerPhotoUrl"}));
    add(bi, QStringLiteral("TEXT DEFAULT 'synced'"), S({"syncState"}));
    add(bi, text, S({"remoteId"}));

    QStringList &bii = t[QStringLiteral("business_invoice_items")];
    add(bii, QStringLiteral("INTEGER PK"), S({"id"}));
    add(bii, QStringLiteral("INTEGER NOT NULL"), S({"invoiceId"}));
    add(bii, textNN, S({"sno", "description", "hsnSac", "quantity"}));
    add(bii, QStringLiteral("TEXT DEFAULT 'Pcs'"), S({"quantityType"}));
    add(bii, textNN, S({"rate", "amount", "discount", "taxableValue", "gstRate", "gstAmount", "cgstRate",
                        "cgstAmount", "sgstRate", "sgstAmount", "igstRate", "igstAmount", "total"}));
    add(bii, text, S({"itemId"}));

    // Items and customers have text keys supplied by the app, so they are not among the tables
    // checked for AUTOINCREMENT.
    QStringList &items = t[QStringLiteral("items")];
    add(items, QStringLiteral("TEXT PK"), S({"id"}));
    add(items, textNN, S({"description"}));
    add(items, realNN, S({"price"}));
    add(items, text, S({"type", "customType", "hsnSacCode", "barcode", "localImagePath", "imageUrl"}));
    add(items, QStringLiteral("TEXT DEFAULT 'synced'"), S({"syncState"}));
    add(items, QStringLiteral("REAL DEFAULT 1.0"), S({"quantity"}));
    add(items, QStringLiteral("REAL DEFAULT 0.0"), S({"stockQuantity"}));
    // Has neither a default nor NOT NULL, so a row stored without it reads as null, not as 0.
    add(items, QStringLiteral("INTEGER"), S({"lowStockAlert"}));
    add(items, QStringLiteral("INTEGER DEFAULT 0"), S({"isFavorite"}));
    add(items, QStringLiteral("INTEGER DEFAULT 1"), S({"trackStock"}));

    QStringList &cust = t[QStringLiteral("customers")];
    add(cust, QStringLiteral("TEXT PK"), S({"id"}));
    add(cust, textNN, S({"type", "name", "phone", "address", "createdAt"}));
    add(cust, QStringLiteral("INTEGER DEFAULT 0"), S({"inKhata"}));
    add(cust, text, S({"khataAddedAt", "fathersName", "className", "rollNo", "section", "registrationNo",
                       "localPhotoPath", "photoUrl"}));
    add(cust, QStringLiteral("TEXT DEFAULT 'synced'"), S({"syncState"}));
    add(cust, QStringLiteral("INTEGER DEFAULT 0"), S({"isFavorite"}));
    return t;
}

// "index table(column)" for every index the schema makes.
QStringList expectedIndexes()
{
    // Each entry has the form that Inspector::indexes() produces. A column that is an expression
    // has no name and leaves an empty place: business_invoices(,id) is an expression followed by
    // id.
    QStringList out = S({"idx_invoices_date invoices(date)", "idx_invoices_clientName invoices(clientName)",
                         "idx_invoices_invoiceNumber invoices(invoiceNumber)",
                         "idx_invoices_remoteId invoices(remoteId)",
                         "idx_invoice_items_invoiceId invoice_items(invoiceId)",
                         "idx_estimates_remoteId estimates(remoteId)",
                         "idx_transactions_remoteId transactions(remoteId)",
                         // The khata's sums per customer and period, and the ledger.
                         "idx_transactions_customer transactions(customerId,date,type,amount)",
                         "idx_transactions_date transactions(date,type,amount)",
                         "idx_business_invoices_remoteId business_invoices(remoteId)",
                         "idx_items_description items(description)", "idx_items_barcode items(barcode)",
                         "idx_customers_name customers(name)", "idx_customers_phone customers(phone)",
                         "idx_estimate_items_estimateId estimate_items(estimateId)",
                         "idx_business_invoice_items_invoiceId business_invoice_items(invoiceId)",
                         "idx_estimates_estimateNumber estimates(estimateNumber)",
                         "idx_business_invoices_invoiceNo business_invoices(invoiceNo)",
                         "idx_business_invoices_issued business_invoices(,id)",
                         // Kept beside the schema for the figures, the push and numbering.
                         "idx_invoices_date_amounts invoices(date,total,paidAmount,dueAmount)",
                         "idx_invoices_total invoices(total)", "idx_invoices_owed invoices(,date)",
                         "idx_invoices_unsynced invoices(syncState)",
                         "idx_invoices_money invoices(id,total,paidAmount,dueAmount)",
                         "idx_invoice_sequences_value invoice_sequences(value)",
                         "idx_estimate_conversions_bill estimate_conversions(billId)",
                         "idx_transactions_unsynced transactions(syncState)",
                         // The start's comparison of each collection with the cloud.
                         "idx_invoices_remote_total invoices(remoteId,total)",
                         "idx_estimates_remote_total estimates(remoteId,total)",
                         "idx_transactions_remote_amount transactions(remoteId,amount)",
                         // Short searches of names and the list orders (expressions show no name).
                         "idx_customer_grams_owner customer_grams(owner)", "idx_item_grams_owner item_grams(owner)",
                         "idx_customers_list_az customers(,name,id)", "idx_customers_list_za customers(,name,id)",
                         "idx_items_list_name items(,id)", "idx_items_list_price items(price,id)",
                         "idx_items_list_stock items(,id)"});
    // Inspector::indexes() sorts the same way, so the entries above may stand in any order.
    out.sort();
    return out;
}

// Tables kept beside the schema: from the bills the search index (with its own tables), the
// figures and the number values; the cloud deletes noted by saves, the synced copies, the
// writes whose answer was not seen, where each collection's last pull left off and the
// estimates known as converted, and this device's payments and edits of bills.
QStringList withDerivedTables(QStringList tables)
{
    // The names ending in _config, _content, _data, _docsize and _idx are shadow tables that
    // SQLite's FTS5 makes for the virtual table invoices_search. They appear among the ordinary
    // tables and disappear when it is dropped.
    tables += S({"invoices_search", "invoices_search_config", "invoices_search_content", "invoices_search_data",
                 "invoices_search_docsize", "invoices_search_idx", "invoice_figures", "invoice_sequences",
                 "cloud_deletes", "sync_copies", "sync_pending", "sync_pull_marks", "estimate_conversions", "own_payments", "own_edits", "customer_grams", "item_grams", "search_positions", "invoice_gram_changes",
                 "invoice_gram_totals", "khata_figures", "invoices_search_terms", "invoice_search_held",
                 "invoice_search_waiting"});
    // Sorted to match the ORDER BY in Inspector::tables(). For plain ASCII names, SQLite's byte
    // order and QString's order agree.
    tables.sort();
    return tables;
}

// A separate connection for looking at a file from outside DatabaseHelper.
class Inspector {
public:
    // Opens under its own connection name, so the helper's connection is not replaced. SQLite
    // creates a file that is not there yet, which the tests that build older or newer files rely
    // on.
    explicit Inspector(const QString &path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        // qFatal ends the whole run, not just the current test.
        if (!db.open())
            qFatal("cannot open %s", qPrintable(path));
    }
    // Qt wants no query or database object of this connection alive at this point; rows() keeps
    // both local and returns plain values.
    ~Inspector() { QSqlDatabase::removeDatabase(m_name); }
    // A copy would share the connection name, and the first destructor would take the connection
    // away from the other.
    Inspector(const Inspector &) = delete;

    QList<QVariantList> rows(const QString &sql) const
    {
        QSqlQuery q(QSqlDatabase::database(m_name));
        if (!q.exec(sql))
            qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        QList<QVariantList> out;
        while (q.next()) {
            QVariantList r;
            // The driver can return a null that still carries a type, which need not equal a plain
            // QVariant(). Turning every null into an invalid value lets expected rows write
            // QVariant() for it.
            for (int i = 0; i < q.record().count(); ++i)
                r.append(q.isNull(i) ? QVariant() : q.value(i));
            out.append(r);
        }
        return out;
    }
    // Also serves statements that give no rows; an SQL error ends the run through rows().
    void exec(const QString &sql) const { rows(sql); }
    // value(0) falls back to an empty row or value, so a missing answer reads as version 0 instead
    // of failing on an index.
    int userVersion() const { return rows(QStringLiteral("PRAGMA user_version")).value(0).value(0).toInt(); }

    QStringList tables() const
    {
        QStringList out;
        // sqlite_sequence is left out because SQLite makes it by itself along with the first
        // AUTOINCREMENT table. Virtual tables count as tables here too.
        for (const auto &r : rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                                 "AND name <> 'sqlite_sequence' ORDER BY name")))
            out.append(r.value(0).toString());
        return out;
    }
    // Declarations as "name TYPE [PK] [NOT NULL] [DEFAULT x]", in table order.
    QStringList columns(const QString &table) const
    {
        QStringList out;
        // The answer's columns are cid, name, type, notnull, default and pk. The row for
        // discountType, with type TEXT, no flags and default 'none', becomes "discountType TEXT
        // DEFAULT 'none'".
        for (const auto &r : rows(QStringLiteral("PRAGMA table_info(%1)").arg(table))) {
            QString c = r.value(1).toString() + QLatin1Char(' ') + r.value(2).toString();
            if (r.value(5).toInt())
                c += QStringLiteral(" PK");
            if (r.value(3).toInt())
                c += QStringLiteral(" NOT NULL");
            // A column without a default gives null here; a default of an empty text would still
            // come as two quotes.
            if (!r.value(4).isNull())
                c += QStringLiteral(" DEFAULT ") + r.value(4).toString();
            out.append(c);
        }
        return out;
    }
    // Names alone, for upgraded files: ALTER TABLE puts added columns at the end, so their order
    // differs from that of a new file.
    QStringList columnNames(const QString &table) const
    {
        QStringList out;
        for (const auto &r : rows(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
            out.append(r.value(1).toString());
        return out;
    }
    QStringList indexes() const
    {
        QStringList out;
        // Indexes that SQLite makes itself for text primary keys have no SQL text and are left
        // out, so only those the schema declares are compared.
        for (const auto &r : rows(QStringLiteral("SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' "
                                                 "AND sql IS NOT NULL"))) {
            // The third column is the name, null for an expression. idx_customers_list_az, an
            // expression followed by name and id, is therefore shown as customers(,name,id).
            const auto cols = rows(QStringLiteral("PRAGMA index_info(%1)").arg(r.value(0).toString()));
            QStringList names;
            for (const auto &c : cols)
                names.append(c.value(2).toString());
            out.append(QStringLiteral("%1 %2(%3)").arg(r.value(0).toString(), r.value(1).toString(),
                                                       names.join(QLatin1Char(','))));
        }
        out.sort();
        return out;
    }

private:
    // One name per object, as several inspectors can be alive during one run and adding a
    // connection under a used name replaces the old one.
    QString m_name = QStringLiteral("inspect_%1").arg(++s_serial);
    // Static, so it is ready before any m_name is built although it is declared below it. It is
    // not reset between tests.
    static inline int s_serial = 0;
};

// Builds a database file from an SQL fixture (statements end with ";" at a line end).
void buildFromSql(const QString &sqlFile, const QString &dbPath, const QString &extraSql = {})
{
    QFile f(sqlFile);
    // QVERIFY2 returns only from this helper. A caller that needs the file has to look at
    // QTest::currentTestFailed() afterwards.
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(sqlFile));
    // The newline closes the fixture's last statement even when the file does not end with one;
    // extraSql then runs after the whole fixture.
    QString text = QString::fromUtf8(f.readAll()) + QLatin1Char('\n') + extraSql;
    Inspector db(dbPath);
    // Only a semicolon at a line end separates statements, so one inside a line stays in its
    // statement. A trigger body therefore has to be written on a single line.
    for (QString stmt : text.split(QStringLiteral(";\n"))) {
        // Whole-line comments are removed before the test for emptiness, so a piece made of
        // comments alone is not sent to SQLite.
        QStringList kept;
        for (const QString &line : stmt.split(QLatin1Char('\n')))
            if (!line.trimmed().startsWith(QLatin1String("--")))
                kept.append(line);
        stmt = kept.join(QLatin1Char('\n')).trimmed();
        if (!stmt.isEmpty())
            db.exec(stmt);
    }
}

QString guestDbPath(const TestEnv &env)
{
    // Spelled out from the root and not taken from AccountStorage, so reading through it also
    // checks that the file lies where the guest account's file belongs.
    return QDir(env.root()).filePath(QStringLiteral("support/accounts/guest/invoice_database.db"));
}

} // namespace

class TstDatabaseSchema : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void newDatabaseHasTheCurrentSchema();
    void olderVersionsUpgradeToTheCurrentSchema_data();
    void olderVersionsUpgradeToTheCurrentSchema();
    void failedUpgradeLeavesTheFileAsItWas();
    void newerVersionIsRefused();
    void resetFollowsTheAccountAndRemovesTheLegacyFile();
    void statementHelpersBindValues();
    void reusedStatementsTakeFreshArgumentsAndConnections();
    void missingSearchIndexAndFiguresAreRebuilt_data();
    void missingSearchIndexAndFiguresAreRebuilt();
    void storageFaultsAreSaidPlainly_data();
    void storageFaultsAreSaidPlainly();
    void refusedWriteSaysTheFolderIsReadOnly();

private:
    std::unique_ptr<TestEnv> m_env;
};

void TstDatabaseSchema::init()
{
    m_env = std::make_unique<TestEnv>();
}

void TstDatabaseSchema::cleanup()
{
    // Must come first: the helper's open connection points to a file under the environment's root.
    DatabaseHelper::reset();
    m_env.reset();
}

void TstDatabaseSchema::newDatabaseHasTheCurrentSchema()
{
    // Installed before the first use, as that use creates the file. A new file has to get the
    // current schema directly, without passing through the upgrade steps.
    LogCapture log;
    DatabaseHelper::instance().database();
    QVERIFY(!log.has(QStringLiteral("Database upgrade")));

    // Opened beside the helper's connection, which is still in use.
    Inspector db(guestDbPath(*m_env));
    QCOMPARE(db.userVersion(), DatabaseHelper::kSchemaVersion);
    const auto expected = expectedTables();
    QCOMPARE(db.tables(), withDerivedTables(expected.keys()));
    // Compares order, type, null rule and default of every column, which is stricter than the
    // check after an upgrade.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(db.columns(it.key()), it.value());
    QCOMPARE(db.indexes(), expectedIndexes());

    // Integer keys are never handed out twice.
    for (const char *t : {"invoices", "invoice_items", "estimates", "estimate_items", "transactions",
                          "business_invoices", "business_invoice_items"}) {
        const auto sql = db.rows(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = '%1'")
                                     .arg(QLatin1String(t)));
        QVERIFY2(sql.value(0).value(0).toString().contains(QLatin1String("AUTOINCREMENT")), t);
    }
    // Line tables name their parent with ON DELETE CASCADE; enforcement stays at SQLite's default.
    const std::tuple<const char *, const char *, const char *> fks[] = {
        {"invoice_items", "invoices", "invoiceId"},
        {"estimate_items", "estimates", "estimateId"},
        {"business_invoice_items", "business_invoices", "invoiceId"},
    };
    for (const auto &[table, parent, from] : fks) {
        // In this answer, column 2 is the parent table, 3 the child column, 4 the parent column
        // and 6 the action on delete.
        const auto rows = db.rows(QStringLiteral("PRAGMA foreign_key_list(%1)").arg(QLatin1String(table)));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].value(2).toString(), QLatin1String(parent));
        QCOMPARE(rows[0].value(3).toString(), QLatin1String(from));
        QCOMPARE(rows[0].value(4).toString(), QStringLiteral("id"));
        QCOMPARE(rows[0].value(6).toString(), QStringLiteral("CASCADE"));
    }
    // The setting belongs to a connection, so it has to be asked through the helper and not the
    // inspector. At 0 the CASCADE clauses do not act, and deleting a bill does not by itself
    // remove its lines.
    QCOMPARE(DatabaseHelper::instance().rawQuery(QStringLiteral("PRAGMA foreign_keys")).value(0).first().toInt(), 0);
}

// The row with khata dates expects a local zone of UTC+05:30: 20:00 Z on 5 March is stored as
// 01:30 on 6 March. Of its four dates, that one and the one without milliseconds change, hence "2
// khata dates" in the log. The other two stay as given. Its figures then count 4 entries, with 1 +
// 2 + 3 + 4 = 10.0 given and 0.0 got.
void TstDatabaseSchema::olderVersionsUpgradeToTheCurrentSchema_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("extraSql");
    // Both log columns hold beginnings of lines: each expected one must occur at least once, and
    // no line may start with an absent one.
    QTest::addColumn<QStringList>("expectedLogs");
    QTest::addColumn<QStringList>("absentLogs");
    // Has to return exactly one row, which is compared value by value with probed.
    QTest::addColumn<QString>("probe");
    QTest::addColumn<QVariantList>("probed");

    // These steps fail in the older files and the upgrade carries on past them; version 1, for
    // example, has no tables but invoices and invoice_items. The texts stop before the reason,
    // which comes from the database.
    const QStringList skippedBeforeTables = {
        QStringLiteral("Sync: Error adding column imageUrl to items: "),
        QStringLiteral("Sync: Error adding column photoUrl to customers: "),
        QStringLiteral("Sync: Error adding column remoteId to estimates: "),
        QStringLiteral("Sync: Error creating index for remoteId on estimates: "),
    };
    // An existing bill takes the defaults of the columns with one (synced, none, 0.0), while
    // paidAmount has none and stays null. The line's quantityReal must read 3.0 after the upgrade.
    QTest::newRow("version 1, bills only")
        << "v1.sql" << QString()
        << (QStringList{QStringLiteral("Database upgrade from 1 to %1").arg(DatabaseHelper::kSchemaVersion),
                        QStringLiteral("Sync: Added column paidAmount to invoices"),
                        QStringLiteral("Sync: Created index for remoteId on invoices")}
            + skippedBeforeTables)
        << QStringList{}
        << "SELECT i.syncState, i.discountType, i.discountValue, i.paidAmount, l.quantityReal, l.quantityType "
           "FROM invoices i JOIN invoice_items l ON l.invoiceId = i.id"
        << QVariantList{QStringLiteral("synced"), QStringLiteral("none"), 0.0, QVariant(), 3.0,
                        QStringLiteral("Pcs")};
    // paidAmount must be found already present, so its "Added column" line has to be missing. The
    // old ledger row keeps its customer name and has no remoteId.
    QTest::newRow("version 15, first business invoices")
        << "v15.sql" << QString()
        << (QStringList{QStringLiteral("Database upgrade from 15 to %1").arg(DatabaseHelper::kSchemaVersion),
                        QStringLiteral("Sync: Added column logoUrl to business_invoices")}
            + skippedBeforeTables)
        << QStringList{QStringLiteral("Sync: Added column paidAmount to invoices")}
        << "SELECT customerName, syncState, remoteId FROM transactions"
        << QVariantList{QStringLiteral("Ravi"), QStringLiteral("synced"), QVariant()};
    // "Sync: Error" as an absent beginning means that no step at all may fail from this version
    // on.
    QTest::newRow("version 21 without print format")
        << "v21.sql" << QString()
        << QStringList{QStringLiteral("Database upgrade from 21 to %1").arg(DatabaseHelper::kSchemaVersion),
                       QStringLiteral("Sync: Added column printFormat to invoices"),
                       QStringLiteral("Sync: Added column localLogoPath to business_invoices")}
        << QStringList{QStringLiteral("Sync: Error"), QStringLiteral("Sync: Added column remoteId")}
        << "SELECT invoiceNumber, remoteId, printFormat FROM invoices"
        << QVariantList{QStringLiteral("014"), QStringLiteral("r-14"), QVariant()};
    // Khata dates that came in another form are stored as local time, so that text order is
    // time order; a text that is no date is left for the reader to report.
    QTest::newRow("version 21 with khata dates in other forms")
        << "v21.sql"
        << "INSERT INTO transactions (customerId, date, amount, type) VALUES ('c', '2025-03-05T20:00:00.000Z', 1, 'debit');\n"
           "INSERT INTO transactions (customerId, date, amount, type) VALUES ('c', '2025-03-05T09:15:00', 2, 'debit');\n"
           "INSERT INTO transactions (customerId, date, amount, type) VALUES ('c', '2025-03-05T09:15:00.250', 3, 'debit');\n"
           "INSERT INTO transactions (customerId, date, amount, type) VALUES ('c', 'someday', 4, 'debit');\n"
        << QStringList{QStringLiteral("Database upgrade from 21 to %1").arg(DatabaseHelper::kSchemaVersion),
                       QStringLiteral("Database: 2 khata dates stored as local time")}
        << QStringList{QStringLiteral("Sync: Error")}
        << "SELECT (SELECT group_concat(date, '|') FROM (SELECT date FROM transactions WHERE customerId = 'c' "
           "ORDER BY amount)), entries, given, got FROM khata_figures WHERE customerId = 'c'"
        << QVariantList{QStringLiteral("2025-03-06T01:30:00.000|2025-03-05T09:15:00.000|2025-03-05T09:15:00.250|someday"),
                        4, 10.0, 0.0};
    // A column that is already there must be recognised: it is neither added a second time nor is
    // its value modern overwritten.
    QTest::newRow("version 21 that already has print format")
        << "v21.sql" << "ALTER TABLE invoices ADD COLUMN printFormat TEXT;\nUPDATE invoices SET printFormat = 'modern';\n"
        << QStringList{QStringLiteral("Database upgrade from 21 to %1").arg(DatabaseHelper::kSchemaVersion)}
        << QStringList{QStringLiteral("Sync: Added column printFormat"), QStringLiteral("Sync: Error")}
        << "SELECT printFormat FROM invoices" << QVariantList{QStringLiteral("modern")};
}

void TstDatabaseSchema::olderVersionsUpgradeToTheCurrentSchema()
{
    QFETCH(QString, fixture);
    QFETCH(QString, extraSql);
    QFETCH(QStringList, expectedLogs);
    QFETCH(QStringList, absentLogs);
    QFETCH(QString, probe);
    QFETCH(QVariantList, probed);

    // Written before this test first uses the helper, since opening the connection starts the
    // upgrade.
    buildFromSql(TestEnv::fixture(QStringLiteral("db/") + fixture), AccountStorage::databasePath(), extraSql);
    // A failed check inside buildFromSql() only leaves that function, so the test has to stop
    // itself here.
    if (QTest::currentTestFailed())
        return;
    // Starts after the fixture is built, so the lines come from the upgrade alone.
    LogCapture log;
    DatabaseHelper::instance().database();
    // On failure the message lists every captured line, to show which steps ran instead.
    for (const QString &l : expectedLogs)
        QVERIFY2(log.has(l), qPrintable(l + QStringLiteral("\n--- got:\n") + log.lines.join(QLatin1Char('\n'))));
    for (const QString &l : absentLogs)
        QVERIFY2(!log.has(l), qPrintable(l));

    Inspector db(guestDbPath(*m_env));
    QCOMPARE(db.userVersion(), DatabaseHelper::kSchemaVersion);
    const auto expected = expectedTables();
    QCOMPARE(db.tables(), withDerivedTables(expected.keys()));
    // Columns of an earlier shape of business_invoices that the upgrade leaves in place. Any other
    // surplus column fails the test.
    const QStringList firstShapeLeftovers = {QStringLiteral("business_invoices.logoBase64"),
                                             QStringLiteral("business_invoices.signature")};
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        QStringList want;
        // Takes the first word of the declaration: "subtotal REAL NOT NULL" gives subtotal. Order
        // and declarations are not compared here.
        for (const QString &decl : it.value())
            want.append(decl.section(QLatin1Char(' '), 0, 0));
        // Checked in both directions: no wanted column may be missing, and no unknown one may be
        // present.
        const QStringList have = db.columnNames(it.key());
        for (const QString &c : want)
            QVERIFY2(have.contains(c), qPrintable(it.key() + QLatin1Char('.') + c));
        for (const QString &c : have)
            QVERIFY2(want.contains(c) || firstShapeLeftovers.contains(it.key() + QLatin1Char('.') + c),
                     qPrintable(QStringLiteral("unexpected ") + it.key() + QLatin1Char('.') + c));
    }
    // Index definitions, unlike columns, must come out exactly as in a new file.
    QCOMPARE(db.indexes(), expectedIndexes());

    const auto rows = db.rows(probe);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0], probed);
}

void TstDatabaseSchema::failedUpgradeLeavesTheFileAsItWas()
{
    // An index already named like a table the upgrade must create makes that creation fail.
    const QString path = AccountStorage::databasePath();
    // Tables and indexes share one set of names in SQLite, so the index blocks the table even
    // though nothing else is wrong with the file.
    buildFromSql(TestEnv::fixture(QStringLiteral("db/v1.sql")), path,
                 QStringLiteral("CREATE INDEX transactions ON invoices(date);\n"));
    QVERIFY_THROWS_EXCEPTION(AppError, DatabaseHelper::instance().database());
    {
        // Kept in a block of its own, so this connection is closed before the helper opens the
        // file again.
        Inspector db(path);
        QCOMPARE(db.userVersion(), 1);
        // 18 is the column count of the version 1 table. Columns the upgrade had added before the
        // failing step would raise it, so the steps must have been undone together with the
        // version number.
        QCOMPARE(db.columnNames(QStringLiteral("invoices")).size(), 18);
        QCOMPARE(db.tables(), (QStringList{QStringLiteral("invoice_items"), QStringLiteral("invoices")}));
        // Removes the obstacle, so the second attempt can run through from version 1.
        db.exec(QStringLiteral("DROP INDEX transactions"));
    }
    // Nothing was cached: the next use tries again.
    DatabaseHelper::instance().database();
    Inspector db(path);
    QCOMPARE(db.userVersion(), DatabaseHelper::kSchemaVersion);
}

void TstDatabaseSchema::newerVersionIsRefused()
{
    const QString path = AccountStorage::databasePath();
    const int newer = DatabaseHelper::kSchemaVersion + 1;
    {
        // Opening the path creates the file, so the helper first meets it with a version it does
        // not know.
        Inspector db(path);
        db.exec(QStringLiteral("CREATE TABLE future (x TEXT)"));
        db.exec(QStringLiteral("PRAGMA user_version = %1").arg(newer));
    }
    // The second attempt must be refused like the first; a connection kept from a failed opening
    // would show up here.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            DatabaseHelper::instance().database();
            QFAIL("a newer file was opened");
        } catch (const AppError &e) {
            // The message has to name the file's version, so that the user can tell why it was not
            // opened.
            QVERIFY2(e.message().contains(QStringLiteral("version %1").arg(newer)), qPrintable(e.message()));
        }
    }
    Inspector db(path);
    // The version and the single foreign table are unchanged: refusal comes before anything is
    // written.
    QCOMPARE(db.userVersion(), newer);
    QCOMPARE(db.tables(), QStringList{QStringLiteral("future")});
}

void TstDatabaseSchema::resetFollowsTheAccountAndRemovesTheLegacyFile()
{
    DatabaseHelper &helper = DatabaseHelper::instance();
    const QString guestPath = AccountStorage::databasePath();
    // Opens the guest's connection first, so that the change of account below meets one already in
    // use.
    QCOMPARE(helper.database().databaseName(), guestPath);

    AccountScope::setUid(QStringLiteral("uid-1"));
    // The connection follows the account even before the reset: nothing of the new account
    // is written to the guest's file.
    QVERIFY(helper.database().databaseName().contains(QLatin1String("/accounts/uid-1/")));

    {
        LogCapture log;
        DatabaseHelper::reset();
        // With no legacy file present, a reset has nothing to report.
        QCOMPARE(log.lines, QStringList{});
    }
    const QString accountPath = AccountStorage::databasePath();
    QVERIFY(accountPath.contains(QLatin1String("/accounts/uid-1/")));
    QCOMPARE(helper.database().databaseName(), accountPath);
    // Changing accounts leaves the guest's file where it was.
    QVERIFY(QFile::exists(guestPath));

    // A folder apart from the accounts; it is created here because only older installations would
    // have it.
    const QString legacyDir = DatabaseHelper::defaultDatabasesPath();
    QVERIFY(QDir().mkpath(legacyDir));
    const QString legacy = QDir(legacyDir).filePath(QStringLiteral("tamrivo.db"));
    {
        // The block closes the file before the reset deletes it; some platforms refuse to delete
        // an open file.
        QFile f(legacy);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    LogCapture log;
    DatabaseHelper::reset();
    QVERIFY(!QFile::exists(legacy));
    // The whole list is compared, so the reset may log this one line and nothing else.
    QCOMPARE(log.lines, QStringList{QStringLiteral("Database file deleted successfully during reset.")});
    QVERIFY(QFile::exists(accountPath));
    QVERIFY(QFile::exists(guestPath));
}

void TstDatabaseSchema::statementHelpersBindValues()
{
    DatabaseHelper &db = DatabaseHelper::instance();
    // Holds both kinds of quotes, a semicolon and a comment mark. Put into the SQL text instead of
    // being bound, it would break the statement or change its meaning.
    const QString tricky = QStringLiteral("O'Brien\"; DROP TABLE customers; --");
    const auto customer = [&](const QString &id, const QString &name) {
        return QVariantMap{{QStringLiteral("id"), id},         {QStringLiteral("type"), QStringLiteral("Regular")},
                           {QStringLiteral("name"), name},     {QStringLiteral("phone"), QStringLiteral("")},
                           {QStringLiteral("address"), QString()}, {QStringLiteral("createdAt"), QStringLiteral("2025")}};
    };
    QVariantMap first = customer(QStringLiteral("c1"), tricky);
    // Replaces the null string from the lambda. Qt binds a null string as NULL, which the NOT NULL
    // column address would refuse; an empty text is accepted.
    first[QStringLiteral("address")] = QStringLiteral("");
    db.insert(QStringLiteral("customers"), first);
    QVariantMap second = customer(QStringLiteral("c2"), QStringLiteral("Zed"));
    second[QStringLiteral("address")] = QStringLiteral("");
    db.insert(QStringLiteral("customers"), second);
    // The id c2 is already taken, and a plain insert must report that instead of overwriting.
    QVERIFY_THROWS_EXCEPTION(AppError, db.insert(QStringLiteral("customers"), second));
    second[QStringLiteral("name")] = QStringLiteral("Zara");
    // With true as the last argument the row with the same key is replaced, so Zed becomes Zara
    // and the table still has two rows.
    db.insert(QStringLiteral("customers"), second, true);

    auto rows = db.query(QStringLiteral("customers"), QStringLiteral("name = ?"), {tricky});
    QCOMPARE(rows.size(), 1);
    // syncState was not among the inserted values, so this is the column's default.
    QCOMPARE(rows[0].value(QStringLiteral("syncState")).toString(), QStringLiteral("synced"));
    // Sorted by name downwards, the rows are Zara and then O'Brien. One row after skipping one is
    // therefore the second, with the tricky name.
    QCOMPARE(db.query(QStringLiteral("customers"), {}, {}, QStringLiteral("name DESC"), 1, 1)
                 .value(0)
                 .value(QStringLiteral("name"))
                 .toString(),
             tricky);
    // The result is the number of rows changed, not a flag.
    QCOMPARE(db.update(QStringLiteral("customers"), {{QStringLiteral("phone"), QStringLiteral("98")}},
                       QStringLiteral("id = ?"), {QStringLiteral("c2")}),
             1);

    // A failure inside a transaction takes back every statement of it.
    QVERIFY_THROWS_EXCEPTION(AppError, db.transaction([&] {
        // This removal succeeds; it is the failing insert after it that has to take it back.
        db.remove(QStringLiteral("customers"), QStringLiteral("id = ?"), {QStringLiteral("c1")});
        db.execute(QStringLiteral("INSERT INTO nowhere VALUES (1)"));
    }));
    QCOMPARE(db.query(QStringLiteral("customers")).size(), 2);
    // transaction() hands on the result of its function. Without a condition, remove() deletes
    // every row and returns their number, here 2.
    const int removed = db.transaction([&] { return db.remove(QStringLiteral("customers")); });
    QCOMPARE(removed, 2);
    QVERIFY(db.query(QStringLiteral("customers")).isEmpty());
}

// Statements are prepared once and kept: each run must bind its own arguments, and a kept
// statement must not outlive the connection it was prepared on.
void TstDatabaseSchema::reusedStatementsTakeFreshArgumentsAndConnections()
{
    DatabaseHelper &db = DatabaseHelper::instance();
    for (const char *id : {"c1", "c2"})
        db.insert(QStringLiteral("customers"),
                  {{QStringLiteral("id"), QString::fromLatin1(id)}, {QStringLiteral("type"), QStringLiteral("Regular")},
                   {QStringLiteral("name"), QStringLiteral("Name ") + QString::fromLatin1(id)},
                   {QStringLiteral("phone"), QStringLiteral("")}, {QStringLiteral("address"), QStringLiteral("")},
                   {QStringLiteral("createdAt"), QStringLiteral("2025")}});
    // The text stays the same in every call, so the kept statement is the one being run.
    const QString byIdAndName = QStringLiteral("SELECT id FROM customers WHERE id = ? AND name = ?");
    const auto ids = [&](const QVariantList &args) {
        QStringList out;
        for (const QVariantMap &row : db.rawQuery(byIdAndName, args))
            out.append(row.value(QStringLiteral("id")).toString());
        return out;
    };
    // Three runs with different pairs. The last mixes c2 with the name of c1 and must find
    // nothing, so neither argument may be left over from an earlier run.
    QCOMPARE(ids({QStringLiteral("c1"), QStringLiteral("Name c1")}), QStringList{QStringLiteral("c1")});
    QCOMPARE(ids({QStringLiteral("c2"), QStringLiteral("Name c2")}), QStringList{QStringLiteral("c2")});
    QCOMPARE(ids({QStringLiteral("c2"), QStringLiteral("Name c1")}), QStringList{});
    // One argument short: an error, not the name left from the last run.
    QVERIFY_THROWS_EXCEPTION(AppError, db.rawQuery(byIdAndName, {QStringLiteral("c2")}));
    // The failed run must not spoil the kept statement for the next one.
    QCOMPARE(ids({QStringLiteral("c1"), QStringLiteral("Name c1")}), QStringList{QStringLiteral("c1")});

    // A savepoint undone and the same statements run again.
    QVERIFY_THROWS_EXCEPTION(AppError, db.transaction([&] {
        // This inner transaction finishes normally, yet its removal lasts only if the outer one is
        // committed as well.
        db.transaction([&] { db.remove(QStringLiteral("customers"), QStringLiteral("id = ?"), {QStringLiteral("c1")}); });
        db.transaction([&] {
            db.remove(QStringLiteral("customers"), QStringLiteral("id = ?"), {QStringLiteral("c2")});
            throw AppError(QStringLiteral("undo c2"));
        });
        QCOMPARE(ids({QStringLiteral("c2"), QStringLiteral("Name c2")}), QStringList{QStringLiteral("c2")});
        throw AppError(QStringLiteral("undo all"));
    }));
    // Both customers are back, including c1, whose inner transaction had completed.
    QCOMPARE(db.query(QStringLiteral("customers")).size(), 2);

    // The file changed by someone else between two connections: the kept statements went
    // with the first one.
    DatabaseHelper::closeConnection();
    {
        // Opened after the helper has let go of the file, and closed again by the end of the
        // block.
        Inspector other(guestDbPath(*m_env));
        other.exec(QStringLiteral("UPDATE customers SET name = 'Renamed' WHERE id = 'c1'"));
    }
    // The new name is found by the same SQL text, so it was prepared anew on the second
    // connection.
    QCOMPARE(ids({QStringLiteral("c1"), QStringLiteral("Renamed")}), QStringList{QStringLiteral("c1")});
    QCOMPARE(db.update(QStringLiteral("customers"), {{QStringLiteral("phone"), QStringLiteral("98")}},
                       QStringLiteral("id = ?"), {QStringLiteral("c2")}),
             1);
    // Nothing kept holds a read open, so the schema can still change.
    db.execute(QStringLiteral("DROP TABLE customers"));
    // With the table gone the known text must give an error, not rows from its earlier runs.
    QVERIFY_THROWS_EXCEPTION(AppError, db.rawQuery(byIdAndName, {QStringLiteral("c1"), QStringLiteral("Renamed")}));
}

void TstDatabaseSchema::missingSearchIndexAndFiguresAreRebuilt_data()
{
    // SQL that Inspector runs on a file of the current version to make it resemble an earlier or
    // damaged one. Despite the name, some entries create, rename or insert.
    QTest::addColumn<QStringList>("drop");
    // The triggers sit on invoices and not on the tables they fill, so dropping those tables
    // leaves them behind and each needs a DROP of its own.
    QTest::newRow("a file that never had them")
        << QStringList{QStringLiteral("DROP TABLE invoices_search"), QStringLiteral("DROP TABLE invoice_figures"),
                       QStringLiteral("DROP TABLE invoice_sequences"),
                       QStringLiteral("DROP INDEX idx_invoices_date_amounts"),
                       QStringLiteral("DROP INDEX idx_invoices_total"), QStringLiteral("DROP INDEX idx_invoices_owed"),
                       QStringLiteral("DROP INDEX idx_invoices_unsynced"),
                       QStringLiteral("DROP TABLE invoice_gram_changes"), QStringLiteral("DROP TABLE invoice_gram_totals"),
                       QStringLiteral("DROP TRIGGER invoice_gram_changes_bi"),
                       QStringLiteral("DROP TRIGGER invoice_gram_changes_ai"),
                       QStringLiteral("DROP TRIGGER invoice_gram_changes_au"),
                       QStringLiteral("DROP TRIGGER invoice_gram_changes_ad"),
                       QStringLiteral("DROP TRIGGER invoices_search_ai"), QStringLiteral("DROP TRIGGER invoices_search_au"),
                       QStringLiteral("DROP TRIGGER invoices_search_ad"), QStringLiteral("DROP TRIGGER invoice_figures_bi"),
                       QStringLiteral("DROP TRIGGER invoice_figures_ai"), QStringLiteral("DROP TRIGGER invoice_figures_au"),
                       QStringLiteral("DROP TRIGGER invoice_figures_ad"),
                       QStringLiteral("DROP TRIGGER invoice_sequences_ai"),
                       QStringLiteral("DROP TRIGGER invoice_sequences_au"),
                       QStringLiteral("DROP TRIGGER invoice_sequences_ad")};
    // A file from before the figures of short searches: its older index of dates and totals
    // goes, the figures are filled from the bills.
    QTest::newRow("a file from before the short-search figures")
        << QStringList{QStringLiteral("DROP TABLE invoice_gram_changes"), QStringLiteral("DROP TABLE invoice_gram_totals"),
                       QStringLiteral("DROP INDEX idx_invoices_date_amounts"),
                       QStringLiteral("CREATE INDEX idx_invoices_date_total ON invoices(date, total)")};
    // A file whose short-search figures were kept per pair of characters alone, fed by triggers
    // of their own (opened since by this version, or written by an earlier one after): those go,
    // and a bill stored after the rebuild reaches the figures by month.
    const QString oldLog = QStringLiteral("INSERT INTO invoice_gram_log (sign, clientName) VALUES (1, new.clientName);");
    // Nothing current is removed here. Old tables and triggers are added beside the present ones,
    // so the check for leftovers has to find them. An old trigger that outlived its table would
    // make the later insert of INV-43 fail.
    QTest::newRow("a file with the figures per pair of characters alone")
        << QStringList{QStringLiteral("CREATE TABLE invoice_gram_log (seq INTEGER PRIMARY KEY AUTOINCREMENT, sign INTEGER, "
                                      "clientName TEXT, clientPhone TEXT, invoiceNumber TEXT, paid REAL, due REAL)"),
                       QStringLiteral("CREATE TABLE invoice_gram_figures (gram TEXT PRIMARY KEY, bills INTEGER NOT NULL, "
                                      "paid REAL NOT NULL, due REAL NOT NULL) WITHOUT ROWID"),
                       QStringLiteral("CREATE TRIGGER invoice_gram_log_ai AFTER INSERT ON invoices BEGIN %1 END").arg(oldLog),
                       QStringLiteral("CREATE TRIGGER invoice_gram_log_ad AFTER DELETE ON invoices BEGIN %1 END").arg(oldLog)};
    // A file whose figures were kept per month for pieces of at most two characters: they go,
    // and pieces of three characters are counted from the bills too.
    QTest::newRow("a file with the figures of pieces of at most two characters")
        << QStringList{QStringLiteral("ALTER TABLE invoice_gram_totals RENAME TO invoice_gram_months")};
    // A file whose index holds its texts without padding, from before short texts were
    // looked up in it: the index is made again.
    QTest::newRow("a file from before the padded index")
        << QStringList{QStringLiteral("DROP TABLE invoices_search_terms"), QStringLiteral("DROP INDEX idx_invoices_money")};
    // A file from before the index's rows could be held back for a batch: its triggers write
    // every bill's row at once; they are made again with the hold.
    QTest::newRow("a file from before batches held the index back")
        << QStringList{QStringLiteral("DROP TRIGGER invoices_search_held_ai"),
                       QStringLiteral("DROP TRIGGER invoices_search_held_au"),
                       QStringLiteral("DROP TABLE invoice_search_held"), QStringLiteral("DROP TABLE invoice_search_waiting"),
                       QStringLiteral("DROP TRIGGER invoices_search_ai"),
                       QStringLiteral("CREATE TRIGGER invoices_search_ai AFTER INSERT ON invoices BEGIN "
                                      "INSERT OR REPLACE INTO invoices_search (rowid, clientName, clientPhone, "
                                      "invoiceNumber) VALUES (new.id, new.clientName || char(1, 1), "
                                      "new.clientPhone || char(1, 1), new.invoiceNumber || char(1, 1)); END")};
    // Rows written while a trigger was missing left the index behind; it is filled again.
    QTest::newRow("one trigger gone, rows written meanwhile")
        << QStringList{QStringLiteral("DROP TRIGGER invoices_search_ai"),
                       QStringLiteral("INSERT INTO invoices (invoiceNumber, date, dueDate, clientName, clientEmail, "
                                      "clientPhone, clientAddress, companyName, companyEmail, companyPhone, "
                                      "companyAddress, subtotal, taxRate, taxAmount, total, notes, status, dueAmount) "
                                      "VALUES ('INV-77', '2025-01-02T10:00:00.000', '2025-01-02T10:00:00.000', "
                                      "'Latecomer', '', '955', '', '', '', '', '', 40, 0, 0, 40, '', 'Pending', 40)")};
}

void TstDatabaseSchema::missingSearchIndexAndFiguresAreRebuilt()
{
    // Each list is applied to the same two bills, so the expectations below hold for every row
    // except where one adds a bill itself.
    QFETCH(QStringList, drop);
    DatabaseHelper &helper = DatabaseHelper::instance();
    // Binds one amount as subtotal, total and dueAmount and leaves paidAmount null. Everything is
    // therefore owed, and the outstanding sum equals total sales.
    const auto store = [&](const char *number, const char *client, double total) {
        helper.execute(QStringLiteral("INSERT INTO invoices (invoiceNumber, date, dueDate, clientName, clientEmail, "
                                      "clientPhone, clientAddress, companyName, companyEmail, companyPhone, "
                                      "companyAddress, subtotal, taxRate, taxAmount, total, notes, status, dueAmount) "
                                      "VALUES (?, '2025-01-01T10:00:00.000', '2025-01-01T10:00:00.000', ?, '', "
                                      "'98', '', '', '', '', '', ?, 0, 0, ?, '', 'Pending', ?)"),
                       {QString::fromLatin1(number), QString::fromLatin1(client), total, total, total});
    };
    // Together 350.5. Halves are exact in binary, so the sums below carry no rounding.
    store("INV-41", "Asha Traders", 100);
    store("INV-42", "Bharat Stores", 250.5);
    // The check for missing parts runs on opening, so the connection has to go before the file is
    // altered; the next helper call opens it anew.
    DatabaseHelper::closeConnection();
    {
        Inspector db(guestDbPath(*m_env));
        for (const QString &sql : drop)
            db.exec(sql);
    }

    LogCapture log;
    DatabaseHelper::InvoiceFilter filter;
    filter.searchQuery = QStringLiteral("traders");
    // The first use after the changes, so it triggers the rebuild. The lower-case text must still
    // find Asha Traders, and no other bill.
    QCOMPARE(helper.countInvoices(filter), 1);
    QVERIFY(log.has(QStringLiteral("Database: building the bill search index and figures")));

    Inspector db(guestDbPath(*m_env));
    // The version is the same as before: the rebuild depends on what the file contains, not on its
    // number.
    QCOMPARE(db.userVersion(), DatabaseHelper::kSchemaVersion);
    QCOMPARE(db.tables(), withDerivedTables(expectedTables().keys()));
    QCOMPARE(db.indexes(), expectedIndexes());
    // The WAL mode is recorded in the file itself, so a second connection can see it.
    QCOMPARE(db.rows(QStringLiteral("PRAGMA journal_mode")).value(0).value(0).toString(), QStringLiteral("wal"));
    // Expected values are taken from the bills, because one data row adds a third. Two bills give
    // 2, 350.5 and 42; with INV-77 they are 3, 390.5 and 77. substr starts at the fifth character
    // and so cuts "INV-".
    const auto fresh = db.rows(QStringLiteral("SELECT COUNT(*), SUM(total), MAX(CAST(substr(invoiceNumber, 5) AS INTEGER)) "
                                              "FROM invoices"))
                           .value(0);
    QCOMPARE(helper.getInvoiceCount(), fresh.value(0).toInt());
    QCOMPARE(helper.getTotalSales(), fresh.value(1).toDouble());
    // Equal to total sales only because every bill here owes its full total.
    QCOMPARE(helper.getTotalOutstanding(), fresh.value(1).toDouble());
    QCOMPARE(helper.getMaxInvoiceSequence(), fresh.value(2).toLongLong());
    // Every bill number contains this text, so an index missing any bill would give a lower count.
    filter.searchQuery = QStringLiteral("INV-");
    QCOMPARE(helper.countInvoices(filter), fresh.value(0).toInt());
    // The figures of short searches count every bill again, once.
    filter.searchQuery = QStringLiteral("a");
    // The plain LIKE count over the bills is the reference. A bill counted twice during the
    // rebuild would make the helper's number higher.
    QCOMPARE(helper.countInvoices(filter),
             db.rows(QStringLiteral("SELECT COUNT(*) FROM invoices WHERE clientName LIKE '%a%' OR clientPhone LIKE '%a%' "
                                    "OR invoiceNumber LIKE '%a%'"))
                 .value(0)
                 .value(0)
                 .toInt());
    // Three characters in capitals against a lower-case pattern: only Asha Traders contains them,
    // so the expected count is 1.
    filter.searchQuery = QStringLiteral("TRA");
    QCOMPARE(helper.countInvoices(filter),
             db.rows(QStringLiteral("SELECT COUNT(*) FROM invoices WHERE clientName LIKE '%tra%' OR clientPhone LIKE "
                                    "'%tra%' OR invoiceNumber LIKE '%tra%'"))
                 .value(0)
                 .value(0)
                 .toInt());
    // Without a search text the sum runs over all bills.
    filter.searchQuery.reset();
    QCOMPARE(helper.sumPaidAndDue(filter).due, fresh.value(1).toDouble());

    // Opened again with everything in place, nothing is rebuilt.
    DatabaseHelper::closeConnection();
    // Takes over the capturing from here on; the first capture receives nothing more. The two are
    // destroyed in reverse order, which restores the handlers correctly.
    LogCapture again;
    QCOMPARE(helper.countInvoices(filter), fresh.value(0).toInt());
    QVERIFY(!again.has(QStringLiteral("Database: building")));

    // A bill stored now reaches the figures (no trigger of an older shape is left to fail it).
    store("INV-43", "Chandra Agencies", 49.5);
    filter.searchQuery = QStringLiteral("a");
    filter.status = QStringLiteral("due");
    // Covers the whole month, so the figures kept per month can be compared with the sum over the
    // bills.
    filter.from = QDateTime(QDate(2025, 1, 1), QTime(0, 0));
    filter.to = QDateTime(QDate(2025, 1, 31), QTime(23, 59, 59));
    // Every bill holds an "a", is dated in January 2025 and owes its total: 49.50 more.
    QCOMPARE(helper.sumPaidAndDue(filter).due, fresh.value(1).toDouble() + 49.5);
    // Of them only the new one holds "age", in any case of letters.
    filter.searchQuery = QStringLiteral("AGE");
    // Chandra Agencies is the only match, so the sum is that bill's 49.5 and no part of the older
    // ones.
    QCOMPARE(helper.sumPaidAndDue(filter).due, 49.5);
}

void TstDatabaseSchema::storageFaultsAreSaidPlainly_data()
{
    // An extended code holds the primary one in its low byte: 1032 = 4 * 256 + 8 is a kind of
    // read-only, 262 = 256 + 6 a kind of locked and 266 = 256 + 10 a kind of i/o error.
    QTest::addColumn<QString>("code"); // SQLite's result code as the driver gives it
    QTest::addColumn<QString>("said");
    QTest::newRow("read-only") << "8" << "Could not save: the account folder is read-only";
    QTest::newRow("read-only, file moved (extended)") << "1032" << "Could not save: the account folder is read-only";
    QTest::newRow("disk full") << "13" << "Could not save: the disk is full";
    // Busy (5) and locked (6) share one message, as the user can do the same about both: wait and
    // try again.
    QTest::newRow("busy") << "5" << "The account is busy in another window; try again";
    QTest::newRow("locked (extended)") << "262" << "The account is busy in another window; try again";
    QTest::newRow("i/o error (extended)") << "266" << "Could not read or write the account file";
    // Codes 11 and 26 are told alike, although the second means the file's content is not
    // recognised as a database at all.
    QTest::newRow("corrupt") << "11" << "The account file is damaged";
    QTest::newRow("not a database") << "26" << "The account file is damaged";
    QTest::newRow("cannot open") << "14" << "Could not open the account file";
    // A fault of the statement itself (a constraint, say) is told as the database tells it.
    QTest::newRow("constraint") << "19" << "UNIQUE constraint failed: items.id Unable to fetch row";
    // An empty code gives no number to go by, so the original text is passed on just as for a
    // constraint.
    QTest::newRow("no code") << "" << "UNIQUE constraint failed: items.id Unable to fetch row";
}

void TstDatabaseSchema::storageFaultsAreSaidPlainly()
{
    QFETCH(QString, code);
    QFETCH(QString, said);
    // The driver's text is the first argument and the database's the second, but QSqlError::text()
    // puts the database's first. That is why the untranslated rows end in "Unable to fetch row".
    const QSqlError error(QStringLiteral("Unable to fetch row"), QStringLiteral("UNIQUE constraint failed: items.id"),
                          QSqlError::StatementError, code);
    QCOMPARE(DatabaseHelper::plainError(error), said);
}

void TstDatabaseSchema::refusedWriteSaysTheFolderIsReadOnly()
{
    // Starts from a fresh connection, as the setting below lasts as long as the connection does.
    DatabaseHelper::reset();
    DatabaseHelper &db = DatabaseHelper::instance();
    // Makes SQLite refuse writes on this connection with its read-only code, which imitates a
    // read-only folder without touching file permissions.
    db.execute(QStringLiteral("PRAGMA query_only = ON"));
    TransactionEntry e;
    e.customerId = QStringLiteral("c1");
    e.customerName = QStringLiteral("Meena");
    e.date = QDateTime(QDate(2025, 3, 1), QTime(9, 0));
    e.amount = 100;
    e.type = QStringLiteral("debit");
    try {
        // Every required field is filled in, so the only reason for a refusal is the setting
        // above.
        db.insertTransaction(e);
        QFAIL("the write was not refused");
    } catch (const AppError &error) {
        QCOMPARE(error.message(), QStringLiteral("Could not save: the account folder is read-only"));
    }
    // Switched back on the same connection. The same entry is then stored and returns a positive
    // id, so the refused write did not leave the connection unusable.
    db.execute(QStringLiteral("PRAGMA query_only = OFF"));
    QVERIFY(db.insertTransaction(e) > 0);
}

TAMRIVO_TEST_GUILESS_MAIN(TstDatabaseSchema)
} // namespace tst_database_schema
#include "tst_database_schema.moc"

