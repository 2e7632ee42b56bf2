#pragma once

#include "platform/app_error.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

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

    // For the delegate: the card height last worked out for a row at a width and a form of the
    // card, kept while the row's record stays the same, so that a layout of the whole list
    // neither measures every card again nor reads back records let go (-1: none known).
    virtual int heightHint(int row, int width, int form) const = 0;
    virtual void setHeightHint(int row, int width, int form, int height) const = 0;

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
//
// With a read by keys set, only the records of rows near the last ones asked for (those on
// screen) are held; the others keep their key and are read again, a page at a time, when asked
// for. Memory then follows the rows shown, not the rows loaded.
template <typename Record>
class RecordListModel : public PagedListModel {
public:
    // Reads at most `limit` records after the first `offset` of the order; `after` is the last
    // record loaded (for key-set paging), null on the first page. Throws on failure.
    using Fetch = std::function<QList<Record>(int offset, const Record *after, int limit)>;
    using Key = std::function<QString(const Record &)>;
    // Answers those of the keys whose records still exist, in any order. Throws on failure.
    using ReadKeys = std::function<QList<Record>(const QStringList &keys)>;

    explicit RecordListModel(Key key, int pageSize = 20, QObject *parent = nullptr)
        : PagedListModel(pageSize, parent), m_key(std::move(key))
    {
    }

    // Takes effect at the next reload.
    void setFetch(Fetch fetch) { m_fetch = std::move(fetch); }
    // Holds the records of about `heldRows` rows around the last one asked for; the rest are
    // read again through `read` when asked for.
    void setReadByKeys(ReadKeys read, int heldRows = 200)
    {
        m_readKeys = std::move(read);
        m_heldRows = std::max(heldRows, 2 * pageSize());
    }

    // Every loaded record, in order (records not held are read again).
    QList<Record> records() const
    {
        QList<Record> out;
        out.reserve(m_rows.size());
        for (int k = 0; k < m_rows.size(); ++k)
            out.append(at(k));
        return out;
    }
    // The record of a row; the reference stays good until control returns to the event loop.
    const Record &at(int row) const
    {
        if (!m_rows.at(row).record)
            readBack(row);
        m_focus = row;
        return *m_rows.at(row).record;
    }
    QString keyAt(int row) const { return m_rows.at(row).key; }
    // The row of the record with this key, or -1 when it is not loaded.
    int rowOf(const QString &key) const
    {
        for (int k = 0; k < m_rows.size(); ++k) {
            if (m_rows.at(k).key == key)
                return k;
        }
        return -1;
    }
    // The record a delegate paints; the index must belong to a model of this type.
    static const Record &recordOf(const QModelIndex &index)
    {
        return static_cast<const RecordListModel<Record> *>(index.model())->at(index.row());
    }
    // Rows whose record is in memory now.
    int heldCount() const
    {
        int held = 0;
        for (const Row &r : m_rows)
            held += r.record ? 1 : 0;
        return held;
    }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_rows.size())
            return {};
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return m_rows.at(index.row()).key;
        return {};
    }

    // Whether the row's record is in memory now.
    bool holds(int row) const { return row >= 0 && row < m_rows.size() && m_rows.at(row).record; }
    int heightHint(int row, int width, int form) const override
    {
        const Row &r = m_rows.at(row);
        return r.hintWidth == width && r.hintForm == form ? r.hint : -1;
    }
    void setHeightHint(int row, int width, int form, int height) const override
    {
        Row &r = m_rows[row];
        r.hintWidth = width;
        r.hintForm = form;
        r.hint = height;
    }

    void reload() override
    {
        QList<Record> page;
        if (!read(0, nullptr, pageSize(), page))
            return;
        beginResetModel();
        m_rows = rowsOf(std::move(page));
        m_focus = 0;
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
        trimLater();
        emit loaded();
    }

    // For lists whose loaded rows keep their places until the next reload (a favourite marked
    // far down stays there): the loaded records are read again by key through `read`, which
    // answers those that still exist in any order; each keeps its row with its fresh contents,
    // one not answered leaves the list. Throws nothing: a failed read keeps the rows.
    void refreshHeld(const std::function<QList<Record>(const QStringList &keys)> &read)
    {
        if (m_rows.isEmpty())
            return;
        QStringList keys;
        keys.reserve(m_rows.size());
        for (const Row &r : std::as_const(m_rows))
            keys << r.key;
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
            auto it = fresh.find(m_rows.at(k).key);
            if (it == fresh.end()) {
                beginRemoveRows({}, k, k);
                m_rows.removeAt(k);
                endRemoveRows();
            } else {
                m_rows[k] = rowOfRecord(std::move(it.value()));
            }
        }
        if (!m_rows.isEmpty())
            emit dataChanged(index(0), index(int(m_rows.size()) - 1));
        trimLater();
        emit loaded();
    }

    // Every row of the list at once, by key alone, in the order the list's owner read them: the
    // records are read through the read by keys a page at a time as rows are asked for.
    void setKeys(QStringList keys)
    {
        beginResetModel();
        m_rows.clear();
        m_rows.reserve(keys.size());
        for (QString &key : keys) {
            Row r;
            r.key = std::move(key);
            m_rows.append(std::move(r));
        }
        m_focus = 0;
        setHasMore(false);
        setLoaded(true);
        setLastError({});
        endResetModel();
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
        m_rows.prepend(rowOfRecord(record));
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
        const Record *after = m_rows.isEmpty() ? nullptr : &at(int(m_rows.size()) - 1);
        if (!read(int(m_rows.size()), after, pageSize(), page))
            return;
        setHasMore(page.size() >= pageSize());
        // A record that moved into the loaded span since it was read is not shown twice.
        QHash<QString, int> held;
        for (int k = 0; k < m_rows.size(); ++k)
            held.insert(m_rows.at(k).key, k);
        QList<Row> added;
        for (Record &r : page) {
            if (!held.contains(m_key(r)))
                added.append(rowOfRecord(std::move(r)));
        }
        if (!added.isEmpty()) {
            const int first = int(m_rows.size());
            beginInsertRows({}, first, first + int(added.size()) - 1);
            m_rows.append(std::move(added));
            endInsertRows();
            // The page read is where the user is.
            m_focus = first;
        }
        trimLater();
        emit loaded();
    }

