#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <type_traits>

#include "models/invoice.h"
#include "models/invoice_template.h"
#include "platform/app_error.h"

#include <QDateTime>
#include <QStringList>

struct Estimate;
struct EstimateItem;

// Typed reads of one result row by column position, with the rules of the name-keyed maps
// (MapReader): SQL NULL is absent, and a value of the wrong kind throws AppError naming the
// record kind and the column.
class RowCells {
public:
    RowCells(const QSqlQuery &query, const char *record) : _q(query), _record(record) {}
    QVariant value(int column) const { return _q.value(column); }
    bool isNull(int column) const { return _q.isNull(column); }
    QString text(int column) const; // must be present
    std::optional<QString> optionalText(int column) const;
    QString textOr(int column, const QString &fallback) const;
    std::optional<qint64> optionalInt(int column) const;
    std::optional<double> optionalNumber(int column) const;
    // Lenient amounts: a number, else numeric text, else 0 (none).
    double amount(int column) const;
    std::optional<double> optionalAmount(int column) const;
    QDateTime date(int column) const; // ISO-8601 text that must be present and parse

private:
    [[noreturn]] void fail(int column, const char *expected) const;
    const QSqlQuery &_q;
    const char *_record;
};
struct TransactionEntry;
namespace invoice_template {
struct InvoiceItem;
}

// The account's SQLite database (accounts/<account>/invoice_database.db) behind one
// process-wide object. The connection is opened on first use at the path of the account
// that is current then, and stays open until reset() (sign-in and sign-out call it) or
// until another account is current, when the next use opens that account's file.
// Everything runs synchronously on the GUI thread, but for work handed to the storage worker
// (StoreWorker), whose calls go to a connection of its own. Failures throw AppError.
class DatabaseHelper {
public:
    static constexpr int kSchemaVersion = 25;

    static DatabaseHelper &instance();

    // What a failed statement says to the user: the storage's own faults (a read-only folder, a
    // full disk, a busy or damaged file) in plain words, any other fault as the database gave it.
    static QString plainError(const QSqlError &error);

    // The open connection; opens (creating or upgrading the schema) on first use.
    // Use the handle within one operation only: reset() removes the connection, and a
    // handle kept past it no longer works.
    QSqlDatabase database();

    // Closes and forgets the connection and removes the legacy database file; the next
    // database() opens the file of the account that is current by then. Never throws.
    static void reset();
    // Closes and forgets the connection only.
    static void closeConnection();
    // Goes up with every statement that may change what is stored, every undone save and every
    // closed connection: what was read and kept holds while it stays the same.
    static quint64 writeCount();
    // Closes the connection when it has the given file open.
    static void closeConnectionTo(const QString &path);
    // Closes the connection to the file and writes its write-ahead log (left by a crash)
    // back into it, so the file alone holds every commit and can be moved. Throws when the
    // log cannot be emptied.
    static void closeAndCheckpoint(const QString &path);
    // Folder of the legacy database file "tamrivo.db".
    static QString defaultDatabasesPath();
    // A commit normally also moves the write-ahead log into the file once the log passes 1,000
    // pages. A long run of transactions that lets the event loop turn between them switches
    // that off while it runs (each commit then costs only its own writes) and checkpoints
    // between its transactions instead. A new connection checkpoints in its commits again.
    // On the window's connection a commit never writes the log back itself: past 1,000 pages it
    // hands that to the storage worker (where an event loop runs).
    void setCheckpointsInCommits(bool on);
    bool checkpointsInCommits();
    // Moves what it can of the log into the file without waiting for readers. A log written
    // back whole is started again by a commit of this connection.
    struct CheckpointPages {
        int log = 0;   // the pages the log held
        int moved = 0; // those written back
    };
    CheckpointPages checkpoint();
    // Writes the whole log back and empties it, trying again for up to half a second while
    // another connection reads or writes; answers whether it did. Meant for the storage worker.
    bool restartLog();
    // The same in the storage worker (StoreWorker), after the work handed to it before, so the
    // GUI thread goes on while the log is written back (a busy disk can take a quarter of a
    // second). False, and nothing started, while the last one still runs. Closing the
    // connection waits for it.
    bool startCheckpointInWorker();
    // The pages the log held when the last finished worker checkpoint ran (0 before any).
    int lastWorkerCheckpointPages();
    // Ends a run that switched commit checkpoints off: worker checkpoints write back the log it
    // left, and commits checkpoint again only once one started now has written it back whole
    // (a commit taking over a long log would write it back on the GUI thread).
    void handCheckpointsBackToCommits();

