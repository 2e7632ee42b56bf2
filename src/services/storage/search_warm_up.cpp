#include "services/storage/search_warm_up.h"

#include <QFuture>
#include <QList>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QStringList>
#include <QThreadPool>
#include <QVariant>
#include <QtConcurrent/QtConcurrentRun>

#include <sqlite3.h>

#include <atomic>

namespace SearchWarmUp {

namespace {
std::atomic_bool g_stop{false};
int g_serial = 0;

QList<QFuture<void>> &running()
{
    static QList<QFuture<void>> f;
    return f;
}

// The warm-up's own threads, so its reads never queue behind other work of the shared pool.
QThreadPool &pool()
{
    static QThreadPool p;
    return p;
}

// Asked by SQLite every few thousand steps of a read: a stop ends it there.
int warmUpStopAsked(void *)
{
    return g_stop.load() ? 1 : 0;
}

void readAll(const QString &path, const QString &name, const QStringList &reads)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            const QVariant handle = db.driver()->handle();
            if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0) {
                if (sqlite3 *connection = *static_cast<sqlite3 *const *>(handle.data()))
                    sqlite3_progress_handler(connection, 4096, warmUpStopAsked, nullptr);
            }
            QSqlQuery q(db);
            q.setForwardOnly(true);
            for (const QString &read : reads) {
                if (g_stop.load() || !q.exec(read))
                    break;
                q.next();
            }
            q.finish();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}
} // namespace

void start(const QString &databasePath)
{
    stop();
    g_stop = false;
    // The trigram index's segments and their keys, and the two indexes a search's sums are
    // read from (each scan reads only the index's own pages): every row read brings its pages
    // in. Each read is one aggregate that looks at as little of a row as it can, so the reads
    // cost the disk and hardly the cores the first screen is drawn on (rows handed out one by
    // one, or summed, took them for 100-200 ms). Each is read on a connection of its own, side
    // by side, so that the first search after a start finds all three read rather than the
    // last still waiting for the first.
    const QList<QStringList> reads{
        {QStringLiteral("SELECT max(block) IS NULL FROM invoices_search_data"),
         QStringLiteral("SELECT max(term) IS NULL FROM invoices_search_idx")},
        {QStringLiteral("SELECT count(*) FROM invoices INDEXED BY idx_invoices_money WHERE id IS NOT NULL")},
        {QStringLiteral("SELECT count(*) FROM invoices INDEXED BY idx_invoices_date_amounts WHERE date IS NOT NULL")},
    };
    pool().setMaxThreadCount(int(reads.size()));
    ++g_serial;
    for (qsizetype k = 0; k < reads.size(); ++k)
        running().append(QtConcurrent::run(&pool(), readAll, databasePath,
                                           QStringLiteral("tamrivo_search_warm_up_%1_%2").arg(g_serial).arg(k),
                                           reads.at(k)));
}

void stop()
{
    g_stop = true;
    for (QFuture<void> &f : running())
        f.waitForFinished();
    running().clear();
}

} // namespace SearchWarmUp