private:
    struct Row {
        QString key;
        std::shared_ptr<Record> record;
        int hintWidth = -1;
        int hintForm = 0;
        int hint = 0;
    };

    Row rowOfRecord(Record record) const
    {
        Row r;
        r.key = m_key(record);
        r.record = std::make_shared<Record>(std::move(record));
        return r;
    }
    QList<Row> rowsOf(QList<Record> records) const
    {
        QList<Row> out;
        out.reserve(records.size());
        for (Record &r : records)
            out.append(rowOfRecord(std::move(r)));
        return out;
    }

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

    // Reads again the records not held in the page of rows around `row`. A record gone since
    // (or a failed read) leaves a blank one in its place until the list is read again, which
    // the change that took it away asks for anyway.
    void readBack(int row) const
    {
        // Reading back is what a const read of a row does; the held rows are a cache.
        auto *self = const_cast<RecordListModel *>(this);
        const int first = row - row % pageSize();
        const int last = std::min(int(m_rows.size()), first + pageSize()) - 1;
        QStringList keys;
        for (int k = first; k <= last; ++k) {
            if (!m_rows.at(k).record)
                keys << m_rows.at(k).key;
        }
        QHash<QString, Record> fresh;
        bool complete = false;
        try {
            if (m_readKeys) {
                for (Record &r : m_readKeys(keys))
                    fresh.insert(m_key(r), std::move(r));
            }
            complete = fresh.size() == keys.size();
        } catch (const std::exception &e) {
            const QString message = AppError::textOf(e);
            QTimer::singleShot(0, self, [self, message] {
                self->setLastError(message);
                emit self->failed(message);
            });
        }
        for (int k = first; k <= last; ++k) {
            Row &r = m_rows[k];
            if (r.record)
                continue;
            auto it = fresh.find(r.key);
            r.record = std::make_shared<Record>(it == fresh.end() ? Record{} : std::move(it.value()));
        }
        if (!complete)
            QTimer::singleShot(0, self, [self] { self->refresh(); });
        self->trimLater();
    }

    // Once control is back in the event loop (no reference handed out is in use any more) and
    // the views have laid out the rows read (their heights are then known), the records far
    // from the last row asked for are let go; the last row keeps its record for the next
    // page's read.
    void trimLater()
    {
        if (!m_readKeys || m_trimQueued)
            return;
        m_trimQueued = true;
        QTimer::singleShot(1, this, [this] {
            m_trimQueued = false;
            if (heldCount() <= m_heldRows)
                return;
            const int from = std::max(0, m_focus - m_heldRows / 2);
            const int to = from + m_heldRows - 1;
            for (int k = 0; k + 1 < m_rows.size(); ++k) {
                if (k < from || k >= to)
                    m_rows[k].record.reset();
            }
        });
    }

    // Turns the held rows into `fresh`, keeping in place every row both hold in the same order
    // (persistent indexes and the scroll position stay): rows gone are removed, new rows are
    // inserted, a row that moved is taken out and put at its new place, and the kept rows take
    // their fresh contents. When most rows change, one reset is cheaper than the steps.
    void merge(QList<Record> freshRecords)
    {
        QList<Row> fresh = rowsOf(std::move(freshRecords));
        QHash<QString, int> freshAt;
        for (int k = 0; k < fresh.size(); ++k)
            freshAt.insert(fresh.at(k).key, k);
        int gone = 0;
        for (const Row &r : std::as_const(m_rows))
            gone += freshAt.contains(r.key) ? 0 : 1;
        const int arrived = int(fresh.size()) - (int(m_rows.size()) - gone);
        if (gone + arrived > 32 && gone + arrived > fresh.size() / 2) {
            beginResetModel();
            m_rows = std::move(fresh);
            endResetModel();
            return;
        }
        for (int k = int(m_rows.size()) - 1; k >= 0; --k) {
            if (freshAt.contains(m_rows.at(k).key))
                continue;
            int first = k;
            while (first > 0 && !freshAt.contains(m_rows.at(first - 1).key))
                --first;
            beginRemoveRows({}, first, k);
            m_rows.remove(first, k - first + 1);
            endRemoveRows();
            k = first;
        }
        for (int j = 0; j < fresh.size(); ++j) {
            const QString key = fresh.at(j).key;
            if (j < m_rows.size() && m_rows.at(j).key == key) {
                m_rows[j] = std::move(fresh[j]);
                continue;
            }
            for (int k = j + 1; k < m_rows.size(); ++k) {
                if (m_rows.at(k).key == key) {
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
    ReadKeys m_readKeys;
    int m_heldRows = 0;
    mutable int m_focus = 0;
    bool m_trimQueued = false;
    mutable QList<Row> m_rows;
};
