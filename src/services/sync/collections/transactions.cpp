// The push of the khata entries: in batches.
#include "services/sync/pusher.h"

#include "services/sync/push_kinds.h"
#include "services/sync/record_codecs.h"
#include "utils/format.h"

using namespace PushKinds;

QCoro::Task<> Pusher::pushTransactions(QString uid)
{
    PlainKind<TransactionEntry> kind;
    kind.entity = QStringLiteral("transactions");
    kind.noun = QStringLiteral("transaction");
    kind.waitingIds = [] { return DatabaseHelper::instance().getUnsyncedTransactionIds(); };
    kind.readMany = oneByOne<TransactionEntry>(&DatabaseHelper::getTransaction);
    kind.document = &RecordCodec<TransactionEntry>::toDocument;
    kind.fromDocument = &RecordCodec<TransactionEntry>::fromDocument;
    kind.store = [](const TransactionEntry &r) { DatabaseHelper::instance().updateTransaction(r); };
    kind.remove = [](const TransactionEntry &r, const QVariantMap &) {
        DatabaseHelper::instance().deleteTransaction(*r.id);
    };
    kind.describe = [](const TransactionEntry &r) {
        return QStringLiteral("Khata entry of %1 for %2").arg(Money::screen(r.amount), r.customerName);
    };
    co_await pushPlain(uid, kind, &TrackedWriter::write);
}