    // The bill search index merges its pieces after the commits that add to it, a merge now and
    // then taking tens of milliseconds: where an event loop runs, the storage worker merges after
    // each commit of the window, a step at a time, and no commit merges; else the commits merge
    // themselves. A long run of commits that lets the event loop turn between them switches the
    // commits' merging off while it runs and merges in steps of its own between its commits
    // instead; on again is the usual way. Opening the database settles it again (a run cut short
    // by a crash leaves it off in the file).
    void setSearchMergesInCommits(bool on);
    // Merges up to about `pages` pages of the search index where a level holds several pieces;
    // false when there was nothing to merge (or no index).
    bool mergeSearchStep(int pages);

    // ---- Statement helpers (values are always bound, never spliced into SQL) ----

    // Prepares, binds the positional arguments and executes; throws on failure.
    QSqlQuery execute(const QString &sql, const QVariantList &args = {});
    // Rows as maps from column name to value.
    QList<QVariantMap> rawQuery(const QString &sql, const QVariantList &args = {});
    // Hands each result row to `row`, which reads its columns by position (no map per row).
    // The statement is prepared once per connection.
    void forEachRow(const QString &sql, const QVariantList &args, const std::function<void(const QSqlQuery &)> &row);
    // The records `read` makes of each result row, in row order.
    template <typename Read>
    auto readRows(const QString &sql, const QVariantList &args, Read read)
        -> QList<std::invoke_result_t<Read &, const QSqlQuery &>>
    {
        QList<std::invoke_result_t<Read &, const QSqlQuery &>> out;
        forEachRow(sql, args, [&](const QSqlQuery &q) { out.append(read(q)); });
        return out;
    }
    // Runs a write whose values are bound by position, prepared once per connection: the
    // statement a loop of rows repeats is compiled (with its triggers) once.
    struct Written {
        int changed = 0;
        qint64 rowId = 0; // of the last insert
    };
    Written write(const QString &sql, const QVariantList &args = {});
    // INSERT (or INSERT OR REPLACE) of a column -> value map; returns the row id.
    qint64 insert(const QString &table, const QVariantMap &values, bool replace = false);
    // Returns the number of rows changed.
    int update(const QString &table, const QVariantMap &values, const QString &where = {},
               const QVariantList &whereArgs = {});
    int remove(const QString &table, const QString &where = {}, const QVariantList &whereArgs = {});
    QList<QVariantMap> query(const QString &table, const QString &where = {},
                             const QVariantList &whereArgs = {}, const QString &orderBy = {},
                             int limit = -1, int offset = -1);
    // The remote ids held in a synced table ("invoices", "estimates", "transactions",
    // "business_invoices"); throws on any other name.
    QSet<QString> getRemoteIds(const QString &table);
    // A row of such a table linked to a cloud document. A row without a state counts as synced,
    // as the record reads take it.
    struct SyncLink {
        qint64 id = 0;
        QString remoteId;
        QString syncState;
    };
    // The linked rows of such a table in order of key, a page at a time: at most `limit` after
    // the row `afterId` (none: from the first).
    QList<SyncLink> syncLinks(const QString &table, std::optional<qint64> afterId, int limit);
    // The row's link as it is now; none when the row is gone.
    std::optional<SyncLink> syncLink(const QString &table, qint64 id);
    // Runs fn inside one transaction: committed when fn returns, rolled back when it throws.
    // One inside another is a savepoint: when it throws, only its own writes are undone and
    // the outer transaction goes on (or fails) as its caller decides.
    template <typename Fn>
    auto transaction(Fn &&fn) -> decltype(fn());
    // The same for a batch of many bills: the bill search index gets the rows of every bill fn
    // stored or changed in one statement at the end, rather than one by one (the index writes
    // out what it holds after each statement that changes it, which costs a bill more than its
    // own row). Searches within fn do not see fn's bills yet.
    template <typename Fn>
    void batchTransaction(Fn &&fn);

