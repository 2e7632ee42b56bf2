#pragma once

#include "models/invoice.h"
#include "providers/record_save.h"
#include "providers/state_holder.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <optional>

class ItemProvider;
class ProfileProvider;

// The stored bills, newest first, read in pages of 20; every write is stored, shown and
// reported to the sync service. Each screen reads its own search, filters and order from
// storage itself.
class InvoiceProvider : public StateHolder {
    Q_OBJECT
public:
    static constexpr int pageSize = 20;

    explicit InvoiceProvider(QObject *parent = nullptr);

    const QList<Invoice> &invoices() const { return m_invoices; }
    bool isLoading() const { return m_isLoading; }
    bool isLoadingMore() const { return m_isLoadingMore; }
    bool hasMore() const { return m_hasMore; }
    int offset() const { return m_offset; }
    const std::optional<qint64> &maxInvoiceSequence() const { return m_maxInvoiceSequence; }

    // Loads the next page; never throws (failures are logged).
    void loadInvoices(bool silent = false);
    void refreshInvoices(bool silent = false);

    // The writes log and rethrow failures (AppError) for the screens to show. Each joins the
    // save in progress (RecordSave), and the held list follows once that has committed.
    qint64 addInvoice(const Invoice &invoice);
    // Refused (AppError) when the bill is no longer stored.
    void updateInvoice(const Invoice &invoice);

    // Stores the bill with the stock it takes, in one transaction: a bill without id is added,
    // one with id rewritten. The stock the stored version took comes back and the new lines
    // take theirs (Invoice::takesStock); items may only be left out for a bill that takes none.
    // Answers the bill as stored (id and remote id).
    Invoice saveBill(const Invoice &bill, ItemProvider *items);
    // Deletes the bill with its lines and gives back exactly the stock its save took, in one
    // transaction; the one way a bill is deleted. A bill no longer stored is only dropped
    // from the list.
    void deleteInvoice(qint64 id, ItemProvider *items);
    // Deletes each bill as deleteInvoice does, one after another; a failure is logged and the
    // run goes on. Each bill goes whole or stays whole.
    RecordSave::DeleteOutcome<qint64> deleteInvoices(const QList<qint64> &ids, ItemProvider *items);

    // The history copy of a business invoice, named by that invoice's remote id: added when
    // missing, else rewritten. A copy made before copies carried that id is found by the
    // invoice's old type and number when exactly one bill has them.
    void saveHistoryCopy(const Invoice &copy, const QString &sourceRemoteId,
                         const std::optional<QString> &oldType = std::nullopt, const QString &oldNumber = {});
    // Removes that copy when there is one.
    void deleteHistoryCopy(const QString &sourceRemoteId, const std::optional<QString> &type,
                           const QString &number);
    // The stock changes (ItemProvider::bulkUpdateStock entries) the bill's save takes, or
    // gives back with restore.
    static QVariantList stockEntries(const Invoice &bill, bool restore);

    // Next bill number: one more than the highest number stored, at least three digits.
    QString generateInvoiceNumber() const;
    // The same number worked out from storage alone, for a screen that holds no bills: with no
    // holder made, no bill is known beyond the stored ones.
    static QString nextStoredInvoiceNumber();

    QList<Invoice> getRecentInvoices() const;
    double getTotalOutstanding() const;
    int getInvoiceCount(const std::optional<QDateTime> &from = std::nullopt) const;
    double getTotalSales(const std::optional<QDateTime> &from = std::nullopt) const;

    // Draws the bill in its print format with the account's shop profile and opens the PDF
    // (the print dialog when it cannot be opened). Failures are logged and rethrown.
    QCoro::Task<> generateAndSharePdf(Invoice invoice, ProfileProvider &profileProvider);

    // Width of thermal receipts for the current account: its own setting, else the
    // template settings' global one, else "80".
    static QString thermalPaperSize();

    void clearData() override;

    // The number a bill number stands for: its trailing run of digits (Invoice::sequenceOf,
    // "GST/24-25/001" -> 1); none when it does not end in a digit or the run does not fit 64 bits.
    static std::optional<qint64> _tryParseInvoiceSequence(const QString &number);
    // The highest of those among the bills, business copies left out; 0 when none has one.
    static qint64 _computeMaxInvoiceSequence(const QList<Invoice> &invoices);

protected:
    void reloadAfterSync() override;

private:
    // Writes the new bill (fresh remote id unless one is given) and answers it as stored.
    Invoice storeNew(const Invoice &invoice, const std::optional<QString> &remoteId = std::nullopt);
    Invoice storeUpdate(const Invoice &invoice);
    std::optional<qint64> findHistoryCopy(const QString &sourceRemoteId, const std::optional<QString> &type,
                                          const QString &number) const;

    QList<Invoice> m_invoices;
    bool m_isLoading = false;
    bool m_isLoadingMore = false;
    bool m_hasMore = true;
    int m_offset = 0;
    std::optional<qint64> m_maxInvoiceSequence;
};
