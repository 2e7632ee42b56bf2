// The push of the estimates: in batches.
#include "services/sync/pusher.h"

#include "services/sync/push_kinds.h"
#include "services/sync/record_codecs.h"

using namespace PushKinds;

QCoro::Task<> Pusher::pushEstimates(QString uid)
{
    PlainKind<Estimate> kind;
    kind.entity = QStringLiteral("estimates");
    kind.noun = QStringLiteral("estimate");
    kind.waitingIds = waitingAmong<Estimate>([] { return DatabaseHelper::instance().getAllEstimates(); });
    kind.readMany = oneByOne<Estimate>(&DatabaseHelper::getEstimate);
    kind.document = &RecordCodec<Estimate>::toDocument;
    kind.fromDocument = &RecordCodec<Estimate>::fromDocument;
    kind.store = [](const Estimate &r) { DatabaseHelper::instance().updateEstimate(r); };
    kind.remove = [](const Estimate &r, const QVariantMap &) { DatabaseHelper::instance().deleteEstimate(*r.id); };
    kind.describe = [](const Estimate &r) { return QStringLiteral("Estimate ") + r.estimateNumber; };
    co_await pushPlain(uid, kind, &TrackedWriter::write);
}
