#pragma once

#include "models/customer.h"
#include "models/estimate.h"
#include "models/invoice.h"
#include "models/invoice_template.h"
#include "models/item.h"
#include "models/shop_profile.h"
#include "models/transaction_entry.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The time of a write as the cloud sets it: a document map carries this marker in such a field,
// and the write turns it into a server-time transform.
namespace CloudTime {
QVariant serverTimestamp();
bool isServerTimestamp(const QVariant &value);
} // namespace CloudTime

// A record kind's cloud document. toDocument leaves out lastUpdatedBy, which the push stamps
// once per run, and carries updatedAt as CloudTime's marker. fromDocument reads a document
// under its key (remote id, or an item's or customer's id) and throws AppError on a field of
// the wrong kind (CloudFields); pictures keep the document's URLs until the pull resolves them.
template <typename Record>
struct RecordCodec;

template <>
struct RecordCodec<Invoice> {
    static QVariantMap toDocument(const Invoice &invoice);
    static Invoice fromDocument(const QVariantMap &fields, const QString &key);
};

template <>
struct RecordCodec<Estimate> {
    static QVariantMap toDocument(const Estimate &estimate);
    static Estimate fromDocument(const QVariantMap &fields, const QString &key);
};

template <>
struct RecordCodec<InvoiceTemplate> {
    static QVariantMap toDocument(const InvoiceTemplate &invoice);
    static InvoiceTemplate fromDocument(const QVariantMap &fields, const QString &key);
};

template <>
struct RecordCodec<Customer> {
    static QVariantMap toDocument(const Customer &customer);
    static Customer fromDocument(const QVariantMap &fields, const QString &key);
};

template <>
struct RecordCodec<Item> {
    static QVariantMap toDocument(const Item &item);
    static Item fromDocument(const QVariantMap &fields, const QString &key);
};

template <>
struct RecordCodec<TransactionEntry> {
    static QVariantMap toDocument(const TransactionEntry &entry);
    static TransactionEntry fromDocument(const QVariantMap &fields, const QString &key);
};

// The profile document carries the account's favourite bill types and default print format
// beside the profile; its local paths go up as null. The pull reads it as it stands.
template <>
struct RecordCodec<ShopProfile> {
    static QVariantMap toDocument(const ShopProfile &profile, const QStringList &favoriteBillTypes,
                                  const std::optional<QString> &defaultPrintFormat);
};
