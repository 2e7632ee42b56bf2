#include "services/storage/search_warm_up.h"

#include <QFuture>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>

namespace SearchWarmUp {

namespace {
std::atomic_bool g_stop{false};
int g_serial = 0;

QFuture<void> &running()
{
    static QFuture<void> f;
    return f;
}

void readIndex(const QString &path, const QString &name)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            // The trigram index's segments and their keys, then the two indexes a search's sums
            // are read from (each scan reads only the index's own pages): every row read brings
            // its pages in.
            const QStringList reads{
                QStringLiteral("SELECT * FROM invoices_search_data"),
                QStringLiteral("SELECT * FROM invoices_search_idx"),
                QStringLiteral("SELECT id, total, paidAmount, dueAmount FROM invoices INDEXED BY idx_invoices_money"),
                QStringLiteral("SELECT date, total, paidAmount, dueAmount FROM invoices INDEXED BY idx_invoices_date_amounts"),
            };
            for (const QString &read : reads) {
                if (!q.exec(read))
                    continue;
                while (!g_stop.load() && q.next()) {
                }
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
    running() = QtConcurrent::run(readIndex, databasePath,
                                  QStringLiteral("tamrivo_search_warm_up_%1").arg(++g_serial));
}

void stop()
{
    QFuture<void> &f = running();
    if (!f.isValid())
        return;
    g_stop = true;
    f.waitForFinished();
    f = QFuture<void>();
}

} // namespace SearchWarmUp