    // ---- Cloud deletes waiting for the sync service ----
    // A delete notes the record's cloud document here in its own transaction, so a crash
    // between the commit and the sync service's bookkeeping cannot lose it.
    // The entity under which cloud picture deletes are noted (docId: the download URL).
    static inline const QString kStorageDeletes = QStringLiteral("storage");
    void recordCloudDelete(const QString &entity, const QString &docId);
    void forgetCloudDelete(const QString &entity, const QString &docId);
    // (entity, document id) of every delete noted and not yet forgotten.
    QList<QPair<QString, QString>> recordedCloudDeletes();

    // ---- Invoices and their lines (database_helper_invoices.cpp) ----

    // What a bill still owes, in SQL: its due, else its total less what was paid. Queries
    // that order by it spell it exactly so, to read the index kept on it.
    static constexpr const char *kOwedSql = "COALESCE(dueAmount, total - COALESCE(paidAmount, 0))";
    // The kind of a bill in the short-search figures, as bits: it owes something (kOwedSql above
    // 0), nothing was paid, its stored status is "paid" (in any case of letters).
    static constexpr int kGramOwes = 1;
    static constexpr int kGramNothingPaid = 2;
    static constexpr int kGramMarkedPaid = 4;

    // Optional narrowing of an invoice page; every condition given is combined with AND.
    struct InvoiceFilter {
        std::optional<QString> searchQuery; // client name, phone or number containing it
        std::optional<QString> status;      // "all" means any status
        std::optional<QDateTime> from;
        std::optional<QDateTime> to;
        // Leaves out the ordinary copies of GST business invoices (Invoice::isBusinessCopy).
        bool regularOnly = false;
    };

