#include "services/storage/database_helper.h"

#include <QSqlError>
#include <QSqlQuery>

// Short searches of customers and items: every one- and two-character piece of the lower-cased
// name and phone (description and barcode) is kept per row, so a search of one or two characters
// reads its rows from an index instead of testing every row. Triggers keep the pieces; the
// numbers 1..kPositions let a trigger cut a text into its pieces without a recursive query.

namespace {

constexpr int kPositions = 2000;

struct Searched {
    const char *table;
    const char *grams;
    const char *first;
    const char *second;
};

const Searched kSearched[] = {
    {"customers", "customer_grams", "name", "phone"},
    {"items", "item_grams", "description", "barcode"},
};

void runOn(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw AppError(QStringLiteral("Name search: %1").arg(DatabaseHelper::plainError(q.lastError())));
}

// The pieces of the rows of `row` (the trigger's "new", or an alias that `from` names), as a
// select of (gram, owner).
QString piecesOf(const Searched &s, const QString &row, const QString &from = {})
{
    const QString source = from.isEmpty() ? QString() : QStringLiteral(", ") + from;
    QStringList parts;
    for (const char *column : {s.first, s.second}) {
        const QString text = QStringLiteral("lower(%1.%2)").arg(row, QLatin1String(column));
        for (int width : {1, 2})
            parts << QStringLiteral("SELECT substr(%1, k, %2), %3.rowid FROM search_positions%4 "
                                    "WHERE k <= length(%1) - %5")
                         .arg(text)
                         .arg(width)
                         .arg(row, source)
                         .arg(width - 1);
    }
    // A text longer than the positions reach is marked with the empty piece: searches take it
    // as a candidate and test it in full.
    parts << QStringLiteral("SELECT '', %1.rowid %2 WHERE length(%1.%3) > %5 OR length(%1.%4) > %5")
                 .arg(row, from.isEmpty() ? QString() : QStringLiteral("FROM ") + from, QLatin1String(s.first),
                      QLatin1String(s.second))
                 .arg(kPositions);
    return parts.join(QStringLiteral(" UNION "));
}

} // namespace

void DatabaseHelper::_createNameSearch(QSqlDatabase &db)
{
    runOn(db, QStringLiteral("CREATE TABLE IF NOT EXISTS search_positions (k INTEGER PRIMARY KEY)"));
    runOn(db, QStringLiteral("INSERT OR IGNORE INTO search_positions (k) WITH RECURSIVE n(k) AS "
                             "(SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < %1) SELECT k FROM n")
                  .arg(kPositions));
    for (const Searched &s : kSearched) {
        const QString table = QLatin1String(s.table);
        const QString grams = QLatin1String(s.grams);
        runOn(db, QStringLiteral("DROP TABLE IF EXISTS %1").arg(grams));
        runOn(db, QStringLiteral("CREATE TABLE %1 (gram TEXT NOT NULL, owner INTEGER NOT NULL, "
                                 "PRIMARY KEY (gram, owner)) WITHOUT ROWID")
                      .arg(grams));
        runOn(db, QStringLiteral("CREATE INDEX idx_%1_owner ON %1(owner)").arg(grams));
        const QString insertNew = QStringLiteral("INSERT OR IGNORE INTO %1 (gram, owner) %2;").arg(grams, piecesOf(s, QStringLiteral("new")));
        // A replacing insert removes the old row without its delete trigger: its pieces go first.
        runOn(db, QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_bi BEFORE INSERT ON %2 BEGIN "
                                 "DELETE FROM %1 WHERE owner IN (SELECT rowid FROM %2 WHERE id = new.id); END")
                      .arg(grams, table));
        runOn(db, QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_ai AFTER INSERT ON %2 BEGIN %3 END")
                      .arg(grams, table, insertNew));
        runOn(db, QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_au AFTER UPDATE OF %3, %4 ON %2 BEGIN "
                                 "DELETE FROM %1 WHERE owner = old.rowid; %5 END")
                      .arg(grams, table, QLatin1String(s.first), QLatin1String(s.second), insertNew));
        runOn(db, QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_ad AFTER DELETE ON %2 BEGIN "
                                 "DELETE FROM %1 WHERE owner = old.rowid; END")
                      .arg(grams, table));
        runOn(db, QStringLiteral("INSERT OR IGNORE INTO %1 (gram, owner) %2")
                      .arg(grams, piecesOf(s, QStringLiteral("t"), table + QStringLiteral(" t"))));
    }
    // The list orders read these indexes in order and stop at a page.
    for (const char *sql : {
             "CREATE INDEX IF NOT EXISTS idx_customers_list_az ON customers((IFNULL(isFavorite, 0) = 1) DESC, name, id)",
             "CREATE INDEX IF NOT EXISTS idx_customers_list_za ON customers((IFNULL(isFavorite, 0) = 1), name, id)",
             "CREATE INDEX IF NOT EXISTS idx_items_list_name ON items(lower(description), id)",
             "CREATE INDEX IF NOT EXISTS idx_items_list_price ON items(price, id)",
             "CREATE INDEX IF NOT EXISTS idx_items_list_stock ON items(IFNULL(stockQuantity, 0), id)",
         })
        runOn(db, QString::fromLatin1(sql));
}
