// The push of the items: one at a time, each with its picture.
#include "services/sync/pusher.h"

#include "services/sync/push_kinds.h"
#include "models/item_row.h"
#include "services/sync/local_rows.h"
#include "services/sync/record_codecs.h"

using namespace PushKinds;

QCoro::Task<> Pusher::pushItems(QString uid)
{
    if (uid.isEmpty())
        co_return;
    const QString entity = QStringLiteral("items");
    PicturedKind<Item> kind = picturedKind<Item>(entity, QStringLiteral("item"), QStringLiteral("imageUrl"),
                                           &Item::localImagePath, &Item::imageUrl, &Item::description,
                                           &LocalRows::allItems, &DatabaseHelper::getItem,
                                           &ItemRow::fromMap);
    kind.save = [](const Item &item) { DatabaseHelper::instance().updateItem(ItemRow::toMap(item)); };
    kind.document = &RecordCodec<Item>::toDocument;
    kind.fromDocument = &RecordCodec<Item>::fromDocument;
    kind.remove = [](const QString &id) { DatabaseHelper::instance().deleteItem(id); };
    const Upload upload = [this](std::optional<QString> p, QString f, QString n) { return uploadLocalFile(p, f, n); };
    const std::optional<bool> failed = co_await pushPicturedCollection(uid, kind, upload);
    // After a pass over records their holders reload.
    if (failed)
        m_host.pushCompleted(entity);
}