    // Stores the bill (replacing a row with the same id) and, when it has lines, replaces
    // its lines, all in one transaction. Returns the row key.
    qint64 insertInvoice(const Invoice &invoice);
    // Rewrites the row named by invoice.id and replaces its lines, in one transaction.
    // Returns the number of invoice rows changed (0 without id or row).
    int updateInvoice(const Invoice &invoice);
    // Removes the bill and its lines in one transaction; returns the invoice rows removed.
    int deleteInvoice(qint64 id);
    std::optional<Invoice> getInvoice(qint64 id);
    std::optional<Invoice> getInvoiceByRemoteId(const QString &remoteId);
    // Every bill with its lines, newest date first.
    QList<Invoice> getAllInvoices();
    // Lines of one bill in the order they were written.
    QList<InvoiceItem> getInvoiceItems(qint64 invoiceId);
    // One page of bills with their lines (two queries whatever the page size).
    // sortBy: "date_newest" (and any unknown key), "date_oldest", "amount_high", "amount_low",
    // "name_az", "name_za".
    QList<Invoice> getInvoicesPaginated(int limit, int offset, const QString &sortBy);
    QList<Invoice> getInvoicesPaginated(int limit, int offset, const QString &sortBy,
                                        const InvoiceFilter &filter);
    // The page after `after` (the last bill of the previous page; none for the first page) in
    // the order of sortBy, ties broken by key: any page costs what the first one does. Also
    // "due_high" and "due_low" (what is still owed, then date newest first).
    QList<Invoice> getInvoicePage(const InvoiceFilter &filter, const QString &sortBy, const Invoice *after,
                                  int limit);
    bool hasUnsyncedInvoices();
    // Keys of the bills not in sync state 'synced' (NULL included), lowest first.
    QList<qint64> getUnsyncedInvoiceIds();
    // The bills with these keys, with their lines, in key order (keys without a row left out);
    // a few queries whatever the number of keys.
    QList<Invoice> getInvoices(const QList<qint64> &ids);
    // The bills, with their lines, of ids written as text (a list's keys), in any order; a text
    // that is no stored id finds nothing.
    QList<Invoice> getInvoicesByKeys(const QStringList &ids);
    // Sum of the positive due amounts.
    double getTotalOutstanding();
    int getInvoiceCount(const std::optional<QDateTime> &from = std::nullopt);
    // The number of bills a filtered page read would go through.
    int countInvoices(const InvoiceFilter &filter);
    // What the filtered bills were paid and still owe (due, else total less paid).
    struct PaidAndDue {
        double paid = 0;
        double due = 0;
    };
    PaidAndDue sumPaidAndDue(const InvoiceFilter &filter);
    // How many bills, what they were paid and what they still owe.
    struct SearchFigures {
        int bills = 0;
        double paid = 0;
        double due = 0;
    };
    double getTotalSales(const std::optional<QDateTime> &from = std::nullopt);
    // The highest value of the stored bill numbers (Invoice::sequenceOf; 0 when none has
    // one), read from values kept as bills are written rather than from every number.
    qint64 getMaxInvoiceSequence();

    // ---- Estimates and their lines (database_helper_estimates.cpp) ----

    // Stores the estimate (plain insert: a taken id fails) and its lines, in one transaction.
    // Returns the new row id.
    qint64 insertEstimate(const Estimate &estimate);
    // Rewrites the row named by estimate.id and replaces its lines, in one transaction.
    // Returns the number of estimate rows changed (0 without id or row; lines then stay as they are).
    int updateEstimate(const Estimate &estimate);
    // Removes the estimate and its lines in one transaction; returns the estimate rows removed.
    int deleteEstimate(qint64 id);
    // Every estimate with its lines, newest date first.
    QList<Estimate> getAllEstimates();
    // A page of estimates without their lines, newest date first; `search` (lower case, as typed)
    // occurs in the lower-case customer name, phone or number.
    QList<Estimate> getEstimatesPage(const QString &search, int limit, int offset);
    // The estimates (without lines, as in a page) of ids written as text, in any order; a text
    // that is no stored id finds nothing.
    QList<Estimate> getEstimatesByKeys(const QStringList &ids);
    // Lines of one estimate in the order they were written.
    QList<EstimateItem> getEstimateItems(qint64 estimateId);
    std::optional<Estimate> getEstimate(qint64 id);
    std::optional<Estimate> getEstimateByRemoteId(const QString &remoteId);
    // The highest n of the stored numbers of the form "EST-<n>" (1 to 15 digits, spaces
    // around ignored); 0 when none has that form.
    qint64 getMaxEstimateSequence();
    bool hasUnsyncedEstimates();

    // ---- Business invoices and their lines (database_helper_business_invoices.cpp) ----

