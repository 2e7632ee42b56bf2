/*
 * Turns an invoice into cloud document fields and rebuilds one from fields and key.
 */
#pragma once

// The bills' cloud documents.
#include "models/invoice.h"
#include "services/sync/record_codecs.h"

template <>
struct RecordCodec<Invoice> {
    static QVariantMap toDocument(const Invoice &invoice);
    static Invoice fromDocument(const QVariantMap &fields, const QString &key);
};
