#include "services/sync/sync_notices.h"

#include "platform/account_scope.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/sync/collections.h"
#include "services/sync/delete_losses.h"
#include "services/sync/gui_thread_notes.h"
#include "services/sync/merge_notices.h"
#include "services/sync/number_clashes.h"
#include "services/sync/own_payments.h"
#include "services/sync/sync_copies.h"
#include "services/sync/tax_invoice_copies.h"
#include "services/sync/told_once.h"

#include <cmath>
#include <utility>

QString SyncNotices::eventKey(const QString &record, const QString &kind, const QString &time)
{
    return record + QLatin1Char('\t') + kind + QLatin1Char('\t') + time;
}

QStringList SyncNotices::textsOf(const QList<Line> &lines)
{
    QStringList out;
    out.reserve(lines.size());
    for (const Line &l : lines)
        out << l.text;
    return out;
}

void SyncNotices::listOnce(QList<Line> &lines, const QString &event, const QString &text)
{
    for (const Line &l : std::as_const(lines))
        if (l.event == event)
            return;
    lines.append({event, text});
}

void SyncNotices::syncStarted()
{
    m_skipped.clear();
    m_clashes.clear();
    m_changes = std::exchange(m_mended, {});
}

// ---- Records passed over -----------------------------------------------------------------------

void SyncNotices::skipped(const QString &entity, const QString &id, const QString &reason, const QString &version)
{
    const QString line = entity + QLatin1Char(' ') + id + QStringLiteral(": ") + reason;
    Log::line(QStringLiteral("Sync: Skipping ") + line);
    // One sync lists a record once for a reason, whichever of its steps meets it.
    const QString subject = entity + QLatin1Char('/') + id;
    const QString sameRecord = eventKey(subject, reason, QString());
    for (const Line &l : std::as_const(m_skipped))
        if (l.event.startsWith(sameRecord))
            return;
    // Once per change of the record: not again at the next sync, nor after a restart.
    if (!version.isEmpty() && !ToldOnce::first(subject + QStringLiteral(": ") + reason, version))
        return;
    m_skipped.append({eventKey(subject, reason, version), line});
}

void SyncNotices::refused(const QString &collection, const QString &error)
{
    if (isNoAnswer(error))
        return;
    const CollectionSpec *c = findCollection(collection);
    listSkipped(c ? c->refusedLine() : QStringLiteral("The cloud refuses ") + collection);
}

bool SyncNotices::isNoAnswer(const QString &error)
{
    // CloudHttp's texts for a request the cloud never answered, and a pass's time limit.
    // A token the sign-in service did not give (throttled, refusing, not answering) stops every
    // collection alike.
    return error.startsWith(QLatin1String("Network error:")) || error.startsWith(QLatin1String("The cloud did not answer"))
        || error.startsWith(QLatin1String("Timed out"))
        || error.startsWith(QLatin1String("The sign-in service did not give a token"));
}

void SyncNotices::tooLarge(const QString &record, qint64 bytes)
{
    // In megabytes of 2^20 bytes, as the cloud's limit of 1 MB is; rounded up, so a record
    // just over the limit does not read as within it.
    constexpr double mb = 1024.0 * 1024.0;
    const double tenths = std::ceil(double(bytes) / mb * 10.0);
    const QString size = QString::number(tenths / 10.0, 'f', std::fmod(tenths, 10.0) == 0.0 ? 0 : 1);
    const QString line = record + QStringLiteral(" is too large for the cloud (") + size
        + QStringLiteral(" MB; at most 1 MB): it stays on this device");
    Log::line(QStringLiteral("Sync: ") + line);
    listSkipped(line);
}

void SyncNotices::listSkipped(const QString &line)
{
    // A standing condition, not an event of a record's: its words are its key.
    listOnce(m_skipped, line, line);
}

void SyncNotices::pictureUpload(const QString &entity, const QString &id, bool uploaded, const QString &version)
{
    const QString key = entity + QLatin1Char('/') + id;
    if (uploaded) {
        m_pictureTries.remove(key);
        return;
    }
    const int tries = ++m_pictureTries[key];
    if (tries >= 3)
        skipped(entity, id, QStringLiteral("picture not uploaded after %1 tries").arg(tries), version);
}

// ---- Numbers found twice -----------------------------------------------------------------------

void SyncNotices::clash(const QString &entity, const QString &number, const QString &remoteId, const QString &kind)
{
    if (GuiThreadNotes::kept([this, entity, number, remoteId, kind] { clash(entity, number, remoteId, kind); }))
        return;
    const QString line = NumberClashes::message(entity, number, kind);
    Log::line(QStringLiteral("Sync: ") + line);
    const QString event = eventKey(entity + QLatin1Char('/') + remoteId, QStringLiteral("number"), number);
    if (NumberClashes::firstTelling(event))
        listOnce(m_clashes, event, line);
}

// ---- What became of this device's changes -------------------------------------------------------

