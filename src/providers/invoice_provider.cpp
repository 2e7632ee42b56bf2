/*
 * Holds the loaded pages of bills for the list and stores new, edited and deleted bills along with
 * the stock they move. saveBill and saveHistoryCopy share storeNew and storeUpdate, which write to
 * the database straight away but change the held list in RecordSave::afterCommit. History copies
 * of business invoices lie in the same table, are found by the remote id of their source and are
 * left out of the held numbering. The next bill number combines the held sequence with the
 * database maximum. The remaining code reads sales figures and turns a bill into a PDF for
 * printing.
 */
#include "providers/invoice_provider.h"

#include "services/printing/receipt_paper.h"
#include "platform/account_scope.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/uuid.h"
#include "providers/item_provider.h"
#include "providers/profile_provider.h"
#include "providers/record_save.h"
#include "services/documents/print_format_dispatcher.h"
#include "services/printing/printing_helper.h"
#include "services/storage/database_helper.h"
#include "services/sync/sync_service.h"

#include <QFile>
#include <QPointer>
#include <QSet>

namespace {

const QString kInvoices = QStringLiteral("invoices");

// Tells loadInvoices whether a first page read again would change the list. Rows are compared by
// position on id, total, status and number; a change in another field alone does not count. With
// two pages held the sizes differ, so the list falls back to the first page, which matches the
// offset set afterwards.
bool sameRows(const QList<Invoice> &held, const QList<Invoice> &page)
{
    if (held.isEmpty() || held.size() != page.size())
        return false;
    for (int k = 0; k < page.size(); ++k) {
        const Invoice &a = held.at(k);
        const Invoice &b = page.at(k);
        if (a.id != b.id || a.total != b.total || a.status != b.status || a.invoiceNumber != b.invoiceNumber)
            return false;
    }
    return true;
}

void reportWrite()
{
    // Marked before the sync is started, so that this run already finds the bills changed.
    SyncService::instance().markDirty(kInvoices);
    SyncService::instance().syncIfOnline();
}

} // namespace

InvoiceProvider::InvoiceProvider(QObject *parent)
    : StateHolder(kInvoices, parent)
{
    loadInvoices();
}

// ---- Loading ----

void InvoiceProvider::loadInvoices(bool silent)
{
    // The notifications below can lead a listener to ask for more rows while a load is under way.
    // The flags turn that second call away, so a page is not read twice.
    if (!m_hasMore || m_isLoading || m_isLoadingMore)
        return;
    const int start = m_offset;
    // A later page shows as "loading more". A first page counts as loading only when it is not
    // silent and nothing is held; otherwise the rows on screen stay without a loading state.
    if (start > 0) {
        m_isLoadingMore = true;
        notifyListeners();
    } else if (!silent && m_invoices.isEmpty()) {
        m_isLoading = true;
        notifyListeners();
    }
    try {
        const QList<Invoice> page =
            DatabaseHelper::instance().getInvoicesPaginated(pageSize, start, QStringLiteral("date_newest"));
        // A short page is the last one. When the bills end exactly on a page boundary, one more
        // load reads an empty page and finds the end that way.
        if (page.size() < pageSize)
            m_hasMore = false;
        if (start > 0) {
            // Offsets shift when bills are added after a page was read: one new bill pushes the
            // last held row onto the start of the next page. Ids already held are skipped so that
            // the bill does not appear twice.
            QSet<qint64> held;
            for (const Invoice &inv : std::as_const(m_invoices)) {
                if (inv.id)
                    held.insert(*inv.id);
            }
            for (const Invoice &inv : page) {
                if (inv.id && held.contains(*inv.id))
                    continue;
                m_invoices.append(inv);
                if (inv.id)
                    held.insert(*inv.id);
            }
        } else if (!sameRows(m_invoices, page)) {
            m_invoices = page;
        }
        // Counts the rows read, not the rows appended, because it is a position in storage. A page
        // of 20 with one duplicate appends 19 and still advances by 20.
        m_offset = start + page.size();
    } catch (const std::exception &e) {
        // The error ends here and the offset stays, so the next call tries the same page again.
        // The flags are cleared below in either case; left set, they would block later loads.
        Log::error(QStringLiteral("Error loading invoices"), e);
    }
    m_isLoading = false;
    m_isLoadingMore = false;
    notifyListeners();
}

void InvoiceProvider::refreshInvoices(bool silent)
{
    // Only the position is reset. The held rows stay until the first page has been read, so the
    // list does not go blank during a refresh.
    m_offset = 0;
    m_hasMore = true;
    loadInvoices(silent);
}

void InvoiceProvider::reloadAfterSync()
{
    refreshInvoices(true);
}

