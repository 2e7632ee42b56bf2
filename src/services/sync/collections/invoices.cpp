// The push of the bills: in batches; a bill another device deleted gives its stock back.
#include "services/sync/pusher.h"

#include "services/sync/push_kinds.h"
#include "services/sync/estimate_conversions.h"
#include "services/sync/record_codecs.h"

using namespace PushKinds;

QCoro::Task<> Pusher::pushInvoices(QString uid)
{
    PlainKind<Invoice> kind;
    kind.entity = QStringLiteral("invoices");
    kind.noun = QStringLiteral("invoice");
    kind.waitingIds = [] { return DatabaseHelper::instance().getUnsyncedInvoiceIds(); };
    kind.readMany = [](const QList<qint64> &ids) { return DatabaseHelper::instance().getInvoices(ids); };
    // A bill made from an estimate names it, so a second conversion elsewhere is found.
    kind.document = [](const Invoice &r) {
        QVariantMap doc = RecordCodec<Invoice>::toDocument(r);
        if (r.remoteId)
            if (const std::optional<EstimateConversions::Conversion> c = EstimateConversions::ofBill(*r.remoteId))
                EstimateConversions::addToBill(doc, *c);
        return doc;
    };
    kind.fromDocument = &RecordCodec<Invoice>::fromDocument;
    kind.store = [](const Invoice &r) { DatabaseHelper::instance().updateInvoice(r); };
    kind.remove = [this](const Invoice &r, const QVariantMap &deleted) {
        DatabaseHelper::instance().deleteInvoice(*r.id);
        TrackedWriter::settleGone(QStringLiteral("invoices"), RecordCodec<Invoice>::toDocument(r), deleted);
    };
    kind.describe = [](const Invoice &r) { return QStringLiteral("Bill ") + r.invoiceNumber; };
    // Another device's payment the merge added counts in the edited row too, and the stock
    // follows the lines the cloud now holds in place of the ones sent.
    kind.rebase = [](const Invoice &row, const QVariantMap &sent, const QVariantMap &cloud) {
        const QString paid = QStringLiteral("paidAmount");
        const double added = cloud.value(paid).toDouble() - sent.value(paid).toDouble();
        if (added != 0) {
            Invoice r = row;
            r.paidAmount = std::max(row.paidAmount.value_or(0) + added, 0.0);
            r.dueAmount = std::max(r.total - *r.paidAmount, 0.0);
            r.status = *r.dueAmount > 0 ? QStringLiteral("Pending") : QStringLiteral("Paid");
            DatabaseHelper::instance().updateInvoice(r);
        }
        QMap<QString, double> moved = SyncCopies::stockTaken(QStringLiteral("invoices"), cloud);
        const QMap<QString, double> sentTakes = SyncCopies::stockTaken(QStringLiteral("invoices"), sent);
        for (auto it = sentTakes.cbegin(); it != sentTakes.cend(); ++it)
            moved[it.key()] -= it.value();
        TrackedWriter::moveLocalStock(moved);
    };
    co_await pushPlain(uid, kind, &TrackedWriter::write);
}
