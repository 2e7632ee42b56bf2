// Conditional writes of record documents: no push silently replaces what another device
// wrote since this device last exchanged the document with the cloud.
#include "services/sync/tracked_writer.h"
#include "services/sync/deletion_records.h"

#include "services/sync/sync_notices.h"
#include "services/sync/account_guard.h"
#include "services/sync/sync_service.h"
#include "services/sync/tax_invoice_copies.h"

#include "models/item_row.h"
#include "cloud/firestore_client.h"
#include "platform/crash_points.h"
#include "platform/log.h"
#include "platform/uuid.h"
#include "services/billing/business_invoice_math.h"
#include "services/billing/paise.h"
#include "services/storage/database_helper.h"
#include "services/sync/delete_losses.h"
#include "services/sync/delete_sights.h"
#include "services/sync/estimate_conversions.h"
#include "services/sync/merge_notices.h"
#include "services/sync/own_payments.h"
#include "services/sync/record_codecs.h"
#include "services/sync/size_refusals.h"
#include "services/sync/store_work.h"
#include "services/sync/told_once.h"
#include "services/sync/sync_copies.h"
#include "utils/device_utils.h"

#include <QSet>
#include <algorithm>
#include <utility>

namespace {
// A document's next write: its fields (server-time fields still as markers), the update
// time it is conditional on, its counters' increments, and the stock this device gives back
// once it is in.
struct Attempt {
    QVariantMap fields;
    QString baseUpdateTime;
    QMap<QString, double> increments;
    QMap<QString, double> settle;
    // What the device counts as already in the cloud: the kept copy's (or, after a write of
    // its own went in unseen, that write's) counters and stock taken.
    QMap<QString, double> baseCounters;
    QMap<QString, double> baseTaken;
    // Another device's change the merge replaced: device -> what it was, told to that device.
    QVariantMap replaced;
    // What this device's user hears once the merged write is in.
    QStringList told;
};

bool isPlainNumber(const QVariant &v)
{
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong;
}

// A counter the document lacks (written by an older version or another client) reads as 0,
// so an increment sent again after a lost answer is never counted twice.
QMap<QString, double> countersOf(const QStringList &counters, const QVariantMap &fields)
{
    QMap<QString, double> out;
    for (const QString &c : counters)
        out.insert(c, SyncCopies::counterValue(fields.value(c)));
    return out;
}
} // namespace

