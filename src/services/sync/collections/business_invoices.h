/*
 * Declares the two-way conversion between an InvoiceTemplate and its cloud document, whose key is
 * passed in separately.
 */
#pragma once

// The tax invoices' cloud documents.
#include "models/invoice_template.h"
#include "services/sync/record_codecs.h"

template <>
struct RecordCodec<InvoiceTemplate> {
    static QVariantMap toDocument(const InvoiceTemplate &invoice);
    static InvoiceTemplate fromDocument(const QVariantMap &fields, const QString &key);
};