void InvoiceProvider::clearData()
{
    m_invoices = QList<Invoice>();
    m_offset = 0;
    m_hasMore = true;
    // Left in place, the remembered number would make the next bill follow on from the data just
    // cleared.
    m_maxInvoiceSequence.reset();
    notifyListeners();
}

// ---- Writes ----

Invoice InvoiceProvider::storeNew(const Invoice &invoice, const std::optional<QString> &remoteId)
{
    Invoice stored = invoice;
    stored.syncState = QStringLiteral("new");
    // saveHistoryCopy passes the business invoice's remote id, by which the copy is found again
    // later. Other bills get a fresh one.
    stored.remoteId = remoteId ? *remoteId : Uuid::v4();
    stored.id = DatabaseHelper::instance().insertInvoice(stored);
    QPointer<InvoiceProvider> self(this);
    // The held list changes only once the bill is committed, so a save that is rolled back leaves
    // no phantom row. The bill is captured by value because an enclosing save may commit after
    // this method returns.
    RecordSave::afterCommit([self, stored] {
        if (!self)
            return;
        self->m_invoices.prepend(stored);
        self->notifyListeners();
        // A business copy carries the number of its business invoice, which must not push the
        // bills' own numbering forward. A number that does not parse is ignored as well.
        const auto seq = stored.isBusinessCopy() ? std::nullopt : _tryParseInvoiceSequence(stored.invoiceNumber);
        if (seq)
            self->m_maxInvoiceSequence = std::max(*seq, self->m_maxInvoiceSequence.value_or(0));
        reportWrite();
    });
    return stored;
}

qint64 InvoiceProvider::addInvoice(const Invoice &invoice)
{
    try {
        return *storeNew(invoice).id;
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error adding invoice"), e);
        throw;
    }
}

Invoice InvoiceProvider::storeUpdate(const Invoice &invoice)
{
    Invoice stored = invoice;
    stored.syncState = QStringLiteral("updated");
    // An edit that arrives without the remote id keeps naming the bill's cloud document,
    // so the push updates it rather than adding a second copy.
    if (!stored.remoteId || stored.remoteId->isEmpty()) {
        // The held pages are searched first. A bill outside them, or held without a remote id, is
        // looked up in storage. If neither knows one, the bill is stored as it came.
        std::optional<QString> known;
        for (const Invoice &held : std::as_const(m_invoices))
            if (held.id == stored.id)
                known = held.remoteId;
        if ((!known || known->isEmpty()) && stored.id)
            if (const std::optional<Invoice> row = DatabaseHelper::instance().getInvoice(*stored.id))
                known = row->remoteId;
        if (known && !known->isEmpty())
            stored.remoteId = known;
    }
    // No changed row means the bill was deleted meanwhile. The throw comes before the callback is
    // queued, so the held list stays as it was.
    if (DatabaseHelper::instance().updateInvoice(stored) == 0)
        throw AppError(QStringLiteral("This invoice no longer exists"));
    QPointer<InvoiceProvider> self(this);
    RecordSave::afterCommit([self, stored] {
        if (!self)
            return;
        // Replaces the bill in its place when it is loaded. For a bill on a page not yet read this
        // does nothing, and the later load brings the stored version.
        for (Invoice &held : self->m_invoices) {
            if (held.id == stored.id)
                held = stored;
        }
        self->notifyListeners();
        reportWrite();
    });
    return stored;
}

// Rewrites the bill alone and moves no stock; an edit that changes lines has to go through
// saveBill for the stock to follow.
void InvoiceProvider::updateInvoice(const Invoice &invoice)
{
    try {
        storeUpdate(invoice);
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error updating invoice"), e);
        throw;
    }
}

QVariantList InvoiceProvider::stockEntries(const Invoice &bill, bool restore)
{
    QVariantList entries;
    // A bill that takes no stock has none to give back either. When an edit turns a stock-taking
    // bill into one that takes none, saveBill gets restores from the old version and nothing from
    // the new.
    if (!bill.takesStock())
        return entries;
    for (const InvoiceItem &line : bill.items) {
        // A line without an item id belongs to no catalogue item, so there is no stock to move for
        // it.
        if (!line.itemId || line.itemId->isEmpty())
            continue;
        entries << QVariantMap{{QStringLiteral("itemId"), *line.itemId},
                               {QStringLiteral("quantityChange"), double(line.quantity)},
                               {QStringLiteral("isRestore"), restore}};
    }
    return entries;
}