QCoro::Task<QList<TrackedResult>> TrackedWriter::write(QString uid, QString entity,
                                                       QList<QPair<QString, QVariantMap>> documents, Bookkeep bookkeep)
{
    const QStringList counters = SyncCopies::counters(entity);
    const QString device = DeviceUtils::getUniqueId();
    QStringList ids;
    for (const auto &d : std::as_const(documents))
        ids << d.first;
    // Read in the storage worker: after a start their pages are on the disk, and a read of one
    // waits on it as long as the disk is busy.
    QHash<QString, KeptCopy> kept;
    // Documents with writes noted as pending: only theirs are cleared once answered.
    QHash<QString, QList<SyncCopies::PendingWrite>> notes;
    const std::function<void()> readBases = [&] {
        kept = SyncCopies::getMany(entity, ids);
        notes = SyncCopies::pendingMany(entity, ids);
    };
    co_await StoreWork::run(uid, readBases);
    QSet<QString> noted;
    for (auto it = notes.cbegin(); it != notes.cend(); ++it)
        noted.insert(it.key());
    const QString prefix = QStringLiteral("users/") + uid + QLatin1Char('/') + entity + QLatin1Char('/');

    QList<TrackedResult> results(documents.size());
    QList<Attempt> attempts(documents.size());
    QList<qsizetype> pending;
    // A version the cloud refused for its size stays here unsent until the record changes.
    QStringList versions;
    QSet<qsizetype> refusedBefore;
    for (qsizetype i = 0; i < documents.size(); ++i) {
        QVariantMap sent = documents.at(i).second;
        sent.removeIf([](const auto &e) { return CloudTime::isServerTimestamp(e.value()); });
        versions << ToldOnce::versionOf(sent);
        if (const std::optional<qint64> bytes = SizeRefusals::refused(entity, documents.at(i).first, versions.last())) {
            results[i] = TrackedResult{TrackedResult::Failed, {}, false,
                                       QStringLiteral("The document is too large for the cloud (%1 bytes)").arg(*bytes),
                                       true, *bytes, true};
            refusedBefore.insert(i);
        }
    }
    // A first write sent before without its answer seen: the cloud says whether it went in.
    // In, it is this device's base as a kept copy would be; out, and the document deleted since
    // (the deletion record says so), the record is gone, never written back.
    QHash<QString, SyncCopies::PendingWrite> unseenFirst;
    // Of those in, the ones whose sent fields are known go through the merge with the cloud's
    // version, as a conflict does: what another counter changed since stays.
    QList<qsizetype> mergeFirst;
    for (qsizetype i = 0; i < documents.size(); ++i) {
        const QString &id = documents.at(i).first;
        if (refusedBefore.contains(i) || kept.contains(id) || !notes.contains(id) || notes.value(id).isEmpty())
            continue;
        const std::optional<FirestoreDocument> cloud = co_await FirestoreClient::fetchDocument(prefix + id);
        AccountGuard::check(uid);
        if (cloud && cloud->error.isEmpty()) {
            kept.insert(id, KeptCopy{cloud->fields, cloud->updateTimeText});
            if (const std::optional<SyncCopies::PendingWrite> in = takeUnseenWrite(entity, id, cloud->fields, device)) {
                unseenFirst.insert(id, *in);
                if (!in->sent.isEmpty()) {
                    kept.insert(id, KeptCopy{in->sent, cloud->updateTimeText});
                    mergeFirst << i;
                }
            }
            continue;
        }
        if (cloud)
            continue;
        const std::optional<QVariantMap> record = co_await FirestoreClient::getDocument(
            QStringLiteral("users/") + uid + QStringLiteral("/deletions/") + DeletionRecords::recordId(entity, id));
        AccountGuard::check(uid);
        if (!record)
            continue;
        Log::line(QStringLiteral("Sync: %1 %2 was deleted on another device").arg(entity, id));
        // The deleting device gave back what the write that went in took; this device settles
        // what its copy took beyond that, and the caller's settle of the gone record adds nothing.
        const QVariantMap &local = documents.at(i).second;
        const SyncCopies::PendingWrite in = writeNamed(*record, notes.value(id), device).value_or(notes.value(id).constLast());
        DatabaseHelper::instance().transaction([&] {
            moveLocalStock(plusMinus(SyncCopies::stockTaken(entity, local), {}, in.taken));
            SyncCopies::clearPending(entity, id);
        });
        noted.remove(id);
        results[i].kind = TrackedResult::Gone;
        results[i].fields = local;
        results[i].deletedFrom = record->value(QStringLiteral("seenUpdateTime")).toString();
        attempts[i].fields.clear(); // nothing to send
    }
    for (qsizetype i = 0; i < documents.size(); ++i) {
        if (results.at(i).kind == TrackedResult::Gone || mergeFirst.contains(i) || refusedBefore.contains(i))
            continue;
        Attempt &a = attempts[i];
        a.fields = documents.at(i).second;
        const auto k = kept.constFind(documents.at(i).first);
        if (k != kept.constEnd()) {
            a.baseUpdateTime = k->updateTime;
            a.baseCounters = countersOf(counters, k->fields);
            a.baseTaken = SyncCopies::stockTaken(entity, k->fields);
            const auto in = unseenFirst.constFind(documents.at(i).first);
            if (in != unseenFirst.constEnd()) {
                a.baseCounters = in->counters;
                a.baseTaken = in->taken;
            }
            for (const QString &c : counters) {
                if (!a.baseCounters.contains(c))
                    continue;
                if (!isPlainNumber(a.fields.value(c))) {
                    // A tax invoice's paid amount is text, which no increment moves: after a first
                    // write that went in unseen, what others took on it since is kept.
                    if (in == unseenFirst.constEnd() || a.fields.value(c).typeId() != QMetaType::QString)
                        continue;
                    const QString kept = BusinessInvoiceMath::amountText(Paise::rupees(SyncCopies::mergedPaid(
                        SyncCopies::paiseOf(a.baseCounters.value(c)),
                        SyncCopies::paiseOf(SyncCopies::counterValue(a.fields.value(c))),
                        SyncCopies::paiseOf(SyncCopies::counterValue(k->fields.value(c))))));
                    if (kept != a.fields.value(c).toString()) {
                        a.fields.insert(c, kept);
                        results[i].merged = true; // the device keeps what went up
                    }
                    continue;
                }
                // Without an increment that lands exactly, the value itself goes: the write is
                // conditional on the copy, so the cloud holds the base.
                if (const auto step = SyncCopies::incrementTo(a.baseCounters.value(c), a.fields.value(c).toDouble())) {
                    a.increments.insert(c, *step);
                    a.fields.remove(c);
                }
            }
        }
        pending << i;
    }

    for (int round = 0; round < kRounds && (!pending.isEmpty() || !mergeFirst.isEmpty()); ++round) {
        QList<FirestoreWrite> writes;
        QList<QPair<QString, SyncCopies::PendingWrite>> counted;
        for (qsizetype i : std::as_const(pending)) {
            const Attempt &a = attempts.at(i);
            const QVariantMap &local = documents.at(i).second;
            FirestoreWrite w;
            w.docPath = prefix + documents.at(i).first;
            // The server-time markers stay in the fields (shared, not copied): their
            // transforms keep them out of what is written.
            w.fields = a.fields;
            for (auto it = a.fields.cbegin(); it != a.fields.cend(); ++it) {
                if (CloudTime::isServerTimestamp(it.value()))
                    w.transforms.serverTimestamps << it.key();
            }
            w.transforms.increments = a.increments;
            w.baseUpdateTime = a.baseUpdateTime;
            if (!a.replaced.isEmpty())
                w.mapEntries.insert(SyncCopies::replacedField(), a.replaced);
            // The fields this device changed since its base are its own from now on; lines only
            // when they say something else, not when a save numbered their rows anew.
            const auto base = kept.constFind(documents.at(i).first);
            if (base != kept.cend()) {
                QVariantMap authored;
                for (auto it = local.cbegin(); it != local.cend(); ++it)
                    if (!CloudTime::isServerTimestamp(it.value())
                        && !SyncCopies::sameContent(it.key(), it.value(), base->fields.value(it.key())))
                        authored.insert(it.key(), device);
                authored.remove(QStringLiteral("lastUpdatedBy"));
                if (!authored.isEmpty())
                    w.mapEntries.insert(SyncCopies::authorsField(), authored);
            }
            // A conditional write that changes what is counted (a counter, the stock its lines
            // take, a settled difference) carries a mark of its own, noted here before it goes:
            // a retry, which meets it as a conflict, finds it in the document and counts nothing
            // twice. A first write has no condition, and is noted too: sent again, the retry
            // first asks the cloud whether it went in (and was perhaps deleted since).
            const bool conditional = !a.baseUpdateTime.isEmpty();
            const QMap<QString, double> taken = SyncCopies::stockTaken(entity, local);
            const QMap<QString, double> localCounters = countersOf(counters, local);
            const bool counts = !conditional || !a.settle.isEmpty() || taken != a.baseTaken
                || localCounters != a.baseCounters
                || std::any_of(a.increments.cbegin(), a.increments.cend(), [](double v) { return v != 0; });
            if (counts) {
                const QString mark = Uuid::v4();
                w.mapEntries.insert(SyncCopies::markField(), QVariantMap{{device, mark}});
                // The counters this write changes name it, so another device sees the change even
                // when a later one brings the figure back to what it last saw.
                QVariantMap changed;
                if (conditional)
                    for (auto it = localCounters.cbegin(); it != localCounters.cend(); ++it)
                        if (it.value() != a.baseCounters.value(it.key()))
                            changed.insert(it.key(), mark);
                if (!changed.isEmpty())
                    w.mapEntries.insert(SyncCopies::counterMarksField(), changed);
                QVariantMap sent;
                for (auto it = a.fields.cbegin(); it != a.fields.cend(); ++it)
                    if (!CloudTime::isServerTimestamp(it.value()))
                        sent.insert(it.key(), it.value());
                counted.append({documents.at(i).first, SyncCopies::PendingWrite{mark, localCounters, taken, a.settle, sent}});
            }
            writes.append(w);
        }
        if (!counted.isEmpty()) {
            const std::function<void()> note = [&] {
                DatabaseHelper::instance().transaction([&] {
                    for (const auto &c : std::as_const(counted))
                        SyncCopies::addPending(entity, c.first, c.second);
                });
            };
            co_await StoreWork::run(uid, note);
            for (const auto &c : std::as_const(counted))
                noted.insert(c.first);
        }
        QList<FirestoreWriteResult> answers;
        if (!writes.isEmpty()) {
            answers = co_await FirestoreClient::batchWriteResults(writes);
            AccountGuard::check(uid);
            // The service took the writes; this device has noted nothing of it yet.
            CrashPoints::reach(QStringLiteral("answered ") + entity);
        }

        QList<qsizetype> conflicts = std::exchange(mergeFirst, {});
        // Of pending, the indexes of the writes that went in.
        QList<qsizetype> answered;
        for (qsizetype k = 0; k < pending.size(); ++k) {
            const qsizetype i = pending.at(k);
            const FirestoreWriteResult &answer = answers.at(k);
            if (answer.conflict) {
                conflicts << i;
            } else if (!answer.error.isEmpty()) {
                results[i].kind = TrackedResult::Failed;
                results[i].error = answer.error;
                results[i].tooLarge = answer.tooLarge;
                results[i].storedBytes = answer.storedBytes;
                if (answer.tooLarge)
                    SizeRefusals::note(entity, documents.at(i).first, versions.at(i), answer.storedBytes);
            } else {
                answered << k;
            }
        }
        QList<qsizetype> written;
        // The commit of what went in waits on the disk in the storage worker, not in the window;
        // a kill before it leaves the writes noted as pending, as a kill before the answer does.
        const std::function<void()> commit = [&] {
            DatabaseHelper::instance().transaction([&] {
                for (const qsizetype k : std::as_const(answered)) {
                    const qsizetype i = pending.at(k);
                    const FirestoreWriteResult &answer = answers.at(k);
                    QVariantMap now;
                    for (auto it = writes.at(k).fields.cbegin(); it != writes.at(k).fields.cend(); ++it) {
                        if (!CloudTime::isServerTimestamp(it.value()))
                            now.insert(now.cend(), it.key(), it.value());
                    }
                    for (auto it = answer.transformed.cbegin(); it != answer.transformed.cend(); ++it)
                        now.insert(it.key(), it.value());
                    const QString &id = documents.at(i).first;
                    SyncCopies::putText(entity, id, answer.fieldsText, answer.updateTime);
                    // A payment or correction of this device's, should another counter delete the
                    // record from an older copy.
                    const QString paid = QStringLiteral("paidAmount");
                    if (attempts.at(i).baseCounters.contains(paid))
                        OwnPayments::note(entity, id, answer.updateTime, SyncCopies::paiseOf(attempts.at(i).baseCounters.value(paid)),
                                          SyncCopies::paiseOf(SyncCopies::counterValue(documents.at(i).second.value(paid))));
                    // And its changes of lines and fields.
                    if (const auto base = kept.constFind(id); base != kept.cend())
                        DeleteLosses::noteWritten(entity, id, answer.updateTime, base->fields, documents.at(i).second);
                    if (noted.remove(id))
                        SyncCopies::clearPending(entity, id);
                    moveLocalStock(attempts.at(i).settle);
                    for (const QString &line : attempts.at(i).told)
                        SyncService::instance().syncNotices().change(
                            SyncNotices::eventKey(entity + QLatin1Char('/') + id, QStringLiteral("paid on both"), answer.updateTime),
                            line);
                    results[i].kind = TrackedResult::Written;
                    results[i].fields = now;
                    written << i;
                }
                if (bookkeep && !written.isEmpty())
                    bookkeep(written, results);
            });
        };
        if (!answered.isEmpty())
            co_await StoreWork::run(uid, commit);
        // Preferences belong to the GUI thread.
        for (const qsizetype i : std::as_const(written))
            SizeRefusals::forget(entity, documents.at(i).first);

        pending.clear();
        for (qsizetype i : std::as_const(conflicts)) {
            const QString id = documents.at(i).first;
            const std::optional<FirestoreDocument> cloud = co_await FirestoreClient::fetchDocument(prefix + id);
            AccountGuard::check(uid);
            if (!cloud) {
                Log::line(QStringLiteral("Sync: %1 %2 was deleted on another device").arg(entity, id));
                // A write of this device that went in unseen before the delete: the deleting
                // device gave back what that write took, not what the kept copy took. Its
                // deletion record keeps the version's marks, and the copy it was deleted from.
                const std::optional<QVariantMap> record = co_await FirestoreClient::getDocument(
                    QStringLiteral("users/") + uid + QStringLiteral("/deletions/") + DeletionRecords::recordId(entity, id));
                AccountGuard::check(uid);
                const std::optional<SyncCopies::PendingWrite> in =
                    record ? writeNamed(*record, SyncCopies::pending(entity, id), device) : std::nullopt;
                if (record)
                    results[i].deletedFrom = record->value(QStringLiteral("seenUpdateTime")).toString();
                DatabaseHelper::instance().transaction([&] {
                    if (in)
                        moveLocalStock(plusMinus(SyncCopies::stockTaken(entity, kept.value(id).fields), {}, in->taken));
                    SyncCopies::remove(entity, id);
                    if (noted.remove(id))
                        SyncCopies::clearPending(entity, id);
                });
                results[i].kind = TrackedResult::Gone;
                results[i].fields = kept.value(id).fields;
                continue;
            }
            if (!cloud->error.isEmpty()) {
                results[i].kind = TrackedResult::Failed;
                results[i].error = cloud->error;
                continue;
            }
            // A change of this device that another's merge replaced is told here too: the pull
            // passes over a document this device then writes.
            SyncService::instance().syncNotices().replacedEdit(entity, cloud->fields, device);
            Attempt &a = attempts[i];
            QVariantMap base = kept.value(id).fields;
            if (const std::optional<SyncCopies::PendingWrite> in = takeUnseenWrite(entity, id, cloud->fields, device)) {
                a.baseCounters = in->counters;
                a.baseTaken = in->taken;
                // What went in unseen is the base: only what others changed since is theirs, and
                // this device's own change is never told to it as replaced by itself. It is
                // noted as this device's, for a delete from an older copy to tell.
                if (!in->sent.isEmpty()) {
                    DeleteLosses::noteWritten(entity, id, cloud->updateTimeText, base, in->sent);
                    // It went in over the kept copy: the counters' marks are the copy's still.
                    const QVariant marks = base.value(SyncCopies::counterMarksField());
                    base = in->sent;
                    if (marks.isValid())
                        base.insert(SyncCopies::counterMarksField(), marks);
                }
            }
            const QVariantMap &local = documents.at(i).second;
            for (auto it = a.baseCounters.cbegin(); it != a.baseCounters.cend(); ++it)
                base.insert(it.key(), it.value());
            // A figure beyond what a bill can hold (a script's, a console edit's) is passed over:
            // the merge keeps this side's, and the user is told as of a field of another kind.
            QStringList passed;
            const QVariantMap remote = LenientFields::withinRange(entity, cloud->fields, base, passed);
            for (const QString &field : std::as_const(passed))
                SyncService::instance().syncNotices().once(entity + QLatin1Char('/') + id + QStringLiteral(": ") + field,
                                     ToldOnce::versionOf(cloud->fields),
                                     LenientFields::notice(entity, cloud->fields, field, true));
            QVariantMap merged = SyncCopies::merge(entity, base, local, remote);
            // This device's stamp and the server's times go up as this write's own.
            for (auto it = local.cbegin(); it != local.cend(); ++it) {
                if (CloudTime::isServerTimestamp(it.value()) || it.key() == QLatin1String("lastUpdatedBy"))
                    merged.insert(it.key(), it.value());
            }
            merged.remove(SyncCopies::markField());
            merged.remove(SyncCopies::replacedField());
            merged.remove(SyncCopies::authorsField());
            merged.remove(SyncCopies::counterMarksField());
            // What the other device changed that loses to this device's: it is told which. A
            // paid amount changed on both is told on both.
            a.replaced.clear();
            a.told.clear();
            // Each replaced change is told to the device that made it (the document's last
            // writer when it does not say).
            const QString by = cloud->fields.value(QStringLiteral("lastUpdatedBy")).toString();
            const QVariantMap authors = cloud->fields.value(SyncCopies::authorsField()).toMap();
            const auto authorOf = [&authors, &by](const QString &field) {
                const QString author = authors.value(field).toString();
                return author.isEmpty() ? by : author;
            };
            const QString record = MergeNotices::recordName(entity, merged);
            const QString change = SyncCopies::replacedChange(entity, base, local, remote);
            QMap<QString, QStringList> theirs;
            if (!change.isEmpty())
                theirs[authorOf(QStringLiteral("items"))] << MergeNotices::lostLines(record, change);
            for (auto it = remote.cbegin(); it != remote.cend(); ++it)
                theirs[authorOf(it.key())] << MergeNotices::lostFields(entity, base, {{it.key(), it.value()}}, merged);
            if (const auto paid = MergeNotices::paidClash(entity, base, local, remote, merged, device)) {
                theirs[authorOf(QStringLiteral("paidAmount"))] << paid->text(record, false);
                a.told << paid->text(record, true);
            }
            // A tax invoice's copy follows the tax invoice, whose merge tells.
            if (TaxInvoiceCopies::isCopyDocument(entity, merged)) {
                theirs.clear();
                a.told.clear();
            }
            for (auto t = theirs.cbegin(); t != theirs.cend(); ++t) {
                if (t.value().isEmpty() || t.key().isEmpty() || t.key() == device)
                    continue;
                QVariantMap entry{{QStringLiteral("notices"), t.value()}, {QStringLiteral("mark"), Uuid::v4()}};
                if (!change.isEmpty() && t.key() == authorOf(QStringLiteral("items")))
                    entry.insert(QStringLiteral("change"), change);
                a.replaced.insert(t.key(), entry);
            }
            // The merge's counters go up as increments of the cloud's value: the write is
            // conditional on it, so the result is the merged value.
            a.increments.clear();
            for (const QString &c : counters) {
                if (!isPlainNumber(merged.value(c)) || !isPlainNumber(cloud->fields.value(c)))
                    continue;
                // Or the merged value itself, when no increment lands on it exactly.
                if (const auto step = SyncCopies::incrementTo(cloud->fields.value(c).toDouble(), merged.value(c).toDouble())) {
                    a.increments.insert(c, *step);
                    merged.remove(c);
                }
            }
            // Stock follows the merged lines: the cloud moves from the other version to the
            // merge, while this device's stock already counts its own version.
            a.settle = plusMinus(SyncCopies::stockTaken(entity, cloud->fields),
                                 SyncCopies::stockTaken(entity, local),
                                 plusMinus(SyncCopies::stockTaken(entity, merged), a.baseTaken, {}));
            Log::line(QStringLiteral("Sync: %1 %2 changed on another device; merging").arg(entity, id));
            a.fields = merged;
            a.baseUpdateTime = cloud->updateTimeText;
            results[i].merged = true;
            pending << i;
        }
    }
    for (qsizetype i : std::as_const(pending)) {
        results[i].kind = TrackedResult::Failed;
        results[i].error = QStringLiteral("The document kept changing on another device");
    }
    co_return results;
}