    // Every business invoice with its lines, highest id first (lines read in a few queries).
    QList<InvoiceTemplate> getAllBusinessInvoices();
    // Stores the invoice (replacing a row with the same id, lines included) in one transaction.
    // Returns the row id.
    qint64 insertBusinessInvoice(const InvoiceTemplate &invoice);
    // Rewrites the row named by invoice.id and replaces its lines, in one transaction.
    // Returns the number of invoice rows changed (0 without id or row; lines then stay as they are).
    int updateBusinessInvoice(const InvoiceTemplate &invoice);
    // Removes the invoice and its lines in one transaction.
    void deleteBusinessInvoice(qint64 id);
    std::optional<InvoiceTemplate> getBusinessInvoice(qint64 id);
    std::optional<InvoiceTemplate> getBusinessInvoiceByRemoteId(const QString &remoteId);
    bool hasUnsyncedBusinessInvoices();
    // When a tax invoice was made, as text that sorts in time: "yyyyMMddHHmm" from its
    // "dd/MM/yyyy" date and "HH:mm" time; an unreadable time counts as midnight, an unreadable
    // date as earlier than every other. Spelt exactly so by the index kept on it.
    static constexpr const char *kIssuedAtSql =
        "(CASE WHEN trim(date) GLOB '[0-9][0-9]/[0-9][0-9]/[0-9][0-9][0-9][0-9]' "
        "THEN substr(trim(date), 7, 4) || substr(trim(date), 4, 2) || substr(trim(date), 1, 2) || "
        "(CASE WHEN trim(time) GLOB '[0-9][0-9]:[0-9][0-9]' THEN substr(trim(time), 1, 2) || substr(trim(time), 4, 2) "
        "ELSE '0000' END) ELSE '' END)";
    // What the tax invoice list shows. search: occurs in the seller's or the customer's name,
    // the customer's mobile or the number (ASCII letters in any case); paymentMode and
    // invoiceType: "All" or the exact text; sortBy: a label of the list ("Date (Newest)",
    // "Date (Oldest)", "Amount (High to Low)", "Amount (Low to High)", "Invoice No (Asc)",
    // "Invoice No (Desc)"), any other keeps the highest id first.
    struct BusinessInvoiceQuery {
        QString search;
        QString paymentMode = QStringLiteral("All");
        QString invoiceType = QStringLiteral("All");
        QString sortBy = QStringLiteral("Date (Newest)");
    };
    // A card of the tax invoice list: the invoice without its lines, and how many it has.
    struct BusinessInvoiceCard {
        InvoiceTemplate invoice;
        int lineCount = 0;
    };
    // The page after `after` (the last invoice of the previous page; none for the first) in
    // the query's order, ties broken by the highest id first.
    QList<BusinessInvoiceCard> getBusinessInvoicePage(const BusinessInvoiceQuery &query, const InvoiceTemplate *after,
                                                      int limit);
    // The keys of every invoice the query finds, in its order.
    QList<qint64> getBusinessInvoiceIds(const BusinessInvoiceQuery &query);
    // The cards of ids written as text (a list's keys), in any order.
    QList<BusinessInvoiceCard> getBusinessInvoiceCardsByKeys(const QStringList &ids);
    bool hasBusinessInvoices();
    // The numbers of every stored invoice, pulled ones included.
    QStringList getBusinessInvoiceNumbers();

    // ---- Items (database_helper_items.cpp) ----
    // Rows are maps of the 15 item columns; insertItem replaces a row with the same id.
    qint64 insertItem(const QVariantMap &row);
    int updateItem(const QVariantMap &row);
    int deleteItem(const QString &id);
    std::optional<QVariantMap> getItem(const QString &id);
    std::optional<QString> getItemLocalPath(const QString &id);
    // The items with these ids, in no particular order (ids without a row left out).
    QList<QVariantMap> getItemsByIds(const QStringList &ids);
    // The items whose description, trimmed and lower-cased (ASCII letters), is one of these.
    QList<QVariantMap> getItemsByDescriptions(const QStringList &descriptions);
    // Ordered by description; the search text is a LIKE pattern over description and barcode.
    QList<QVariantMap> getItemsPaginated(int limit, int offset,
                                         const std::optional<QString> &searchQuery = std::nullopt);
    // What an item list shows: its own search (a LIKE pattern over description and barcode),
    // order and low-stock filter.
    struct ItemListQuery {
        enum class Order { name, price, stock };
        QString search;
        Order order = Order::name;
        bool descending = false;
        bool lowStockOnly = false;
    };
    // The page after `after` (the "sortKey" and "id" of the last row of the page before, empty
    // for the first page): item rows with their "sortKey" (the lower-cased description, the
    // price or the stock), ties in id order.
    QList<QVariantMap> getItemListPage(const ItemListQuery &query, const QVariantList &after, int limit);
    bool hasUnsyncedItems();
    // Over the whole catalogue, in one query: "tracked" (items whose stock is followed: stock
    // tracking on, and stock or an alert above zero), "value" (their price x stock) and "low"
    // (those at or below their alert).
    QVariantMap getInventoryTotals();

