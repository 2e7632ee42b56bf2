#pragma once

#include "platform/app_error.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>

// The untyped part of a list model that reads its records from storage a page at a time.
// Views ask for more through canFetchMore/fetchMore; a page inserts its rows, a change of
// records updates rows in place; nothing is rebuilt.
class PagedListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit PagedListModel(int pageSize, QObject *parent = nullptr);

    int pageSize() const { return m_pageSize; }
    // More rows exist past the loaded ones (as far as the last read could tell).
    bool hasMore() const { return m_hasMore; }
    // The first page has been read since the last reload (an empty list is then truly empty).
    bool hasLoaded() const { return m_loaded; }
    // What the last failed read said; empty after a read that worked.
    const QString &lastError() const { return m_lastError; }

    bool canFetchMore(const QModelIndex &parent = {}) const override;
    // Reads the next page when there is one (whether views may fetch or not).
    void fetchMore(const QModelIndex &parent = {}) override;
    // Off: views are told there is nothing to fetch, and the list's owner calls fetchMore. A
    // view as tall as its rows (inside a page that scrolls) always shows its last row, and
    // would otherwise have every page read at once.
    void setViewsFetch(bool on) { m_viewsFetch = on; }

    // Back to the first page under the current criteria (a search typed, a filter chosen).
    virtual void reload() = 0;
    // The records changed somewhere: the loaded span is read again in one query; rows that
    // stay keep their place (the view keeps its scroll position), the others come and go.
    virtual void refresh() = 0;

signals:
    // A read ended (first page, next page or refresh), whether it worked or not.
    void loaded();
    // A read failed; the rows held stay as they were.
    void failed(const QString &message);

protected:
    virtual void readMore() = 0;
    void setHasMore(bool more) { m_hasMore = more; }
    void setLoaded(bool loaded) { m_loaded = loaded; }
    void setLastError(const QString &message) { m_lastError = message; }

private:
    int m_pageSize;
    bool m_hasMore = true;
    bool m_loaded = false;
    bool m_viewsFetch = true;
    QString m_lastError;
};

// Records of one kind, read through a fetch function that the screen owning the model sets
// from its own criteria. Record needs no equality: rows are told apart by key.
template <typename Record>
class RecordListModel : public PagedListModel {
public:
    // Reads at most `limit` records after the first `offset` of the order; `after` is the last
    // record loaded (for key-set paging), null on the first page. Throws on failure.
    using Fetch = std::function<QList<Record>(int offset, const Record *after, int limit)>;
    using Key = std::function<QString(const Record &)>;

    explicit RecordListModel(Key key, int pageSize = 20, QObject *parent = nullptr)
        : PagedListModel(pageSize, parent), m_key(std::move(key))
    {
    }

    // Takes effect at the next reload.
    void setFetch(Fetch fetch) { m_fetch = std::move(fetch); }

    const QList<Record> &records() const { return m_rows; }
    const Record &at(int row) const { return m_rows.at(row); }
    QString keyAt(int row) const { return m_key(m_rows.at(row)); }
    // The row of the record with this key, or -1 when it is not loaded.
    int rowOf(const QString &key) const
    {
        for (int k = 0; k < m_rows.size(); ++k) {
            if (m_key(m_rows.at(k)) == key)
                return k;
        }
        return -1;
    }
    // The record a delegate paints; the index must belong to a model of this type.
    static const Record &recordOf(const QModelIndex &index)
    {
        return static_cast<const RecordListModel<Record> *>(index.model())->at(index.row());
    }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_rows.size())
            return {};
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return m_key(m_rows.at(index.row()));
        return {};
    }

    void reload() override
    {
        QList<Record> page;
        if (!read(0, nullptr, pageSize(), page))
            return;
        beginResetModel();
        m_rows = std::move(page);
        setHasMore(m_rows.size() >= pageSize());
        setLoaded(true);
        endResetModel();
        emit loaded();
    }

    void refresh() override
    {
        if (!hasLoaded()) {
            reload();
            return;
        }
        const int span = std::max(int(m_rows.size()), pageSize());
        QList<Record> fresh;
        if (!read(0, nullptr, span, fresh))
            return;
        setHasMore(fresh.size() >= span);
        merge(std::move(fresh));
        emit loaded();
    }

    // For lists whose loaded rows keep their places until the next reload (a favourite marked
    // far down stays there): the held records are read again by key through `read`, which
    // answers those that still exist in any order; each keeps its row with its fresh contents,
    // one not answered leaves the list. Throws nothing: a failed read keeps the rows.
    void refreshHeld(const std::function<QList<Record>(const QStringList &keys)> &read)
    {
        if (m_rows.isEmpty())
            return;
        QStringList keys;
        keys.reserve(m_rows.size());
        for (const Record &r : std::as_const(m_rows))
            keys << m_key(r);
        QHash<QString, Record> fresh;
        try {
            for (Record &r : read(keys))
                fresh.insert(m_key(r), std::move(r));
            setLastError({});
        } catch (const std::exception &e) {
            setLastError(AppError::textOf(e));
            emit failed(lastError());
            emit loaded();
            return;
        }
        for (int k = int(m_rows.size()) - 1; k >= 0; --k) {
            auto it = fresh.find(m_key(m_rows.at(k)));
            if (it == fresh.end()) {
                beginRemoveRows({}, k, k);
                m_rows.removeAt(k);
                endRemoveRows();
            } else {
                m_rows[k] = std::move(it.value());
            }
        }
        if (!m_rows.isEmpty())
            emit dataChanged(index(0), index(int(m_rows.size()) - 1));
        emit loaded();
    }

    // Shows a record at the top (one added since the last reload); a row with its key moves there.
    // Before the first page is read nothing happens: that read brings it.
    void prepend(const Record &record)
    {
        if (!hasLoaded())
            return;
        if (const int held = rowOf(m_key(record)); held >= 0) {
            beginRemoveRows({}, held, held);
            m_rows.removeAt(held);
            endRemoveRows();
        }
        beginInsertRows({}, 0, 0);
        m_rows.prepend(record);
        endInsertRows();
        emit loaded();
    }

    // Drops every row (signed out, the list's owner closing); the next reload reads again.
    void clear()
    {
        beginResetModel();
        m_rows.clear();
        setHasMore(true);
        setLoaded(false);
        endResetModel();
    }

