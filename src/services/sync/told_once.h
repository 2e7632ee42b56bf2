#pragma once

#include <QString>
#include <QVariantMap>

// What the sync tells of one version of a record: told once per change of the record, and not
// again at the next sync or after a restart (a document passed over, a field set aside, a write
// the cloud refuses for its size). Kept per account; call on the GUI thread.
namespace ToldOnce {

// A version of a record as its fields say it (a hash of them; server-time markers and other
// values of no cloud kind count alike).
QString versionOf(const QVariantMap &fields);
// Whether the subject ("<entity>/<id>: <what>") is new at this version: it is then noted, and
// the caller tells it. The oldest notes go once many are kept.
bool first(const QString &subject, const QString &version);

} // namespace ToldOnce
