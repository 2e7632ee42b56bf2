/*
 * Keeps a list of notices, newest first, in memory and as JSON in the current account's storage.
 * Lines reported by the sync service go through add, which skips events already held, trims the
 * list, saves it and then signals. The list is read at construction and again when the account
 * changes. Storage failures are logged, so the list in memory stays usable.
 */
#include "providers/notice_store.h"

#include "platform/account_scope.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "services/storage/account_storage.h"
#include "services/sync/sync_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

const QString NoticeStore::kFile = QStringLiteral("notices.json");

NoticeStore::NoticeStore(QObject *parent) : QObject(parent)
{
    load();
    connect(&SyncService::instance(), &SyncService::notices, this,
            [this](const QStringList &lines, const QStringList &events) { add(lines, events); });
    connect(&AccountScope::notifier(), &AccountScopeNotifier::changed, this, [this] {
        load();
        emit changed();
    });
}

int NoticeStore::unseenCount() const
{
    return int(std::count_if(m_notices.cbegin(), m_notices.cend(), [](const Notice &n) { return !n.seen; }));
}

void NoticeStore::markAllSeen()
{
    if (unseenCount() == 0)
        return;
    for (Notice &n : m_notices)
        n.seen = true;
    save();
    emit changed();
}

QStringList NoticeStore::add(const QStringList &lines, const QStringList &events)
{
    QSet<QString> kept;
    for (const Notice &n : std::as_const(m_notices))
        kept.insert(n.event);
    QStringList added;
    const QDateTime now = Clock::now().toUTC();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        // The two lists pair up by index; a missing or empty event falls back to the line itself.
        // Lines {A, B} with events {e1} give the keys e1 and B.
        const QString event = i < events.size() && !events.at(i).isEmpty() ? events.at(i) : line;
        if (line.trimmed().isEmpty() || kept.contains(event))
            continue;
        // Noting the event here also drops a repeat later in the same call.
        kept.insert(event);
        added << line;
        m_notices.prepend({now, line, event, false});
    }
    if (added.isEmpty())
        return added;
    // New notices go in at the front, so cutting the tail drops the oldest. An event dropped this
    // way is no longer known and would be added again.
    if (m_notices.size() > kKept)
        m_notices.resize(kKept);
    save();
    emit changed();
    emit arrived(added);
    return added;
}

void NoticeStore::load()
{
    // Cleared before reading, so a missing file or a failed read leaves an empty list, not the
    // previous account's notices.
    m_notices.clear();
    try {
        const std::optional<QString> text = AccountStorage::readJson(kFile);
        if (!text)
            return;
        const QJsonArray rows = QJsonDocument::fromJson(text->toUtf8()).array();
        for (const QJsonValue &v : rows) {
            const QJsonObject o = v.toObject();
            const QString line = o.value(QStringLiteral("text")).toString();
            const QDateTime at = QDateTime::fromString(o.value(QStringLiteral("at")).toString(), Qt::ISODateWithMs);
            // A row this version cannot read is left out, not shown half.
            if (line.isEmpty() || !at.isValid())
                continue;
            // Kept by a version that knew notices by their words alone.
            const QString event = o.value(QStringLiteral("event")).toString();
            m_notices.append({at, line, event.isEmpty() ? line : event, o.value(QStringLiteral("seen")).toBool()});
            // Rows are stored newest first, so stopping here keeps the newest.
            if (m_notices.size() == kKept)
                break;
        }
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error reading notices"), e);
    }
}

void NoticeStore::save() const
{
    QJsonArray rows;
    for (const Notice &n : m_notices)
        rows.append(QJsonObject{{QStringLiteral("at"), n.at.toUTC().toString(Qt::ISODateWithMs)},
                                {QStringLiteral("text"), n.text},
                                {QStringLiteral("event"), n.event},
                                {QStringLiteral("seen"), n.seen}});
    try {
        AccountStorage::writeJson(kFile, QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact)));
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error saving notices"), e);
    }
}