Invoice InvoiceProvider::saveBill(const Invoice &bill, ItemProvider *items)
{
    try {
        return RecordSave::run([&] {
            std::optional<Invoice> old;
            if (bill.id) {
                // Read before storeUpdate overwrites the row, because the old quantities are
                // needed to give their stock back.
                old = DatabaseHelper::instance().getInvoice(*bill.id);
                if (!old)
                    throw AppError(QStringLiteral("This invoice no longer exists"));
            }
            const Invoice stored = old ? storeUpdate(bill) : storeNew(bill);
            // The old lines are restored and the new ones taken. A line raised from 5 to 8 gives
            // "restore 5" and "take 8", so 3 more leave the stock.
            const QVariantList entries =
                (old ? stockEntries(*old, true) : QVariantList()) + stockEntries(stored, false);
            // Inside the same RecordSave::run as the bill, so an error while moving stock fails
            // the whole save rather than leaving a bill without its stock change.
            ItemProvider::moveStock(items, entries);
            return stored;
        });
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error saving invoice"), e);
        throw;
    }
}

void InvoiceProvider::deleteInvoice(qint64 id, ItemProvider *items)
{
    try {
        RecordSave::run([&] {
            // The stored bill says what its save took; a held copy may be older.
            const std::optional<Invoice> invoice = DatabaseHelper::instance().getInvoice(id);
            // For a bill that is already gone no stock moves, so a repeated delete does not give
            // it back twice. The callback below still drops a stale row from the held list.
            if (invoice) {
                DatabaseHelper::instance().deleteInvoice(id);
                const QVariantList entries = stockEntries(*invoice, true);
                ItemProvider::moveStock(items, entries);
            }
            QPointer<InvoiceProvider> self(this);
            const std::optional<QString> remoteId = invoice ? invoice->remoteId : std::nullopt;
            const bool inCloud = remoteId && !remoteId->isEmpty();
            if (inCloud)
                RecordSave::queueCloudDelete(kInvoices, *remoteId);
            RecordSave::afterCommit([self, id, inCloud] {
                if (self) {
                    self->m_invoices.removeIf([id](const Invoice &i) { return i.id == id; });
                    self->notifyListeners();
                }
                // Outside the check of the holder, so the queued cloud delete goes up even when
                // the holder no longer exists.
                if (inCloud)
                    reportWrite();
            });
        });
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error deleting invoice"), e);
        throw;
    }
}

RecordSave::DeleteOutcome<qint64> InvoiceProvider::deleteInvoices(const QList<qint64> &ids, ItemProvider *items)
{
    // deleteInvoice logs and rethrows, which is how deleteEach learns that an id failed.
    return RecordSave::deleteEach(ids, [&](qint64 id) { deleteInvoice(id, items); });
}

std::optional<qint64> InvoiceProvider::findHistoryCopy(const QString &sourceRemoteId,
                                                       const std::optional<QString> &type,
                                                       const QString &number) const
{
    DatabaseHelper &db = DatabaseHelper::instance();
    // The remote id is the sure link, as storeNew gave the copy that of its source. Type and
    // number are tried only when this finds nothing.
    if (!sourceRemoteId.isEmpty()) {
        if (const std::optional<Invoice> copy = db.getInvoiceByRemoteId(sourceRemoteId))
            return copy->id;
    }
    // Copies made before they carried the invoice's remote id: the one copy of that type and number.
    if (!type || number.isEmpty())
        return std::nullopt;
    // Two rows are enough to see that type and number are ambiguous. With LIMIT 1 a chance match
    // among several would look like the only one, and the wrong bill could be overwritten or
    // deleted.
    const QList<QVariantMap> rows = db.rawQuery(
        QStringLiteral("SELECT id FROM invoices WHERE billType = ? AND invoiceNumber = ? LIMIT 2"), {*type, number});
    if (rows.size() != 1)
        return std::nullopt;
    return rows.first().value(QStringLiteral("id")).toLongLong();
}

void InvoiceProvider::saveHistoryCopy(const Invoice &copy, const QString &sourceRemoteId,
                                      const std::optional<QString> &oldType, const QString &oldNumber)
{
    RecordSave::run([&] {
        // Searched with the type and number from before the edit, since a copy without the
        // source's remote id still holds those values.
        const std::optional<qint64> id = findHistoryCopy(sourceRemoteId, oldType, oldNumber);
        if (!id) {
            // An empty source id is passed as absent, so that storeNew makes a fresh id instead of
            // storing an empty one.
            storeNew(copy, sourceRemoteId.isEmpty() ? std::nullopt : std::optional<QString>(sourceRemoteId));
            return;
        }
        Invoice update = copy;
        update.id = id;
        update.remoteId.reset(); // the copy keeps the remote id it has
        // With the remote id cleared, storeUpdate fills in the one from the held or stored copy.
        storeUpdate(update);
    });
}