    // ---- Customers (database_helper_customers.cpp) ----

    // Row maps as CustomerProvider::_customerToMap writes them.
    // Insert or replace by id; returns the SQLite row id.
    qint64 insertCustomer(const QVariantMap &row);
    // Sets every key of the row where the id matches; returns the rows changed.
    int updateCustomer(const QVariantMap &row);
    int deleteCustomer(const QString &id);
    std::optional<QVariantMap> getCustomer(const QString &id);
    std::optional<QString> getCustomerLocalPath(const QString &id);
    // Favourites first, then by name. searchQuery is a LIKE pattern on name or phone, as typed.
    QList<QVariantMap> getCustomersPaginated(int limit, int offset,
                                             const std::optional<QString> &searchQuery = std::nullopt);
    // A customer list's own page: customers whose name or phone matches `search` (a LIKE
    // pattern, as typed), favourites first, then by name (Z to A when nameDescending), ties in
    // id order; the page after `after` (the "sortKey", "name" and "id" of the last row of the
    // page before, empty for the first page). Rows carry their "sortKey" (1 for a favourite, else 0).
    QList<QVariantMap> getCustomerListPage(const QString &search, bool nameDescending, const QVariantList &after,
                                           int limit);
    // The customers with these ids, in no particular order (ids without a row left out).
    QList<QVariantMap> getCustomersByIds(const QStringList &ids);
    bool hasUnsyncedCustomers();

    // ---- Khata entries (database_helper_transactions.cpp) ----

