#pragma once

#include "platform/log.h"
#include "services/storage/account_storage.h"
#include "services/sync/sync_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

// List handling shared by the holders whose records carry a text id (items, customers).
namespace ProviderLists {

// Adds the records of a later page that the list does not hold yet.
template <typename Record>
void appendNew(QList<Record> &held, const QList<Record> &page)
{
    QSet<QString> ids;
    for (const Record &r : std::as_const(held))
        ids.insert(r.id);
    for (const Record &r : page) {
        if (!ids.contains(r.id)) {
            held.append(r);
            ids.insert(r.id);
        }
    }
}

// A fresh first page replaces the list, unless it shows the same records (no flicker on a
// silent reload). `same` compares what a list row shows.
template <typename Record, typename Same>
void replaceFirstPage(QList<Record> &held, const QList<Record> &page, bool mayKeep, Same same)
{
    bool keep = mayKeep && !held.isEmpty() && held.size() == page.size();
    for (qsizetype k = 0; keep && k < page.size(); ++k)
        keep = same(held.at(k), page.at(k));
    if (!keep)
        held = page;
}

// Moves a legacy JSON list file of the account into the database once. The text is kept
// beside the emptied file as "<file>.bak" whatever happens; entries that never knew sync are
// stored as "new", and the entity is marked dirty for them even when the move stops part-way.
template <typename Record>
void moveLegacyList(const QString &fileName, const std::optional<QString> &text,
                    const std::function<QList<Record>(const QString &)> &decode,
                    const std::function<void(const Record &)> &insert, const std::function<void()> &emptyFile,
                    const QString &entity, const QString &failureText)
{
    if (!text)
        return;
    try {
        AccountStorage::writeJson(fileName + QStringLiteral(".bak"), *text);
        bool anyNew = false;
        auto finish = [&] {
            emptyFile();
            if (anyNew)
                SyncService::instance().markDirty(entity);
        };
        try {
            QList<Record> records = decode(*text);
            const QJsonArray raw = QJsonDocument::fromJson(text->toUtf8()).array();
            for (qsizetype k = 0; k < records.size(); ++k) {
                const QJsonValue state = raw.at(k).toObject().value(QStringLiteral("syncState"));
                // Rows that never knew sync were never pushed: push them as new.
                if (state.isUndefined() || state.isNull())
                    records[k].syncState = QStringLiteral("new");
                insert(records.at(k));
                anyNew = anyNew || records.at(k).syncState == QLatin1String("new");
            }
        } catch (...) {
            finish();
            throw;
        }
        finish();
    } catch (const std::exception &e) {
        Log::error(failureText, e);
    }
}

} // namespace ProviderLists