void InvoiceProvider::deleteHistoryCopy(const QString &sourceRemoteId, const std::optional<QString> &type,
                                        const QString &number)
{
    // No item holder goes along, because BusinessInvoiceProvider::deleteOne gives the stock back
    // itself from the business invoice. When no copy is found, nothing happens.
    if (const std::optional<qint64> id = findHistoryCopy(sourceRemoteId, type, number))
        deleteInvoice(*id, nullptr);
}

// ---- Numbering ----

std::optional<qint64> InvoiceProvider::_tryParseInvoiceSequence(const QString &number)
{
    return Invoice::sequenceOf(number);
}

qint64 InvoiceProvider::_computeMaxInvoiceSequence(const QList<Invoice> &invoices)
{
    // Starts at 0, so an empty list, or one without a readable number, gives 0 and leaves the
    // first number at 1.
    qint64 best = 0;
    for (const Invoice &inv : invoices)
        if (!inv.isBusinessCopy())
            best = std::max(best, _tryParseInvoiceSequence(inv.invoiceNumber).value_or(0));
    return best;
}

namespace {
QString numberAfter(qint64 held)
{
    // Every stored bill counts, not only the loaded pages, so no number is handed out twice.
    qint64 best = held;
    try {
        best = std::max(best, DatabaseHelper::instance().getMaxInvoiceSequence());
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error reading invoice numbers"), e);
    }
    // Padded to at least three digits: after 6 comes "007", after 99 comes "100", and after 1233
    // comes "1234" without padding.
    const QString text = QString::number(best + 1);
    return text.size() < 3 ? text.rightJustified(3, QLatin1Char('0')) : text;
}
} // namespace

QString InvoiceProvider::generateInvoiceNumber() const
{
    // The remembered sequence rises with each stored bill and does not drop when one is deleted,
    // so until clearData a number just used is not offered again. The number is not reserved:
    // calls before the next save give the same one.
    return numberAfter(std::max(m_maxInvoiceSequence.value_or(0), _computeMaxInvoiceSequence(m_invoices)));
}

// Needs no holder and so starts from 0; the stored bills alone decide.
QString InvoiceProvider::nextStoredInvoiceNumber() { return numberAfter(0); }

// ---- Figures ----

QList<Invoice> InvoiceProvider::getRecentInvoices() const
{
    // Read from storage, not from the held list, so the five newest are right even before a page
    // is loaded or after clearData.
    return DatabaseHelper::instance().getInvoicesPaginated(5, 0, QStringLiteral("date_newest"));
}

double InvoiceProvider::getTotalOutstanding() const
{
    return DatabaseHelper::instance().getTotalOutstanding();
}

int InvoiceProvider::getInvoiceCount(const std::optional<QDateTime> &from) const
{
    return DatabaseHelper::instance().getInvoiceCount(from);
}

double InvoiceProvider::getTotalSales(const std::optional<QDateTime> &from) const
{
    return DatabaseHelper::instance().getTotalSales(from);
}

// ---- PDF ----

QCoro::Task<> InvoiceProvider::generateAndSharePdf(Invoice invoice, ProfileProvider &profileProvider)
{
    // The bill is a parameter by value, so the coroutine keeps its own copy across the waits below
    // even if the caller's is gone.
    try {
        profileProvider.loadProfile();
        // Copied before the first co_await, so profileProvider is not used again once the
        // coroutine has been suspended. Without a stored profile an empty one is used.
        const ShopProfile profile = profileProvider.profile().value_or(ShopProfile::empty());
        QString path;
        if (invoice.printFormat == QStringLiteral("thermal")) {
            // C++ does not allow co_await inside a catch handler, so the handler only sets this
            // flag and the second attempt is made after it. A failure of that attempt reaches the
            // outer catch.
            bool retry = false;
            try {
                path = co_await PrintFormatDispatcher::generateInvoice(invoice.printFormat, invoice, profile,
                                                                       thermalPaperSize());
            } catch (const std::exception &) {
                retry = true; // the receipt again at the service's default width
            }
            if (retry)
                path = co_await PrintFormatDispatcher::generateInvoice(invoice.printFormat, invoice, profile);
        } else {
            path = co_await PrintFormatDispatcher::generateInvoice(invoice.printFormat, invoice, profile);
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw AppError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
        const QByteArray bytes = file.readAll();
        QString normalised = path;
        // Windows separators are turned into slashes so that one split serves both forms:
        // "C:\tmp\bill.pdf" becomes "C:/tmp/bill.pdf" and gives "bill.pdf". The file itself was
        // opened with the unchanged path.
        normalised.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QString fileName = normalised.section(QLatin1Char('/'), -1);
        co_await PrintingHelper::printPdf(bytes, fileName);
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error generating PDF"), e);
        // Rethrown after logging so that whoever awaits the task learns of the failure.
        throw;
    }
}

QString InvoiceProvider::thermalPaperSize()
{
    return ReceiptPaper::width();
}
