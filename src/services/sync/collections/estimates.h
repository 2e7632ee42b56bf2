/*
 * Declares the Estimate conversion; reading puts the document's key in remoteId, which the pull
 * matches on.
 */
#pragma once

// The estimates' cloud documents.
#include "models/estimate.h"
#include "services/sync/record_codecs.h"

template <>
struct RecordCodec<Estimate> {
    static QVariantMap toDocument(const Estimate &estimate);
    static Estimate fromDocument(const QVariantMap &fields, const QString &key);
};