void SyncNotices::change(const QString &event, const QString &line)
{
    if (GuiThreadNotes::kept([this, event, line] { change(event, line); }))
        return;
    listChange(event, line);
}

void SyncNotices::listChange(const QString &event, const QString &line)
{
    Log::line(QStringLiteral("Sync: ") + line);
    listOnce(m_changes, event, line);
}

void SyncNotices::once(const QString &subject, const QString &version, const QString &line)
{
    if (GuiThreadNotes::kept([this, subject, version, line] { once(subject, version, line); }))
        return;
    if (ToldOnce::first(subject, version))
        change(eventKey(subject, QStringLiteral("once"), version), line);
}

void SyncNotices::lostEdit(const QString &event, const QString &record)
{
    listChange(event, record + QStringLiteral(" was deleted on another counter; the change made here was not kept"));
}

void SyncNotices::lostToDelete(const QString &entity, const QString &docId, const QString &record,
                               const QVariantMap &kept, const QVariantMap &unsent, const QString &deletedFrom)
{
    const QString lost = DeleteLosses::toldHere(entity, docId, record, deletedFrom, kept, unsent);
    OwnPayments::forget(entity, docId);
    DeleteLosses::forget(entity, docId);
    // Told of the tax invoice, by its number, not again of its copy.
    if (TaxInvoiceCopies::isCopyDocument(entity, kept) || TaxInvoiceCopies::isCopyDocument(entity, unsent))
        return;
    // The change lost is this version of the record's.
    const QString event = eventKey(entity + QLatin1Char('/') + docId, QStringLiteral("lost to a delete"),
                                   ToldOnce::versionOf(unsent));
    // A change of nothing a notice names (a picture) went all the same.
    if (lost.isEmpty()) {
        lostEdit(event, record);
        return;
    }
    listChange(event, lost);
}

void SyncNotices::replacedEdit(const QString &entity, const QVariantMap &fields, const QString &deviceId)
{
    if (GuiThreadNotes::kept([this, entity, fields, deviceId] { replacedEdit(entity, fields, deviceId); }))
        return;
    // Told of the tax invoice, not again of its copy.
    if (TaxInvoiceCopies::isCopyDocument(entity, fields))
        return;
    const QVariant all = fields.value(SyncCopies::replacedField());
    const QVariant entry = all.typeId() == QMetaType::QVariantMap ? all.toMap().value(deviceId) : QVariant();
    if (entry.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap mine = entry.toMap();
    const QVariant markValue = mine.value(QStringLiteral("mark"));
    const QString mark = markValue.typeId() == QMetaType::QString ? markValue.toString() : QString();
    if (mark.isEmpty())
        return;
    Preferences &prefs = Preferences::instance();
    const QString key = AccountScope::key(QStringLiteral("told_replaced_edits_v1"));
    QStringList told = prefs.stringListOr(key);
    if (told.contains(mark))
        return;
    told.append(mark);
    prefs.setStringList(key, told.mid(std::max<qsizetype>(0, told.size() - 200)));
    // Parts of another kind (a script's, an older version's) are passed over.
    QStringList lines;
    const QVariant notices = mine.value(QStringLiteral("notices"));
    if (notices.typeId() == QMetaType::QVariantList || notices.typeId() == QMetaType::QStringList)
        for (const QVariant &line : notices.toList())
            if (line.typeId() == QMetaType::QString && !line.toString().trimmed().isEmpty())
                lines << line.toString();
    // Written by a version that named only the lines.
    const QVariant changed = mine.value(QStringLiteral("change"));
    if (lines.isEmpty() && changed.typeId() == QMetaType::QString && !changed.toString().trimmed().isEmpty())
        lines << MergeNotices::lostLines(MergeNotices::recordName(entity, fields), changed.toString());
    if (lines.isEmpty())
        Log::line(QStringLiteral("Sync: %1: a replaced change of this device that cannot be read").arg(entity));
    // The mark is this merge's own: its lines are events of it.
    for (qsizetype i = 0; i < lines.size(); ++i)
        change(eventKey(entity, QStringLiteral("replaced"), mark + QLatin1Char('#') + QString::number(i)), lines.at(i));
}

void SyncNotices::mended(const QString &event, const QString &line)
{
    Log::line(QStringLiteral("Sync: ") + line);
    listOnce(m_mended, event, line);
}

// ---- Telling ------------------------------------------------------------------------------------

QStringList SyncNotices::takeUntold(QStringList *events)
{
    QStringList lines;
    for (const Line &line : m_clashes + m_skipped + m_changes)
        if (!m_told.contains(line.event)) {
            m_told.insert(line.event);
            lines.append(line.text);
            if (events)
                events->append(line.event);
        }
    return lines;
}

void SyncNotices::endAccount()
{
    m_clashes.clear();
    m_changes.clear();
    m_mended.clear();
    m_told.clear();
}

void SyncNotices::reset()
{
    endAccount();
    m_skipped.clear();
    m_pictureTries.clear();
}
