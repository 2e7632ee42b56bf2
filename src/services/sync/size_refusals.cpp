/*
 * Keeps a bounded list of size refusals in the preferences, under the current account's key, and
 * reads it afresh on each call. A noted refusal replaces the record's earlier line and goes to the
 * end, a lookup must match both record and version, and forgetting drops the record whatever its
 * version. The lines therefore stand in the order of their last refusal, which decides what is cut
 * once the list is full.
 */
#include "services/sync/size_refusals.h"

#include "platform/account_scope.h"
#include "platform/preferences.h"

#include <QStringList>

namespace {
constexpr qsizetype kMostRefusals = 200;

// One line per record: "<entity>/<docId>", its version and the refused size, tab-separated.
QString refusalsKey() { return AccountScope::key(QStringLiteral("size_refusals_v1")); }

QString recordOf(const QString &entity, const QString &docId) { return entity + QLatin1Char('/') + docId; }

QStringList withoutRecord(QStringList lines, const QString &record)
{
    // The tab ends the id, so dropping "bills/1" leaves "bills/12" alone.
    const QString prefix = record + QLatin1Char('\t');
    lines.removeIf([&prefix](const QString &l) { return l.startsWith(prefix); });
    return lines;
}
} // namespace

namespace SizeRefusals {

std::optional<qint64> refused(const QString &entity, const QString &docId, const QString &version)
{
    const QString prefix = recordOf(entity, docId) + QLatin1Char('\t') + version + QLatin1Char('\t');
    for (const QString &line : Preferences::instance().stringListOr(refusalsKey())) {
        if (!line.startsWith(prefix))
            continue;
        bool ok = false;
        const qint64 bytes = line.mid(prefix.size()).toLongLong(&ok);
        if (ok)
            return bytes;
    }
    return std::nullopt;
}

void note(const QString &entity, const QString &docId, const QString &version, qint64 bytes)
{
    const QString record = recordOf(entity, docId);
    QStringList lines = withoutRecord(Preferences::instance().stringListOr(refusalsKey()), record);
    lines.append(record + QLatin1Char('\t') + version + QLatin1Char('\t') + QString::number(bytes));
    // Keeps the newest 200: with 201 lines the cut starts at 1 and drops the oldest.
    Preferences::instance().setStringList(refusalsKey(), lines.mid(std::max<qsizetype>(0, lines.size() - kMostRefusals)));
}

void forget(const QString &entity, const QString &docId)
{
    const QStringList lines = Preferences::instance().stringListOr(refusalsKey());
    const QStringList kept = withoutRecord(lines, recordOf(entity, docId));
    if (kept.size() != lines.size())
        Preferences::instance().setStringList(refusalsKey(), kept);
}

} // namespace SizeRefusals
