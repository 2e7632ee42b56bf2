/*
 * Maps items to cloud fields and back; the document's key becomes the id.
 */
#pragma once

// The items' cloud documents.
#include "models/item.h"
#include "services/sync/record_codecs.h"

template <>
struct RecordCodec<Item> {
    static QVariantMap toDocument(const Item &item);
    static Item fromDocument(const QVariantMap &fields, const QString &key);
};