    // Insert or replace by id; returns the row id.
    qint64 insertTransaction(const TransactionEntry &entry);
    // Rewrites the row named by entry.id; returns the rows changed.
    int updateTransaction(const TransactionEntry &entry);
    int deleteTransaction(qint64 id);
    std::optional<TransactionEntry> getTransaction(qint64 id);
    std::optional<TransactionEntry> getTransactionByRemoteId(const QString &remoteId);
    // Entries latest date first; each given value narrows the rows (dates inclusive).
    QList<TransactionEntry> getTransactions(const std::optional<QString> &customerId = std::nullopt,
                                            const std::optional<QDateTime> &from = std::nullopt,
                                            const std::optional<QDateTime> &to = std::nullopt);
    // One customer's ledger as its list reads it, a page at a time: the entries of the period
    // (dates inclusive; none: no bound) and of `type` ("debit", "credit"; any other text: every
    // type) from position `offset` of the order, at most `limit` of them, or (`fromEnd`) the
    // `limit` entries that end `offset` entries before the last, still in the order; with the
    // number of entries there are now. Entries of one date come by type, amount and id
    // (reversed for the latest first); entries of one amount, latest first.
    // In the order of the ledger screen's sort drop-down.
    enum class LedgerOrder { dateDesc, dateAsc, amountDesc, amountAsc };
    struct LedgerPage {
        QList<TransactionEntry> entries;
        int count = 0;
    };
    LedgerPage getLedgerPage(const QString &customerId, const std::optional<QDateTime> &from,
                             const std::optional<QDateTime> &to, const QString &type, LedgerOrder order, int offset,
                             int limit, bool fromEnd);
    // The entries with these ids, in the order of the ids (ids without a row left out).
    QList<TransactionEntry> getTransactionsByIds(const QList<qint64> &ids);
    // What the same entries add up to.
    struct LedgerFigures {
        double given = 0; // the "debit" amounts
        double got = 0;   // the amounts of every other type
        int count = 0;
    };
    LedgerFigures getLedgerFigures(const QString &customerId, const std::optional<QDateTime> &from,
                                   const std::optional<QDateTime> &to, const QString &type);
    // Deletes the customer's entries; returns the remote ids they had (null ones left out).
    QStringList deleteTransactionsByCustomerId(const QString &customerId);
    bool hasUnsyncedTransactions();
    // The ids of the entries still to send, ascending, read from the index of unsynced entries.
    QList<qint64> getUnsyncedTransactionIds();
    // What one customer's entries add up to.
    struct KhataFigures {
        double given = 0;  // the "debit" amounts
        double got = 0;    // the amounts of every other type
        QString lastDate;  // the date text of the latest entry
        double balance() const { return given - got; }
    };
    // Per customer id with entries dated within the bounds (inclusive; none: no bound), in one
    // aggregate read (without bounds: the figures kept per customer); `customerId` narrows it
    // to that customer.
    QHash<QString, KhataFigures> getKhataFigures(const std::optional<QDateTime> &from,
                                                 const std::optional<QDateTime> &to,
                                                 const std::optional<QString> &customerId = std::nullopt);
    // How many entries each of the customers has and what they owe over them (customers
    // without entries are left out).
    struct KhataSize {
        int entries = 0;
        double balance = 0;
    };
    QHash<QString, KhataSize> getKhataSizes(const QStringList &customerIds);
    // What the khata list searches and orders its customers by: every customer in the khata,
    // in no particular order, without reading whole records.
    struct KhataCustomerKey {
        QString id;
        QString name;
        QString phone;
        QString joined; // the date text of khataAddedAt, else of createdAt
    };
    QList<KhataCustomerKey> getKhataCustomerKeys();

private:
    DatabaseHelper() = default;
    DatabaseHelper(const DatabaseHelper &) = delete;
    DatabaseHelper &operator=(const DatabaseHelper &) = delete;

    QSqlDatabase _initDatabase();
    void startLogAfresh(QSqlDatabase &db);
    void _onCreate(QSqlDatabase &db, int version);
    void _onUpgrade(QSqlDatabase &db, int oldVersion, int newVersion);
    void _safeAddColumn(QSqlDatabase &db, const QString &table, const QString &column,
                        const QString &definition);
    void _safeCreateIndex(QSqlDatabase &db, const QString &table, const QString &column);
    // Pieces of customer and item names for short searches, with their triggers, and the
    // indexes of the list orders (database_helper_name_search.cpp).
    void _createNameSearch(QSqlDatabase &db);
    // After an upgrade: adds whatever table, column or index of the current schema is missing.
    void _completeSchema(QSqlDatabase &db);
    // Rewrites khata entry dates stored in another form (UTC, no milliseconds) as local texts,
    // so that text order is time order (database_helper_transactions.cpp).
    void _localizeEntryDates(QSqlDatabase &db);
    // Each customer's figures over all of its khata entries, kept by triggers as entries are
    // written, and filled from the entries when made (database_helper_transactions.cpp).
    void _createKhataFigures(QSqlDatabase &db);
    // Search index, kept figures and number values over the bills, with the triggers that
    // keep them: created and filled from the rows when any part is missing.
    void _completeDerived(QSqlDatabase &db);
    // Makes the number values' triggers of an earlier version, which left each value to work
    // out later, work it out as the bill is stored.
    void _renewSequenceTriggers(QSqlDatabase &db);
    // Runs the statements in one transaction, undone whole when one fails.
    void _runTogether(QSqlDatabase &db, const QStringList &statements);
    void _beginTransaction(QSqlDatabase &db);
    void _commitTransaction(QSqlDatabase &db);
    void _rollbackTransaction(QSqlDatabase &db);

