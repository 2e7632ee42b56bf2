/*
 * Converts a TransactionEntry to cloud document fields, and builds one from such fields and a key.
 */
#pragma once

// The khata entries' cloud documents.
#include "models/transaction_entry.h"
#include "services/sync/record_codecs.h"

template <>
struct RecordCodec<TransactionEntry> {
    static QVariantMap toDocument(const TransactionEntry &entry);
    static TransactionEntry fromDocument(const QVariantMap &fields, const QString &key);
};