protected:
    void readMore() override
    {
        if (!hasLoaded()) {
            reload();
            return;
        }
        QList<Record> page;
        const Record *after = m_rows.isEmpty() ? nullptr : &m_rows.constLast();
        if (!read(int(m_rows.size()), after, pageSize(), page))
            return;
        setHasMore(page.size() >= pageSize());
        // A record that moved into the loaded span since it was read is not shown twice.
        QHash<QString, int> held;
        for (int k = 0; k < m_rows.size(); ++k)
            held.insert(m_key(m_rows.at(k)), k);
        QList<Record> added;
        for (Record &r : page) {
            if (!held.contains(m_key(r)))
                added.append(std::move(r));
        }
        if (!added.isEmpty()) {
            const int first = int(m_rows.size());
            beginInsertRows({}, first, first + int(added.size()) - 1);
            m_rows.append(std::move(added));
            endInsertRows();
        }
        emit loaded();
    }

private:
    bool read(int offset, const Record *after, int limit, QList<Record> &out)
    {
        if (!m_fetch) {
            out.clear();
            setLastError({});
            return true;
        }
        try {
            out = m_fetch(offset, after, limit);
            setLastError({});
            return true;
        } catch (const std::exception &e) {
            setLastError(AppError::textOf(e));
        }
        emit failed(lastError());
        emit loaded();
        return false;
    }

    // Turns the held rows into `fresh`, keeping in place every row both hold in the same order
    // (persistent indexes and the scroll position stay): rows gone are removed, new rows are
    // inserted, a row that moved is taken out and put at its new place, and the kept rows take
    // their fresh contents. When most rows change, one reset is cheaper than the steps.
    void merge(QList<Record> fresh)
    {
        QHash<QString, int> freshAt;
        for (int k = 0; k < fresh.size(); ++k)
            freshAt.insert(m_key(fresh.at(k)), k);
        int gone = 0;
        for (const Record &r : std::as_const(m_rows))
            gone += freshAt.contains(m_key(r)) ? 0 : 1;
        const int arrived = int(fresh.size()) - (int(m_rows.size()) - gone);
        if (gone + arrived > 32 && gone + arrived > fresh.size() / 2) {
            beginResetModel();
            m_rows = std::move(fresh);
            endResetModel();
            return;
        }
        for (int k = int(m_rows.size()) - 1; k >= 0; --k) {
            if (freshAt.contains(m_key(m_rows.at(k))))
                continue;
            int first = k;
            while (first > 0 && !freshAt.contains(m_key(m_rows.at(first - 1))))
                --first;
            beginRemoveRows({}, first, k);
            m_rows.remove(first, k - first + 1);
            endRemoveRows();
            k = first;
        }
        for (int j = 0; j < fresh.size(); ++j) {
            const QString key = m_key(fresh.at(j));
            if (j < m_rows.size() && m_key(m_rows.at(j)) == key) {
                m_rows[j] = std::move(fresh[j]);
                continue;
            }
            for (int k = j + 1; k < m_rows.size(); ++k) {
                if (m_key(m_rows.at(k)) == key) {
                    beginRemoveRows({}, k, k);
                    m_rows.removeAt(k);
                    endRemoveRows();
                    break;
                }
            }
            beginInsertRows({}, j, j);
            m_rows.insert(j, std::move(fresh[j]));
            endInsertRows();
        }
        if (m_rows.size() > fresh.size()) {
            beginRemoveRows({}, int(fresh.size()), int(m_rows.size()) - 1);
            m_rows.resize(fresh.size());
            endRemoveRows();
        }
        if (!m_rows.isEmpty())
            emit dataChanged(index(0), index(int(m_rows.size()) - 1));
    }

    Key m_key;
    Fetch m_fetch;
    QList<Record> m_rows;
};