    // Whether the open connection has the derived structures (_completeDerived).
    bool _derivedReady = false;
    // A batch transaction holds back the bill search index's rows (batchTransaction); per
    // connection.
    static bool &_searchHeld();
    bool _holdSearchIndex();
    void _writeHeldSearchRows();
    // The name of the open connection, empty when none.
    static QString _openConnection();
    // Folds up to `rows` of the oldest logged bill changes into the short-search figures
    // (invoice_gram_totals) on the calling thread's connection; returns whether the log is
    // empty after (false too when another connection folded those changes first).
    bool foldSearchFigures(int rows);
    // Folds the log in the storage worker, a piece at a time, until it is empty or the
    // connection closes (GUI thread).
    void scheduleFold();
    void _foldPiece(const QString &connection, int rows, int pieces);
    // Sets the worker folding the log (scheduleFold); answers true when the log is long, so
    // that the reads do without the figures until it is folded.
    bool _catchUpFigures();
    // The connection whose log the worker folds.
    QString _foldingConnection;
    // Fills in the worker the number values an earlier version left to work out, once per
    // connection (getMaxInvoiceSequence).
    void _fillSequences();
    QString _fillingConnection;
    // Which bills the figures are read for besides their characters: dated in the months from
    // `firstMonth` up to before `beforeMonth` (texts "yyyy-MM"; empty: every bill, undated ones
    // too), of a kind holding every bit of `kinds`.
    struct FigureScope {
        QString firstMonth;
        QString beforeMonth;
        int kinds = 0;
    };
    // Bills whose name, phone or number holds `gram` (one to three ASCII characters, letters
    // in either case; empty: every bill) in the scope, with what they were paid and still owe:
    // the folded figures and the changes still logged, read together.
    SearchFigures searchFigures(const QString &gram, const FigureScope &scope);
    // The GUI thread's last figures read, with what they were read for: the same figures
    // asked for again on the same connection with nothing written since are not read again.
    struct FiguresAsked {
        QString gram;
        FigureScope scope;
        QString connection;
        quint64 writes = 0;
        bool operator==(const FiguresAsked &o) const
        {
            return gram == o.gram && scope.firstMonth == o.scope.firstMonth && scope.beforeMonth == o.scope.beforeMonth
                && scope.kinds == o.scope.kinds && connection == o.connection && writes == o.writes;
        }
    };
    struct LastFigures {
        bool held = false;
        FiguresAsked asked;
        SearchFigures figures;
    };
    LastFigures _lastFigures;
    // The filter's bills from the kept figures (a search of at most three ASCII characters, a
    // period of two bounds or none, a status of "all", "due", "unpaid" or "paid"), the bills
    // at the ends of the period's months tested one by one; none for any other filter.
    std::optional<SearchFigures> keptFigures(const InvoiceFilter &filter);
    // A page of bills: after `after` when given, else from `offset`.
    QList<Invoice> readInvoicePage(const InvoiceFilter &filter, const QString &sortBy, const Invoice *after,
                                   int limit, int offset);

    static DatabaseHelper *_instance;
};

template <typename Fn>
void DatabaseHelper::batchTransaction(Fn &&fn)
{
    transaction([&] {
        if (!_holdSearchIndex()) {
            fn();
            return;
        }
        try {
            fn();
            _writeHeldSearchRows();
        } catch (...) {
            _searchHeld() = false; // the transaction's undo takes the hold back too
            throw;
        }
    });
}

template <typename Fn>
auto DatabaseHelper::transaction(Fn &&fn) -> decltype(fn())
{
    QSqlDatabase db = database();
    _beginTransaction(db);
    try {
        if constexpr (std::is_void_v<decltype(fn())>) {
            fn();
            _commitTransaction(db);
        } else {
            auto result = fn();
            _commitTransaction(db);
            return result;
        }
    } catch (...) {
        _rollbackTransaction(db);
        throw;
    }
}
