/*
 * Declares the Customer conversion; reading takes the id from the document's key, not its id
 * field.
 */
#pragma once

// The customers' cloud documents.
#include "models/customer.h"
#include "services/sync/record_codecs.h"

template <>
struct RecordCodec<Customer> {
    static QVariantMap toDocument(const Customer &customer);
    static Customer fromDocument(const QVariantMap &fields, const QString &key);
};
