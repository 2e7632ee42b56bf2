#pragma once

#include "models/invoice.h"
#include "models/invoice_template.h"

#include <QVariantMap>
#include <functional>

// A tax invoice's copy in the bill history (a bill of its type under the same remote id) shows
// what the tax invoice holds. Both sync as documents of their own, so the copy follows whichever
// version of the tax invoice a sync keeps, and a pull never stores a copy that differs from the
// tax invoice held here.
namespace TaxInvoiceCopies {

// A bill's cloud document (RecordCodec<Invoice>::toDocument): copies are compared by what
// they say, not by their row ids.
using Document = std::function<QVariantMap(const Invoice &)>;

// The copy rewritten from the tax invoice where they differ; it then waits to go up (answers
// true: the bills are to be marked waiting), unless it now says what the cloud's kept copy says.
// One without a copy gets one, as synced.
bool follow(const InvoiceTemplate &taxInvoice, const Document &document);
// A copy waiting to go up that says what the pulled copy says is in step: it is marked synced
// (answers true), and the pulled copy is to be kept as the cloud's.
bool settles(const Invoice &pulledCopy, const Document &document);
// A copy in step with the cloud holds no payment of this device's still to go up: its kept base
// holds the row's paid, whatever version of the copy the pull kept.
void baseInStep(const QString &key, const Document &document);
// Whether a pulled copy says what the tax invoice held here (none held: true).
bool agrees(const Invoice &pulledCopy, const Document &document);
// Whether a document of the entity is a tax invoice's copy: its changes are told of the tax
// invoice alone, never twice.
bool isCopyDocument(const QString &entity, const QVariantMap &fields);
// At start, before the screens open, and at the end of every pull: a tax invoice that a cut pull
// left without its copy gets one, and one a cut push or pull left differing follows it (mendDiffering).
// Answers whether a copy now waits to go up.
bool mendAtStart();
// Copies that read otherwise than their tax invoice (a pass cut between the two) follow it;
// answers whether one of them now waits to go up.
bool mendDiffering();

} // namespace TaxInvoiceCopies
