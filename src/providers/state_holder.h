#pragma once

#include "platform/log.h"
#include "providers/provider_lists.h"
#include "providers/record_save.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <optional>

// Base of the record state holders that screens observe.
//
// Lifecycle: the constructor subscribes to SyncService::syncStream; the derived constructor
// then starts its initial load without waiting (startLoad). When the stage "completed_" +
// syncEntity() arrives (exact, case-sensitive), reloadAfterSync() starts a silent reload.
// clearData() forgets the account's records at sign-out and notifies; the subscription stays.
// It also runs by itself whenever the current account changes.
// dispose() ends the subscription; later stages and notifications reach nobody.
//
// Loads take `bool silent = false`: a silent load keeps the first-load flag down so screens
// keep what they show; every load notifies when it ends. Lists are replaced by new list
// objects on load, filter change and clearData, never emptied in place.
// A load that suspends (co_await) must check a QPointer to the holder before touching it
// again: the holder may be gone by then.
class StateHolder : public QObject {
    Q_OBJECT
public:
    ~StateHolder() override;

    // The SyncEntity whose completion stage reloads this holder ("invoices", "profile", ...).
    const QString &syncEntity() const { return m_entity; }

    virtual void clearData() = 0;
    void dispose();
    bool isDisposed() const { return m_disposed; }

signals:
    void changed();

protected:
    explicit StateHolder(const QString &syncEntity, QObject *parent = nullptr);

    // Tells the observers; nothing after dispose().
    void notifyListeners();

    // Starts the silent reload that the holder's completion stage asks for, without waiting.
    virtual void reloadAfterSync() = 0;

    // Starts a load without waiting for it; a failure it lets through is only logged.
    static void startLoad(QCoro::Task<> load);

    // Marks the holder's entity dirty and starts a sync when online.
    void reportChange();
    // Notifies and reports the change once the save in progress has committed (at once
    // outside one): a sync must not start inside a save still open.
    void announceAfterCommit();

private:
    void onSyncProgress(const QString &stage);

    QString m_entity;
    QMetaObject::Connection m_progressSubscription;
    QMetaObject::Connection m_accountSubscription;
    bool m_disposed = false;
};

// A holder of records with a text id shown in pages of `pageSize` with a search (items,
// customers): the paging, the held list, the after-commit swaps and the local picture paths.
// The derived holder says how its records are read and written.
template <typename Record>
class PagedStateHolder : public StateHolder {
public:
    static constexpr int pageSize = 20;

    bool isLoading() const { return m_isLoading; }
    bool isLoadingMore() const { return m_isLoadingMore; }
    bool hasMore() const { return m_hasMore; }
    int offset() const { return m_offset; }
    const QString &searchQuery() const { return m_searchQuery; }

    void clearData() override
    {
        m_records = QList<Record>();
        m_pathCache.clear();
        m_offset = 0;
        m_hasMore = true;
        notifyListeners();
    }

protected:
    PagedStateHolder(const QString &syncEntity, const QString &loadFailureText, QObject *parent)
        : StateHolder(syncEntity, parent), m_loadFailureText(loadFailureText)
    {
    }

    // A page of stored rows in list order, `search` narrowing them when given.
    virtual QList<QVariantMap> readPage(int limit, int offset, const std::optional<QString> &search) = 0;
    virtual std::optional<QVariantMap> readRow(const QString &id) = 0;
    virtual void writeRow(const Record &record) = 0;
    virtual std::optional<QString> readLocalPath(const QString &id) = 0;
    // Throws AppError on a row that cannot be read.
    virtual Record fromRow(const QVariantMap &row) = 0;
    // Moves the account's legacy JSON list into the database once (before the first page).
    virtual void migrateLegacy() = 0;
    // Whether two records show the same in a list row.
    virtual bool showsSame(const Record &a, const Record &b) const = 0;

    // Loads the next page; never throws (failures are logged).
    void loadPage(bool silent)
    {
        if (!m_hasMore || m_isLoading || m_isLoadingMore)
            return;
        const int start = m_offset;
        if (start != 0) {
            m_isLoadingMore = true;
            notifyListeners();
        } else if (!silent && m_records.isEmpty()) {
            m_isLoading = true;
            notifyListeners();
        }
        try {
            if (start == 0 && m_searchQuery.isEmpty())
                migrateLegacy();
            const QList<QVariantMap> rows = readPage(
                pageSize, start, m_searchQuery.isEmpty() ? std::nullopt : std::optional<QString>(m_searchQuery));
            if (rows.size() < pageSize)
                m_hasMore = false;
            QList<Record> page;
            page.reserve(rows.size());
            for (const QVariantMap &row : rows)
                page.append(fromRow(row));
            if (start != 0)
                ProviderLists::appendNew(m_records, page);
            else
                ProviderLists::replaceFirstPage(m_records, page, m_searchQuery.isEmpty(),
                                                [this](const Record &a, const Record &b) { return showsSame(a, b); });
            m_offset = start + int(rows.size());
        } catch (const std::exception &e) {
            Log::error(m_loadFailureText, e);
        }
        m_isLoading = false;
        m_isLoadingMore = false;
        notifyListeners();
    }

    // Back to the first page, then loads it.
    void refreshPages(bool silent)
    {
        m_offset = 0;
        m_hasMore = true;
        m_pathCache.clear();
        loadPage(silent);
    }

    // Empties the list and loads the first page for the text.
    void searchFor(const QString &text)
    {
        m_searchQuery = text;
        m_records = QList<Record>();
        refreshPages(false);
    }

    qsizetype indexOf(const QString &id) const
    {
        for (qsizetype k = 0; k < m_records.size(); ++k) {
            if (m_records.at(k).id == id)
                return k;
        }
        return -1;
    }

    // The record as held, else as stored; nothing when neither has it.
    std::optional<Record> findRecord(const QString &id)
    {
        const qsizetype k = indexOf(id);
        if (k >= 0)
            return m_records.at(k);
        if (const std::optional<QVariantMap> row = readRow(id))
            return fromRow(*row);
        return std::nullopt;
    }

    // Puts the record in place of the held one (if held).
    void replaceHeld(const Record &record)
    {
        if (const qsizetype k = indexOf(record.id); k >= 0)
            m_records[k] = record;
    }

    // Writes the row; the held copy follows the commit: a refused save leaves it as stored.
    void storeChanged(const Record &record)
    {
        writeRow(record);
        QPointer<PagedStateHolder> self(this);
        RecordSave::afterCommit([self, record] {
            if (self)
                self->replaceHeld(record);
        });
    }

    // A new record goes to the top of the list when the search shows it.
    void holdNew(const Record &record, const QString &searchedText)
    {
        if (m_searchQuery.isEmpty() || searchedText.toLower().contains(m_searchQuery.toLower())) {
            m_records.prepend(record);
            notifyListeners();
        }
    }

    // The record's local picture path, read once and then kept until the next refresh.
    std::optional<QString> cachedLocalPath(const QString &id)
    {
        const auto cached = m_pathCache.constFind(id);
        if (cached != m_pathCache.cend())
            return *cached;
        const std::optional<QString> path = readLocalPath(id);
        if (path)
            m_pathCache.insert(id, *path);
        return path;
    }

    QList<Record> m_records;
    QHash<QString, QString> m_pathCache;

private:
    QString m_loadFailureText;
    bool m_isLoading = false;
    bool m_isLoadingMore = false;
    bool m_hasMore = true;
    int m_offset = 0;
    QString m_searchQuery;
};
