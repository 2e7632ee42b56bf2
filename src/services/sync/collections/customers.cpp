// The push of the customers: one at a time, each with its photo.
#include "services/sync/pusher.h"

#include "services/sync/push_kinds.h"
#include "models/customer_row.h"
#include "services/sync/local_rows.h"
#include "services/sync/record_codecs.h"

using namespace PushKinds;

QCoro::Task<> Pusher::pushCustomers(QString uid)
{
    if (uid.isEmpty())
        co_return;
    const QString entity = QStringLiteral("customers");
    PicturedKind<Customer> kind = picturedKind<Customer>(
        entity, QStringLiteral("customer"), QStringLiteral("photoUrl"), &Customer::localPhotoPath, &Customer::photoUrl,
        &Customer::name, &LocalRows::allCustomers, &DatabaseHelper::getCustomer,
        &CustomerRow::fromMap);
    kind.save = [](const Customer &c) { DatabaseHelper::instance().updateCustomer(CustomerRow::toMap(c)); };
    kind.document = &RecordCodec<Customer>::toDocument;
    kind.fromDocument = &RecordCodec<Customer>::fromDocument;
    kind.remove = [this](const QString &id) {
        DatabaseHelper::instance().deleteCustomer(id);
        m_host.customerGone(id); // her khata entries go with her at the end of the pull
    };
    const Upload upload = [this](std::optional<QString> p, QString f, QString n) { return uploadLocalFile(p, f, n); };
    const std::optional<bool> failed = co_await pushPicturedCollection(uid, kind, upload);
    // After a pass over records their holders reload.
    if (failed)
        m_host.pushCompleted(entity);
}
